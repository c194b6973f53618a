// Message encryption: the hexadecimal ciphertext through the virtual token
// in all three work modes and across tokens, the checks made before the
// token is used, and the exact commands with the scripted fake.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "fake_token.h"
#include "file_token_support.h"

namespace {

using namespace crypto_test;
using kelvo::test::secrets::kOtherPhrase;
using kelvo::test::secrets::kPhrase;

// Both passes of EncryptMes as the plug-in makes them.
uint32_t EncryptText(const std::string& message, const Crypt& c, std::string* text) {
  uint32_t size = 0;
  // With a null buffer EncryptMes reports the size needed, so a refused request returns here
  // before a buffer exists.
  uint32_t result =
      EncryptMes(message.c_str(), nullptr, &size, c.mode, c.phrase(), c.group_name());
  if (result != 0) {
    return result;
  }
  // The size is 72 digits for a 36-byte key blob, two digits for a message byte and one
  // terminating NUL: 300 bytes give 2 * 300 + 73 = 673.
  EXPECT_EQ(size, 2 * message.size() + 73);
  std::string out(size, '\x01');
  uint32_t length = size;
  result = EncryptMes(message.c_str(), out.data(), &length, c.mode, c.phrase(), c.group_name());
  if (result == 0) {
    EXPECT_EQ(length, size);
    EXPECT_EQ(out[length - 1], '\0');
    text->assign(out.c_str());
  }
  return result;
}

// Two passes like EncryptText, but the size from the first is treated as an upper bound, since the
// second may lower length to what was delivered.
uint32_t DecryptText(const std::string& text, const Crypt& c, std::string* message) {
  uint32_t size = 0;
  uint32_t result = DecryptMes(text.c_str(), nullptr, &size, c.mode, c.phrase(), c.group_name());
  if (result != 0) {
    return result;
  }
  std::string out(size, '\x01');
  uint32_t length = size;
  result = DecryptMes(text.c_str(), out.data(), &length, c.mode, c.phrase(), c.group_name());
  if (result == 0) {
    EXPECT_LE(length, size);
    EXPECT_EQ(out[length - 1], '\0');
    // length counts the terminator, so one less is the message. Copying by length instead of up to
    // the first NUL would show a stray NUL inside the text as a difference.
    message->assign(out.data(), length - 1);
  }
  return result;
}

std::string HexOf(const std::string& bytes) {
  std::string out(2 * bytes.size() + 1, '\0');
  Data2Hex(out.data(), reinterpret_cast<const uint8_t*>(bytes.data()),
           static_cast<int32_t>(bytes.size()));
  out.pop_back();
  return out;
}

// The length is also the seed of Pattern. b % 90 runs from 0 to 89, which gives characters 33 to
// 122; a byte of 200 becomes 33 + 20 = 53, '5'. A NUL would cut the message short, because
// EncryptMes takes it without a length.
std::string Message(std::size_t n) {
  const Data bytes = Pattern(n, static_cast<uint32_t>(n));
  std::string text;
  for (uint8_t b : bytes) {
    text.push_back(static_cast<char>('!' + b % 90));  // printable, never NUL
  }
  return text;
}

// Token A (with group "team" that B joined), B of the same set as A, and C,
// alone, with a group of the same name created on its own.
class MessageTokens : public ::testing::Test {
 protected:
  // Join brings B into the group through A, so A's group has to exist first. C then creates its
  // own "team" from another phrase, and A is attached again at the end because the tests start
  // there.
  void SetUp() override {
    a_ = MakeToken(dir_, "a");
    b_ = MakeToken(dir_, "b", "a");
    c_ = MakeToken(dir_, "c");
    session_ = std::make_unique<HookSession>(a_.get());
    ASSERT_EQ(session_->CreateGroup("team", kPhrase), 0u);
    ASSERT_EQ(session_->Join(b_.get(), a_.get(), "team", kPhrase), 0u);
    session_->Use(c_.get());
    ASSERT_EQ(session_->CreateGroup("team", kOtherPhrase), 0u);
    session_->Use(a_.get());
    // None of this fixture's tests expects 120, so a different code read later was recorded by the
    // call under test.
    SetError(120, nullptr);
  }
  void TearDown() override { session_.reset(); }

