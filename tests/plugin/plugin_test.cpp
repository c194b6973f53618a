// CardWirePlugin in-process: every method of the channel's table answered
// through a capturing result, against virtual tokens behind the token
// layer's transmit hook. Connect and CheckOneKelvo go over PC/SC and are
// proven in tests/pcsc/plugin_flow_test.cpp.

#include <gtest/gtest.h>
#include <limits>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "plugin_harness.h"

namespace {

namespace fs = std::filesystem;
using namespace plugin_test;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// text, so tests for absence ask fs::exists instead.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

ByteVector ToBytes(const std::string& text) {
  return ByteVector(text.begin(), text.end());
}

// Each test gets its own newly provisioned token, so changed passwords, groups and notepad
// contents do not carry over to the next one. The token is held by pointer because a test may
// replace it with one of another version.
class PluginCalls : public ::testing::Test {
 protected:
  void SetUp() override { token_ = std::make_unique<VirtualToken>("4B454C564F00A1"); }
  void TearDown() override { token_.reset(); }
  // Verifies kPin on whichever token is current, not on token_ in particular. Tests with two
  // tokens therefore call it again after each switch.
  void Login() {
    ASSERT_EQ(CallCode("VerifyPIN", Args({{"pin", Text(kPin)}, {"is_old_ver", Value(false)}})), 0);
  }
  // Output files go into the token's own temporary folder and are removed together with it.
  fs::path Out(const std::string& name) const { return fs::path(token_->folder()) / name; }
  std::unique_ptr<VirtualToken> token_;
};

// ---- Dispatch and arguments ---------------------------------------------------

TEST(PluginDispatch, UnknownNamesAreNotImplemented) {
  // Near misses such as init in lower case and GetSN with a trailing space show that a name must
  // match exactly. The empty name takes the same path.
  for (const char* name : {"CheckNFC", "PollNFC", "FinishNFC", "CancelNFC", "", "init", "GetSN ",
                           "Disconnect", "getError"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(
        std::holds_alternative<MethodNotImplemented>(Call(name, Args({{"timeout", Int(20000)}}))));
  }
}

TEST(PluginDispatch, InitRepliesZeroWithoutAnyToken) {
  // Drops a connection an earlier test may have left, since the connection is shared by the whole
  // process.
  Disconnect();
  EXPECT_EQ(Result(Call("Init")), Value(std::int32_t{0}));
  EXPECT_EQ(Result(Call("Init", Args({{"anything", Int(5)}}))), Value(std::int32_t{0}));
}

// One refused call and the message it must give, which is why followed by key: the first row
// expects "missing or wrong kind: pin".
struct BadArgumentCase {
  const char* method;
  Value arguments;
  const char* key;
  const char* why = "missing or wrong kind: ";
};

// A text with a zero character inside, which a zero-terminated native text
// would cut short.
Value CutText(const char* before, const char* after) {
  // The zero is added as a single char, because a literal passed as a C string would end at it.
  // CutText("12", "34") is five bytes long.
  return Text(std::string(before) + '\0' + after);
}

TEST(PluginDispatch, WrongArgumentsAreAnsweredWithAnErrorNamingTheKey) {
  // Where several arguments are wrong at once, the row also fixes which is reported: VerifyPIN
  // without arguments names pin, not is_old_ver, and WriteNote names data although is_second is
  // missing too. Integers outside int32, such as 1 << 32 for flag, count as the wrong kind and are
  // not cut down to 0. An argument that is no map at all, a bare text or a list, is reported like
  // a missing key.
  const BadArgumentCase cases[] = {
      {"VerifyPIN", Value(), "pin"},
      {"VerifyPIN", Value(kPin), "pin"},
      {"VerifyPIN", Args({{"pin", Int(1234)}, {"is_old_ver", Value(false)}}), "pin"},
      {"VerifyPIN", Args({{"pin", Text(kPin)}}), "is_old_ver"},
      {"VerifyPIN", Args({{"pin", Text(kPin)}, {"is_old_ver", Int(0)}}), "is_old_ver"},
      {"VerifyNotePas", Value(Value::List{Value("pin")}), "pin"},
      {"ChangePUK", Args({{"puk", Text("1")}, {"new_pin", Text("2")}}), "new_puk"},
      {"EncryptMes",
       Args({{"mes", Text("m")},
             {"pas_phr", Text("")},
             {"group_name", Text("")},
             {"mode", Text("1")}}),
       "mode"},
      {"DecryptMes", Args({{"mes", Text("m")}, {"group_name", Text("")}, {"mode", Int(1)}}),
       "pas_phr"},
      {"EncryptFile",
       Args({{"enc_buf", Text("abc")},
             {"dst_file", Text("/tmp/x")},
             {"pas_phr", Text("")},
             {"group_name", Text("")},
             {"mode", Int(1)},
             {"flag", Int(kFirst)}}),
       "enc_buf"},
      {"DecryptFile",
       Args({{"enc_buf", Bytes({1})},
             {"dst_file", Text("/tmp/x")},
             {"pas_phr", Text("")},
             {"group_name", Text("")},
             {"mode", Int(1)},
             {"flag", Int(std::int64_t{1} << 32)}}),
       "flag"},
      {"AcceptInviteForGroup", Args({{"group_name", Text("g")}, {"pas_phr", Text("kvPHRASE-p")}}),
       "group_data"},
      {"CleanCard", Args({{"ver", Value(true)}}), "ver"},
      {"ReadNote", Args({{"off", Int(0)}, {"size", Int(-(std::int64_t{1} << 40))}}), "size"},
      {"WriteNote", Args({{"off", Int(0)}, {"data", Value(Value::Int32Array{1, 2})}}), "data"},
      {"GetNoteInf", Args({}), "ver"},
      {"GetDublData", Args({{"puk", Text(kPuk)}}), "src_puk"},
      {"SetDublData", Args({{"dst_puk", Text(kPuk)}, {"data", Bytes({1})}}), "data"},
      {"VerifyPIN", Args({{"pin", CutText("12", "34")}, {"is_old_ver", Value(false)}}), "pin",
       "zero character in text: "},
      {"EncryptMes",
       Args({{"mes", CutText("first half", "second half")},
             {"pas_phr", Text("")},
             {"group_name", Text("")},
             {"mode", Int(1)}}),
       "mes", "zero character in text: "},
      {"EncryptFile",
       Args({{"enc_buf", Bytes({1})},
             {"dst_file", CutText("/tmp/report", ".crypt")},
             {"pas_phr", Text("")},
             {"group_name", Text("")},
             {"mode", Int(1)},
             {"flag", Int(kFirst)}}),
       "dst_file", "zero character in text: "},
  };
  for (const BadArgumentCase& c : cases) {
    SCOPED_TRACE(c.method);
    const MethodReply reply = Call(c.method, c.arguments);
    const auto* error = std::get_if<MethodError>(&reply);
    // The pointer is read just below, so a row that gets another kind of reply has to end the test
    // here.
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, "bad-argument");
    EXPECT_EQ(error->message, std::string(c.why) + c.key);
  }
}

TEST_F(PluginCalls, IntegersOfEitherWidthAreAccepted) {
  Login();
  // Twelve bytes, the same number as both sizes read back below.
  const ByteVector data = ToBytes("either width");
  ASSERT_EQ(CallCode("WriteNote", Args({{"off", Value(std::int64_t{8})},
                                        {"data", Bytes(data)},
                                        {"is_second", Value(false)}})),
            0);
  // The same read is made with an int32 and an int64 size, each with an int64 offset, and must
  // give the same bytes.
  for (const Value& size : {Value(std::int32_t{12}), Value(std::int64_t{12})}) {
    const Value read =
        Result(Call("ReadNote", Args({{"off", Value(std::int64_t{8})}, {"size", size}})));
    ASSERT_NE(read.as_bytes(), nullptr);
    EXPECT_EQ(*read.as_bytes(), data);
  }
}

// ---- Identity and failure forms ----------------------------------------------

TEST_F(PluginCalls, IdentityOfTheCurrentToken) {
  EXPECT_EQ(CallCode("CheckReader", Args({{"isNFC", Value(false)}})), 0);
  // The serial is the hex text the fixture provisioned the token with, digit for digit.
  EXPECT_EQ(CallText("GetSN"), "4B454C564F00A1");
  // 6 is the version VirtualToken takes when none is given.
  EXPECT_EQ(Result(Call("GetCardVer")), Value(std::int32_t{6}));
  // The flag holds for the PUK set at provisioning and falls once ChangePUK has replaced it.
  EXPECT_EQ(Result(Call("GetDefPUKFlag")), Value(true));
  ASSERT_EQ(CallCode("ChangePUK",
                     Args({{"puk", Text(kPuk)}, {"new_puk", Text(kelvo::test::secrets::kNewPuk)}})),
            0);
  EXPECT_EQ(Result(Call("GetDefPUKFlag")), Value(false));
}

TEST_F(PluginCalls, WithoutATokenEveryReplyTakesItsFailureForm) {
  // The fixture has already connected a token, so it is released before the calls. Each method
  // still sends a success reply: codes are nonzero, texts, lists and bytes are empty, the version
  // is 0 and the flag false. The caller tells a failure by that value and not by an error reply.
  Disconnect();
  EXPECT_NE(CallCode("CheckReader"), 0);
  EXPECT_EQ(CallText("GetSN"), "");
  EXPECT_EQ(Result(Call("GetCardVer")), Value(std::int32_t{0}));
  EXPECT_EQ(Result(Call("GetDefPUKFlag")), Value(false));
  EXPECT_EQ(Result(Call("GetGroupList", Args({}))), Value(Value::List()));
  EXPECT_EQ(Result(Call("GetNoteInf", Args({{"ver", Int(6)}, {"is_second", Value(false)}}))),
            Value(Value::List()));
  EXPECT_EQ(Result(Call("ReadNote", Args({{"off", Int(0)}, {"size", Int(16)}}))),
            Value(Value::Bytes()));
  EXPECT_EQ(CallText("EncryptMes", Args({{"mes", Text("hi")},
                                         {"mode", Int(1)},
                                         {"pas_phr", Text("")},
                                         {"group_name", Text("")}})),
            "");
  EXPECT_EQ(CallText("GetDublData", Args({{"src_puk", Text(kPuk)}})), "");
  EXPECT_NE(CallCode("VerifyPIN", Args({{"pin", Text(kPin)}, {"is_old_ver", Value(false)}})), 0);
  // The last failure is explained even though no token is there to ask.
  EXPECT_NE(CallText("GetError"), "");
}

// ---- Passwords ------------------------------------------------------------------

struct CodeCase {
  const char* method;
  Value arguments;
  std::int64_t code;
};

// Rows run in order against the same token, so a row may rely on the state the rows before it
// left. A mismatch is recorded without stopping, and the trace names the method of the row that
// failed.
void RunCodes(const std::vector<CodeCase>& cases) {
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(CallCode(c.method, c.arguments), c.code);
  }
}

