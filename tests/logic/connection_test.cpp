// Connection and token identity on the hook route: the exact commands each
// operation sends, what it hands out, and what it records.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "admin_code.h"
#include "context.h"
#include "fake_token.h"

namespace {

// SELECT by name: 0A announces the ten name bytes that follow. P2 = 0C asks for no file
// description, so the scripted answers to these selects are a bare status word.
const char kSelectApp[] = "00 A4 04 0C 0A 4B 45 4C 56 4F 5F 50 53 43 48";
const char kSelectVersion[] = "00 A4 00 0C 02 F1 40";
// READ BINARY from offset 0 with Le = 00 leaves the length to the token, so the same command can
// be answered with one, two or three bytes.
const char kReadVersion[] = "00 B0 00 00 00";

// Every byte gets a trailing space, the last one too, so the result can follow a prefix that
// itself ends in a space.
std::string Repeat(const std::string& byte, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += byte + " ";
  }
  return out;
}

// Each test starts without a current token and with a known last error.
class Connection : public ::testing::Test {
 protected:
  // The code 120 set here is what a test sees later if the operation under test records nothing.
  void SetUp() override {
    cur_context.reader = fake_.reader();
    cur_context.second_reader = nullptr;
    SetError(120, nullptr);
  }
  // Runs before fake_ is destroyed. Its destructor frees the record that cur_context.reader may
  // still point to, so the pointer is cleared first.
  void TearDown() override {
    cur_context.reader = nullptr;
    SetAdminAccessCode(nullptr, 0);
  }
  // Its destructor fails the test if scripted exchanges are left over. Each Expect below therefore
  // also asserts that the command was really sent, and in that order.
  FakeToken fake_;
};

TEST_F(Connection, HookConnectMakesTheTokenCurrentWithoutRecording) {
  // Cleared so that a non-null pointer afterwards can only come from ConnectToKelvo.
  cur_context.reader = nullptr;
  fake_.Expect(kSelectApp, "90 00");
  EXPECT_EQ(ConnectToKelvo(FakeToken::hook(), 1), 0u);
  ASSERT_NE(cur_context.reader, nullptr);
  // This is a record made by the connect, not the one fake_ owns. TearDown merely clears the
  // pointer, so the test has to free it.
  ReaderStruct* connected = cur_context.reader;

  fake_.Expect(kSelectApp, "6A 82");
  EXPECT_EQ(ConnectToKelvo(FakeToken::hook(), 1), 123u);
  EXPECT_EQ(cur_context.reader, connected);  // a failed search keeps the current token
  EXPECT_EQ(cur_context.error_code, 120u);   // and records nothing
  FreeReaderStruct(connected);
}

TEST_F(Connection, SerialNumberIsFourteenDigitsAndANul) {
  // Le = 07 asks for seven bytes; at two hex digits each they give 14 characters, and with the NUL
  // 15 bytes of text.
  fake_.Expect("80 FE 06 00 07", "01 23 45 67 89 AB CD 90 00");
  char text[20];
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(GetSN(text), 0u);
  EXPECT_STREQ(text, "0123456789ABCD");
  EXPECT_EQ(text[15], 'x');  // exactly 15 bytes written

  // Six data bytes with status 90 00: success by status word alone is not enough, the length must
  // be seven too.
  fake_.Expect("80 FE 06 00 07", "01 23 45 67 89 AB 90 00");
  EXPECT_EQ(GetSN(text), 1u);
  EXPECT_EQ(cur_context.error_code, 1u);
  EXPECT_EQ(GetSN(nullptr), 102u);
}