  // Members are destroyed in reverse order: the tokens go while the directory they were made in
  // still exists.
  TempDir dir_;
  std::unique_ptr<Token> a_, b_, c_;
  std::unique_ptr<HookSession> session_;
};

TEST_F(MessageTokens, RoundTripsInEveryModeAcrossSizesAndPassPhrases) {
  for (int32_t mode : {1, 2, 3}) {
    // The sizes sit around the 232 bytes one encryption command carries: 231 and 232 fit in one,
    // 233 needs a second, 464 fills two and 465 begins a third.
    for (std::size_t n : {1, 2, 231, 232, 233, 464, 465, 1000}) {
      for (const char* phrase : {"", "kvPHRASE-a"}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << n << " bytes, "
                                        << (*phrase != '\0' ? "a pass phrase" : "no pass phrase"));
        const Crypt c{mode, phrase, mode == 3 ? "team" : ""};
        const std::string message = Message(n);
        std::string text;
        ASSERT_EQ(EncryptText(message, c, &text), 0u);
        ASSERT_EQ(text.size(), 72 + 2 * n);
        EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        if (n >= 8) {  // a short ciphertext may equal its plaintext by chance (1 in 256 a byte)
          EXPECT_NE(text.substr(72), HexOf(message)) << "the message appears in the clear";
        }
        std::string back;
        ASSERT_EQ(DecryptText(text, c, &back), 0u);
        EXPECT_EQ(back, message);
      }
    }
  }
}

TEST_F(MessageTokens, ATextDecryptsOnlyWhereTheModeAllows) {
  struct Case {
    const char* what;
    int32_t mode;
    Token* decrypt_on;
    std::string phrase;  // for decryption; encryption uses "kvPHRASE-right"
    std::string group;   // for decryption; encryption uses "team" in mode 3
    uint32_t expected;
  };
  // 113 means the key could not be restored, 117 that the token has no group of that name. C does
  // have a "team", so the name is found there and the failure is 113; on B the name "nobody" is
  // not found at all.
  const Case cases[] = {
      {"mode 1, same token", 1, a_.get(), "kvPHRASE-right", "", 0},
      {"mode 1, token of the same set", 1, b_.get(), "kvPHRASE-right", "", 113},
      {"mode 1, wrong pass phrase", 1, a_.get(), "kvPHRASE-wrong", "", 113},
      {"mode 1, no pass phrase", 1, a_.get(), "", "", 113},
      {"mode 2, token of the same set", 2, b_.get(), "kvPHRASE-right", "", 0},
      {"mode 2, same token", 2, a_.get(), "kvPHRASE-right", "", 0},
      {"mode 2, token of another set", 2, c_.get(), "kvPHRASE-right", "", 113},
      {"mode 2, wrong pass phrase", 2, b_.get(), "kvPHRASE-wrong", "", 113},
      {"mode 3, group member", 3, b_.get(), "kvPHRASE-right", "team", 0},
      {"mode 3, wrong pass phrase", 3, b_.get(), "kvPHRASE-wrong", "team", 113},
      {"mode 3, another group of the same name", 3, c_.get(), "kvPHRASE-right", "team", 113},
      {"mode 3, unknown group", 3, b_.get(), "kvPHRASE-right", "nobody", 117},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    session_->Use(a_.get());
    const std::string message = Message(300);
    std::string text;
    ASSERT_EQ(
        EncryptText(message, Crypt{k.mode, "kvPHRASE-right", k.mode == 3 ? "team" : ""}, &text),
        0u);
    session_->Use(k.decrypt_on);
    // Replaces the code of an earlier case; a left-over 113 would otherwise pass the check for a
    // recorded 113.
    SetError(120, nullptr);
    std::string back;
    EXPECT_EQ(DecryptText(text, Crypt{k.mode, k.phrase, k.group}, &back), k.expected);
    if (k.expected == 0) {
      EXPECT_EQ(back, message);
    } else {
      EXPECT_EQ(cur_context.error_code, k.expected) << "recorded";
    }
  }
}

