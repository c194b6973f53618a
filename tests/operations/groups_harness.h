// In-process harness for the group and duplication operations: virtual
// tokens provisioned into a temporary directory, made current through the
// transmit hook, with every command that reaches a token counted and kept.
#ifndef TESTS_OPERATIONS_GROUPS_HARNESS_H
#define TESTS_OPERATIONS_GROUPS_HARNESS_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "card/hook.h"
#include "card_wire/token_layer.h"
#include "context.h"
#include "groups_list.h"
#include "test_secrets.h"
#include "token.h"

namespace groups_harness {

using groups_list::Entries;
using groups_list::Entry;
using groups_list::ListGroups;
using groups_list::TwoPassText;

using kelvo::vtoken::ProvisionOptions;
using kelvo::vtoken::Token;
using ByteString = std::vector<uint8_t>;

inline const std::string kPin = kelvo::test::secrets::kPin;
inline const std::string kPuk = kelvo::test::secrets::kPuk;

inline ProvisionOptions Options(uint16_t version = 6, unsigned group_limit = 16) {
  ProvisionOptions options;
  options.version = version;
  options.pin = kPin;
  options.puk = kPuk;
  options.wipe_password = kelvo::test::secrets::kWipePassword;
  options.notepad_password = kelvo::test::secrets::kNotepadPassword;
  options.admin_code = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
  options.group_limit = group_limit;
  return options;
}

// Token state files in a directory that lives as long as the object.
class Tokens {
 public:
  Tokens() {
    std::string pattern = ::testing::TempDir() + "/groups_ops_XXXXXX";
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  ~Tokens() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  Tokens(const Tokens&) = delete;
  Tokens& operator=(const Tokens&) = delete;

  std::unique_ptr<Token> Make(const std::string& name,
                              const ProvisionOptions& options = Options()) {
    std::string error;
    const std::string path = dir_ + "/" + name;
    EXPECT_TRUE(Token::Provision(options, path, &error)) << error;
    std::unique_ptr<Token> token = Token::Load(path, &error);
    EXPECT_NE(token, nullptr) << error;
    return token;
  }

 private:
  std::string dir_;
};

// Commands seen by the counting hook since the last Reset.
inline std::vector<ByteString>& Seen() {
  static std::vector<ByteString> seen;
  return seen;
}

inline CardTransmitHook& Inner() {
  static CardTransmitHook inner = nullptr;
  return inner;
}

inline void CountingHook(const uint8_t* command, uint32_t length, uint8_t* response,
                         uint32_t* response_length) {
  Seen().emplace_back(command, command + length);
  Inner()(command, length, response, response_length);
}

// The token layer's current token is the virtual token `token` (switchable).
class Session {
 public:
  explicit Session(Token* token) {
    Inner() = kelvo::vtoken::AttachHook(token);
    Seen().clear();
    EXPECT_EQ(ConnectToKelvo(&CountingHook, 1), 0u);
    Seen().clear();
  }
  ~Session() {
    for (ReaderStruct** reader : {&cur_context.reader, &cur_context.second_reader}) {
      FreeReaderStruct(*reader);
      *reader = nullptr;
    }
    kelvo::vtoken::AttachHook(nullptr);
    CloseReaderContext();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void Use(Token* token) { kelvo::vtoken::AttachHook(token); }
  // SELECT of the application and VERIFY of the PIN, as the application
  // does before it works with groups.
  uint32_t Login() {
    uint32_t result = APDU_SelectApplication(cur_context.reader);
    if (result == 0) {
      result = APDU_VerifyPassword(cur_context.reader, 0x05,
                                   reinterpret_cast<const uint8_t*>(kPin.data()),
                                   static_cast<uint8_t>(kPin.size()));
    }
    return result;
  }
  std::size_t commands() const { return Seen().size(); }
  void ResetCommands() { Seen().clear(); }
};

}  // namespace groups_harness

#endif
