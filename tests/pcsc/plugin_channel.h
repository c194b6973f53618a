// The token plug-in as the pcscd flow tests call it: registered on a
// messenger that hands every message to the channel's handler at once, on
// the calling thread, so a call's reply has arrived when the call returns.
#ifndef TESTS_PCSC_PLUGIN_CHANNEL_H
#define TESTS_PCSC_PLUGIN_CHANNEL_H

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "card_wire/plugin_channel.h"
#include "card_wire/token_layer.h"
#include "card_wire_plugin.h"
#include "channel/method_channel.h"
#include "context.h"
#include "token_holds.h"

namespace kelvo::test {

class DirectMessenger : public channel::BinaryMessenger {
 public:
  void SetHandler(const std::string& channel, Handler handler) override {
    handlers_[channel] = std::move(handler);
  }
  void Send(const std::string& channel, channel::Message message, Reply on_reply) override {
    const auto found = handlers_.find(channel);
    if (found == handlers_.end() || !found->second) {
      on_reply(channel::Message());
      return;
    }
    found->second(std::move(message), std::move(on_reply));
  }

 private:
  std::map<std::string, Handler> handlers_;
};

class DirectPlugin : public channel::PluginRegistrar {
 public:
  DirectPlugin() { CardWirePlugin::RegisterWithRegistrar(this); }
  channel::BinaryMessenger* messenger() override { return &messenger_; }

  // One call through the channel; the decoded reply.
  channel::MethodReply Call(const std::string& method, channel::Value arguments = {}) {
    const channel::MethodChannel channel(&messenger_, kPluginChannelName);
    std::optional<channel::MethodReply> answer;
    channel.InvokeMethod(method, std::move(arguments),
                         [&answer](channel::MethodReply reply) { answer = std::move(reply); });
    EXPECT_TRUE(answer.has_value()) << method;
    return answer.value_or(channel::MethodReply(channel::MethodNotImplemented{}));
  }
  // The result of a call that must succeed.
  channel::Value Result(const std::string& method, channel::Value arguments = {}) {
    const channel::MethodReply reply = Call(method, std::move(arguments));
    const auto* success = std::get_if<channel::MethodSuccess>(&reply);
    EXPECT_NE(success, nullptr) << method;
    return success != nullptr ? success->result : channel::Value("<no success>");
  }

 private:
  DirectMessenger messenger_;
};

// A map argument from key and value pairs.
inline channel::Value ArgumentMap(std::vector<std::pair<std::string, channel::Value>> entries) {
  channel::Value::Map map;
  for (auto& [key, value] : entries) {
    map.emplace_back(channel::Value(key), std::move(value));
  }
  return channel::Value(std::move(map));
}

// Lets both reader records and the PC/SC context go, as a test ends (the
// plug-in's hold of a file run first, so its idle end finds no record).
inline void DisconnectReaders() {
  plugin::TokenHolds::Instance().EndAll();
  for (ReaderStruct** reader : {&cur_context.reader, &cur_context.second_reader}) {
    if (*reader != nullptr) {
      CloseReader(*reader);
      FreeReaderStruct(*reader);
      *reader = nullptr;
    }
  }
  CloseReaderContext();
}

}  // namespace kelvo::test

#endif