TEST_F(MessageTokens, LowerCaseAndBlankSeparatedCiphertextIsRead) {
  const std::string message = Message(40);
  std::string text;
  ASSERT_EQ(EncryptText(message, Crypt{1, "", ""}, &text), 0u);
  std::string lower = text;
  for (char& ch : lower) {
    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  std::string spaced;
  // i moves by one byte of two digits, and i % 4 alternates the separator: "A1B2C3" becomes "A1
  // B2\tC3 ". The text therefore ends in a blank as well.
  for (std::size_t i = 0; i < text.size(); i += 2) {
    spaced += text.substr(i, 2) + (i % 4 == 0 ? " " : "\t");
  }
  for (const std::string& variant : {lower, spaced}) {
    uint32_t size = 0;
    ASSERT_EQ(DecryptMes(variant.c_str(), nullptr, &size, 1, nullptr, nullptr), 0u);
    std::vector<char> out(size, '\x01');
    uint32_t length = size;
    ASSERT_EQ(DecryptMes(variant.c_str(), out.data(), &length, 1, nullptr, nullptr), 0u);
    EXPECT_EQ(std::string(out.data()), message);
    EXPECT_EQ(length, message.size() + 1);
  }
}

TEST_F(MessageTokens, ABufferTooSmallGives106AndLeavesItAlone) {
  const std::string message = Message(10);
  std::string text;
  ASSERT_EQ(EncryptText(message, Crypt{1, "", ""}, &text), 0u);
  struct Case {
    bool encrypt;
    uint32_t capacity;
  };
  // Both capacities are one short: 10 bytes encrypt to 93 characters with the terminator and get
  // 92, and decrypt to 11 and get 10.
  for (const Case& k : {Case{true, 2 * 10 + 72}, Case{false, 10}}) {
    SCOPED_TRACE(k.encrypt);
    std::vector<char> out(200, '\x01');
    uint32_t length = k.capacity;
    const uint32_t result =
        k.encrypt ? EncryptMes(message.c_str(), out.data(), &length, 1, nullptr, nullptr)
                  : DecryptMes(text.c_str(), out.data(), &length, 1, nullptr, nullptr);
    EXPECT_EQ(result, 106u);
    EXPECT_EQ(cur_context.error_code, 106u);
    EXPECT_EQ(length, k.capacity);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\x01'), 200);
  }
}

// Checks made before anything is sent, and the size queries.
TEST_F(MessageTokens, MalformedRequestsGive102AndTouchNothing) {
  const std::string valid_text(74, 'A');
  const std::string spaced = [] {
    std::string t;
    for (int i = 0; i < 36; ++i) {
      t += "AB";
    }
    // 70 of the 72 digits made above are kept and two more follow among blanks. 74 characters
    // would pass a check on length alone, but 72 digits are 36 bytes, one short of the blob and a
    // byte of ciphertext.
    return t.substr(0, 70) + " A A";  // 74 characters, fewer than 37 bytes
  }();
  const std::string long_group(65, 'g');
  struct Case {
    const char* what;
    bool encrypt;
    const char* input;
    int32_t mode;
    const char* group;
    bool with_out;
  };
  const std::string t73(73, 'A');
  const std::string t75(75, 'A');
  // The length is right and the first 72 characters are digits; the bad pair comes last, so the
  // check has to reach the end of the text.
  const std::string not_hex = std::string(72, 'A') + "ZZ";
  // The rows without an out buffer show that the size query makes these checks too instead of
  // returning a size.
  const Case cases[] = {
      {"null message", true, nullptr, 1, nullptr, false},
      {"empty message", true, "", 1, nullptr, false},
      {"empty message, with out", true, "", 1, nullptr, true},
      {"mode 0", true, "hello", 0, nullptr, true},
      {"mode 4", true, "hello", 4, nullptr, true},
      {"mode -1", false, valid_text.c_str(), -1, nullptr, true},
      {"mode 3 without a group", true, "hello", 3, nullptr, true},
      {"mode 3 with an empty group", true, "hello", 3, "", true},
      {"mode 3 with a 65-byte group", false, valid_text.c_str(), 3, long_group.c_str(), true},
      {"null text", false, nullptr, 1, nullptr, false},
      {"73 characters", false, t73.c_str(), 1, nullptr, false},
      {"75 characters", false, t75.c_str(), 1, nullptr, true},
      {"spaces leave fewer than 37 bytes", false, spaced.c_str(), 1, nullptr, true},
      {"not hexadecimal", false, not_hex.c_str(), 1, nullptr, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SetError(120, nullptr);
    std::vector<char> out(400, '\x01');
    // 400 is more than any row would need ("hello" takes 2 * 5 + 73 = 83), so a buffer too small
    // cannot be the cause of an error.
    uint32_t length = 400;
    char* out_ptr = k.with_out ? out.data() : nullptr;
    const uint32_t result = k.encrypt ? EncryptMes(k.input, out_ptr, &length, k.mode, nullptr, k.group)
                                      : DecryptMes(k.input, out_ptr, &length, k.mode, nullptr, k.group);
    EXPECT_EQ(result, 102u);
    EXPECT_EQ(cur_context.error_code, 102u);
    EXPECT_EQ(length, 400u);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\x01'), 400);
  }
}

TEST_F(MessageTokens, SizeQueriesNeedNoTokenAndFollowTheFormulas) {
  kelvo::vtoken::AttachHook(nullptr);  // nothing answers: any token use would fail
  struct Case {
    bool encrypt;
    std::size_t input_length;
    uint32_t expected;
  };
  // The values follow 2 * n + 73 when encrypting (233 gives 539) and (n - 72) / 2 + 1 when
  // decrypting (1074 gives 501 + 1 = 502).
  for (const Case& k : {Case{true, 1, 75}, Case{true, 233, 539}, Case{false, 74, 2},
                        Case{false, 74 + 2 * 500, 502}}) {
    const std::string input(k.input_length, k.encrypt ? 'x' : 'A');
    uint32_t length = 0;
    const uint32_t result = k.encrypt ? EncryptMes(input.c_str(), nullptr, &length, 1, nullptr, nullptr)
                                      : DecryptMes(input.c_str(), nullptr, &length, 1, nullptr, nullptr);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(length, k.expected) << k.input_length;
  }
  kelvo::vtoken::AttachHook(a_.get());
}

// ---- Exact commands with the scripted fake -------------------------------

const std::string kSelectApp = "00 A4 04 0C";

std::string Repeat(const std::string& pair, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += pair;
  }
  return out;
}

// cur_context outlives a test, so its pointer to fake_ is set anew for each test and cleared
// before the fake is destroyed.
class MessageCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    cur_context.reader = fake_.reader();
    SetError(120, nullptr);
  }
  void TearDown() override { cur_context.reader = nullptr; }
  // SELECT, MSE restore, MSE set; answers 9000 to each.
  void Environment() {
    for (int i = 0; i < 3; ++i) {
      fake_.Answer("90 00");
    }
  }
  FakeToken fake_;
};

