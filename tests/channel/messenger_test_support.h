// Helpers of the Qt messenger tests: bounded waits on the current thread's
// event loop and a worker thread with an event loop of its own.
#pragma once

#include <QObject>
#include <QThread>
#include <chrono>
#include <functional>
#include <memory>

namespace kelvo::channel::testing {

// Runs the current thread's event loop until `done` holds or `timeout` has
// passed; returns whether `done` holds.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(30));

// A QThread running its own event loop, like the file worker.
class EventLoopThread {
 public:
  EventLoopThread();
  ~EventLoopThread();  // stops the thread if still running
  EventLoopThread(const EventLoopThread&) = delete;
  EventLoopThread& operator=(const EventLoopThread&) = delete;

  QThread* thread() { return &thread_; }
  // Queues `task` to run on the thread's event loop.
  void Run(std::function<void()> task);
  // Ends the event loop and waits until the thread has finished.
  void Stop();

 private:
  QThread thread_;
  std::unique_ptr<QObject> context_;
};

}  // namespace kelvo::channel::testing
