// The state file: what was acknowledged survives a new process, the file is
// private and holds no secret in the clear, a write that fails is not
// acknowledged, damaged files are refused; and fault injection (removal,
// forced status words).

#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "vtoken_fixture.h"

namespace vt {
namespace {

namespace fs = std::filesystem;

const uint8_t kNotepad[] = {0xF2, 0x10};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Persistence, AcknowledgedChangesSurviveAndTheFileIsPrivate) {
  TempDir dir;
  const std::string path = dir.File("t");
  {
    auto token = MakeToken(dir, "t");
    Host host(token.get());
    ASSERT_EQ(host.Login(), 0u);
    const Bytes pin = Text(kelvo::test::secrets::kNewPin);
    ASSERT_EQ(APDU_ChangeKey(host.reader(), kPin, pin.data(), static_cast<uint8_t>(pin.size())),
              0u);
    ASSERT_EQ(host.CreateGroup("kept", kelvo::test::secrets::kPhrase), 0u);
    ASSERT_EQ(APDU_Select(host.reader(), kNotepad, 2), 0u);
    const Bytes note = Text("remember this");
    ASSERT_EQ(APDU_UpdateBinary(host.reader(), note.data(), 13, 500), 0u);
    EXPECT_EQ(host.Verify(kPuk, "kvPUK-wrong"), 107u);
  }
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(path + ".tmp"));

  std::string error;
  auto token = Token::Load(path, &error);
  ASSERT_NE(token, nullptr) << error;
  Host host(token.get());
  ASSERT_EQ(host.SelectApp(), 0u);
  EXPECT_EQ(host.Verify(kPin, kPinText), 107u);
  ASSERT_EQ(host.Verify(kPin, kelvo::test::secrets::kNewPin), 0u);
  std::vector<std::pair<std::string, bool>> groups;
  ASSERT_EQ(host.ListGroups(&groups), 0u);
  EXPECT_EQ(groups, (std::vector<std::pair<std::string, bool>>{{"kept", true}}));
  ASSERT_EQ(APDU_Select(host.reader(), kNotepad, 2), 0u);
  uint8_t read[13];
  int32_t length = sizeof read;
  ASSERT_EQ(APDU_ReadBinary(host.reader(), read, &length, 500), 0u);
  EXPECT_EQ(Bytes(read, read + length), Text("remember this"));
  EXPECT_EQ(host.Verify(kPuk, Bytes{}), 107u);
  EXPECT_EQ(host.sw(), 0x63C9);
}

