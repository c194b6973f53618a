// Passwords and wipe: verifying, changing and unblocking the four secrets,
// and wiping the token. Against the virtual token for what the token
// decides (tries, blocking, lengths, access), and against the scripted fake
// where the exact command bytes matter.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "context.h"
#include "fake_token.h"
#include "passwords_notepad_env.h"
#include "test_secrets.h"

namespace {

using pn::Model;
using pn::VirtualToken;

constexpr uint32_t kUnset = 999;  // a last error no operation records

using VerifyFn = std::function<uint32_t(const char*)>;
using ChangeFn = std::function<uint32_t(const char*, const char*)>;

struct Secret {
  const char* name;
  VerifyFn verify;
  ChangeFn change;
  const char* value;
  const char* verify_header;  // VERIFY of this secret
  const char* change_header;  // CHANGE REFERENCE DATA of this secret
  int tries;
  const char* wrong;  // a value of this kind the token does not hold
  const char* fresh;  // a new value of this kind
};

const Secret kSecrets[] = {
    {"PIN", [](const char* t) { return VerifyPIN(t, 0); }, ChangePIN, pn::kPin, "00 20 00 05",
     "00 24 01 05", 3, "kvPIN-wrong", "kvPIN-fresh"},
    {"PUK", VerifyPUK, ChangePUK, pn::kPuk, "00 20 00 07", "00 24 01 07", 10, "kvPUK-wrong",
     "kvPUK-fresh"},
    {"wipe password", VerifyErasePas, ChangeErasePas, pn::kWipe, "00 20 00 09", "00 24 01 09", 3,
     "kvWIPE-wrong", "kvWIPE-fresh"},
    {"notepad password", [](const char* t) { return VerifyNotePas(t, 0); }, ChangeNotePas,
     pn::kNote, "00 20 00 11", "00 24 01 11", 3, "kvNOTE-wrong", "kvNOTE-fresh"},
};

// " XX" n times: the repeated bytes of a command.
std::string Repeated(const std::string& byte, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += " " + byte;
  }
  return out;
}

class PasswordsOnToken : public ::testing::Test {
 protected:
  void SetUp() override { cur_context.error_code = kUnset; }
};

TEST_F(PasswordsOnToken, VerifyTranslatesTheTokensAnswersAndRecordsThem) {
  for (const Secret& s : kSecrets) {
    SCOPED_TRACE(s.name);
    VirtualToken vt(6);
    struct Case {
      const char* what;  // failures name the case, never the text
      const char* text;
      uint32_t result;
    };
    const Case cases[] = {
        {"right", s.value, 0},
        {"wrong", s.wrong, 107},  // 63Cx
        {"short", "abc", 115},    // 6700: shorter than the token's minimum
        {"empty", "", 3},         // an empty text is no VERIFY at all
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      cur_context.error_code = kUnset;
      vt.ForgetCommands();
      EXPECT_EQ(s.verify(c.text), c.result);
      EXPECT_EQ(cur_context.error_code, c.result == 0 ? kUnset : c.result);
      EXPECT_EQ(vt.Count(s.verify_header), c.result == 3 ? 0u : 1u) << vt.Log();
      EXPECT_EQ(vt.Count(pn::kSelectApp), 1u) << vt.Log();
    }
  }
}

TEST_F(PasswordsOnToken, TooManyWrongTriesBlockTheSecret) {
  for (const Secret& s : kSecrets) {
    SCOPED_TRACE(s.name);
    VirtualToken vt(6);
    for (int i = 0; i < s.tries; ++i) {
      EXPECT_EQ(s.verify(s.wrong), 107u) << "try " << i;
    }
    EXPECT_EQ(s.verify(s.value), 108u);
    EXPECT_EQ(cur_context.error_code, 108u);
    EXPECT_EQ(s.verify(nullptr), 108u);  // the state question says so too
  }
}

TEST_F(PasswordsOnToken, NullTextAsksWhetherTheSecretIsVerified) {
  VirtualToken vt(6);
  EXPECT_EQ(VerifyPIN(nullptr, 0), 107u);  // fresh session
  EXPECT_EQ(cur_context.error_code, 107u);
  EXPECT_EQ(VerifyPIN(pn::kPin, 0), 0u);
  vt.ForgetCommands();
  EXPECT_EQ(VerifyPIN(nullptr, 0), 0u);
  EXPECT_EQ(vt.Count("00 20 00 05 00"), 1u) << vt.Log();
  EXPECT_EQ(VerifyNotePas(nullptr, 1), 107u);  // another secret is not verified
  vt.token().Reset();                          // a reset ends the verification
  EXPECT_EQ(VerifyPIN(nullptr, 1), 107u);
  // No text: no trac buffer write, whatever the flag says.
  EXPECT_EQ(vt.Count("00 A4 00 0C 02 F1 90"), 0u) << vt.Log();
}

