/*
 * Sets up a provisioned virtual token in a fresh temporary directory and makes it the current
 * reader for the duration of one test. Commands sent through the connection arrive at a static
 * hook, which finds the live object through a file-level pointer, logs the bytes and passes them
 * to the token's own hook. Tests then query that log by prefix or as text. Because the pointer and
 * cur_context are shared, two of these objects must not overlap in lifetime.
 */
#include "passwords_notepad_env.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>

#include "card/hook.h"
#include "context.h"

namespace pn {

const Bytes kAdminCode = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};

namespace {
VirtualToken* active = nullptr;
}

bool StartsWith(const Bytes& command, const std::string& prefix) {
  const Bytes head = HexBytes(prefix);
  // The size test must come first, because std::equal reads head.size() bytes from command.
  return command.size() >= head.size() && std::equal(head.begin(), head.end(), command.begin());
}

VirtualToken::VirtualToken(uint16_t version, Model model) {
  // mkdtemp overwrites the X's in place, so pattern holds the real directory name afterwards.
  std::string pattern = ::testing::TempDir() + "/pn_XXXXXX";
  const char* made = mkdtemp(pattern.data());
  EXPECT_NE(made, nullptr);
  dir_ = pattern;
  kelvo::vtoken::ProvisionOptions options;
  options.version = version;
  options.model = model;
  options.pin = kPin;
  options.puk = kPuk;
  options.wipe_password = kWipe;
  options.notepad_password = kNote;
  options.admin_code = kAdminCode;
  const std::string path = dir_ + "/token.state";
  std::string error;
  EXPECT_TRUE(Token::Provision(options, path, &error)) << error;
  token_ = Token::Load(path, &error);
  EXPECT_NE(token_, nullptr) << error;
  token_hook_ = kelvo::vtoken::AttachHook(token_.get());
  // Must precede ConnectToKelvo: without it Hook answers with length 0 and the token sees nothing.
  active = this;
  cur_context.reader = nullptr;
  cur_context.second_reader = nullptr;
  EXPECT_EQ(ConnectToKelvo(&VirtualToken::Hook, 1), 0u);
  EXPECT_NE(cur_context.reader, nullptr);
  connected_ = cur_context.reader;
  SetAdminAccessCode(kAdminCode.data(), static_cast<uint32_t>(kAdminCode.size()));
  // Drops the connection's own traffic, so a test's counts start from zero.
  commands_.clear();
}

VirtualToken::~VirtualToken() {
  SetAdminAccessCode(nullptr, 0);
  // The record ConnectToKelvo made, even when a test moved it out of
  // cur_context.
  FreeReaderStruct(connected_);
  for (ReaderStruct* record : records_) {
    FreeReaderStruct(record);
  }
  cur_context.reader = nullptr;
  cur_context.second_reader = nullptr;
  kelvo::vtoken::AttachHook(nullptr);
  active = nullptr;
  token_.reset();
  std::error_code ignored;
  // The error_code overload reports failure without throwing out of the destructor.
  std::filesystem::remove_all(dir_, ignored);
}

ReaderStruct* VirtualToken::NewRecord() {
  // The destructor frees these records, so callers must not.
  records_.push_back(AllocReaderStruct(nullptr));
  return records_.back();
}

std::size_t VirtualToken::Count(const std::string& prefix) const {
  std::size_t n = 0;
  for (const Bytes& command : commands_) {
    n += StartsWith(command, prefix) ? 1 : 0;
  }
  return n;
}

std::string VirtualToken::Log() const {
  std::string out;
  for (const Bytes& command : commands_) {
    out += ToHex(command) + "\n";
  }
  return out;
}

uint32_t VirtualToken::GenerateSessionKey() {
  ReaderStruct* reader = cur_context.reader;
  // Each later step runs only while result is 0, so the first failure is returned and no further
  // command follows it.
  uint32_t result = APDU_SelectApplication(reader);
  if (result == 0) {
    result = APDU_VerifyPassword(reader, 0x05, reinterpret_cast<const uint8_t*>(kPin),
                                 static_cast<uint8_t>(std::strlen(kPin)));
  }
  if (result == 0) {
    result = APDU_MSESetEnc(reader, 0x83, 0x0B);
  }
  if (result == 0) {
    const uint8_t phrase[] = {'p', 'h', 'r', 'a', 's', 'e'};
    uint8_t blob[256];
    // Passes the buffer's capacity, 256, in by pointer.
    uint64_t length = sizeof blob;
    result = APDU_GenSesKey(reader, phrase, sizeof phrase, 0x01, blob, &length);
  }
  return result;
}

void VirtualToken::Hook(const uint8_t* command, uint32_t command_length, uint8_t* response,
                        uint32_t* response_length) {
  if (active == nullptr) {
    *response_length = 0;
    return;
  }
  active->commands_.emplace_back(command, command + command_length);
  active->token_hook_(command, command_length, response, response_length);
}

}  // namespace pn
