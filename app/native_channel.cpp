/*
 * Sends method calls to the host over the plug-in messenger and turns the replies into plain
 * results. callNative() does the sending; shareResult() and viewFile() pack one string into a map
 * and reduce the reply to a bool, so their callers cannot tell a refusal from a failed call.
 */
#include "native_channel.h"

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "card_utils.h"
#include "channel/method_call_awaiter.h"
#include "channel/method_channel.h"

namespace kelvo::app {
namespace {

using channel::MethodReply;
using channel::Value;

}  // namespace

QCoro::Task<MethodReply> callNative(std::string method, Value arguments) {
  channel::BinaryMessenger* messenger = pluginMessenger();
  // Reported as an ordinary error reply, so callers handle it like an error from the host.
  if (messenger == nullptr) {
    co_return channel::MethodError{kNoMessengerCode, "no messenger to call the host over", Value()};
  }
  MethodReply reply =
      co_await channel::AwaitMethodCall(channel::MethodChannel(messenger, kNativeChannelName),
                                        std::move(method), std::move(arguments));
  co_return reply;
}

QCoro::Task<bool> shareResult(ShareKind kind, QString subject) {
  // The map key alone tells the host whether the string is a path or a text.
  const char* key = kind == ShareKind::File ? "file" : "mes";
  Value::Map arguments;
  arguments.emplace_back(Value(key), Value(subject.toStdString()));
  const MethodReply reply = co_await callNative("shareResult", Value(std::move(arguments)));
  const auto* success = std::get_if<channel::MethodSuccess>(&reply);
  // True needs a success reply whose value is a bool and is true; an error or a value of another
  // type counts as false.
  const bool* taken = success != nullptr ? success->result.as_bool() : nullptr;
  co_return taken != nullptr&&* taken;
}

QCoro::Task<bool> viewFile(QString file) {
  Value::Map arguments;
  arguments.emplace_back(Value("file"), Value(file.toStdString()));
  const MethodReply reply = co_await callNative("ViewFile", Value(std::move(arguments)));
  // Read by the same rule as in shareResult(): both pointers must be set before the value is used.
  const auto* success = std::get_if<channel::MethodSuccess>(&reply);
  const bool* taken = success != nullptr ? success->result.as_bool() : nullptr;
  co_return taken != nullptr && *taken;
}

}  // namespace kelvo::app
