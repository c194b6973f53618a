// Groups through the token layer: the list in whole records over several
// commands, the status words of the group commands, and joining a group by
// request, invitation and acceptance.

#include "vtoken_fixture.h"

namespace vt {
namespace {

using GroupList = std::vector<std::pair<std::string, bool>>;

constexpr uint32_t kGroupNotFound = 117;
constexpr uint32_t kGroupExists = 118;
constexpr uint32_t kNoRoom = 119;
constexpr uint32_t kAdminOnly = 122;

TEST(Groups, ListComesInWholeRecordsInEitherCommandForm) {
  TempDir dir;
  for (uint16_t version : {2, 6}) {
    auto token = MakeToken(dir, "t" + std::to_string(version), Options(version));
    Host host(token.get());
    ASSERT_EQ(host.Login(), 0u);
    GroupList expected;
    for (int i = 0; i < 7; ++i) {
      const std::string name(static_cast<std::size_t>(40 + i), static_cast<char>('a' + i));
      ASSERT_EQ(host.CreateGroup(name, "kvPHRASE-phrase"), 0u);
      expected.emplace_back(name, true);
    }
    GroupList listed;
    int commands = 0;
    ASSERT_EQ(host.ListGroups(&listed, &commands), 0u);
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(commands, 4);  // 3 + 3 + 1 records, then the empty answer
    // A second listing starts again from the first record.
    ASSERT_EQ(host.ListGroups(&listed), 0u);
    EXPECT_EQ(listed, expected);
    // Each token knows only its own form of the command.
    ASSERT_EQ(host.Send(version <= 2 ? "90 3A 06 00 00" : "90 3A 05 00 00"), 5u);
    EXPECT_EQ(host.sw(), 0x6A86);
  }
}

TEST(Groups, CommandsAnswerTheStatusWordsOfTheirConditions) {
  TempDir dir;
  ProvisionOptions limited = Options();
  limited.group_limit = 3;
  auto admin = MakeToken(dir, "admin", limited);
  auto member = MakeToken(dir, "member", limited);
  Host host(admin.get());
  ASSERT_EQ(host.Login(), 0u);
  ASSERT_EQ(host.CreateGroup("one", "kvPHRASE-phrase"), 0u);
  ASSERT_EQ(host.CreateGroup("two", "kvPHRASE-phrase"), 0u);
  ASSERT_EQ(
      host.Join(member.get(), admin.get(), "one", "kvPHRASE-phrase", "kvPHRASE-phrase", "joined"),
      0u);
  host.Use(admin.get());
  ASSERT_EQ(host.Login(), 0u);

  auto pair =
      [&](uint32_t (*command)(ReaderStruct*, const uint8_t*, uint8_t, const uint8_t*, uint8_t),
          const std::string& a, const std::string& b) {
        const Bytes fa = Field(a);
        const Bytes fb = Field(b);
        return command(host.reader(), fa.data(), 64, fb.data(), 64);
      };
  auto single = [&](uint32_t (*command)(ReaderStruct*, const uint8_t*, uint8_t),
                    const std::string& a) {
    const Bytes fa = Field(a);
    return command(host.reader(), fa.data(), 64);
  };

  EXPECT_EQ(host.CreateGroup("one", "kvPHRASE-phrase"), kGroupExists);
  EXPECT_EQ(pair(APDU_RenameGroup, "none", "three"), kGroupNotFound);
  EXPECT_EQ(pair(APDU_RenameGroup, "one", "two"), kGroupExists);
  EXPECT_EQ(pair(APDU_ChangePasPhrGroup, "none", "kvPHRASE-phrase"), kGroupNotFound);
  EXPECT_EQ(single(APDU_DeleteGroup, "none"), kGroupNotFound);
  EXPECT_EQ(single(APDU_SelectGroup, "none"), kGroupNotFound);
  ASSERT_EQ(host.CreateGroup("three", "kvPHRASE-phrase"), 0u);
  EXPECT_EQ(host.CreateGroup("four", "kvPHRASE-phrase"), kNoRoom);
  EXPECT_EQ(host.sw(), 0x6A84);
  ASSERT_EQ(pair(APDU_RenameGroup, "three", "3"), 0u);
  ASSERT_EQ(single(APDU_DeleteGroup, "3"), 0u);
  EXPECT_EQ(host.CreateGroup("four", "kvPHRASE-phrase"), 0u);

  // The member may rename and leave, not re-key or invite.
  host.Use(member.get());
  ASSERT_EQ(host.Login(), 0u);
  EXPECT_EQ(pair(APDU_ChangePasPhrGroup, "joined", "kvPHRASE-new"), kAdminOnly);
  ASSERT_EQ(single(APDU_SelectGroup, "joined"), 0u);
  const Bytes request(32, 0x01);
  uint8_t out[255];
  uint8_t out_length = sizeof out;
  EXPECT_EQ(APDU_CreateInviteGroup(host.reader(), request.data(), 32, out, &out_length),
            kAdminOnly);
  GroupList listed;
  ASSERT_EQ(host.ListGroups(&listed), 0u);
  EXPECT_EQ(listed, (GroupList{{"joined", false}}));
  ASSERT_EQ(pair(APDU_RenameGroup, "joined", "ours"), 0u);
  ASSERT_EQ(single(APDU_DeleteGroup, "ours"), 0u);
  ASSERT_EQ(host.ListGroups(&listed), 0u);
  EXPECT_TRUE(listed.empty());
}

// Only a token given the group's pass phrase joins; the invitation is bound
// to the token that made the request.
TEST(Groups, JoiningNeedsTheGroupPassPhraseAndTheRequestingToken) {
  TempDir dir;
  auto admin = MakeToken(dir, "admin");
  auto joiner = MakeToken(dir, "joiner");
  auto stranger = MakeToken(dir, "stranger");
  Host host(admin.get());
  ASSERT_EQ(host.Login(), 0u);
  ASSERT_EQ(host.CreateGroup("team", "kvPHRASE-right"), 0u);

  // A request under another pass phrase gets no invitation.
  EXPECT_EQ(host.Join(joiner.get(), admin.get(), "team", "kvPHRASE-wrong", "kvPHRASE-wrong", "t"),
            5u);
  EXPECT_EQ(host.sw(), 0x63C0);
  // The right request, accepted with a wrong pass phrase.
  EXPECT_EQ(host.Join(joiner.get(), admin.get(), "team", "kvPHRASE-right", "kvPHRASE-wrong", "t"),
            5u);
  EXPECT_EQ(host.sw(), 0x63C0);

  // An invitation is useless to a token that did not make the request.
  host.Use(joiner.get());
  ASSERT_EQ(host.Login(), 0u);
  const Bytes phrase = Field("kvPHRASE-right");
  uint8_t request[255];
  uint8_t request_length = sizeof request;
  ASSERT_EQ(APDU_CreateRequestGroup(host.reader(), phrase.data(), 64, request, &request_length),
            0u);
  host.Use(admin.get());
  const Bytes name = Field("team");
  uint8_t invitation[255];
  uint8_t invitation_length = sizeof invitation;
  ASSERT_EQ(host.Login(), 0u);
  ASSERT_EQ(APDU_SelectGroup(host.reader(), name.data(), 64), 0u);
  ASSERT_EQ(APDU_CreateInviteGroup(host.reader(), request, request_length, invitation,
                                   &invitation_length),
            0u);
  const Bytes local = Field("team");
  for (Token* token : {stranger.get(), joiner.get()}) {
    host.Use(token);
    ASSERT_EQ(host.Login(), 0u);
    const uint32_t accepted = APDU_AcceptInviteGroup(host.reader(), invitation, invitation_length,
                                                     local.data(), 64, phrase.data(), 64);
    EXPECT_EQ(accepted, token == joiner.get() ? 0u : 5u);
  }
  // A second acceptance under an existing name.
  EXPECT_EQ(APDU_AcceptInviteGroup(host.reader(), invitation, invitation_length, local.data(), 64,
                                   phrase.data(), 64),
            kGroupExists);

  // Members share the key; re-keying shuts the old members out.
  Bytes sealed;
  Bytes opened;
  host.Use(admin.get());
  ASSERT_EQ(host.Login(), 0u);
  ASSERT_EQ(host.Encrypt(3, "kvPHRASE-p", "team", Text("to the team"), &sealed), 0u);
  host.Use(joiner.get());
  ASSERT_EQ(host.Login(), 0u);
  ASSERT_EQ(host.Decrypt(3, "kvPHRASE-p", "team", sealed, &opened), 0u);
  EXPECT_EQ(opened, Text("to the team"));

  host.Use(admin.get());
  ASSERT_EQ(host.Login(), 0u);
  const Bytes fresh = Field("kvPHRASE-next");
  ASSERT_EQ(APDU_ChangePasPhrGroup(host.reader(), name.data(), 64, fresh.data(), 64), 0u);
  ASSERT_EQ(host.Encrypt(3, "kvPHRASE-p", "team", Text("after re-key"), &sealed), 0u);
  host.Use(joiner.get());
  ASSERT_EQ(host.Login(), 0u);
  EXPECT_EQ(host.Decrypt(3, "kvPHRASE-p", "team", sealed, &opened), 5u);
  EXPECT_EQ(host.sw(), 0x63C0);
}

}  // namespace
}  // namespace vt
