// CardWirePlugin over pcscd with virtual tokens in the vpcd reader slots:
// calls travel encoded through the method channel that
// RegisterWithRegistrar installs, and Connect and CheckOneKelvo find tokens
// over PC/SC as they do in the application.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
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
#include "plugin_channel.h"
#include "test_secrets.h"

namespace {

using kelvo::channel::Message;
using kelvo::channel::MethodNotImplemented;
using kelvo::channel::MethodReply;
using kelvo::channel::MethodSuccess;
using kelvo::channel::Value;
using kelvo::test::PcscEnv;

// PcscEnv adds the slot number to this, so the tokens in slots 0 and 1 use ports 36170 and 36171.
constexpr int kPort = 36170;
using namespace kelvo::test::secrets;

using kelvo::test::DirectPlugin;

void Disconnect() {
  kelvo::test::DisconnectReaders();
}

// One pcscd and one plug-in serve a whole suite, while each test inserts its own tokens and
// TearDown takes them out again. PluginMethods inherits the suite set-up, so the environment is
// built anew for it in the same directory and on the same ports; this works because
// TearDownTestSuite has destroyed the previous one by then.
class PluginFlow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("KELVO_ADMIN_CODE", "0102030405060708", 1);  // the demo tokens' code
    env_ = std::make_unique<PcscEnv>("plugin", kPort);
    plugin_ = std::make_unique<DirectPlugin>();
  }
  static void TearDownTestSuite() {
    // The plug-in goes first, while the pcscd it talks to is still running.
    plugin_.reset();
    env_.reset();
  }
  // A failed start only sets a flag in PcscEnv; asserting it here keeps the test body from running
  // without a pcscd.
  void SetUp() override { ASSERT_TRUE(env_->started()); }
  // The reader records live in the global cur_context and would carry over into the next test, so
  // they are dropped before the cards are pulled. The results of Remove are ignored, because a
  // test may have inserted neither token or already removed one.
  void TearDown() override {
    Disconnect();
    env_->Remove("a");
    env_->Remove("b");
  }
  // Makes a fresh token on each call, even for a name used before. A failed ASSERT leaves only
  // this helper, not the calling test, so the callers' next check on the connection has to catch
  // it.
  static void Insert(const std::string& name, const std::string& serial, int slot) {
    const std::string state = env_->Provision(name, "--serial " + serial);
    ASSERT_FALSE(state.empty());
    ASSERT_TRUE(env_->Insert(name, state, slot));
  }
  // One call through the channel; the decoded reply.
  static MethodReply Call(const std::string& method, Value arguments = Value()) {
    return plugin_->Call(method, std::move(arguments));
  }
  // A reply other than success records a failure and yields the text "<no success>", so the
  // caller's comparison with an expected value fails too and the test can go on.
  static Value Result(const std::string& method, Value arguments = Value()) {
    return plugin_->Result(method, std::move(arguments));
  }
  static Value Map(std::vector<std::pair<std::string, Value>> entries) {
    return kelvo::test::ArgumentMap(std::move(entries));
  }
  static Value NotNfc() { return Map({{"isNFC", Value(false)}}); }

  // Static because SetUpTestSuite and TearDownTestSuite run without a fixture object.
  static std::unique_ptr<PcscEnv> env_;
  static std::unique_ptr<DirectPlugin> plugin_;
};
std::unique_ptr<PcscEnv> PluginFlow::env_;
std::unique_ptr<DirectPlugin> PluginFlow::plugin_;

// The code for success; GetCardVer also answers it while no token is connected.
const Value kZero(std::int32_t{0});

// Both reader slots are empty here. The two searches answer 123, and the getters still reply with
// success, carrying an empty serial number and version 0.
TEST_F(PluginFlow, InitAndConnectWithoutAnyToken) {
  EXPECT_EQ(Result("Init"), kZero);
  EXPECT_EQ(Result("Connect", NotNfc()), Value(std::int32_t{123}));
  EXPECT_EQ(Result("CheckOneKelvo"), Value(std::int32_t{123}));
  EXPECT_EQ(Result("GetSN"), Value(""));
  EXPECT_EQ(Result("GetCardVer"), kZero);
}