TEST_F(PluginCalls, PasswordMethodsReplyTheOperationsCodes) {
  // Fixes is_old_ver to false; the one row that needs true spells its arguments out.
  auto pin = [](const char* text) {
    return Args({{"pin", Text(text)}, {"is_old_ver", Value(false)}});
  };
  // The rows form a chain and cannot be reordered. The PIN goes from kPin to kvPIN-5678 by
  // ChangePIN and then to kNewPin by UnblockPIN, and each new value is verified to prove that the
  // change took hold. A wrong secret gives 107, while an empty old PIN or an empty PUK gives 102.
  // The empty PIN with is_old_ver set gives 0 because the row before it has verified the PIN.
  RunCodes({
      {"VerifyPIN", pin(""), 107},  // an empty PIN asks: not verified yet
      {"VerifyPIN", pin("kvPIN-wrong"), 107},
      {"VerifyPIN", pin(kPin), 0},
      {"VerifyPIN", Args({{"pin", Text("")}, {"is_old_ver", Value(true)}}), 0},
      {"VerifyClear", Args({{"pin", Text("kvWIPE-wrong")}}), 107},
      {"VerifyClear", Args({{"pin", Text(kWipe)}}), 0},
      {"VerifyPUK", Args({{"pin", Text("kvPUK-wrong")}}), 107},
      {"VerifyPUK", Args({{"pin", Text(kPuk)}}), 0},
      {"ChangePIN", Args({{"pin", Text("")}, {"new_pin", Text("kvPIN-5678")}}), 102},
      {"ChangePIN", Args({{"pin", Text(kPin)}, {"new_pin", Text("kvPIN-5678")}}), 0},
      {"VerifyPIN", pin("kvPIN-5678"), 0},
      {"ChangeClear", Args({{"pas", Text(kWipe)}, {"new_pas", Text("kvWIPE-two")}}), 0},
      {"VerifyClear", Args({{"pin", Text("kvWIPE-two")}}), 0},
      {"UnblockPIN", Args({{"puk", Text(kPuk)}, {"new_pin", Text(kelvo::test::secrets::kNewPin)}}),
       0},
      {"VerifyPIN", pin(kelvo::test::secrets::kNewPin), 0},
      {"UnblockPIN", Args({{"puk", Text("")}, {"new_pin", Text(kelvo::test::secrets::kNewPin)}}),
       102},
      {"ChangePUK", Args({{"puk", Text(kPuk)}, {"new_puk", Text("kvPUK-11112222")}}), 0},
      {"VerifyPUK", Args({{"pin", Text("kvPUK-11112222")}}), 0},
  });
}

