// Shared pieces of the virtual token's tests: tokens provisioned into a
// temporary directory, and the token layer's reader record on the hook route
// with the command sequences the host's operations send.
#ifndef TESTS_VTOKEN_VTOKEN_FIXTURE_H
#define TESTS_VTOKEN_VTOKEN_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "card/hook.h"
#include "test_secrets.h"
#include "token.h"

namespace kelvo::vtoken {
// Test names and failure messages show the protocol by name.
inline void PrintTo(Protocol protocol, std::ostream* os) {
  *os << (protocol == Protocol::kT0 ? "T=0" : "T=1");
}
}  // namespace kelvo::vtoken

namespace vt {

using kelvo::vtoken::Bytes;
using kelvo::vtoken::Faults;
using kelvo::vtoken::Model;
using kelvo::vtoken::Protocol;
using kelvo::vtoken::ProvisionOptions;
using kelvo::vtoken::Token;

inline constexpr uint8_t kPin = 0x05;
inline constexpr uint8_t kPuk = 0x07;
inline constexpr uint8_t kWipe = 0x09;
inline constexpr uint8_t kNotePas = 0x11;
inline constexpr uint8_t kAdmin = 0x73;

// The secrets every test token is provisioned with.
inline const std::string kPinText = kelvo::test::secrets::kPin;
inline const std::string kPukText = kelvo::test::secrets::kPuk;
inline const std::string kWipeText = kelvo::test::secrets::kWipePassword;
inline const std::string kNoteText = kelvo::test::secrets::kNotepadPassword;
inline const Bytes kAdminCode = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};

// "00 A4 04 0c" -> bytes; blanks ignored.
Bytes Hex(const std::string& text);
std::string ToHex(const Bytes& bytes);
Bytes Text(const std::string& text);
// A group name or pass phrase in its 64-byte field.
Bytes Field(const std::string& text);
uint16_t StatusOf(const Bytes& response);

// A directory that lives as long as the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

ProvisionOptions Options(uint16_t version = 6, Model model = Model::kOther,
                         Protocol protocol = Protocol::kT1);
// Provisions a token into `dir` under `name` and loads it; fails the test
// when either step fails.
std::unique_ptr<Token> MakeToken(const TempDir& dir, const std::string& name,
                                 const ProvisionOptions& options = Options());

// The token layer on the hook route, talking to one token at a time.
class Host {
 public:
  explicit Host(Token* token);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  void Use(Token* token);
  ReaderStruct* reader() const { return reader_; }
  uint16_t sw() const;

  // One raw exchange through Transmit: the result code, the data in `out`.
  uint32_t Send(const std::string& hex, Bytes* out = nullptr);
  uint32_t SelectApp();
  uint32_t Verify(uint8_t ref, const std::string& secret);
  uint32_t Verify(uint8_t ref, const Bytes& secret);
  // SELECT of the application and VERIFY of the PIN.
  uint32_t Login();

  // The message operations as the host runs them: select, restore and set
  // the security environment, select the group in mode 3, then generate
  // (or restore) the session key and stream the data in chained pieces.
  uint32_t Prepare(int mode, const std::string& group);
  uint32_t Encrypt(int mode, const std::string& pass_phrase, const std::string& group,
                   const Bytes& message, Bytes* blob_and_ciphertext, std::size_t piece = 232);
  uint32_t Decrypt(int mode, const std::string& pass_phrase, const std::string& group,
                   const Bytes& blob_and_ciphertext, Bytes* message, std::size_t piece = 232);

  // Groups.
  uint32_t CreateGroup(const std::string& name, const std::string& pass_phrase);
  // The whole list as (name, admin) pairs, paged as the host pages it.
  uint32_t ListGroups(std::vector<std::pair<std::string, bool>>* groups, int* commands = nullptr);
  // B (this host's token) joins the group `name` administered by `admin`.
  uint32_t Join(Token* self, Token* admin, const std::string& admin_group_name,
                const std::string& request_phrase, const std::string& accept_phrase,
                const std::string& local_name);

 private:
  ReaderStruct* reader_;
};

}  // namespace vt

#endif
