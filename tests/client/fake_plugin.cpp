/*
 * Answers plug-in calls from a table of replies and keeps a log of them for tests to inspect. A
 * handler installed on the channel logs the call, looks up its method and sends the stored reply.
 * The table and the log are shared between the handler's thread and the test's, so one mutex
 * guards both. A test should script a method before the call that needs it is made.
 */
#include "fake_plugin.h"

#include "card_wire/plugin_channel.h"

namespace kelvo::client::test {

FakePlugin::FakePlugin(channel::BinaryMessenger* messenger)
    : channel_(messenger, kPluginChannelName) {
  channel_.SetMethodCallHandler(
      [this](const channel::MethodCall& call, std::unique_ptr<channel::MethodResult> result) {
        std::optional<channel::MethodReply> reply;
        {
          // The reply is copied out in this scope, so the result is completed without the mutex
          // held.
          const std::lock_guard lock(mutex_);
          calls_.push_back(call);
          const auto found = script_.find(call.method);
          if (found != script_.end()) {
            reply = found->second;
          }
        }
        if (!reply) {
          result->NotImplemented();
        } else if (auto* success = std::get_if<channel::MethodSuccess>(&*reply)) {
          result->Success(std::move(success->result));
        } else if (auto* error = std::get_if<channel::MethodError>(&*reply)) {
          result->Error(error->code, error->message, error->details);
        } else {
          result->NotImplemented();
        }
      });
}

FakePlugin::~FakePlugin() {
  // The handler captures `this`, so it is removed before the members it uses are destroyed.
  channel_.SetMethodCallHandler(nullptr);
}

void FakePlugin::answer(const std::string& method, channel::MethodReply reply) {
  const std::lock_guard lock(mutex_);
  script_.insert_or_assign(method, std::move(reply));
}

std::vector<channel::MethodCall> FakePlugin::calls() const {
  const std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> FakePlugin::methods() const {
  std::vector<std::string> names;
  // calls() takes the lock and returns a copy. Locking here as well would deadlock, as the mutex
  // is not recursive.
  for (const auto& call : calls()) {
    names.push_back(call.method);
  }
  return names;
}

void FakePlugin::clearCalls() {
  const std::lock_guard lock(mutex_);
  calls_.clear();
}

channel::Value map(std::vector<std::pair<std::string, channel::Value>> entries) {
  channel::Value::Map result;
  for (auto& [key, value] : entries) {
    result.emplace_back(channel::Value(key), std::move(value));
  }
  return channel::Value(std::move(result));
}

}  // namespace kelvo::client::test
