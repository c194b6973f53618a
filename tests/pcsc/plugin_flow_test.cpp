// CardWirePlugin over pcscd with virtual tokens in the vpcd reader slots:
// calls travel encoded through the method channel that
// RegisterWithRegistrar installs, and Connect and CheckOneKelvo find tokens
// over PC/SC as they do in the application.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "card_wire/plugin_channel.h"
#include "card_wire/token_layer.h"
#include "card_wire_plugin.h"
#include "channel/method_channel.h"
#include "context.h"
#include "pcsc_env.h"

namespace {

using kelvo::channel::BinaryMessenger;
using kelvo::channel::Message;
using kelvo::channel::MethodNotImplemented;
using kelvo::channel::MethodReply;
using kelvo::channel::MethodSuccess;
using kelvo::channel::Value;
using kelvo::test::PcscEnv;

constexpr int kPort = 36170;
constexpr char kPin[] = "1234";  // the demo tokens' PIN

// Delivers every message to the channel's handler at once, on the calling
// thread: the reply has arrived when Send returns.
class DirectMessenger : public BinaryMessenger {
 public:
  void SetHandler(const std::string& channel, Handler handler) override {
    handlers_[channel] = std::move(handler);
  }
  void Send(const std::string& channel, Message message, Reply on_reply) override {
    const auto found = handlers_.find(channel);
    if (found == handlers_.end() || !found->second) {
      on_reply(Message());
      return;
    }
    found->second(std::move(message), std::move(on_reply));
  }

 private:
  std::map<std::string, Handler> handlers_;
};

class Registrar : public kelvo::channel::PluginRegistrar {
 public:
  BinaryMessenger* messenger() override { return &messenger_; }

 private:
  DirectMessenger messenger_;
};

void Disconnect() {
  for (ReaderStruct** reader : {&cur_context.reader, &cur_context.second_reader}) {
    if (*reader != nullptr) {
      CloseReader(*reader);
      FreeReaderStruct(*reader);
      *reader = nullptr;
    }
  }
  CloseReaderContext();
}

class PluginFlow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("KELVO_ADMIN_CODE", "0102030405060708", 1);  // the demo tokens' code
    env_ = std::make_unique<PcscEnv>("plugin", kPort);
    registrar_ = std::make_unique<Registrar>();
    kelvo::CardWirePlugin::RegisterWithRegistrar(registrar_.get());
  }
  static void TearDownTestSuite() {
    registrar_.reset();
    env_.reset();
  }
  void SetUp() override { ASSERT_TRUE(env_->started()); }
  void TearDown() override {
    Disconnect();
    env_->Remove("a");
    env_->Remove("b");
  }
  static void Insert(const std::string& name, const std::string& serial, int slot) {
    const std::string state = env_->Provision(name, "--serial " + serial);
    ASSERT_FALSE(state.empty());
    ASSERT_TRUE(env_->Insert(name, state, slot));
  }
  // One call through the channel; the decoded reply.
  static MethodReply Call(const std::string& method, Value arguments = Value()) {
    const kelvo::channel::MethodChannel channel(registrar_->messenger(), kelvo::kPluginChannelName);
    std::optional<MethodReply> answer;
    channel.InvokeMethod(method, std::move(arguments),
                         [&answer](MethodReply reply) { answer = std::move(reply); });
    EXPECT_TRUE(answer.has_value()) << method;
    return answer.value_or(MethodReply(MethodNotImplemented{}));
  }
  static Value Result(const std::string& method, Value arguments = Value()) {
    const MethodReply reply = Call(method, std::move(arguments));
    const auto* success = std::get_if<MethodSuccess>(&reply);
    EXPECT_NE(success, nullptr) << method;
    return success != nullptr ? success->result : Value("<no success>");
  }
  static Value Map(std::vector<std::pair<std::string, Value>> entries) {
    Value::Map map;
    for (auto& [key, value] : entries) {
      map.emplace_back(Value(key), std::move(value));
    }
    return Value(std::move(map));
  }
  static Value NotNfc() { return Map({{"isNFC", Value(false)}}); }

  static std::unique_ptr<PcscEnv> env_;
  static std::unique_ptr<Registrar> registrar_;
};
std::unique_ptr<PcscEnv> PluginFlow::env_;
std::unique_ptr<Registrar> PluginFlow::registrar_;