TEST_F(PasswordsOnToken, OldVersionFlagMarksTheTracBufferBeforeVerifying) {
  struct Case {
    uint16_t version;
    std::function<uint32_t(uint8_t)> verify;
    const char* verify_header;
  };
  const Case cases[] = {
      {3, [](uint8_t f) { return VerifyPIN(pn::kPin, f); }, "00 20 00 05"},
      {3, [](uint8_t f) { return VerifyNotePas(pn::kNote, f); }, "00 20 00 11"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verify_header);
    VirtualToken vt(c.version);
    EXPECT_EQ(c.verify(0), 0u);
    EXPECT_EQ(vt.Count("00 A4 00 0C 02 F1 90"), 0u) << vt.Log();
    vt.ForgetCommands();
    EXPECT_EQ(c.verify(1), 0u);
    ASSERT_EQ(vt.Commands().size(), 5u) << vt.Log();
    EXPECT_EQ(ToHex(vt.Commands()[0]), "00 A4 00 0C 02 3F 00");
    EXPECT_EQ(ToHex(vt.Commands()[1]), "00 A4 00 0C 02 F1 90");
    EXPECT_TRUE(pn::StartsWith(vt.Commands()[2], "00 D7 00 00 56 54 02 00 00 53 50"));
    EXPECT_EQ(ToHex(vt.Commands()[3]), pn::kSelectApp);
    EXPECT_TRUE(pn::StartsWith(vt.Commands()[4], c.verify_header));
    // The token's trac buffer now starts with 80 marks.
    ReaderStruct* reader = cur_context.reader;
    ASSERT_EQ(APDU_Select(reader, HexBytes("3F00").data(), 2), 0u);
    ASSERT_EQ(APDU_Select(reader, HexBytes("F190").data(), 2), 0u);
    uint8_t trac[100];
    int32_t length = sizeof trac;
    ASSERT_EQ(APDU_ReadBinary(reader, trac, &length, 0), 0u);
    ASSERT_EQ(length, 100);
    EXPECT_EQ(Bytes(trac, trac + 80), Bytes(80, 0x01));
    EXPECT_EQ(trac[80], 0x00);
  }
}

TEST_F(PasswordsOnToken, FailedTracBufferWriteStopsTheVerification) {
  // A version 2 token without its trac buffer: SELECT F190 answers 6A82.
  const std::function<uint32_t()> calls[] = {[] { return VerifyPIN(pn::kPin, 1); },
                                             [] { return VerifyNotePas(pn::kNote, 1); }};
  for (const auto& call : calls) {
    VirtualToken vt(2);
    cur_context.error_code = kUnset;
    EXPECT_EQ(call(), 120u);
    EXPECT_EQ(cur_context.error_code, 120u);
    EXPECT_EQ(vt.Count("00 20"), 0u) << vt.Log();
    EXPECT_EQ(VerifyPIN(nullptr, 0), 107u);  // nothing got verified
  }
}

TEST_F(PasswordsOnToken, ChangeSetsTheNewValueOnlyAfterTheOldOneIsAccepted) {
  for (const Secret& s : kSecrets) {
    SCOPED_TRACE(s.name);
    VirtualToken vt(6);
    const char* fresh = s.fresh;
    struct Case {
      const char* what;  // failures name the case, never the texts
      const char* old_text;
      const char* new_text;
      uint32_t result;
      std::size_t commands;  // sent in all
    };
    const Case cases[] = {
        {"no old value", nullptr, fresh, 102, 0},
        {"empty old value", "", fresh, 102, 0},
        {"no new value", s.value, nullptr, 102, 0},
        {"empty new value", s.value, "", 102, 0},
        {"wrong old value", s.wrong, fresh, 107, 2},  // no CHANGE after a refused VERIFY
        {"short new value", s.value, "abc", 115, 3},  // the token's minimum length
        {"change", s.value, fresh, 0, 0},             // last: the only one that changes
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      vt.ForgetCommands();
      cur_context.error_code = kUnset;
      EXPECT_EQ(s.change(c.old_text, c.new_text), c.result);
      EXPECT_EQ(cur_context.error_code, c.result == 0 ? kUnset : c.result);
      if (c.result != 0) {
        EXPECT_EQ(vt.Commands().size(), c.commands) << vt.Log();
        EXPECT_EQ(vt.Count(s.change_header), c.result == 115 ? 1u : 0u) << vt.Log();
      } else {
        EXPECT_EQ(vt.Count(s.change_header), 1u) << vt.Log();
      }
    }
    // Only the last case changed the value.
    vt.token().Reset();
    EXPECT_EQ(s.verify(s.value), 107u);
    EXPECT_EQ(s.verify(fresh), 0u);
  }
}