// Covers both slots with both ways of connecting. CheckOneKelvo gets the same argument map as
// Connect, although other tests call it with none, so that one loop can serve both.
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
      // True as long as the PUK is the provisioned one; the long test below sees it turn false
      // after ChangePUK.
      EXPECT_EQ(Result("GetDefPUKFlag"), Value(true));
      // Without this, CheckOneKelvo would start with the reader that Connect opened instead of
      // finding the token itself.
      Disconnect();
    }
    // The next round inserts a new token under the same name into the other slot, so the first
    // must be gone by then.
    ASSERT_TRUE(env_->Remove("a"));
  }
}

// With two tokens present the plug-in does not choose: it answers 124, as distinct from 123 for
// none.
TEST_F(PluginFlow, TwoTokensConnectToNeither) {
  Insert("a", "4B454C564F0D01", 0);
  Insert("b", "4B454C564F0D02", 1);
  for (const char* method : {"Connect", "CheckOneKelvo"}) {
    SCOPED_TRACE(method);
    EXPECT_EQ(Result(method, NotNfc()), Value(std::int32_t{124}));
    // Looks past the channel into the shared context, to see that neither token was left
    // connected.
    EXPECT_EQ(cur_context.reader, nullptr);
    EXPECT_EQ(Result("GetSN"), Value(""));
  }
}

TEST_F(PluginFlow, RemovedTokenIsReportedByCheckReader) {
  Insert("a", "4B454C564F0D01", 0);
  ASSERT_EQ(Result("Connect", NotNfc()), kZero);
  // Remove, unlike Stop, returns only when pcscd shows the slot empty, so CheckReader cannot run
  // ahead of the news.
  ASSERT_TRUE(env_->Remove("a"));
  const Value check = Result("CheckReader", NotNfc());
  // Only a nonzero code is required, not a particular one. The optional is checked first because
  // the next line dereferences it.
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
  // Builds the arguments for both directions, so mode, phrase and group are the same when the
  // message is decrypted. The Cyrillic text also shows that non-ASCII characters survive the
  // channel's encoding.
  auto message = [](const std::string& text) {
    return Map({{"mes", Value(text)},
                {"mode", Value(std::int32_t{1})},
                {"pas_phr", Value(kPhrase)},
                {"group_name", Value("")}});
  };
  const Value cipher = Result("EncryptMes", message("через канал"));
  ASSERT_NE(cipher.as_string(), nullptr);
  ASSERT_NE(*cipher.as_string(), "");
  EXPECT_EQ(Result("DecryptMes", message(*cipher.as_string())), Value("через канал"));
  // Uses Call because "not implemented" is the expected reply here, and Result would count it as a
  // failure.
  EXPECT_TRUE(std::holds_alternative<MethodNotImplemented>(
      Call("PollNFC", Map({{"timeout", Value(std::int32_t{20000})}}))));
}

}  // namespace

namespace {

// Every other method of the plug-in channel, through the channel, against
// tokens reached over PC/SC: passwords, files, groups, notepad, wipe and
// duplication from one token onto another.
class PluginMethods : public PluginFlow {
 protected:
  static Value Code(std::int32_t code) { return Value(code); }
  static Value Text(const char* key, const char* value) { return Map({{key, Value(value)}}); }
  // A file that cannot be opened gives an empty vector, which the callers' comparisons of size or
  // content then reject.
  static std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
      // An int keeps the byte 255 apart from EOF.
      int c;
      while ((c = std::fgetc(file)) != EOF) {
        bytes.push_back(static_cast<std::uint8_t>(c));
      }
      std::fclose(file);
    }
    return bytes;
  }
  // Arguments for one block of a file, for either direction. The flag tells the block's place:
  // 0x100 for the first, 0x200 for the last, and both together, 0x300, when a single block is the
  // whole file.
  static Value Block(const std::vector<std::uint8_t>& data, const std::string& path, int flag) {
    return Map({{"enc_buf", Value(Value::Bytes(data))},
                {"dst_file", Value(path)},
                {"mode", Value(std::int32_t{1})},
                {"pas_phr", Value("")},
                {"group_name", Value("")},
                {"flag", Value(std::int32_t{flag})}});
  }
};