TEST_F(MessageCommands, A233ByteMessageGoesAs232BytesChainedThenOneByteLast) {
  Environment();
  fake_.Expect("80 36 01 01 00", Repeat("B1", 36) + "90 00");  // GEN SES KEY, no pass phrase
  // The answer begins with 02, which is not part of the ciphertext: the text returned has the 232
  // bytes that follow it.
  fake_.Answer("02" + Repeat("C2", 232) + "90 00");
  fake_.Answer("02 C3 90 00");
  const std::string message(233, 'm');
  std::vector<char> out(539, '\0');
  uint32_t length = 539;
  ASSERT_EQ(EncryptMes(message.c_str(), out.data(), &length, 1, nullptr, nullptr), 0u);
  EXPECT_EQ(length, 539u);
  EXPECT_EQ(std::string(out.data()), Repeat("B1", 36) + Repeat("C2", 232) + "C3");

  const std::vector<Bytes>& sent = fake_.Commands();
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(ToHex(Bytes(sent[0].begin(), sent[0].begin() + 4)), "00 A4 04 0C");
  EXPECT_EQ(ToHex(sent[1]), "00 22 F3 00 00");
  EXPECT_EQ(ToHex(sent[2]), "00 22 C1 B8 06 83 01 0B 8C 01 03");
  // 10 in the class byte says that more follows, and E8 is 232. The last part goes with class 00,
  // length 01 and 6D, which is 'm'.
  Bytes chained = HexBytes("10 2A 86 80 E8");
  chained.insert(chained.end(), 232, 'm');
  EXPECT_EQ(sent[4], chained);
  EXPECT_EQ(sent[5], HexBytes("00 2A 86 80 01 6D"));
}

TEST_F(MessageCommands, DecryptionRestoresTheKeyWithPhraseAndBlobThenDeciphers) {
  Environment();
  const std::string blob = Repeat("B1", 36);
  // 26 is 38 bytes, the two of the pass phrase followed by the 36 of the blob.
  fake_.Expect("80 36 02 02 26 70 70" + blob, "90 00");  // pass phrase "pp", mode 2
  // The 02 that the text leaves out is put in front of the ciphertext again, so two bytes travel
  // as three.
  fake_.Expect("00 2A 80 86 03 02 C1 C2", "68 69 90 00");
  const std::string text = blob + "C1C2";
  std::vector<char> out(3, '\x01');
  uint32_t length = 3;
  ASSERT_EQ(DecryptMes(text.c_str(), out.data(), &length, 2, "pp", nullptr), 0u);
  EXPECT_EQ(std::string(out.data(), 3), std::string("hi\0", 3));
  EXPECT_EQ(ToHex(fake_.Commands()[2]), "00 22 C1 B8 06 83 01 0D 8C 01 03");
}

