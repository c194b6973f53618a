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
#include "token.h"

namespace groups_harness {

using kelvo::vtoken::ProvisionOptions;
using kelvo::vtoken::Token;
using ByteString = std::vector<uint8_t>;

inline const std::string kPin = "1234";
inline const std::string kPuk = "87654321";

inline ProvisionOptions Options(uint16_t version = 6, unsigned group_limit = 16) {
  ProvisionOptions options;
  options.version = version;
  options.pin = kPin;
  options.puk = kPuk;
  options.wipe_password = "wipe-it!";
  options.notepad_password = "notes!!";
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

  std::unique_ptr<Token> Make(const std::string& name, const ProvisionOptions& options = Options()) {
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

// One entry of GetGroupList's output.
struct Entry {
  uint8_t attribute;
  std::string name;
  bool operator==(const Entry& other) const {
    return attribute == other.attribute && name == other.name;
  }
};

inline void PrintTo(const Entry& entry, std::ostream* os) {
  *os << "{" << int{entry.attribute} << ", \"" << entry.name << "\"}";
}

// Splits a group list into its entries; a list that does not end with a
// whole entry fails the test.
inline std::vector<Entry> Entries(const ByteString& list) {
  std::vector<Entry> entries;
  std::size_t at = 0;
  while (at < list.size()) {
    const uint8_t attribute = list[at++];
    std::string name;
    while (at < list.size() && list[at] != 0) {
      name += static_cast<char>(list[at++]);
    }
    EXPECT_LT(at, list.size()) << "entry without its zero byte";
    ++at;
    entries.push_back({attribute, name});
  }
  return entries;
}

// GetGroupList in two passes, as the plug-in calls it.
inline uint32_t ListGroups(std::vector<Entry>* entries) {
  uint64_t size = 0;
  uint32_t result = GetGroupList(nullptr, &size);
  if (result != 0) {
    return result;
  }
  ByteString list(size);
  const uint64_t needed = size;
  result = GetGroupList(list.data(), &size);
  EXPECT_EQ(size, needed);
  if (result == 0) {
    *entries = Entries(list);
  }
  return result;
}

// A text output (request, invitation, duplication data) in two passes.
template <typename Operation>
uint32_t TwoPassText(Operation operation, std::string* text) {
  int32_t size = 0;
  uint32_t result = operation(nullptr, &size);
  if (result != 0) {
    return result;
  }
  std::string buffer(static_cast<std::size_t>(size), '\x7F');
  const int32_t needed = size;
  result = operation(buffer.data(), &size);
  EXPECT_EQ(size, needed);
  if (result == 0) {
    EXPECT_EQ(buffer.back(), '\0');
    *text = buffer.c_str();
  }
  return result;
}

}  // namespace groups_harness

#endif