// The version is two bytes, high byte first: 01 02 gives 1 * 256 + 2 = 258. One or three bytes
// yield 116. The status 6A 82 means version 0 when the select returns it, but is an error when the
// read does.
TEST_F(Connection, VersionFromTheVersionFile) {
  struct Case {
    const char* select_answer;
    const char* read_answer;  // null: no read expected
    uint32_t result;
    uint32_t version;
  };
  const Case cases[] = {
      {"90 00", "00 05 90 00", 0, 5}, {"90 00", "01 02 90 00", 0, 258},
      {"6A 82", nullptr, 0, 0},  // no version file: version 0
      {"90 00", "05 90 00", 116, 77}, {"90 00", "00 00 05 90 00", 116, 77},
      {"90 00", "6A 82", 116, 77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.select_answer) + " / " + (c.read_answer ? c.read_answer : "-"));
    fake_.Expect(kSelectApp, "90 00");
    fake_.Expect(kSelectVersion, c.select_answer);
    // With no read scripted, a read sent anyway would reach the hook as an unexpected command and
    // fail the test.
    if (c.read_answer != nullptr) {
      fake_.Expect(kReadVersion, c.read_answer);
    }
    // 77 is a marker: a failing call must leave the caller's variable as it was.
    uint32_t version = 77;
    EXPECT_EQ(GetCardVer(&version), c.result);
    EXPECT_EQ(version, c.version);
    if (c.result != 0) {
      EXPECT_EQ(cur_context.error_code, c.result);
    }
  }
  // The application must be there first; its refusal is interpreted.
  fake_.Expect(kSelectApp, "69 82");
  // Refusing the application select ends the query after one command: 69 82 becomes 104, and
  // neither the version file nor the output is touched.
  uint32_t version = 77;
  EXPECT_EQ(GetCardVer(&version), 104u);
  EXPECT_EQ(version, 77u);
}

TEST_F(Connection, PukFlagTellsWhetherThePukIsTheIssuedOne) {
  struct Case {
    const char* select_answer;
    const char* read_answer;
    uint32_t result;
    uint8_t flag;
  };
  // The flag is the inverse of the stored byte: 00 gives 1 and 01 gives 0. A missing file also
  // gives 0, without an error, while a refused read gives 104 and leaves the marker 9 in place.
  const Case cases[] = {
      {"90 00", "53 01 00 90 00", 0, 1},  // 0 in the file: never changed
      {"90 00", "53 01 01 90 00", 0, 0},
      {"6A 82", nullptr, 0, 0},  // no flag file
      {"90 00", "69 82", 104, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.select_answer);
    fake_.Expect(kSelectApp, "90 00");
    fake_.Expect("00 A4 00 0C 02 F1 41", c.select_answer);
    if (c.read_answer != nullptr) {
      // The odd instruction B1 carries its offset in a data object (54 02 00 00), and the answer
      // wraps the content likewise: 53, length 01, then the flag byte.
      fake_.Expect("00 B1 00 00 04 54 02 00 00", c.read_answer);
    }
    uint8_t flag = 9;
    EXPECT_EQ(GetPUKFlag(&flag), c.result);
    EXPECT_EQ(flag, c.flag);
  }
}

// Lc is F7 = 247: four bytes of offset object (54 02 00 00), three of header (53 81 F0) and 240 of
// content. The length needs the 81 form because 240 does not fit the short form, which ends at
// 127.
const std::string kTracWrite = "00 D7 00 00 F7 54 02 00 00 53 81 F0 " + Repeat("01", 240);

TEST_F(Connection, TracBufferRepairOnOldTokensOnly) {
  // Version 4 and later: nothing after the version query.
  fake_.Expect(kSelectApp, "90 00");
  fake_.Expect(kSelectVersion, "90 00");
  fake_.Expect(kReadVersion, "00 04 90 00");
  EXPECT_EQ(RepareTracBuf(), 0u);
  // Select application, select version file, read it: three commands, so the repair sent none of
  // its own.
  EXPECT_EQ(fake_.Commands().size(), 3u);

  // Version 3 with the trac buffer present: two writes of 240 bytes of 01.
  fake_.Expect(kSelectApp, "90 00");
  fake_.Expect(kSelectVersion, "90 00");
  fake_.Expect(kReadVersion, "00 03 90 00");
  // The version query leaves the application selected, so the repair goes to the master file 3F 00
  // before it looks for F1 90.
  fake_.Expect("00 A4 00 0C 02 3F 00", "90 00");
  fake_.Expect("00 A4 00 0C 02 F1 90", "90 00");
  fake_.Expect(kTracWrite, "90 00");
  fake_.Expect(kTracWrite, "90 00");
  EXPECT_EQ(RepareTracBuf(), 0u);
}

