#include "native_channel.h"

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "card_utils.h"
#include "channel/method_channel.h"

namespace kelvo::app {
namespace {

using channel::MethodReply;
using channel::Value;

// Awaits one call on a channel. The reply arrives on this thread's event
// loop and resumes the caller there; a messenger that answers before
// InvokeMethod returns does not suspend the caller at all.
class NativeCall {
 public:
  NativeCall(channel::MethodChannel channel, std::string method, Value arguments)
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
  channel::MethodChannel channel_;
  std::string method_;
  Value arguments_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace

QCoro::Task<MethodReply> callNative(std::string method, Value arguments) {
  channel::BinaryMessenger* messenger = pluginMessenger();
  if (messenger == nullptr) {
    co_return channel::MethodError{kNoMessengerCode, "no messenger to call the host over", Value()};
  }
  MethodReply reply = co_await NativeCall(channel::MethodChannel(messenger, kNativeChannelName),
                                          std::move(method), std::move(arguments));
  co_return reply;
}

QCoro::Task<bool> shareResult(ShareKind kind, QString subject) {
  const char* key = kind == ShareKind::File ? "file" : "mes";
  Value::Map arguments;
  arguments.emplace_back(Value(key), Value(subject.toStdString()));
  const MethodReply reply = co_await callNative("shareResult", Value(std::move(arguments)));
  const auto* success = std::get_if<channel::MethodSuccess>(&reply);
  const bool* taken = success != nullptr ? success->result.as_bool() : nullptr;
  co_return taken != nullptr&&* taken;
}

}  // namespace kelvo::app
