// Keeps the desktop from locking the screen or putting the machine to sleep
// on idle while a file runs: encrypting or decrypting a large file takes
// minutes without a key press, and a screen lock or a suspend in the middle
// would stop the run. Asks the session bus's org.freedesktop.ScreenSaver
// service for an inhibition while a hold lives and gives it back when the
// hold is released or destroyed.
//
// Best effort and silent: without a session bus, without the service or
// with an error reply nothing happens and nothing is printed. The calls are
// asynchronous, so the GUI thread never waits for the desktop. A hold
// released before the desktop's cookie came still gives the inhibition
// back once the cookie comes, so none is ever left behind.
//
// Used from one thread (the GUI thread), which runs an event loop.
#pragma once

#include <memory>

namespace kelvo::app {

class ScreenAwakeHold {
 public:
  // Sends the Inhibit request; does not wait for its reply.
  ScreenAwakeHold();
  // Releases the inhibition (see release()).
  ~ScreenAwakeHold();

  ScreenAwakeHold(const ScreenAwakeHold&) = delete;
  ScreenAwakeHold& operator=(const ScreenAwakeHold&) = delete;

  // Gives the inhibition back: at once when the cookie is known, otherwise
  // as soon as it comes. A second call does nothing.
  void release();

 private:
  // What the hold and the reply's handler share; the handler keeps it alive
  // after the hold is gone.
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace kelvo::app
