/*
 * Packs arguments into Values, runs one call through a fresh CardWirePlugin and collects its
 * replies in a vector on the caller's stack; the typed helpers then narrow that reply to a code or
 * a text. A virtual token is provisioned to disk, loaded back and attached through the transmit
 * hook. The connection itself lives in the process-wide cur_context, not in the token object, so
 * calls reach whichever token connected last.
 */
#include "plugin_harness.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <limits>

#include "card/hook.h"
#include "context.h"
#include "token_holds.h"

namespace plugin_test {
namespace {

// Replies are appended, so a second answer to one call shows as a size of 2. The vector is
// borrowed and must outlive this object.
class CapturingResult : public kelvo::channel::MethodResult {
 public:
  explicit CapturingResult(std::vector<MethodReply>* replies) : replies_(replies) {}

 protected:
  void Deliver(MethodReply reply) override { replies_->push_back(std::move(reply)); }

 private:
  std::vector<MethodReply>* replies_;
};

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  // An unpaired last digit is dropped: 4B4 gives the one byte 4B. An empty text gives no bytes.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

}  // namespace

Value Args(std::vector<std::pair<std::string, Value>> entries) {
  Value::Map map;
  for (auto& [key, value] : entries) {
    map.emplace_back(Value(key), std::move(value));
  }
  return Value(std::move(map));
}

Value Int(std::int64_t number) {
  if (number >= std::numeric_limits<int32_t>::min() &&
      number <= std::numeric_limits<int32_t>::max()) {
    return Value(static_cast<int32_t>(number));
  }
  return Value(number);
}

Value Text(const std::string& text) {
  return Value(text);
}
Value Bytes(const std::vector<std::uint8_t>& bytes) {
  return Value(bytes);
}

MethodReply Call(const std::string& method, Value arguments) {
  std::vector<MethodReply> replies;
  const kelvo::CardWirePlugin plugin;
  plugin.HandleMethodCall({method, std::move(arguments)},
                          std::make_unique<CapturingResult>(&replies));
  EXPECT_EQ(replies.size(), 1u) << method;
  // The expectation above does not stop the function, and front() on an empty vector is undefined,
  // so an error reply is returned instead.
  if (replies.empty()) {
    return MethodError{"test: no reply", std::nullopt, Value()};
  }
  return replies.front();
}

std::vector<MethodReply> CallAll(const std::string& method, Value arguments) {
  std::vector<MethodReply> replies;
  const kelvo::CardWirePlugin plugin;
  plugin.HandleMethodCall({method, std::move(arguments)},
                          std::make_unique<CapturingResult>(&replies));
  return replies;
}

Value Result(const MethodReply& reply) {
  const auto* success = std::get_if<MethodSuccess>(&reply);
  EXPECT_NE(success, nullptr) << "not a success reply";
  return success != nullptr ? success->result : Value();
}

std::int64_t CallCode(const std::string& method, Value arguments) {
  const Value result = Result(Call(method, std::move(arguments)));
  EXPECT_NE(result.as_int32(), nullptr) << method << " did not reply an int32";
  return result.as_integer().value_or(-1);
}

std::string CallText(const std::string& method, Value arguments) {
  const Value result = Result(Call(method, std::move(arguments)));
  EXPECT_NE(result.as_string(), nullptr) << method << " did not reply a text";
  return result.as_string() != nullptr ? *result.as_string() : "<not a text>";
}

VirtualToken::VirtualToken(const std::string& serial_hex, std::uint16_t version) {
  std::string pattern = ::testing::TempDir() + "/plugin_XXXXXX";
  const char* made = mkdtemp(pattern.data());
  EXPECT_NE(made, nullptr);
  // mkdtemp replaces the X characters in place, so pattern holds the folder's real name only after
  // the call.
  dir_ = pattern;
  kelvo::vtoken::ProvisionOptions options;
  options.version = version;
  options.pin = kPin;
  options.puk = kPuk;
  options.wipe_password = kWipe;
  options.notepad_password = kNote;
  options.admin_code = {1, 2, 3, 4, 5, 6, 7, 8};
  options.serial = FromHex(serial_hex);
  std::string error;
  EXPECT_TRUE(kelvo::vtoken::Token::Provision(options, dir_ + "/token.state", &error)) << error;
  token_ = kelvo::vtoken::Token::Load(dir_ + "/token.state", &error);
  EXPECT_NE(token_, nullptr) << error;
  Connect();
}

void VirtualToken::Connect() {
  Disconnect();
  EXPECT_EQ(ConnectToKelvo(kelvo::vtoken::AttachHook(token_.get()), 1), 0u);
  // The same eight bytes as admin_code at provisioning.
  static const uint8_t kAdmin[] = {1, 2, 3, 4, 5, 6, 7, 8};
  SetAdminAccessCode(kAdmin, sizeof kAdmin);
}

VirtualToken::~VirtualToken() {
  // The reader is closed while the hook and token_ still exist; token_ itself goes after this
  // body. The current connection is dropped even when another token holds it.
  Disconnect();
  SetAdminAccessCode(nullptr, 0);
  kelvo::vtoken::AttachHook(nullptr);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void Disconnect() {
  // The plug-in's hold of a run first, so that its idle end finds no record.
  kelvo::plugin::TokenHolds::Instance().EndAll();
  // Null pointers are skipped and closed ones cleared, so a repeated call frees no reader twice.
  for (ReaderStruct** reader : {&cur_context.reader, &cur_context.second_reader}) {
    if (*reader != nullptr) {
      CloseReader(*reader);
      FreeReaderStruct(*reader);
      *reader = nullptr;
    }
  }
  CloseReaderContext();
}

}  // namespace plugin_test
