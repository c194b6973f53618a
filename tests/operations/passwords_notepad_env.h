// Shared by the password and notepad operation tests: a virtual token,
// provisioned into a temporary directory, connected as the current token
// through a hook that records every command before the token answers it.
#ifndef TESTS_OPERATIONS_PASSWORDS_NOTEPAD_ENV_H
#define TESTS_OPERATIONS_PASSWORDS_NOTEPAD_ENV_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "card_wire/token_layer.h"
#include "test_bytes.h"
#include "test_secrets.h"
#include "token.h"

namespace pn {

using kelvo::vtoken::Model;
using kelvo::vtoken::Token;

// The secrets every test token is provisioned with.
using kelvo::test::secrets::kPin;
using kelvo::test::secrets::kPuk;
inline constexpr const auto& kWipe = kelvo::test::secrets::kWipePassword;
inline constexpr const auto& kNote = kelvo::test::secrets::kNotepadPassword;
extern const Bytes kAdminCode;

inline constexpr uint32_t kSmallArea = 12448;  // ST23L80
inline constexpr uint32_t kLargeArea = 65280;

// Command headers and whole commands the tests look for.
inline constexpr char kSelectApp[] = "00 A4 04 0C 0A 4B 45 4C 56 4F 5F 50 53 43 48";
inline constexpr char kSelectNotepad[] = "00 A4 00 0C 02 F2 10";
inline constexpr char kClear[] = "80 38 00 00 00";
inline constexpr char kClearNote[] = "80 38 02 00 00";

// One at a time: constructing one makes its token the current one.
class VirtualToken {
 public:
  explicit VirtualToken(uint16_t version, Model model = Model::kOther);
  ~VirtualToken();
  VirtualToken(const VirtualToken&) = delete;
  VirtualToken& operator=(const VirtualToken&) = delete;

  Token& token() { return *token_; }
  // A second reader record on the same token, for the second-token paths.
  ReaderStruct* NewRecord();

  const std::vector<Bytes>& Commands() const { return commands_; }
  void ForgetCommands() { commands_.clear(); }
  // Commands that begin with the given bytes ("00 20 00 05").
  std::size_t Count(const std::string& prefix) const;
  // The commands in order, as spaced hexadecimal, for failure messages.
  std::string Log() const;

  // Session key generation in work mode 1 through the command set, with
  // the PIN verified: 0 while the token has its key.
  uint32_t GenerateSessionKey();

 private:
  static void Hook(const uint8_t* command, uint32_t command_length, uint8_t* response,
                   uint32_t* response_length);

  std::string dir_;
  std::unique_ptr<Token> token_;
  CardTransmitHook token_hook_ = nullptr;
  std::vector<Bytes> commands_;
  std::vector<ReaderStruct*> records_;
  ReaderStruct* connected_ = nullptr;
};

// True when `command` begins with the bytes of `prefix`.
bool StartsWith(const Bytes& command, const std::string& prefix);

}  // namespace pn

#endif
