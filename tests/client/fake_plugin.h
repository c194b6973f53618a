// A scripted stand-in for the native plug-in handler: it answers each method
// on the plug-in channel as its table says (not-implemented for a method the
// table lacks) and records every call it receives. It runs on the platform
// messenger's thread, as the real handler does.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "channel/method_channel.h"
#include "channel/qt/platform_messenger.h"
#include "run_task.h"

namespace kelvo::client::test {

class FakePlugin {
 public:
  explicit FakePlugin(channel::BinaryMessenger* messenger);
  ~FakePlugin();

  // The reply to every later call of `method`.
  void answer(const std::string& method, channel::MethodReply reply);
  void answer(const std::string& method, channel::Value value) {
    answer(method, channel::MethodSuccess{std::move(value)});
  }
  std::vector<channel::MethodCall> calls() const;
  std::vector<std::string> methods() const;
  void clearCalls();

 private:
  channel::MethodChannel channel_;
  mutable std::mutex mutex_;
  std::map<std::string, channel::MethodReply> script_;
  std::vector<channel::MethodCall> calls_;
};

// A map argument with text keys in the given order.
channel::Value map(std::vector<std::pair<std::string, channel::Value>> entries);

}  // namespace kelvo::client::test