TEST_F(PluginCalls, NotepadPasswordIsVerifiedMarkingTheTracBufferOrOnlyAsked) {
  // A text is verified after marking the trac buffer; an empty text only
  // asks whether the password is verified.
  RunCodes({
      {"VerifyNotePas", Args({{"pin", Text("")}}), 107},
      {"VerifyNotePas", Args({{"pin", Text("kvNOTE-wrong")}}), 107},
      {"VerifyNotePas", Args({{"pin", Text(kNote)}}), 0},
      {"VerifyNotePas", Args({{"pin", Text("")}}), 0},
      {"ChangeNotePas", Args({{"pas", Text(kNote)}, {"new_pas", Text("kvNOTE-2")}}), 0},
      {"VerifyNotePas", Args({{"pin", Text("kvNOTE-2")}}), 0},
      {"UnblockNotePas", Args({{"puk", Text(kPuk)}, {"new_pin", Text("kvNOTE-3")}}), 0},
      {"VerifyNotePas", Args({{"pin", Text("kvNOTE-3")}}), 0},
  });
  // A version 2 token without its trac buffer refuses the marking, and the
  // password is then not verified.
  token_.reset();
  // The old token has to be gone before this one is built. Assigning over it directly would
  // construct and connect the new token first, and the old one's destructor would then drop that
  // new connection.
  token_ = std::make_unique<VirtualToken>("", 2);
  // 120 is the refused marking. The empty text that follows gives 107, which shows that the right
  // password was not verified on the way.
  RunCodes({
      {"VerifyNotePas", Args({{"pin", Text(kNote)}}), 120},
      {"VerifyNotePas", Args({{"pin", Text("")}}), 107},
  });
}