TEST_F(MessageCommands, PassPhraseAndGroupNameLimits) {
  struct Case {
    const char* what;
    std::size_t phrase_length;
    std::size_t group_length;  // mode 3 when not 0
    uint32_t expected;
    std::size_t commands;  // sent before the result
  };
  // 219 bytes of pass phrase plus the 36-byte blob that goes with it on decryption make 255, the
  // most a one-byte length can state. The successful rows send three environment commands, the key
  // generation and one part; a group adds its selection.
  const Case cases[] = {
      {"219-byte pass phrase", 219, 0, 0, 5},
      {"220-byte pass phrase: refused after the environment", 220, 0, 102, 3},
      {"64-byte group name, sent whole", 10, 64, 0, 6},
      {"65-byte group name: nothing sent", 10, 65, 102, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    FakeToken fake;
    cur_context.reader = fake.reader();
    const bool group_mode = k.group_length != 0;
    const std::string phrase(k.phrase_length, 'p');
    const std::string group(k.group_length, 'g');
    if (k.commands != 0) {
      for (int i = 0; i < 3; ++i) {
        fake.Answer("90 00");
      }
    }
    if (group_mode && k.expected == 0) {
      fake.Answer("90 00");  // SELECT GROUP
    }
    if (k.expected == 0) {
      fake.Answer(Repeat("B1", 36) + "90 00");
      fake.Answer("02 C1 90 00");
    }
    std::vector<char> out(75, '\0');
    uint32_t length = 75;
    EXPECT_EQ(EncryptMes("x", out.data(), &length, group_mode ? 3 : 1, phrase.c_str(),
                         group_mode ? group.c_str() : nullptr),
              k.expected);
    const std::vector<Bytes>& sent = fake.Commands();
    ASSERT_GE(sent.size(), k.commands);
    if (k.expected == 0) {
      // With a group, its selection takes position 3 and moves the key generation to 4. Data
      // starts at byte 5, after the four header bytes and the length.
      const Bytes& gen = sent[group_mode ? 4 : 3];
      EXPECT_EQ(gen[3], group_mode ? 3 : 1) << "the work mode is P2";
      EXPECT_EQ(gen.size(), 5 + k.phrase_length);
      EXPECT_EQ(Bytes(gen.begin() + 5, gen.end()), Bytes(phrase.begin(), phrase.end()));
    } else {
      EXPECT_EQ(sent.size(), k.commands);
    }
    if (group_mode && k.expected == 0) {
      const Bytes& select = sent[3];
      ASSERT_EQ(select.size(), 5u + 64);
      EXPECT_EQ(select[4], 64);
      EXPECT_EQ(std::count(select.begin() + 5, select.end(), 'g'), 64);
    }
    // fake ends with this iteration, so cur_context must not keep its reader.
    cur_context.reader = fake_.reader();
  }
}

TEST_F(MessageCommands, TokenRefusalsAreRecordedWithTheirMeaning) {
  struct Case {
    const char* what;
    std::string set_key_answer;
    uint32_t expected;
  };
  const Case cases[] = {
      {"key not restored", "63 C0", 113},
      {"key removed", "6A 83", 114},
      {"PIN not verified", "69 82", 104},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    FakeToken fake;
    cur_context.reader = fake.reader();
    for (int i = 0; i < 3; ++i) {
      fake.Answer("90 00");
    }
    // The refusal answers the fourth command, where the key is restored from the blob; no
    // ciphertext has been sent by then.
    fake.Answer(k.set_key_answer);
    // 37 bytes are the blob and one byte of ciphertext, the shortest text that gets past the
    // checks; its message needs the 2 bytes offered.
    const std::string text = Repeat("B1", 37);
    std::vector<char> out(2, '\x01');
    uint32_t length = 2;
    EXPECT_EQ(DecryptMes(text.c_str(), out.data(), &length, 1, nullptr, nullptr), k.expected);
    EXPECT_EQ(cur_context.error_code, k.expected);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(out[0], '\x01');
    cur_context.reader = fake_.reader();
  }
}

}  // namespace