TEST_F(PasswordsOnToken, ChangingThePukMarksItAsNoLongerTheIssuedOne) {
  VirtualToken vt(6);
  uint8_t flag = 9;
  ASSERT_EQ(GetPUKFlag(&flag), 0u);
  EXPECT_EQ(flag, 1);
  vt.ForgetCommands();
  ASSERT_EQ(ChangePUK(pn::kPuk, kelvo::test::secrets::kNewPuk), 0u);
  EXPECT_EQ(vt.Count("00 A4 00 0C 02 F1 41"), 1u) << vt.Log();
  EXPECT_EQ(vt.Count("00 D7 00 00 07 54 02 00 00 53 01 01"), 1u) << vt.Log();
  ASSERT_EQ(GetPUKFlag(&flag), 0u);
  EXPECT_EQ(flag, 0);
}

TEST_F(PasswordsOnToken, UnblockResetsTheCounterAndOptionallySetsANewValue) {
  struct Case {
    const char* name;
    std::function<uint32_t(const char*)> verify;
    std::function<uint32_t(const char*, const char*)> unblock;
    const char* value;
    int tries;
    const char* wrong;  // a value of this kind the token does not hold
    const char* fresh;  // a new value of this kind
  };
  const Case cases[] = {
      {"PIN", [](const char* t) { return VerifyPIN(t, 0); }, UnblockPIN, pn::kPin, 3, "kvPIN-wrong",
       "kvPIN-fresh"},
      {"notepad password", [](const char* t) { return VerifyNotePas(t, 0); }, UnblockNotePas,
       pn::kNote, 3, "kvNOTE-wrong", "kvNOTE-fresh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualToken vt(6);
    const auto block = [&] {
      for (int i = 0; i < c.tries; ++i) {
        c.verify(c.wrong);
      }
      ASSERT_EQ(c.verify(c.value), 108u);
    };
    block();
    // Without the PUK nothing is sent; with a wrong one nothing is reset.
    vt.ForgetCommands();
    EXPECT_EQ(c.unblock(nullptr, c.fresh), 102u);
    EXPECT_EQ(c.unblock("", nullptr), 102u);
    EXPECT_TRUE(vt.Commands().empty()) << vt.Log();
    EXPECT_EQ(c.unblock("kvPUK-wrong", nullptr), 107u);
    EXPECT_EQ(vt.Count("00 2C"), 0u) << vt.Log();
    EXPECT_EQ(c.verify(c.value), 108u);

    // Without a new value: unblocked, the old value stands.
    EXPECT_EQ(c.unblock(pn::kPuk, nullptr), 0u);
    EXPECT_EQ(vt.Count("00 24"), 0u) << vt.Log();
    EXPECT_EQ(c.verify(c.value), 0u);

    // An empty new value: the counter is reset, then the change is refused
    // before anything is sent.
    vt.token().Reset();
    block();
    vt.ForgetCommands();
    cur_context.error_code = kUnset;
    EXPECT_EQ(c.unblock(pn::kPuk, ""), 3u);
    EXPECT_EQ(cur_context.error_code, 3u);
    EXPECT_EQ(vt.Count("00 2C 03"), 1u) << vt.Log();
    EXPECT_EQ(vt.Count("00 24"), 0u) << vt.Log();
    EXPECT_EQ(c.verify(c.value), 0u);
  }
}

// After the PUK-authorised reset the new value is set under the PUK; the
// commands sent are checked byte for byte against the fake below.
TEST_F(PasswordsOnToken, UnblockWithANewValueSetsIt) {
  const std::function<uint32_t(const char*, const char*)> unblocks[] = {UnblockPIN, UnblockNotePas};
  const std::function<uint32_t(const char*)> verifies[] = {
      [](const char* t) { return VerifyPIN(t, 0); },
      [](const char* t) { return VerifyNotePas(t, 0); }};
  const char* values[] = {pn::kPin, pn::kNote};
  const char* wrongs[] = {"kvPIN-wrong", "kvNOTE-wrong"};
  const char* freshes[] = {"kvPIN-fresh", "kvNOTE-fresh"};
  for (int i = 0; i < 2; ++i) {
    VirtualToken vt(6);
    for (int k = 0; k < 3; ++k) {
      verifies[i](wrongs[i]);
    }
    ASSERT_EQ(verifies[i](values[i]), 108u);
    EXPECT_EQ(unblocks[i](pn::kPuk, freshes[i]), 0u) << vt.Log();
    vt.token().Reset();
    EXPECT_EQ(verifies[i](values[i]), 107u);
    EXPECT_EQ(verifies[i](freshes[i]), 0u);
  }
}

TEST_F(PasswordsOnToken, TextsLongerThanOneCommandAreRefusedUnsent) {
  // One length byte: a text of 260 bytes would otherwise go out as its
  // first 4 bytes, and ChangePIN would set a PIN nobody typed.
  const std::string long_text(260, '7');
  const std::function<uint32_t()> calls[] = {
      [&] { return VerifyPIN(long_text.c_str(), 1); },
      [&] { return VerifyPUK(long_text.c_str()); },
      [&] { return ChangePIN(pn::kPin, long_text.c_str()); },
      [&] { return ChangePUK(long_text.c_str(), kelvo::test::secrets::kNewPuk); },
      [&] { return UnblockPIN(pn::kPuk, long_text.c_str()); },
      [&] { return UnblockNotePas(long_text.c_str(), nullptr); },
  };
  VirtualToken vt(6);
  for (const auto& call : calls) {
    cur_context.error_code = kUnset;
    EXPECT_EQ(call(), 3u);
    EXPECT_EQ(cur_context.error_code, 3u);
  }
  EXPECT_TRUE(vt.Commands().empty()) << vt.Log();
  EXPECT_EQ(VerifyPIN("kvPIN-7777", 0), 107u);  // the PIN was not touched
  EXPECT_EQ(VerifyPIN(pn::kPin, 0), 0u);
}

// ---- The wipe -------------------------------------------------------------

TEST_F(PasswordsOnToken, WipeRemovesTheKeysAndClearsTheNotepadByVersion) {
  struct Case {
    uint16_t version;
    Model model;
  };
  const Case cases[] = {
      {4, Model::kOther}, {4, Model::kST23L80}, {5, Model::kOther}, {6, Model::kST23L80}};
  for (const Case& c : cases) {
    SCOPED_TRACE("version " + std::to_string(c.version));
    VirtualToken vt(c.version, c.model);
    ASSERT_EQ(vt.GenerateSessionKey(), 0u);
    // A notepad with content in its header and further on.
    const Bytes content(400, 0xC3);
    ASSERT_EQ(WriteNote(content.data(), static_cast<int32_t>(content.size()), 0, 0), 0u);
    ASSERT_EQ(VerifyErasePas(pn::kWipe), 0u);

    vt.ForgetCommands();
    EXPECT_EQ(CleanCard(c.version), 0u) << vt.Log();
    std::vector<std::string> expected = {pn::kSelectApp, pn::kClear};
    if (c.version == 4) {
      expected.push_back(pn::kSelectApp);
      expected.push_back(pn::kSelectNotepad);
      expected.push_back("00 D7 00 00 24 54 02 00 00 53 1E" + Repeated("00", 30));
    }
    ASSERT_EQ(vt.Commands().size(), expected.size()) << vt.Log();
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(ToHex(vt.Commands()[i]), expected[i]);
    }

    // The keys are gone: the token answers 6A83, which reads as 114.
    const uint32_t generated = vt.GenerateSessionKey();
    EXPECT_EQ(generated, 5u);
    EXPECT_EQ(GetSW(cur_context.reader), 0x6A83);
    EXPECT_EQ(SetError(generated, cur_context.reader), 114u);

    // Version 4: the header is zero, the rest stays; later: all zero.
    Bytes after(400);
    int32_t size = 400;
    ASSERT_EQ(ReadNote(after.data(), &size, 0), 0u);
    ASSERT_EQ(size, 400);
    EXPECT_EQ(Bytes(after.begin(), after.begin() + 30), Bytes(30, 0x00));
    EXPECT_EQ(Bytes(after.begin() + 30, after.end()), Bytes(370, c.version == 4 ? 0xC3 : 0x00));
  }
}

