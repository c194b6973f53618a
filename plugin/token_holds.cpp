#include "token_holds.h"

#include <thread>

#include "card_wire/token_layer.h"

namespace kelvo::plugin {

TokenHolds& TokenHolds::Instance() {
  // Never destroyed: the idle thread may wait on it until the process ends.
  static TokenHolds* const holds = [] {
    auto* created = new TokenHolds();
    std::thread([created] { created->WatchIdle(); }).detach();
    return created;
  }();
  return *holds;
}

std::unique_lock<std::mutex> TokenHolds::Lock() {
  return std::unique_lock<std::mutex>(mutex_);
}

std::uint32_t TokenHolds::Begin(TokenUse use, Series series, bool starts) {
  call_series_ = series;
  call_held_ = false;
  if (use == TokenUse::kNone) {
    return 0;  // a run's hold goes on past a call that does not reach the token
  }
  if (run_held_) {
    if (series == run_series_ && series != Series::kNone && !starts) {
      return 0;  // the run goes on under its hold
    }
    EndRun();
  }
  if (use == TokenUse::kConnect) {
    return 0;
  }
  const std::uint32_t held = HoldToken(use == TokenUse::kSession ? 1 : 0);
  call_held_ = held == 0;
  return held;
}

void TokenHolds::End(bool keep) {
  if (keep && call_series_ != Series::kNone && (call_held_ || run_held_)) {
    run_series_ = call_series_;
    last_call_ = std::chrono::steady_clock::now();
    // The idle thread is woken only when a run's hold begins. While the run
    // goes on it sleeps until the deadline it last saw, finds the later
    // call there and sleeps again until that call's deadline: a wake-up per
    // call (some thousands in a token-mode file) would cost two thread
    // switches and the handler's lock each time.
    if (!run_held_) {
      run_held_ = true;
      idle_changed_.notify_all();
    }
    return;
  }
  if (call_held_ || run_held_) {
    EndRun();
  }
}

bool TokenHolds::RunHeld() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return run_held_;
}

void TokenHolds::EndAll() {
  const std::lock_guard<std::mutex> lock(mutex_);
  EndRun();
}

void TokenHolds::EndRun() {
  ReleaseTokenFully();
  run_held_ = false;
  call_held_ = false;
  run_series_ = Series::kNone;
}

void TokenHolds::WatchIdle() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    idle_changed_.wait(lock, [this] { return run_held_; });
    const auto deadline = last_call_ + kIdle;
    if (std::chrono::steady_clock::now() >= deadline) {
      EndRun();  // the run was abandoned: its next call never came
      continue;
    }
    idle_changed_.wait_until(lock, deadline);
  }
}

}  // namespace kelvo::plugin