// The state file holds no password or pass phrase: neither the provisioned
// secrets, nor a PIN set later, nor a group's pass phrase appear in it as
// text or as hexadecimal; and what it holds instead still verifies the right
// values after a reload and lets the group's administrator invite.
TEST(Persistence, StateFileHoldsNoSecretInTheClear) {
  // Every value has a letter beyond F (or a sign), so its text cannot turn
  // up by chance among the file's hexadecimal digits.
  ProvisionOptions options = Options();
  options.pin = "kvPIN-Quartz";
  options.puk = "kvPUK-Walrus-77";
  options.wipe_password = "kvWIPE-Zebra";
  options.notepad_password = "kvNOTE-Kiwi";
  options.admin_code = Text("Adm!n#Zq");
  const std::string new_pin = "kvPIN-Pyxis";
  const std::string phrase = "kvPHRASE-of-the-Quokka";

  TempDir dir;
  const std::string path = dir.File("t");
  {
    auto token = MakeToken(dir, "t", options);
    Host host(token.get());
    ASSERT_EQ(host.SelectApp(), 0u);
    ASSERT_EQ(host.Verify(kPin, options.pin), 0u);
    ASSERT_EQ(host.CreateGroup("team", phrase), 0u);
    const Bytes pin = Text(new_pin);
    ASSERT_EQ(APDU_ChangeKey(host.reader(), kPin, pin.data(), static_cast<uint8_t>(pin.size())),
              0u);
  }

  const std::string file = ReadFile(path);
  ASSERT_NE(file.find("group="), std::string::npos);
  auto lower = [](std::string text) {
    for (char& c : text) {
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
  };
  const std::pair<const char*, Bytes> secrets[] = {
      {"PIN", Text(options.pin)},
      {"new PIN", Text(new_pin)},
      {"PUK", Text(options.puk)},
      {"wipe password", Text(options.wipe_password)},
      {"notepad password", Text(options.notepad_password)},
      {"administrative code", options.admin_code},
      {"group pass phrase", Text(phrase)},
  };
  // Compared without regard to case: hexadecimal in upper or lower case.
  const std::string haystack = lower(file);
  // Failures name the secret and the form, never the value.
  for (const auto& [name, value] : secrets) {
    const std::pair<const char*, std::string> forms[] = {
        {"text", std::string(value.begin(), value.end())}, {"hexadecimal", ToHex(value)}};
    for (const auto& [how, form] : forms) {
      EXPECT_EQ(haystack.find(lower(form)), std::string::npos) << name << " as " << how;
    }
  }

  std::string error;
  auto token = Token::Load(path, &error);
  ASSERT_NE(token, nullptr) << error;
  Host host(token.get());
  ASSERT_EQ(host.SelectApp(), 0u);
  struct Check {
    uint8_t ref;
    Bytes wrong;
    Bytes right;
    uint16_t sw_after_wrong;
  };
  const Check checks[] = {
      {kPin, Text(options.pin), Text(new_pin), 0x63C2},
      {kPuk, Text("kvPUK-Walrus-78"), Text(options.puk), 0x63C9},
      {kWipe, Text(options.wipe_password + "!"), Text(options.wipe_password), 0x63C2},
      {kNotePas, Text("kvNOTE-kiwi"), Text(options.notepad_password), 0x63C2},
      {kAdmin, Text("Adm!n#Zr"), options.admin_code, 0x63C4},
  };
  for (const Check& c : checks) {
    SCOPED_TRACE(static_cast<int>(c.ref));
    EXPECT_EQ(host.Verify(c.ref, c.wrong), 107u);
    EXPECT_EQ(host.sw(), c.sw_after_wrong);
    EXPECT_EQ(host.Verify(c.ref, c.right), 0u);
  }

  // The administrator still answers requests made with the pass phrase, and
  // only those. (Host::Join logs in with the fixture's PIN, which this
  // administrator no longer has, so the steps are spelled out.)
  auto joiner = MakeToken(dir, "joiner");
  const Bytes name = Field("team");
  auto join = [&](const std::string& request_phrase) {
    const Bytes field = Field(request_phrase);
    host.Use(joiner.get());
    uint8_t request[255];
    uint8_t request_length = sizeof request;
    uint32_t result = host.Login();
    if (result == 0) {
      result = APDU_CreateRequestGroup(host.reader(), field.data(), 64, request, &request_length);
    }
    host.Use(token.get());
    uint8_t invitation[255];
    uint8_t invitation_length = sizeof invitation;
    if (result == 0) {
      result = host.SelectApp();
    }
    if (result == 0) {
      result = host.Verify(kPin, new_pin);
    }
    if (result == 0) {
      result = APDU_SelectGroup(host.reader(), name.data(), 64);
    }
    if (result == 0) {
      result = APDU_CreateInviteGroup(host.reader(), request, request_length, invitation,
                                      &invitation_length);
    }
    if (result != 0) {
      return result;
    }
    host.Use(joiner.get());
    result = host.Login();
    return result != 0 ? result
                       : APDU_AcceptInviteGroup(host.reader(), invitation, invitation_length,
                                                name.data(), 64, field.data(), 64);
  };
  EXPECT_EQ(join(phrase + "!"), 5u);
  EXPECT_EQ(host.sw(), 0x63C0);
  EXPECT_EQ(join(phrase), 0u);
}

// When the new state cannot be written the command is answered 6581 and the
// token goes on from the state it had: nothing half-done is acknowledged.
TEST(Persistence, FailedWriteIsNotAcknowledged) {
  TempDir dir;
  auto token = MakeToken(dir, "t");
  Host host(token.get());
  ASSERT_EQ(host.Login(), 0u);
  // A directory in the state file's place makes the rename fail.
  fs::remove(dir.File("t"));
  fs::create_directories(dir.File("t") + "/blocker");

  const Bytes pin = Text("kvPIN-5555");
  EXPECT_EQ(APDU_ChangeKey(host.reader(), kPin, pin.data(), static_cast<uint8_t>(pin.size())), 5u);
  EXPECT_EQ(host.sw(), 0x6581);
  EXPECT_EQ(host.Verify(kPuk, "kvPUK-wrong"), 5u);
  EXPECT_EQ(host.sw(), 0x6581);
  EXPECT_EQ(host.CreateGroup("lost", "kvPHRASE-phrase"), 5u);
  EXPECT_EQ(host.sw(), 0x6581);
  // Still the old PIN, the full PUK counter, no group.
  EXPECT_EQ(host.Verify(kPin, kPinText), 0u);
  EXPECT_EQ(host.Verify(kPuk, Bytes{}), 107u);
  EXPECT_EQ(host.sw(), 0x63CA);
  std::vector<std::pair<std::string, bool>> groups;
  ASSERT_EQ(host.ListGroups(&groups), 0u);
  EXPECT_TRUE(groups.empty());
}

TEST(Persistence, ProvisionAndLoadRefuseWhatTheyCannotTrust) {
  TempDir dir;
  auto token = MakeToken(dir, "t");
  std::string error;
  EXPECT_FALSE(Token::Provision(Options(), dir.File("t"), &error));

  struct Bad {
    const char* name;
    ProvisionOptions options;
  };
  std::vector<Bad> bad(6, Bad{"", Options()});
  bad[0].name = "version 1";
  bad[0].options.version = 1;
  bad[1].name = "short PIN";
  bad[1].options.pin = "123";
  bad[2].name = "serial of 6 bytes";
  bad[2].options.serial = Bytes(6, 1);
  bad[3].name = "administrative code of 7 bytes";
  bad[3].options.admin_code = Bytes(7, 1);
  bad[4].name = "group limit 65";
  bad[4].options.group_limit = 65;
  bad[5].name = "set partner missing";
  bad[5].options.share_set_with = dir.File("nobody");
  for (const Bad& b : bad) {
    EXPECT_FALSE(Token::Provision(b.options, dir.File(b.name), &error)) << b.name;
    EXPECT_FALSE(fs::exists(dir.File(b.name))) << b.name;
  }

  const std::string good = ReadFile(dir.File("t"));
  const std::pair<std::string, std::string> edits[] = {
      {"format=2", "format=1"},
      // A secret line of the earlier layout (a value), a salt one byte too
      // long, a verifier missing.
      {"secret.05=3 3 ", "secret.05=3 3 31323334\n# "},
      {"secret.07=10 10 ", "secret.07=10 10 00"},
      {"secret.09=3 3 ", "secret.09=3 3 - "},
      // The administrator's group without its pass phrase key, a member's
      // group with one.
      {"note_policy=1", "note_policy=1\ngroup=1 41 " + std::string(64, '1') + " -"},
      {"note_policy=1",
       "note_policy=1\ngroup=0 41 " + std::string(64, '1') + " " + std::string(64, '2')},
      {"model=other", "model=big"},
      {"note_policy=1", "note_policy=3"},
      {"protocol=T1", "protocol=T1\nextra=1"},
      {"group_limit=16", "group_limit=16\ngroup_limit=16"},
      {"file.F140=0006", "file.F140=00066"},
      {"key.mode1=", "key.mode1=00"},
  };
  for (const auto& [from, to] : edits) {
    std::string text = good;
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    const std::string path = dir.File("edited");
    std::ofstream(path, std::ios::trunc) << text;
    EXPECT_EQ(Token::Load(path, &error), nullptr) << to;
  }
  std::ofstream(dir.File("edited"), std::ios::trunc) << good;
  EXPECT_NE(Token::Load(dir.File("edited"), &error), nullptr) << error;
}

TEST(Faults, RemovalAfterTheNthCommandKeepsWhatItAcknowledged) {
  TempDir dir;
  auto token = MakeToken(dir, "t");
  Host host(token.get());
  token->SetFaults(Faults{3, 0, 0});
  ASSERT_EQ(host.Login(), 0u);  // commands 1 and 2
  const Bytes pin = Text(kelvo::test::secrets::kNewPin);
  ASSERT_EQ(APDU_ChangeKey(host.reader(), kPin, pin.data(), static_cast<uint8_t>(pin.size())),
            0u);  // command 3
  EXPECT_TRUE(token->Removed());
  EXPECT_TRUE(token->Process(Hex("80 FE 06 00 07")).empty());
  EXPECT_EQ(host.SelectApp(), 116u);  // the exchange itself fails
  EXPECT_EQ(ReaderGetLastError(host.reader()), 1u);
  token->PowerOn();
  EXPECT_TRUE(token->Removed());

  std::string error;
  auto reloaded = Token::Load(dir.File("t"), &error);
  ASSERT_NE(reloaded, nullptr) << error;
  host.Use(reloaded.get());
  ASSERT_EQ(host.SelectApp(), 0u);
  EXPECT_EQ(host.Verify(kPin, kelvo::test::secrets::kNewPin), 0u);

  token->SetFaults(Faults{});
  EXPECT_FALSE(token->Removed());
  host.Use(token.get());
  EXPECT_EQ(host.SelectApp(), 0u);
}

TEST(Faults, ForcedStatusWordReplacesTheCommand) {
  TempDir dir;
  auto token = MakeToken(dir, "t");
  Host host(token.get());
  token->SetFaults(Faults{0, 3, 0x6A83});
  ASSERT_EQ(host.Login(), 0u);
  const Bytes pin = Text(kelvo::test::secrets::kNewPin);
  EXPECT_EQ(APDU_ChangeKey(host.reader(), kPin, pin.data(), static_cast<uint8_t>(pin.size())), 5u);
  EXPECT_EQ(host.sw(), 0x6A83);
  EXPECT_EQ(SetError(5, host.reader()), 114u);
  // The third command was not carried out; the fourth is.
  EXPECT_EQ(host.Verify(kPin, kPinText), 0u);
  EXPECT_FALSE(token->Removed());
}

}  // namespace
}  // namespace vt
