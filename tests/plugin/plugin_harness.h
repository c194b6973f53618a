// Calling CardWirePlugin the way the channel does, and virtual tokens for it
// to talk to in-process.
#ifndef TESTS_PLUGIN_PLUGIN_HARNESS_H
#define TESTS_PLUGIN_PLUGIN_HARNESS_H

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "card_wire_plugin.h"
#include "channel/method_codec.h"
#include "channel/value.h"
#include "test_secrets.h"
#include "token.h"

namespace plugin_test {

using kelvo::channel::MethodError;
using kelvo::channel::MethodNotImplemented;
using kelvo::channel::MethodReply;
using kelvo::channel::MethodSuccess;
using kelvo::channel::Value;

using ByteVector = std::vector<std::uint8_t>;

// The message of a call refused for its arguments.
inline constexpr char kFormatError[] = "Ошибка: Введённые данные имеют неверный формат.";
// The flag bits of a file block: the first block, the last block.
inline constexpr std::int32_t kFirst = kelvo::CardWirePlugin::FLAG_FIRST;
inline constexpr std::int32_t kLast = 0x200;

// The in-process token's secrets (easy to find when they leak).
using kelvo::test::secrets::kPin;
using kelvo::test::secrets::kPuk;
inline constexpr const char* kWipe = kelvo::test::secrets::kWipePassword;
inline constexpr const char* kNote = kelvo::test::secrets::kNotepadPassword;

// A map argument from key and value pairs.
Value Args(std::vector<std::pair<std::string, Value>> entries);
Value Int(std::int64_t number);  // int32 when it fits, as the codec writes it
Value Text(const std::string& text);
Value Bytes(const std::vector<std::uint8_t>& bytes);

// One call through HandleMethodCall; the reply it answered with. A handler
// that answers nothing fails the test.
MethodReply Call(const std::string& method, Value arguments = Value());
// Every reply one call through HandleMethodCall delivered, however many:
// for tests that count them.
std::vector<MethodReply> CallAll(const std::string& method, Value arguments = Value());

// The result of a success reply (a failed expectation otherwise).
Value Result(const MethodReply& reply);
// The success result as an integer, text, list or bytes; a reply of another
// shape fails the test and gives a value no test expects.
std::int64_t CallCode(const std::string& method, Value arguments = Value());
std::string CallText(const std::string& method, Value arguments = Value());

// A virtual token provisioned into a temporary folder and made the current
// token through the hook. Only one is connected at a time; Connect makes
// this one current again.
class VirtualToken {
 public:
  explicit VirtualToken(const std::string& serial_hex = "", std::uint16_t version = 6);
  ~VirtualToken();
  VirtualToken(const VirtualToken&) = delete;
  VirtualToken& operator=(const VirtualToken&) = delete;

  void Connect();
  const std::string& folder() const { return dir_; }

 private:
  std::string dir_;
  std::unique_ptr<kelvo::vtoken::Token> token_;
};

// Releases the current token record, as if nothing was ever connected.
void Disconnect();

}  // namespace plugin_test

#endif
