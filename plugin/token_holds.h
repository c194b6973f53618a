// The handler's holds on the token. Each method call that sends commands to
// the token holds it for the call (a PC/SC transaction), so that no other
// program's commands, nor its connect that resets the token, come between
// the call's own. The calls of one run (the blocks of one file, the reads
// and writes of one notepad save) keep one hold from the first call to the
// last: the token's state between them (the open command chain, the session
// key) must not be disturbed. A run's hold ends with its last call, on a
// failure, when any other call that reaches the token arrives, and after a
// short idle time, so that a run that is abandoned (a cancelled file never
// sends its last block) does not keep the token from other programs.
#ifndef PLUGIN_TOKEN_HOLDS_H
#define PLUGIN_TOKEN_HOLDS_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kelvo::plugin {

// How a method call uses the token.
enum class TokenUse : std::uint8_t {
  kNone,     // no command to the token (Init, GetError)
  kConnect,  // a new connection: it ends every hold and takes none itself
  kFresh,    // a call that stands on its own: identity, presence, passwords
             // verified afresh
  kSession,  // a call that relies on what was verified before: a reset by
             // another program since the last call fails it with 130
};

// The runs whose calls share one hold.
enum class Series : std::uint8_t { kNone, kEncryptFile, kDecryptFile, kNotepad };

class TokenHolds {
 public:
  // How long a run's hold outlives its last call.
  static constexpr std::chrono::milliseconds kIdle{2000};

  // The one instance; it lives until the process ends, with the thread that
  // ends idle holds.
  static TokenHolds& Instance();

  // Held for the whole of each call: calls and the idle thread take turns.
  std::unique_lock<std::mutex> Lock();

  // Before a call, under Lock(): ends a run's hold that the call does not
  // continue (`starts`: the call begins a new run of its series), then holds
  // the token for the call. 0, or 130 (recorded) when the token could not be
  // had.
  std::uint32_t Begin(TokenUse use, Series series, bool starts);

  // After a call, under Lock(): `keep` leaves the hold to the next call of
  // the run for at most kIdle; otherwise the call's hold ends.
  void End(bool keep);

  // Whether a run's hold waits for its next call.
  bool RunHeld();

  // Ends a run's hold at once, outside any call (a test that lets the
  // reader records go).
  void EndAll();

 private:
  TokenHolds() = default;
  void EndRun();
  void WatchIdle();

  std::mutex mutex_;
  std::condition_variable idle_changed_;
  Series call_series_ = Series::kNone;
  bool call_held_ = false;
  Series run_series_ = Series::kNone;
  bool run_held_ = false;
  std::chrono::steady_clock::time_point last_call_{};
};

}  // namespace kelvo::plugin

#endif