TEST_F(PasswordsOnToken, WipeOfAnOldTokenWithoutNotepadAreaSucceeds) {
  for (uint16_t version : {0, 2, 3}) {
    SCOPED_TRACE(version);
    VirtualToken vt(version);
    ASSERT_EQ(VerifyErasePas(pn::kWipe), 0u);
    vt.ForgetCommands();
    cur_context.error_code = kUnset;
    EXPECT_EQ(CleanCard(version), 0u) << vt.Log();
    EXPECT_EQ(cur_context.error_code, kUnset);
    EXPECT_EQ(vt.Count(pn::kClear), 1u);
    EXPECT_EQ(vt.Count(pn::kSelectNotepad), 1u);  // asked, and there is none
    EXPECT_EQ(vt.Count("00 D7"), 0u);
    EXPECT_EQ(vt.GenerateSessionKey(), 5u);
    EXPECT_EQ(GetSW(cur_context.reader), 0x6A83);
  }
}

TEST_F(PasswordsOnToken, WipeFailuresAreReported) {
  {
    // No wipe password: CLEAR is refused and nothing follows.
    VirtualToken vt(4);
    ASSERT_EQ(VerifyPIN(pn::kPin, 0), 0u);
    vt.ForgetCommands();
    EXPECT_EQ(CleanCard(4), 104u);
    EXPECT_EQ(cur_context.error_code, 104u);
    EXPECT_EQ(vt.Commands().size(), 2u) << vt.Log();
    EXPECT_EQ(vt.GenerateSessionKey(), 0u);  // the keys are still there
  }
  {
    // Version 4 with the wipe password only: the keys are gone, but the
    // notepad header may not be written without the PIN, and the wipe is
    // not complete.
    VirtualToken vt(4);
    ASSERT_EQ(VerifyErasePas(pn::kWipe), 0u);
    EXPECT_EQ(CleanCard(4), 104u);
    EXPECT_EQ(cur_context.error_code, 104u);
    EXPECT_EQ(vt.Count("00 D7"), 1u) << vt.Log();
  }
  {
    // A version 3 token that created its notepad area has it cleared.
    VirtualToken vt(3);
    ASSERT_EQ(CreateNote(), 0u);
    ASSERT_EQ(VerifyPIN(pn::kPin, 0), 0u);
    const Bytes content(40, 0x77);
    ASSERT_EQ(WriteNote(content.data(), 40, 0, 0), 0u);
    ASSERT_EQ(VerifyErasePas(pn::kWipe), 0u);
    EXPECT_EQ(CleanCard(3), 0u);
    Bytes after(40);
    int32_t size = 40;
    ASSERT_EQ(ReadNote(after.data(), &size, 0), 0u);
    EXPECT_EQ(Bytes(after.begin(), after.begin() + 30), Bytes(30, 0x00));
    EXPECT_EQ(after[30], 0x77);
  }
}