TEST_F(PluginCalls, GetErrorExplainsTheLastFailure) {
  ASSERT_EQ(
      CallCode("VerifyPIN", Args({{"pin", Text("kvPIN-wrong")}, {"is_old_ver", Value(false)}})),
      107);
  // The text is compared with OK and with itself rather than with fixed wording, so a reworded
  // message does not break the test.
  const std::string wrong_pin = CallText("GetError");
  EXPECT_NE(wrong_pin, "");
  EXPECT_NE(wrong_pin, "OK");
  EXPECT_EQ(CallText("GetError"), wrong_pin) << "reading the message does not change it";
}

// ---- Messages ---------------------------------------------------------------------

TEST_F(PluginCalls, MessagesRoundTripAndFailAsEmptyTexts) {
  // Both directions use the same pass phrase and an empty group name, so only the text and the
  // work mode vary between the calls.
  auto message = [](const std::string& text, std::int32_t mode) {
    return Args({{"mes", Text(text)},
                 {"mode", Int(mode)},
                 {"pas_phr", Text("kvPHRASE-phrase")},
                 {"group_name", Text("")}});
  };
  // This call has to come before Login, as it checks the refusal while the PIN is unverified.
  EXPECT_EQ(CallText("EncryptMes", message("secret", 1)), "") << "the PIN is not verified";
  EXPECT_NE(CallText("GetError"), "");
  Login();
  const std::string plain = "Привет, token";
  const std::string cipher = CallText("EncryptMes", message(plain, 1));
  // The size counts bytes, not characters: six Cyrillic letters of two bytes and seven ASCII
  // characters make 19, so the cipher text has 2 * 19 + 72 = 110 hex digits.
  EXPECT_EQ(cipher.size(), 2 * plain.size() + 72);
  EXPECT_EQ(cipher.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(CallText("DecryptMes", message(cipher, 1)), plain);
  EXPECT_EQ(CallText("EncryptMes", message(plain, 7)), "") << "no work mode 7";
  // XYZ is neither hex nor of even length, so it cannot be the form EncryptMes replies.
  EXPECT_EQ(CallText("DecryptMes", message("XYZ", 1)), "");
  EXPECT_NE(CallText("GetError"), "OK");

  // Text that was not UTF-8 when encrypted (Windows-1251 here, by another
  // program) decrypts to well-formed UTF-8 the channel can carry: each
  // ill-formed byte becomes U+FFFD, and the call still succeeds.
  const std::string cp1251 = "\xCF\xF0\xE8 ok";
  // CF, F0 and E8 are each a UTF-8 lead byte without a continuation byte after it, so three bytes
  // become three replacement characters of EF BF BD. The space and the letters ok are ASCII and
  // pass unchanged.
  const std::string foreign = CallText("EncryptMes", message(cp1251, 1));
  ASSERT_NE(foreign, "");
  EXPECT_EQ(CallText("DecryptMes", message(foreign, 1)), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD ok");
}

// ---- Files ----------------------------------------------------------------------

class PluginFiles : public PluginCalls {
 protected:
  // Builds the arguments for one block of either direction. The work mode is fixed at 1; whether
  // the block is the first, the last or a middle one (flag 0) goes into flag.
  static Value Block(const ByteVector& data, const fs::path& dst, std::int32_t flag) {
    return Args({{"enc_buf", Bytes(data)},
                 {"dst_file", Text(dst.string())},
                 {"pas_phr", Text("kvPHRASE-phrase")},
                 {"group_name", Text("")},
                 {"mode", Int(1)},
                 {"flag", Int(flag)}});
  }
};

TEST_F(PluginFiles, BlocksAreEncryptedIntoTheFileAndDecryptedBack) {
  Login();
  const fs::path encrypted = Out("data.kelvo");
  const fs::path decrypted = Out("data.txt");
  // The temporary stream is closed at the end of the statement, so the old contents are on disk
  // before the first block arrives.
  std::ofstream(encrypted) << "an older file that the first block replaces, whatever its length";
  const ByteVector first = ToBytes(std::string(1024, 'a'));
  const ByteVector last = ToBytes("the end");
  ASSERT_EQ(CallCode("EncryptFile", Block(first, encrypted, kFirst)), 0);
  ASSERT_EQ(CallCode("EncryptFile", Block(last, encrypted, kLast)), 0);
  const std::string sealed = ReadFile(encrypted);
  // A lower bound of 48 + 1024 + 7 = 1079 bytes. The exact size, with its trailer, is checked in
  // the test of large blocks.
  EXPECT_GE(sealed.size(), 48 + first.size() + last.size());
  EXPECT_EQ(sealed.find("older file"), std::string::npos);

  // A block may be first and last at once: the whole file is deciphered in a single call although
  // it was written in two.
  ASSERT_EQ(CallCode("DecryptFile", Block(ToBytes(sealed), decrypted, kFirst | kLast)), 0);
  EXPECT_EQ(ReadFile(decrypted), std::string(1024, 'a') + "the end");
}

// A large middle block is enciphered and appended in pieces of about 1 MiB:
// in fast mode and in token mode (whose chain of 232-byte commands must run
// on across the pieces) the file still decrypts to the plaintext, with its
// checksum, and holds exactly header, ciphertext and trailer.
TEST_F(PluginFiles, LargeMiddleBlocksRoundTripInBothModes) {
  Login();
  // A bit of flag, not a value of the mode argument; it is combined with the first and last bits
  // below.
  constexpr std::int32_t kFast = 0x001;
  // 2098280 bytes. 1048640 is 4520 times 232, a whole number of the commands named above, and the
  // extra 1000 bytes are not a multiple of 232, so the end of the block is uneven.
  ByteVector middle(2 * 1048640 + 1000);
  for (std::size_t i = 0; i < middle.size(); ++i) {
    // The i / 4096 term shifts the pattern by one every 4096 bytes: byte 0 is 0 and byte 4096 is
    // 1. With i * 7 alone the data would repeat every 256 bytes, and a displaced stretch could
    // compare equal.
    middle[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
  }
  const ByteVector first = ToBytes(std::string(1000, 'f'));
  const ByteVector last = ToBytes("the end");
  // Both rounds write to the same paths, so the second also depends on a first block replacing
  // what the earlier round left there.
  for (const std::int32_t mode : {kFast, 0}) {
    SCOPED_TRACE(mode == kFast ? "fast mode" : "token mode");
    const fs::path encrypted = Out("large.kelvo");
    const fs::path decrypted = Out("large.txt");
    ASSERT_EQ(CallCode("EncryptFile", Block(first, encrypted, kFirst | mode)), 0);
    ASSERT_EQ(CallCode("EncryptFile", Block(middle, encrypted, mode)), 0);
    ASSERT_EQ(CallCode("EncryptFile", Block(last, encrypted, kLast | mode)), 0);
    const std::string sealed = ReadFile(encrypted);
    // 48 + 1000 + 2098280 + 7 + 4 = 2099339 bytes. The slices further down count on this size, so
    // a mismatch ends the test.
    ASSERT_EQ(sealed.size(), 48 + first.size() + middle.size() + last.size() + 4);

    // The fast bit is not passed when deciphering, in either round, and the file still has to come
    // back whole.
    ASSERT_EQ(CallCode("DecryptFile", Block(ToBytes(sealed), decrypted, kFirst | kLast)), 0);
    const std::string plain = ReadFile(decrypted);
    ASSERT_EQ(plain.size(), first.size() + middle.size() + last.size());
    // 1000 and 7 are the sizes of the first and last blocks. Comparing inside EXPECT_TRUE keeps a
    // failure from printing two megabytes of data.
    EXPECT_TRUE(ByteVector(plain.begin() + 1000, plain.end() - 7) == middle);
    EXPECT_EQ(plain.substr(0, 1000), std::string(1000, 'f'));
    EXPECT_EQ(plain.substr(plain.size() - last.size()), "the end");

    // Deciphered in three blocks, the large middle one goes in pieces too.
    const fs::path in_blocks = Out("large-blocks.txt");
    // The cuts fall where the blocks met when encrypting: head is 48 + 1000 = 1048 bytes with the
    // header, tail is 7 + 4 = 11 with the trailer, and the 2098280 bytes between them are the
    // middle block.
    const std::size_t head = 48 + first.size();
    const std::size_t tail = last.size() + 4;
    const ByteVector sealed_bytes = ToBytes(sealed);
    ASSERT_EQ(
        CallCode("DecryptFile", Block(ByteVector(sealed_bytes.begin(), sealed_bytes.begin() + head),
                                      in_blocks, kFirst)),
        0);
    ASSERT_EQ(CallCode("DecryptFile",
                       Block(ByteVector(sealed_bytes.begin() + head, sealed_bytes.end() - tail),
                             in_blocks, 0)),
              0);
    ASSERT_EQ(
        CallCode("DecryptFile", Block(ByteVector(sealed_bytes.end() - tail, sealed_bytes.end()),
                                      in_blocks, kLast)),
        0);
    EXPECT_TRUE(ReadFile(in_blocks) == plain);

    // The file has ended: a further large block is refused and the file
    // keeps what it held.
    EXPECT_GT(CallCode("EncryptFile", Block(middle, encrypted, mode)), 1);
    EXPECT_EQ(ReadFile(encrypted), sealed);
  }
}

TEST_F(PluginFiles, TheSameBlockSentTwiceWithoutTheFlagIsWrittenTwice) {
  Login();
  const fs::path target = Out("twice.kelvo");
  const ByteVector block = ToBytes(std::string(64, 'b'));
  ASSERT_EQ(CallCode("EncryptFile", Block(block, target, kFirst)), 0);
  // The size is measured rather than computed, so the test rests only on how much each later block
  // adds.
  const auto after_first = fs::file_size(target);
  ASSERT_EQ(CallCode("EncryptFile", Block(block, target, 0)), 0);
  ASSERT_EQ(CallCode("EncryptFile", Block(block, target, 0)), 0);
  // Two equal blocks to the same file add 2 * 64 = 128 bytes. Neither is taken for a repeat of the
  // other, so a caller that resends a block gets it twice.
  EXPECT_EQ(fs::file_size(target), after_first + 2 * block.size());
  // The first block again starts the file over.
  ASSERT_EQ(CallCode("EncryptFile", Block(block, target, kFirst)), 0);
  EXPECT_EQ(fs::file_size(target), after_first);
}

TEST_F(PluginFiles, AnUnwritableOutputGivesOneAndIsNotRecorded) {
  Login();
  // A failure is provoked on purpose, so that GetError has a known text which the failed writes
  // below must leave alone.
  ASSERT_EQ(CallCode("VerifyClear", Args({{"pin", Text("kvWIPE-wrong")}})), 107);
  const std::string recorded = CallText("GetError");
  const ByteVector block = ToBytes("block");
  struct {
    const char* what;
    fs::path dst;
    std::int32_t flag;
  } const cases[] = {
      {"first block into a missing folder", Out("missing/out.kelvo"), kFirst},
      {"later block without a file", Out("never-started.kelvo"), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The reply is 1, yet GetError goes on explaining the older wipe password failure. No file may
    // appear either, not even an empty one.
    EXPECT_EQ(CallCode("EncryptFile", Block(block, c.dst, c.flag)), 1);
    EXPECT_FALSE(fs::exists(c.dst));
    EXPECT_EQ(CallText("GetError"), recorded);
  }
}

// The application sends a file's next block before the previous block's
// answer has come back. A block behind a refused one is refused as well, but
// the last error still explains the block that was refused; the next first
// block starts a file afresh.
TEST_F(PluginFiles, ABlockBehindARefusedOneKeepsTheRefusalExplained) {
  Login();
  const fs::path encrypted = Out("behind.kelvo");
  const fs::path decrypted = Out("behind.txt");
  const ByteVector first = ToBytes(std::string(1024, 'x'));
  const ByteVector last = ToBytes(std::string(1024, 'y'));
  ASSERT_EQ(CallCode("EncryptFile", Block(first, encrypted, kFirst)), 0);
  ASSERT_EQ(CallCode("EncryptFile", Block(last, encrypted, kLast)), 0);
  const ByteVector sealed = ToBytes(ReadFile(encrypted));
  // The cut is after 48 + 1024 = 1072 bytes, so head carries the header and the whole first block,
  // and rest carries the second block and the trailer.
  const ByteVector head(sealed.begin(), sealed.begin() + 48 + 1024);
  const ByteVector rest(sealed.begin() + 48 + 1024, sealed.end());
  // Both directions have to follow the same rule. For EncryptFile the sealed bytes are just data,
  // as its work mode is refused in any case.
  for (const char* method : {"DecryptFile", "EncryptFile"}) {
    SCOPED_TRACE(method);
    Value wrong = Args({{"enc_buf", Bytes(head)},
                        {"dst_file", Text(decrypted.string())},
                        {"pas_phr", Text("kvPHRASE-wrong")},
                        {"group_name", Text("")},
                        {"mode", Int(7)},  // no such work mode: refused in both directions
                        {"flag", Int(kFirst)}});
    const std::int64_t refused = CallCode(method, std::move(wrong));
    ASSERT_GT(refused, 1);
    const std::string explained = CallText("GetError");
    // These blocks carry the right pass phrase and a valid work mode, and still get 102 because
    // the start of their file was refused. The last block gets the same answer as a middle one.
    EXPECT_EQ(CallCode(method, Block(rest, decrypted, 0)), 102);
    EXPECT_EQ(CallCode(method, Block(rest, decrypted, kLast)), 102);
    // The 102 replies are not recorded, so the message is still that of the first block, where the
    // cause lies.
    EXPECT_EQ(CallText("GetError"), explained);
    EXPECT_FALSE(fs::exists(decrypted));
  }
  // A wrong pass phrase is refused by the token on the first block.
  Value wrong = Args({{"enc_buf", Bytes(head)},
                      {"dst_file", Text(decrypted.string())},
                      {"pas_phr", Text("kvPHRASE-wrong")},
                      {"group_name", Text("")},
                      {"mode", Int(1)},
                      {"flag", Int(kFirst)}});
  // Here the work mode is valid, so the first block fails on the pass phrase alone.
  ASSERT_GT(CallCode("DecryptFile", std::move(wrong)), 1);
  const std::string explained = CallText("GetError");
  EXPECT_EQ(CallCode("DecryptFile", Block(rest, decrypted, kLast)), 102);
  EXPECT_EQ(CallText("GetError"), explained);
  // A new first block is not held back by the failed file.
  ASSERT_EQ(CallCode("DecryptFile", Block(head, decrypted, kFirst)), 0);
  ASSERT_EQ(CallCode("DecryptFile", Block(rest, decrypted, kLast)), 0);
  EXPECT_EQ(ReadFile(decrypted), std::string(1024, 'x') + std::string(1024, 'y'));
}

TEST_F(PluginFiles, AFailingOperationRepliesItsCodeAndWritesNothing) {
  // Login is left out on purpose: the refusal has to come before the output file is created.
  const fs::path target = Out("refused.kelvo");
  const ByteVector block = ToBytes("block");
  const std::int64_t code = CallCode("EncryptFile", Block(block, target, kFirst));
  EXPECT_GT(code, 1) << "the PIN is not verified";
  EXPECT_FALSE(fs::exists(target));
  EXPECT_NE(CallText("GetError"), "OK");
  // Nine bytes are fewer than the 48 of the header, and the PIN is still unverified. Only a code
  // above 1 is expected, without saying which of the two is reported.
  EXPECT_GT(CallCode("DecryptFile", Block(ToBytes("too short"), target, kFirst)), 1);
  EXPECT_FALSE(fs::exists(target));
}

// ---- Groups ---------------------------------------------------------------------

TEST_F(PluginCalls, GroupsAreListedWithTheirAttribute) {
  Login();
  // An empty list is also what a failed call replies, so the caller needs GetError to tell the two
  // apart.
  EXPECT_EQ(Result(Call("GetGroupList", Args({}))), Value(Value::List()));
  EXPECT_EQ(CallText("GetError"), "OK") << "no group is not a failure";
  // The rows build on each other: beta has to exist before it is renamed to gamma. The refused
  // empty name must add nothing to the list checked next.
  RunCodes({
      {"CreateGroup", Args({{"group_name", Text("alpha")}, {"pas_phr", Text("kvPHRASE-one")}}), 0},
      {"CreateGroup", Args({{"group_name", Text("beta")}, {"pas_phr", Text("kvPHRASE-two")}}), 0},
      {"RenameGroup", Args({{"group_name", Text("beta")}, {"new_group_name", Text("gamma")}}), 0},
      {"ChangePasPhrGroup", Args({{"group_name", Text("alpha")}, {"pas_phr", Text("kvPHRASE-3")}}),
       0},
      {"CreateGroup", Args({{"group_name", Text("")}, {"pas_phr", Text("kvPHRASE-phrase")}}), 102},
  });
  // An entry is one attribute byte followed by the name. The literals are split because a hex
  // escape takes every hex digit that follows, so the a of alpha would become part of the number.
  EXPECT_EQ(Result(Call("GetGroupList", Args({}))), Value(Value::List{Value("\x01"
                                                                            "alpha"),
                                                                      Value("\x01"
                                                                            "gamma")}));
  ASSERT_EQ(CallCode("DeleteGroup", Args({{"group_name", Text("alpha")}})), 0);
  EXPECT_EQ(Result(Call("GetGroupList", Args({}))), Value(Value::List{Value("\x01"
                                                                            "gamma")}));
}

TEST_F(PluginCalls, AnotherTokenJoinsAGroupThroughRequestAndInvitation) {
  // Building a second token connects it, so the login and the request that follow go to member and
  // not to token_.
  VirtualToken member("4B454C564F00B2");
  Login();
  const std::string request =
      CallText("CreateRequestForGroup", Args({{"pas_phr", Text("kvPHRASE-team")}}));
  ASSERT_NE(request, "");
  EXPECT_LE(request.size(), 255u);

  // The request is carried over as text while the group's owner becomes current again. The group
  // is created only now, so a request does not need the group to exist.
  token_->Connect();
  Login();
  ASSERT_EQ(CallCode("CreateGroup",
                     Args({{"group_name", Text("team")}, {"pas_phr", Text("kvPHRASE-team")}})),
            0);
  const std::string invitation = CallText(
      "CreateInviteForGroup", Args({{"group_name", Text("team")}, {"group_data", Text(request)}}));
  ASSERT_NE(invitation, "");
  // The request is the same valid one as above; only the unknown group name makes this reply
  // empty.
  EXPECT_EQ(CallText("CreateInviteForGroup",
                     Args({{"group_name", Text("nobody")}, {"group_data", Text(request)}})),
            "");

  member.Connect();
  Login();
  ASSERT_EQ(CallCode("AcceptInviteForGroup", Args({{"group_name", Text("team")},
                                                   {"pas_phr", Text("kvPHRASE-team")},
                                                   {"group_data", Text(invitation)}})),
            0);
  // A joined group is listed with attribute 2, where a group created on the token itself has 1.
  EXPECT_EQ(Result(Call("GetGroupList", Args({}))), Value(Value::List{Value("\x02"
                                                                            "team")}));
}

TEST_F(PluginCalls, ARequestWithoutAPassPhraseIsEmptyAndExplained) {
  Login();
  // The argument is present and is a text, so the reply is a success with an empty text and not an
  // error reply. Only GetError says what was wrong.
  EXPECT_EQ(CallText("CreateRequestForGroup", Args({{"pas_phr", Text("")}})), "");
  EXPECT_EQ(CallText("GetError"), kFormatError);
}

// ---- Notepad, wipe, duplication ----------------------------------------------

TEST_F(PluginCalls, NotepadReadsWritesAndReportsItsArea) {
  Login();
  const Value info =
      Result(Call("GetNoteInf", Args({{"ver", Int(6)}, {"is_second", Value(false)}})));
  // The first number is the size of the area in bytes. The second is 1 here and becomes 2 after
  // ChangeNotePolicy at the end of this test.
  ASSERT_EQ(info, Value(Value::List{Value(std::int32_t{65280}), Value(std::int32_t{1})}));

  ByteVector data(600);
  for (std::size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<std::uint8_t>(i * 7);
  }
  ASSERT_EQ(CallCode("WriteNote",
                     Args({{"off", Int(100)}, {"data", Bytes(data)}, {"is_second", Value(false)}})),
            0);
  EXPECT_EQ(Result(Call("ReadNote", Args({{"off", Int(100)}, {"size", Int(600)}}))), Bytes(data));
  // Twelve bytes written at 65268 fill the area exactly, the last one landing at 65279.
  const ByteVector tail = ToBytes("the very end");
  ASSERT_EQ(
      CallCode(
          "WriteNote",
          Args({{"off", Int(65280 - 12)}, {"data", Bytes(tail)}, {"is_second", Value(false)}})),
      0);
  // 100 bytes are asked for where 12 are left. The read is cut to those 12 and is neither refused
  // nor padded.
  EXPECT_EQ(Result(Call("ReadNote", Args({{"off", Int(65280 - 12)}, {"size", Int(100)}}))),
            Bytes(tail))
      << "fewer bytes at the end of the area";
  // The largest size a call can name: the read still ends with the area,
  // and the handler does not set aside room for what cannot come.
  EXPECT_EQ(
      Result(Call("ReadNote", Args({{"off", Int(65280 - 12)},
                                    {"size", Int(std::numeric_limits<std::int32_t>::max())}}))),
      Bytes(tail));

  ASSERT_EQ(CallCode("ClearNote", Args({{"ver", Int(6)}})), 0);
  // Zeros replace the 0, 7, 14 and 21 written at this offset before, so a cleared area can still
  // be read and keeps its size.
  EXPECT_EQ(Result(Call("ReadNote", Args({{"off", Int(100)}, {"size", Int(4)}}))),
            Bytes(ByteVector(4, 0)));

  // The PUK is verified before the policy is changed; the login at the start covered only the PIN.
  ASSERT_EQ(CallCode("VerifyPUK", Args({{"pin", Text(kPuk)}})), 0);
  ASSERT_EQ(CallCode("ChangeNotePolicy", Args({{"ver", Int(6)}})), 0);
  EXPECT_EQ(Result(Call("GetNoteInf", Args({{"ver", Int(6)}, {"is_second", Value(false)}}))),
            Value(Value::List{Value(std::int32_t{65280}), Value(std::int32_t{2})}));
  // The version argument has to fit the token: 5 on this version 6 token gives 125.
  EXPECT_EQ(CallCode("ChangeNotePolicy", Args({{"ver", Int(5)}})), 125);
}

TEST_F(PluginCalls, WipeRepairAndNotepadCreation) {
  // The order carries the meaning. The same CleanCard call gives 104 before VerifyClear and 0
  // after it, and CreateNote comes last to show that the notepad area is still there after a wipe.
  RunCodes({
      {"RepareTracBuf", Value(), 0},
      {"CleanCard", Args({{"ver", Int(6)}}), 104},  // neither the wipe password nor the PUK
      {"VerifyClear", Args({{"pin", Text(kWipe)}}), 0},
      {"CleanCard", Args({{"ver", Int(6)}}), 0},
      {"CreateNote", Value(), 120},  // the area exists already
  });
}

TEST_F(PluginCalls, DuplicationDataMovesToAWipedToken) {
  Login();
  ASSERT_EQ(CallCode("CreateGroup",
                     Args({{"group_name", Text("copied")}, {"pas_phr", Text("kvPHRASE-phrase")}})),
            0);
  // A wrong PUK gives the empty text and does not keep the next call, with the right one, from
  // succeeding.
  EXPECT_EQ(CallText("GetDublData", Args({{"src_puk", Text("kvPUK-wrong")}})), "");
  const std::string data = CallText("GetDublData", Args({{"src_puk", Text(kPuk)}}));
  ASSERT_NE(data, "");
  EXPECT_EQ(data.find_first_not_of("0123456789ABCDEF"), std::string::npos);

  // Connecting this token takes the connection away from the source, so the data has to be read
  // out before this line. It then travels only as a hex text.
  VirtualToken target("4B454C564F00C3");
  ASSERT_EQ(CallCode("VerifyClear", Args({{"pin", Text(kWipe)}})), 0);
  ASSERT_EQ(CallCode("CleanCard", Args({{"ver", Int(6)}})), 0);
  // 0101 is proper hex but no duplication data. It is refused with 102, and the wiped token still
  // accepts the real data afterwards.
  EXPECT_EQ(CallCode("SetDublData", Args({{"dst_puk", Text(kPuk)}, {"data", Text("0101")}})), 102);
  ASSERT_EQ(CallCode("SetDublData", Args({{"dst_puk", Text(kPuk)}, {"data", Text(data)}})), 0);
  // Both tokens were provisioned with the same kPin, so this login does not show where the PIN
  // came from. The group list does show the copy.
  Login();
  // The copied group keeps attribute 1, as on the token that created it, and is not listed as a
  // joined one.
  EXPECT_EQ(Result(Call("GetGroupList", Args({}))), Value(Value::List{Value("\x01"
                                                                            "copied")}));
}

}  // namespace