// Version 0, from a missing version file, counts as old, so the repair runs. The order is fixed:
// find F1 90 missing, present the code, create the file, then do the same two writes as for an
// existing buffer.
TEST_F(Connection, MissingTracBufferIsCreatedWithTheAdminCode) {
  const uint8_t code[8] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87};
  ASSERT_EQ(SetAdminAccessCode(code, sizeof code), 0u);
  fake_.Expect(kSelectApp, "90 00");
  fake_.Expect(kSelectVersion, "6A 82");  // version 0
  fake_.Expect("00 A4 00 0C 02 3F 00", "90 00");
  fake_.Expect("00 A4 00 0C 02 F1 90", "6A 82");
  fake_.Expect("00 20 00 73 08 10 21 32 43 54 65 76 87", "90 00");
  // Lc 15 = 21 bytes: 62 13 and 19 bytes of file parameters (4 + 3 + 4 + 8). Object 80 gives the
  // size 01 00 = 256 bytes, object 83 the identifier F1 90.
  fake_.Expect("00 E0 00 00 15 62 13 80 02 01 00 82 01 01 83 02 F1 90 86 06 FF FF FF 00 00 00",
               "90 00");
  fake_.Expect(kTracWrite, "90 00");
  fake_.Expect(kTracWrite, "6A 82");
  EXPECT_EQ(RepareTracBuf(), 120u);  // a failed second write is reported
}

TEST_F(Connection, TracBufferRepairStopsAtAWrongAdminCode) {
  const uint8_t code[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(SetAdminAccessCode(code, sizeof code), 0u);
  // Seven bytes are refused and the earlier code stays in force: the verify command below still
  // carries 01 to 08.
  EXPECT_EQ(SetAdminAccessCode(code, 7), 3u);
  fake_.Expect(kSelectApp, "90 00");
  fake_.Expect(kSelectVersion, "90 00");
  fake_.Expect(kReadVersion, "00 02 90 00");
  fake_.Expect("00 A4 00 0C 02 3F 00", "90 00");
  fake_.Expect("00 A4 00 0C 02 F1 90", "6A 82");
  // 63 C2 rejects the code. Nothing is scripted after it, so a create or write command sent
  // regardless would fail the test.
  fake_.Expect("00 20 00 73 08 01 02 03 04 05 06 07 08", "63 C2");
  EXPECT_EQ(RepareTracBuf(), 107u);
  EXPECT_EQ(cur_context.error_code, 107u);
}

TEST_F(Connection, ArgumentsAndMissingCurrentToken) {
  EXPECT_EQ(SelectReader(nullptr), 102u);
  EXPECT_EQ(cur_context.error_code, 102u);
  EXPECT_EQ(SelectReader(""), 102u);
  EXPECT_EQ(NewReaderStruct(nullptr), nullptr);
  ReaderStruct* made = NewReaderStruct("Reader 1");
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(IsCurrentReader(made, "Reader 1"));
  FreeReaderStruct(made);
  EXPECT_EQ(CheckCurrentReader(), 0u);  // the hook route has no presence to lose

  // Only the pointer is cleared; fake_ keeps its record. Without a current token even a valid name
  // yields no record.
  cur_context.reader = nullptr;
  EXPECT_EQ(NewReaderStruct("Reader 1"), nullptr);
  EXPECT_EQ(CheckCurrentReader(), 101u);
  EXPECT_EQ(cur_context.error_code, 101u);
}

// The administrative access code comes from configuration: the environment
// first, then a configuration file.
class AdminCodeConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder per test: ctest runs the cases of this suite side by side.
    dir_ = ::testing::TempDir() + "/kelvo_admin_code_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir_);
    unsetenv("KELVO_ADMIN_CODE");
    setenv("KELVO_CONFIG", (dir_ + "/card_wire.conf").c_str(), 1);
    std::remove((dir_ + "/card_wire.conf").c_str());
  }
  void TearDown() override {
    unsetenv("KELVO_ADMIN_CODE");
    unsetenv("KELVO_CONFIG");
  }
  void WriteConfig(const std::string& text) { std::ofstream(dir_ + "/card_wire.conf") << text; }
  std::string dir_;
};