const Value kZero(std::int32_t{0});

TEST_F(PluginFlow, InitAndConnectWithoutAnyToken) {
  EXPECT_EQ(Result("Init"), kZero);
  EXPECT_EQ(Result("Connect", NotNfc()), Value(std::int32_t{123}));
  EXPECT_EQ(Result("CheckOneKelvo"), Value(std::int32_t{123}));
  EXPECT_EQ(Result("GetSN"), Value(""));
  EXPECT_EQ(Result("GetCardVer"), kZero);
}

TEST_F(PluginFlow, OneTokenInEitherReaderIsConnected) {
  for (int slot : {0, 1}) {
    SCOPED_TRACE(slot);
    Insert("a", "4B454C564F0D01", slot);
    for (const char* method : {"Connect", "CheckOneKelvo"}) {
      SCOPED_TRACE(method);
      ASSERT_EQ(Result(method, NotNfc()), kZero);
      EXPECT_EQ(Result("CheckReader", NotNfc()), kZero);
      EXPECT_EQ(Result("GetSN"), Value("4B454C564F0D01"));
      EXPECT_EQ(Result("GetCardVer"), Value(std::int32_t{6}));
      EXPECT_EQ(Result("GetDefPUKFlag"), Value(true));
      Disconnect();
    }
    ASSERT_TRUE(env_->Remove("a"));
  }
}

TEST_F(PluginFlow, TwoTokensConnectToNeither) {
  Insert("a", "4B454C564F0D01", 0);
  Insert("b", "4B454C564F0D02", 1);
  for (const char* method : {"Connect", "CheckOneKelvo"}) {
    SCOPED_TRACE(method);
    EXPECT_EQ(Result(method, NotNfc()), Value(std::int32_t{124}));
    EXPECT_EQ(cur_context.reader, nullptr);
    EXPECT_EQ(Result("GetSN"), Value(""));
  }
}

TEST_F(PluginFlow, RemovedTokenIsReportedByCheckReader) {
  Insert("a", "4B454C564F0D01", 0);
  ASSERT_EQ(Result("Connect", NotNfc()), kZero);
  ASSERT_TRUE(env_->Remove("a"));
  const Value check = Result("CheckReader", NotNfc());
  ASSERT_NE(check.as_integer(), std::nullopt);
  EXPECT_NE(*check.as_integer(), 0);
  EXPECT_EQ(Result("GetSN"), Value(""));
  EXPECT_NE(Result("GetError"), Value(""));
}

TEST_F(PluginFlow, MessageRoundTripThroughTheChannel) {
  Insert("a", "4B454C564F0D01", 1);
  ASSERT_EQ(Result("Init"), kZero);
  ASSERT_EQ(Result("CheckOneKelvo"), kZero);
  ASSERT_EQ(Result("VerifyPIN", Map({{"pin", Value(kPin)}, {"is_old_ver", Value(false)}})), kZero);
  auto message = [](const std::string& text) {
    return Map({{"mes", Value(text)},
                {"mode", Value(std::int32_t{1})},
                {"pas_phr", Value("flow phrase")},
                {"group_name", Value("")}});
  };
  const Value cipher = Result("EncryptMes", message("через канал"));
  ASSERT_NE(cipher.as_string(), nullptr);
  ASSERT_NE(*cipher.as_string(), "");
  EXPECT_EQ(Result("DecryptMes", message(*cipher.as_string())), Value("через канал"));
  EXPECT_TRUE(std::holds_alternative<MethodNotImplemented>(
      Call("PollNFC", Map({{"timeout", Value(std::int32_t{20000})}}))));
}

}  // namespace
