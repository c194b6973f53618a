// Awaiting one method call from a C++20 coroutine: `co_await
// AwaitMethodCall(channel, "Method", arguments)` gives the reply. The reply
// handler resumes the caller on the thread and event loop the messenger
// delivers replies on; a messenger that answers before InvokeMethod returns
// does not suspend the caller at all.
#pragma once

#include <coroutine>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "channel/method_channel.h"
#include "channel/method_result.h"
#include "channel/value.h"

namespace kelvo::channel {

class AwaitMethodCall {
 public:
  AwaitMethodCall(MethodChannel channel, std::string method, Value arguments)
      : channel_(std::move(channel)),
        method_(std::move(method)),
        arguments_(std::move(arguments)) {}

  bool await_ready() const noexcept { return false; }

  bool await_suspend(std::coroutine_handle<> caller) {
    channel_.InvokeMethod(std::move(method_), std::move(arguments_),
                          [state = state_](MethodReply reply) {
                            state->reply = std::move(reply);
                            if (state->caller) {
                              std::exchange(state->caller, {}).resume();
                            }
                          });
    if (state_->reply) {
      return false;
    }
    state_->caller = caller;
    return true;
  }

  MethodReply await_resume() { return std::move(*state_->reply); }

 private:
  struct State {
    std::optional<MethodReply> reply;
    std::coroutine_handle<> caller;
  };
  MethodChannel channel_;
  std::string method_;
  Value arguments_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace kelvo::channel
