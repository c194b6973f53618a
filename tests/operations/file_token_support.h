// Shared pieces of the message and file encryption tests: virtual tokens in
// a temporary directory made current through the transmit hook, group
// membership built with the token's group commands, and the application's
// way of cutting a file into chunks.
#ifndef TESTS_OPERATIONS_FILE_TOKEN_SUPPORT_H
#define TESTS_OPERATIONS_FILE_TOKEN_SUPPORT_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "card/hook.h"
#include "card_wire/token_layer.h"
#include "context.h"
#include "test_secrets.h"
#include "token.h"

namespace crypto_test {

using kelvo::vtoken::ProvisionOptions;
using kelvo::vtoken::Token;
using Data = std::vector<uint8_t>;

using kelvo::test::secrets::kPin;
inline constexpr uint32_t kTokenBlock = 1024;
inline constexpr uint32_t kFastBlock = 10485760;
inline constexpr uint32_t kReadAhead = 8;

class TempDir {
 public:
  TempDir() {
    std::string pattern = ::testing::TempDir() + "/crypto_XXXXXX";
    const char* made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A token with test secrets; `share_with` names the state file of a token
// whose mode-2 key it shares.
inline std::unique_ptr<Token> MakeToken(const TempDir& dir, const std::string& name,
                                        const std::string& share_with = "") {
  ProvisionOptions options;
  options.pin = kPin;
  options.puk = kelvo::test::secrets::kPuk;
  options.wipe_password = kelvo::test::secrets::kWipePassword;
  options.notepad_password = kelvo::test::secrets::kNotepadPassword;
  options.admin_code = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
  options.share_set_with = share_with.empty() ? "" : dir.File(share_with);
  std::string error;
  EXPECT_TRUE(Token::Provision(options, dir.File(name), &error)) << error;
  std::unique_ptr<Token> token = Token::Load(dir.File(name), &error);
  EXPECT_NE(token, nullptr) << error;
  return token;
}

inline Data Field(const std::string& text) {
  Data field(64, 0);
  std::copy(text.begin(), text.end(), field.begin());
  return field;
}

// The token layer connected to one token at a time through the hook, the
// PIN verified on every token it was switched to.
class HookSession {
 public:
  explicit HookSession(Token* token) {
    EXPECT_EQ(ConnectToKelvo(kelvo::vtoken::AttachHook(token), 1), 0u);
    Login();
  }
  ~HookSession() {
    FreeReaderStruct(cur_context.reader);
    cur_context.reader = nullptr;
    kelvo::vtoken::AttachHook(nullptr);
    CloseReaderContext();
  }
  HookSession(const HookSession&) = delete;
  HookSession& operator=(const HookSession&) = delete;

  void Use(Token* token) {
    kelvo::vtoken::AttachHook(token);
    Login();
  }
  void Login() {
    ASSERT_EQ(APDU_SelectApplication(cur_context.reader), 0u);
    ASSERT_EQ(APDU_VerifyPassword(cur_context.reader, 0x05, reinterpret_cast<const uint8_t*>(kPin),
                                  static_cast<uint8_t>(std::strlen(kPin))),
              0u);
  }
  // The current token creates a group it administers.
  uint32_t CreateGroup(const std::string& name, const std::string& pass_phrase) {
    const Data a = Field(name);
    const Data b = Field(pass_phrase);
    return APDU_CreateGroup(cur_context.reader, a.data(), 64, b.data(), 64);
  }
  // `member` joins the group `name` of `admin` (request, invitation,
  // acceptance); `member` stays current.
  uint32_t Join(Token* member, Token* admin, const std::string& name,
                const std::string& pass_phrase) {
    const Data phrase = Field(pass_phrase);
    Use(member);
    uint8_t request[255];
    uint8_t request_length = sizeof request;
    uint32_t result =
        APDU_CreateRequestGroup(cur_context.reader, phrase.data(), 64, request, &request_length);
    if (result != 0) {
      return result;
    }
    Use(admin);
    const Data group = Field(name);
    uint8_t invitation[255];
    uint8_t invitation_length = sizeof invitation;
    result = APDU_SelectGroup(cur_context.reader, group.data(), 64);
    if (result == 0) {
      result = APDU_CreateInviteGroup(cur_context.reader, request, request_length, invitation,
                                      &invitation_length);
    }
    Use(member);
    if (result != 0) {
      return result;
    }
    return APDU_AcceptInviteGroup(cur_context.reader, invitation, invitation_length, group.data(),
                                  64, phrase.data(), 64);
  }
};

// Pseudo-random bytes of a fixed seed.
inline Data Pattern(std::size_t n, uint32_t seed) {
  Data data(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : data) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return data;
}

struct Crypt {
  int32_t mode = 1;
  std::string pass_phrase;
  std::string group;
  const char* phrase() const { return pass_phrase.empty() ? nullptr : pass_phrase.c_str(); }
  const char* group_name() const { return group.empty() ? nullptr : group.c_str(); }
};

using FileOp = uint32_t (*)(const uint8_t*, uint32_t, uint8_t*, int32_t*, int32_t, const char*,
                            const char*, uint32_t);

// One chunk as the plug-in passes it: size query, then the call with a
// buffer of that size; the output is appended.
inline uint32_t PassChunk(FileOp op, const Data& chunk, const Crypt& c, uint32_t flags,
                          Data* output, std::vector<uint32_t>* flags_seen = nullptr) {
  if (flags_seen != nullptr) {
    flags_seen->push_back(flags);
  }
  int32_t size = 0;
  uint32_t result = op(chunk.data(), static_cast<uint32_t>(chunk.size()), nullptr, &size, c.mode,
                       c.phrase(), c.group_name(), flags);
  if (result != 0) {
    return result;
  }
  Data out(static_cast<std::size_t>(size) + 1, 0xEE);  // one more byte: never a null buffer
  int32_t capacity = size;
  result = op(chunk.data(), static_cast<uint32_t>(chunk.size()), out.data(), &capacity, c.mode,
              c.phrase(), c.group_name(), flags);
  if (result != 0) {
    return result;
  }
  EXPECT_LE(capacity, size);
  output->insert(output->end(), out.begin(), out.begin() + capacity);
  return 0;
}

// The application's encryption loop: blocks of 1024 bytes (token mode) or
// 10 MiB (fast mode); the block shorter than that is the last, so a file of
// an exact multiple ends with an empty last block.
inline uint32_t EncryptLikeApp(const Data& file, bool fast, const Crypt& c, Data* output,
                               std::vector<uint32_t>* flags_seen = nullptr,
                               uint32_t block = 0) {
  output->clear();
  if (block == 0) {
    block = fast ? kFastBlock : kTokenBlock;
  }
  std::size_t at = 0;
  bool first = true;
  for (;;) {
    uint32_t flags = (fast ? FLAG_FAST : 0) | (first ? FLAG_FIRST : 0);
    const std::size_t n = std::min<std::size_t>(block, file.size() - at);
    if (n < block) {
      flags |= FLAG_LAST;
    }
    const Data chunk(file.begin() + static_cast<std::ptrdiff_t>(at),
                     file.begin() + static_cast<std::ptrdiff_t>(at + n));
    const uint32_t result = PassChunk(&EncryptFileData, chunk, c, flags, output, flags_seen);
    if (result != 0) {
      return result;
    }
    at += n;
    if ((flags & FLAG_LAST) != 0) {
      return 0;
    }
    first = false;
  }
}

// The application's decryption loop: reads of block + 8 bytes whose last 8
// bytes travel with the next call; the first block is 1024 bytes, and 10 MiB
// follow when the header's fifth byte marks fast mode.
inline uint32_t DecryptLikeApp(const Data& file, const Crypt& c, Data* output,
                               std::vector<uint32_t>* flags_seen = nullptr) {
  output->clear();
  std::size_t block = kTokenBlock;
  std::size_t at = 0;
  Data carried;
  bool first = true;
  for (;;) {
    uint32_t flags = first ? FLAG_FIRST : 0;
    const std::size_t n = std::min(block + kReadAhead, file.size() - at);
    Data data = carried;
    const auto begin = file.begin() + static_cast<std::ptrdiff_t>(at);
    if (n < block + kReadAhead) {
      flags |= FLAG_LAST;
      data.insert(data.end(), begin, begin + static_cast<std::ptrdiff_t>(n));
      carried.clear();
    } else {
      data.insert(data.end(), begin, begin + static_cast<std::ptrdiff_t>(block));
      carried.assign(begin + static_cast<std::ptrdiff_t>(block),
                     begin + static_cast<std::ptrdiff_t>(n));
    }
    at += n;
    if (first) {
      if (data.size() < 5) {
        return 112;
      }
      if ((data[4] & 1) != 0) {
        block = kFastBlock;
      }
    }
    const uint32_t result = PassChunk(&DecryptFileData, data, c, flags, output, flags_seen);
    if (result != 0) {
      return result;
    }
    if ((flags & FLAG_LAST) != 0) {
      return 0;
    }
    first = false;
  }
}

}  // namespace crypto_test

#endif