TEST_F(AdminCodeConfig, EnvironmentThenConfigurationFile) {
  uint8_t code[8] = {};
  EXPECT_FALSE(kelvo::LoadAdminCode(code));

  // The key is found although it is indented and stands between a comment and another setting.
  WriteConfig("# token issuer\n  admin_code=0102030405060708\nother=1\n");
  ASSERT_TRUE(kelvo::LoadAdminCode(code));
  EXPECT_EQ(Bytes(code, code + 8), HexBytes("0102030405060708"));

  // The file still holds 01 to 08, so getting A1 to A8 proves that the environment wins.
  // Lower-case digits are accepted.
  setenv("KELVO_ADMIN_CODE", "a1a2a3a4a5a6a7a8", 1);
  ASSERT_TRUE(kelvo::LoadAdminCode(code));
  EXPECT_EQ(Bytes(code, code + 8), HexBytes("A1A2A3A4A5A6A7A8"));
}

// Without KELVO_CONFIG the user's own file is read: under XDG_CONFIG_HOME,
// else under HOME's .config.
TEST_F(AdminCodeConfig, UserConfigurationFile) {
  // Copies the value, since the pointer from getenv may not survive a later setenv; nullopt keeps
  // unset distinct from empty.
  const auto keep = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  };
  const std::optional<std::string> home = keep("HOME");
  const std::optional<std::string> xdg = keep("XDG_CONFIG_HOME");
  unsetenv("KELVO_CONFIG");
  struct Case {
    const char* label;
    const char* xdg;  // nullptr: unset
    std::string file;
  };
  const Case cases[] = {
      {"XDG_CONFIG_HOME", "/xdg", "/xdg/kelvo/card_wire.conf"},
      {"HOME, XDG_CONFIG_HOME empty", "", "/home/.config/kelvo/card_wire.conf"},
      {"HOME, XDG_CONFIG_HOME unset", nullptr, "/home/.config/kelvo/card_wire.conf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The last two cases share one path. Without this cleanup the file from the second would break
    // the third's check that nothing is found yet.
    std::filesystem::remove_all(dir_ + "/xdg");
    std::filesystem::remove_all(dir_ + "/home");
    setenv("HOME", (dir_ + "/home").c_str(), 1);
    if (c.xdg != nullptr) {
      setenv("XDG_CONFIG_HOME", c.xdg[0] != '\0' ? (dir_ + c.xdg).c_str() : "", 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    uint8_t code[8] = {};
    EXPECT_FALSE(kelvo::LoadAdminCode(code));
    std::filesystem::create_directories(std::filesystem::path(dir_ + c.file).parent_path());
    std::ofstream(dir_ + c.file) << "admin_code=b1b2b3b4b5b6b7b8\n";
    ASSERT_TRUE(kelvo::LoadAdminCode(code));
    EXPECT_EQ(Bytes(code, code + 8), HexBytes("B1B2B3B4B5B6B7B8"));
  }
  // TearDown handles only the KELVO variables, so these two are put back here, and one that was
  // unset is unset again.
  for (const auto& [name, value] : {std::pair{"HOME", home}, std::pair{"XDG_CONFIG_HOME", xdg}}) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
}

TEST_F(AdminCodeConfig, MalformedValuesAreNotUsed) {
  uint8_t code[8] = {};
  // Seven bytes, nine bytes, a non-hex digit and nothing at all: only exactly 16 hex digits will
  // do.
  for (const char* bad : {"01020304050607", "010203040506070809", "01020304050607ZZ", ""}) {
    SCOPED_TRACE(bad);
    WriteConfig(std::string("admin_code=") + bad + "\n");
    EXPECT_FALSE(kelvo::LoadAdminCode(code));
    // The file still holds the same bad value, so neither source can supply a code.
    setenv("KELVO_ADMIN_CODE", bad, 1);
    EXPECT_FALSE(kelvo::LoadAdminCode(code));
    unsetenv("KELVO_ADMIN_CODE");
  }
}

TEST_F(AdminCodeConfig, WithoutACodeTheTokenIsNotAsked) {
  FakeToken fake;
  cur_context.reader = fake.reader();
  fake.Expect(kSelectApp, "90 00");
  fake.Expect(kSelectVersion, "90 00");
  fake.Expect(kReadVersion, "00 03 90 00");
  fake.Expect("00 A4 00 0C 02 3F 00", "90 00");
  fake.Expect("00 A4 00 0C 02 F1 90", "6A 82");
  // Creating the missing buffer needs the code. The repair gives up with 104 before any verify
  // command, which the exhausted script would report.
  EXPECT_EQ(RepareTracBuf(), 104u);
  // Cleared before fake goes out of scope and frees the record.
  cur_context.reader = nullptr;
}

}  // namespace