// ---- Exact command bytes --------------------------------------------------

class PasswordsBytes : public ::testing::Test {
 protected:
  void SetUp() override {
    cur_context.reader = fake_.reader();
    cur_context.error_code = kUnset;
  }
  void TearDown() override { cur_context.reader = nullptr; }
  FakeToken fake_;
};

TEST_F(PasswordsBytes, CommandsOfEachOperation) {
  struct Case {
    const char* name;
    std::function<uint32_t()> call;
    std::vector<std::pair<std::string, std::string>> script;
    uint32_t result;
  };
  const std::string app = pn::kSelectApp;
  const Case cases[] = {
      {"verify PIN",
       [] { return VerifyPIN("1234", 0); },
       {{app, "9000"}, {"00 20 00 05 04 31 32 33 34", "9000"}},
       0},
      {"verify PIN, no text",
       [] { return VerifyPIN(nullptr, 1); },
       {{app, "9000"}, {"00 20 00 05 00", "63 C2"}},
       107},
      {"verify PIN, old version",
       [] { return VerifyPIN("1234", 1); },
       {{"00 A4 00 0C 02 3F 00", "9000"},
        {"00 A4 00 0C 02 F1 90", "9000"},
        {"00 D7 00 00 56 54 02 00 00 53 50" + Repeated("01", 80), "9000"},
        {app, "9000"},
        {"00 20 00 05 04 31 32 33 34", "9000"}},
       0},
      {"trac buffer missing",
       [] { return VerifyPIN("1234", 1); },
       {{"00 A4 00 0C 02 3F 00", "9000"}, {"00 A4 00 0C 02 F1 90", "6A 82"}},
       120},
      {"3-character PIN",
       [] { return VerifyPIN("123", 0); },
       {{app, "9000"}, {"00 20 00 05 03 31 32 33", "67 00"}},
       115},
      {"verify wipe password",
       [] { return VerifyErasePas("abcd"); },
       {{app, "9000"}, {"00 20 00 09 04 61 62 63 64", "69 83"}},
       108},
      {"change PIN, wrong old",
       [] { return ChangePIN("1234", "5678"); },
       {{app, "9000"}, {"00 20 00 05 04 31 32 33 34", "63 C2"}},
       107},
      {"change notepad password",
       [] { return ChangeNotePas("1234", "56789"); },
       {{app, "9000"},
        {"00 20 00 11 04 31 32 33 34", "9000"},
        {"00 24 01 11 05 35 36 37 38 39", "9000"}},
       0},
      {"change PUK",
       [] { return ChangePUK("12345678", "abcd"); },
       {{app, "9000"},
        {"00 20 00 07 08 31 32 33 34 35 36 37 38", "9000"},
        {"00 24 01 07 04 61 62 63 64", "9000"},
        {"00 A4 00 0C 02 F1 41", "9000"},
        {"00 D7 00 00 07 54 02 00 00 53 01 01", "9000"}},
       0},
      {"change PUK, flag not written",
       [] { return ChangePUK("12345678", "abcd"); },
       {{app, "9000"},
        {"00 20 00 07 08 31 32 33 34 35 36 37 38", "9000"},
        {"00 24 01 07 04 61 62 63 64", "9000"},
        {"00 A4 00 0C 02 F1 41", "9000"},
        {"00 D7 00 00 07 54 02 00 00 53 01 01", "69 82"}},
       104},
      {"unblock PIN with a new one",
       [] { return UnblockPIN("12345678", "9999"); },
       {{app, "9000"},
        {"00 20 00 07 08 31 32 33 34 35 36 37 38", "9000"},
        {"00 2C 03 05 00", "9000"},
        {"00 24 01 05 04 39 39 39 39", "9000"}},
       0},
      {"unblock notepad password, reset refused",
       [] { return UnblockNotePas("12345678", "9999"); },
       {{app, "9000"},
        {"00 20 00 07 08 31 32 33 34 35 36 37 38", "9000"},
        {"00 2C 03 11 00", "69 82"}},
       104},
      {"wipe, version 5",
       [] { return CleanCard(5); },
       {{app, "9000"}, {"80 38 00 00 00", "9000"}},
       0},
      {"wipe, version 4",
       [] { return CleanCard(4); },
       {{app, "9000"},
        {"80 38 00 00 00", "9000"},
        {app, "9000"},
        {"00 A4 00 0C 02 F2 10", "9000"},
        {"00 D7 00 00 24 54 02 00 00 53 1E" + Repeated("00", 30), "9000"}},
       0},
      {"wipe refused",
       [] { return CleanCard(4); },
       {{app, "9000"}, {"80 38 00 00 00", "69 82"}},
       104},
      {"wipe, notepad area not selectable",
       [] { return CleanCard(2); },
       {{app, "9000"},
        {"80 38 00 00 00", "9000"},
        {app, "9000"},
        {"00 A4 00 0C 02 F2 10", "69 82"}},
       104},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [command, response] : c.script) {
      fake_.Expect(command, response);
    }
    cur_context.error_code = kUnset;
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(cur_context.error_code, c.result == 0 ? kUnset : c.result);
    EXPECT_TRUE(fake_.Done());
  }
}

TEST_F(PasswordsBytes, TooShortMessageNamesTheMinimumLength) {
  fake_.Expect(pn::kSelectApp, "9000");
  fake_.Expect("00 20 00 05 03 31 32 33", "67 00");
  ASSERT_EQ(VerifyPIN("123", 0), 115u);
  char text[1000];
  int32_t length = sizeof text;
  ASSERT_EQ(GetError(text, &length), 0u);
  EXPECT_NE(std::string(text).find("4"), std::string::npos) << text;
}

}  // namespace