// One long run in which later steps rely on the passwords that earlier ones left behind. On token
// a the PUK and the wipe and notepad passwords end up as the new values, while the PIN returns to
// kPin. Token b is provisioned separately and starts with the original ones.
TEST_F(PluginMethods, PasswordsFilesGroupsNotepadWipeAndDuplication) {
  Insert("a", "4B454C564F0E01", 0);
  ASSERT_EQ(Result("CheckOneKelvo"), kZero);
  ASSERT_EQ(Result("VerifyPIN", Map({{"pin", Value(kPin)}, {"is_old_ver", Value(false)}})), kZero);
  EXPECT_EQ(Result("VerifyPIN", Map({{"pin", Value("")}, {"is_old_ver", Value(false)}})), kZero)
      << "an empty PIN asks whether the PIN is verified";

  // Passwords: each verify and change, answered with the token's codes.
  EXPECT_EQ(Result("ChangePIN", Map({{"pin", Value(kPin)}, {"new_pin", Value(kNewPin)}})), kZero);
  // The old PIN must fail now, which shows that the change took effect; GetError then gives the
  // text for this refusal.
  EXPECT_EQ(Result("VerifyPIN", Map({{"pin", Value(kPin)}, {"is_old_ver", Value(false)}})),
            Code(107));
  EXPECT_EQ(Result("GetError"), Value("Ошибка: Неверный пароль."));
  // Sets the PIN back to kPin by way of the PUK, so the steps below can go on using it.
  EXPECT_EQ(Result("UnblockPIN", Map({{"puk", Value(kPuk)}, {"new_pin", Value(kPin)}})), kZero);
  EXPECT_EQ(Result("VerifyPIN", Map({{"pin", Value(kPin)}, {"is_old_ver", Value(false)}})), kZero);
  EXPECT_EQ(Result("VerifyClear", Text("pin", kWipePassword)), kZero);
  EXPECT_EQ(Result("ChangeClear",
                   Map({{"pas", Value(kWipePassword)}, {"new_pas", Value(kNewWipePassword)}})),
            kZero);
  EXPECT_EQ(Result("VerifyNotePas", Text("pin", kNotepadPassword)), kZero);
  EXPECT_EQ(Result("ChangeNotePas", Map({{"pas", Value(kNotepadPassword)},
                                         {"new_pas", Value(kNewNotepadPassword)}})),
            kZero);
  // An empty new value is a text of length 0: the counter is reset, then the
  // change is refused before anything is sent.
  EXPECT_EQ(Result("UnblockNotePas", Map({{"puk", Value(kPuk)}, {"new_pin", Value("")}})), Code(3));
  EXPECT_EQ(Result("VerifyPUK", Text("pin", kPuk)), kZero);
  EXPECT_EQ(Result("ChangePUK", Map({{"puk", Value(kPuk)}, {"new_puk", Value(kNewPuk)}})), kZero);
  EXPECT_EQ(Result("GetDefPUKFlag"), Value(false));

  // A file of two token-mode blocks: the first block replaces the output
  // file, the second is appended, and the file decrypts to the input.
  const std::string dir = ::testing::TempDir();
  const std::string encrypted = dir + "/plugin_methods.crypt";
  const std::string decrypted = dir + "/plugin_methods.out";
  std::vector<std::uint8_t> plain(1500);
  // The cast wraps at 256, so i = 37 gives 259 and is stored as 3. The 1500 bytes split into
  // blocks of 1024 and 476.
  for (std::size_t i = 0; i < plain.size(); ++i) {
    plain[i] = static_cast<std::uint8_t>(i * 7);
  }
  const std::vector<std::uint8_t> first(plain.begin(), plain.begin() + 1024);
  const std::vector<std::uint8_t> rest(plain.begin() + 1024, plain.end());
  ASSERT_EQ(Result("EncryptFile", Block(first, encrypted, 0x100)), kZero);
  ASSERT_EQ(Result("EncryptFile", Block(rest, encrypted, 0x200)), kZero);
  const std::vector<std::uint8_t> file = ReadFile(encrypted);
  // 1552 bytes: the two blocks together add 52 to the input, so the second call did not replace
  // the output of the first.
  ASSERT_EQ(file.size(), 48 + plain.size() + 4);
  ASSERT_EQ(Result("DecryptFile", Block(file, decrypted, 0x300)), kZero);
  EXPECT_EQ(ReadFile(decrypted), plain);
  // The target folder does not exist, so the output file cannot be created and the call answers 1.
  EXPECT_EQ(Result("EncryptFile", Block(first, dir + "/no/such/folder/x.crypt", 0x300)), Code(1));

  // Groups: create, list (U+0001: administered here), rename, re-key, delete.
  EXPECT_EQ(Result("CreateGroup", Map({{"group_name", Value("отдел")}, {"pas_phr", Value("p1")}})),
            kZero);
  // The escape \x01 ends where it should only because no hexadecimal digit follows; a group name
  // starting with a letter such as "a" would be read as part of it.
  EXPECT_EQ(Result("GetGroupList", Value(Value::Map{})), Value(Value::List{Value("\x01отдел")}));
  EXPECT_EQ(Result("RenameGroup",
                   Map({{"group_name", Value("отдел")}, {"new_group_name", Value("группа")}})),
            kZero);
  EXPECT_EQ(
      Result("ChangePasPhrGroup", Map({{"group_name", Value("группа")}, {"pas_phr", Value("p2")}})),
      kZero);
  const Value request = Result("CreateRequestForGroup", Text("pas_phr", "p2"));
  ASSERT_NE(request.as_string(), nullptr);
  EXPECT_FALSE(request.as_string()->empty());
  EXPECT_EQ(Result("DeleteGroup", Text("group_name", "группа")), kZero);
  // The second deletion finds no such group and answers 117, which confirms the first.
  EXPECT_EQ(Result("DeleteGroup", Text("group_name", "группа")), Code(117));

  // Notepad: description, write, read (short at the end), policy switch
  // (after the PUK), clear.
  EXPECT_EQ(
      Result("GetNoteInf", Map({{"ver", Value(std::int32_t{6})}, {"is_second", Value(false)}})),
      Value(Value::List{Value(std::int32_t{65280}), Value(std::int32_t{1})}));
  const Value::Bytes note = {1, 2, 3, 4, 5};
  // Two bytes at offset 65278 end exactly at 65280, the size GetNoteInf reported, so this write
  // touches the last byte of the area.
  EXPECT_EQ(Result("WriteNote", Map({{"off", Value(std::int32_t{65278})},
                                     {"data", Value(Value::Bytes{9, 8})},
                                     {"is_second", Value(false)}})),
            kZero);
  EXPECT_EQ(Result("WriteNote", Map({{"off", Value(std::int32_t{10})},
                                     {"data", Value(note)},
                                     {"is_second", Value(false)}})),
            kZero);
  EXPECT_EQ(
      Result("ReadNote", Map({{"off", Value(std::int32_t{10})}, {"size", Value(std::int32_t{5})}})),
      Value(note));
  // Asks for 100 bytes where only 2 remain; the reply is cut to those 2 and is not an error.
  EXPECT_EQ(Result("ReadNote",
                   Map({{"off", Value(std::int32_t{65278})}, {"size", Value(std::int32_t{100})}})),
            Value(Value::Bytes{9, 8}));
  EXPECT_EQ(Result("VerifyPUK", Text("pin", kNewPuk)), kZero);
  EXPECT_EQ(Result("ChangeNotePolicy", Map({{"ver", Value(std::int32_t{6})}})), kZero);
  // The size stays the same, while the second value has gone from 1 to 2 through the policy
  // change.
  EXPECT_EQ(
      Result("GetNoteInf", Map({{"ver", Value(std::int32_t{6})}, {"is_second", Value(false)}})),
      Value(Value::List{Value(std::int32_t{65280}), Value(std::int32_t{2})}));
  // Still the password that ChangeNotePas set, since the refused UnblockNotePas did not replace
  // it.
  EXPECT_EQ(Result("VerifyNotePas", Text("pin", kNewNotepadPassword)), kZero);
  EXPECT_EQ(Result("ClearNote", Map({{"ver", Value(std::int32_t{6})}})), kZero);
  EXPECT_EQ(Result("RepareTracBuf"), kZero);   // nothing to do on version 6
  EXPECT_EQ(Result("CreateNote"), Code(120));  // the area exists already

  // Duplication: a message of token a, its duplication data, a wiped token
  // b that receives it and then reads the message.
  auto message = [](const std::string& text) {
    return Map({{"mes", Value(text)},
                {"mode", Value(std::int32_t{1})},
                {"pas_phr", Value("")},
                {"group_name", Value("")}});
  };
  const Value cipher = Result("EncryptMes", message("только для меня"));
  ASSERT_NE(cipher.as_string(), nullptr);
  // Needs the PUK as changed above, because it is token a that gives out the data.
  const Value data = Result("GetDublData", Text("src_puk", kNewPuk));
  ASSERT_NE(data.as_string(), nullptr);
  ASSERT_FALSE(data.as_string()->empty());
  // Token a has to be gone before b is connected, as two tokens at once would make Connect answer
  // 124.
  Disconnect();
  ASSERT_TRUE(env_->Remove("a"));

  Insert("b", "4B454C564F0E02", 1);
  ASSERT_EQ(Result("Connect", NotNfc()), kZero);
  ASSERT_EQ(Result("VerifyPIN", Map({{"pin", Value(kPin)}, {"is_old_ver", Value(false)}})), kZero);
  // The message was encrypted without a phrase or group, so b cannot read it yet. The failure
  // comes as an empty text in a success reply, with the reason in GetError. Without this check,
  // the success at the end would not prove that the duplication caused it.
  EXPECT_EQ(Result("DecryptMes", message(*cipher.as_string())), Value(""));
  EXPECT_EQ(Result("GetError"),
            Value("Ошибка: Невозможно расшифровать данные. Возможно неверная парольная "
                  "фраза/неверная группа/не тот носитель Келво."));
  // Token b still has its original wipe password; the change above was made on a.
  ASSERT_EQ(Result("VerifyClear", Text("pin", kWipePassword)), kZero);
  ASSERT_EQ(Result("CleanCard", Map({{"ver", Value(std::int32_t{6})}})), kZero);
  // The data goes in exactly as GetDublData returned it, together with b's own PUK, which is still
  // kPuk after the wipe.
  ASSERT_EQ(Result("SetDublData", Map({{"dst_puk", Value(kPuk)}, {"data", data}})), kZero);
  // The PIN is verified anew after the wipe and the transfer. Both tokens had kPin, so this does
  // not show whose PIN b now holds.
  ASSERT_EQ(Result("VerifyPIN", Map({{"pin", Value(kPin)}, {"is_old_ver", Value(false)}})), kZero);
  EXPECT_EQ(Result("DecryptMes", message(*cipher.as_string())), Value("только для меня"));
}

}  // namespace
