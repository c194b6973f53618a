// Group operations in-process: against virtual tokens through the transmit
// hook, and against the scripted fake where the exact command bytes matter.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "card_wire/token_layer.h"
#include "context.h"
#include "fake_token.h"
#include "groups_harness.h"
#include "secure_wipe.h"

namespace {

using groups_harness::ByteString;
using groups_harness::Entry;
using groups_harness::ListGroups;
using groups_harness::Options;
using groups_harness::Session;
using groups_harness::Tokens;
using groups_harness::TwoPassText;
using kelvo::test::secrets::kOtherPhrase;
using kelvo::test::secrets::kPhrase;

// The length of the result in bytes is unit.size() times the count, so a two-byte letter repeated
// 31 times gives 62 bytes. The limit tests below depend on this byte count.
std::string Repeat(const std::string& unit, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) {
    text += unit;
  }
  return text;
}

// Reads the text of the last recorded error through GetError. The buffer starts zeroed and
// `length` passes its capacity in, so this must run right after the call under test, before
// another call records something else.
std::string LastMessage() {
  char text[512] = {};
  int32_t length = sizeof text;
  EXPECT_EQ(GetError(text, &length), 0u);
  return text;
}

// Runs on whichever token is current, which should be the one that wants to join. `text` is
// assigned only when both passes succeed.
uint32_t Request(const std::string& phrase, std::string* text) {
  return TwoPassText(
      [&](char* out, int32_t* size) { return CreateRequestForGroup(phrase.c_str(), out, size); },
      text);
}

// The current token has to be the one that administers `group`. On failure `text` keeps its old
// value, so callers must look at the result before using it.
uint32_t Invite(const std::string& group, const std::string& request, std::string* text) {
  return TwoPassText(
      [&](char* out, int32_t* size) {
        return CreateInviteForGroup(group.c_str(), request.c_str(), out, size);
      },
      text);
}

// Lower-case digits with a space or a tab before every pair: what a user may
// paste, and what the operations must read as the plain text.
std::string Loosened(const std::string& hex) {
  // For "01AB" the loop puts a space before the first pair and a tab before the second, giving "
  // 01\tab". The input must have an even number of digits, because two are taken per step.
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    out += (i / 2) % 2 == 0 ? ' ' : '\t';
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which a signed char could produce.
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(hex[i])));
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(hex[i + 1])));
  }
  return out;
}

// An empty text passes too, so callers check the length as well.
bool IsUpperHex(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

// These two sit on either side of the 63-byte limit. Both would pass a limit counted in
// characters, so the 32-letter one tells byte counting from character counting.
const std::string kCyrillic31 = Repeat("Ж", 31);  // 62 bytes
const std::string kCyrillic32 = Repeat("Ж", 32);  // 64 bytes

// ---- Name rule ------------------------------------------------------------

TEST(GroupOps, CreateCountsNamesAndPassPhrasesInBytes) {
  Tokens tokens;
  auto token = tokens.Make("a");
  // The PIN is verified first so that the accepted rows really create groups. The refused rows
  // must fail on the text alone.
  Session session(token.get());
  ASSERT_EQ(session.Login(), 0u);

  struct Case {
    const char* label;
    const char* name;
    const char* phrase;
    uint32_t expected;
  };
  // 63 bytes is the longest text accepted, which leaves at least one zero byte in the 64-byte
  // field sent to the token. The strings are named locals because the table keeps only their
  // c_str() pointers.
  const std::string name63 = Repeat("n", 63);
  const std::string name64 = Repeat("m", 64);
  const std::string phrase63 = Repeat("p", 63);
  const std::string phrase64 = Repeat("q", 64);
  const Case cases[] = {
      {"63-byte name", name63.c_str(), kPhrase, 0},
      {"64-byte name", name64.c_str(), kPhrase, 102},
      {"31 Cyrillic letters", kCyrillic31.c_str(), kPhrase, 0},
      {"32 Cyrillic letters", kCyrillic32.c_str(), kPhrase, 102},
      {"empty name", "", kPhrase, 102},
      {"no name", nullptr, kPhrase, 102},
      {"63-byte pass phrase", "g63", phrase63.c_str(), 0},
      {"64-byte pass phrase", "g64", phrase64.c_str(), 102},
      {"Cyrillic pass phrase of 64 bytes", "gc", kCyrillic32.c_str(), 102},
      {"empty pass phrase", "ge", "", 102},
      {"no pass phrase", "gn", nullptr, 102},
  };
  std::vector<Entry> expected_list;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Seeds a stale code that no row expects, so finding 102 afterwards proves that this call
    // recorded its own error.
    SetError(117, nullptr);
    session.ResetCommands();
    EXPECT_EQ(CreateGroup(c.name, c.phrase), c.expected);
    if (c.expected == 0) {
      // A group made by the token itself is listed with attribute 1. Three rows succeed, and the
      // list must show them in creation order.
      expected_list.push_back({1, c.name});
    } else {
      EXPECT_EQ(session.commands(), 0u) << "refused before any command";
      EXPECT_EQ(cur_context.error_code, 102u);
    }
  }
  std::vector<Entry> listed;
  ASSERT_EQ(ListGroups(&listed), 0u);
  EXPECT_EQ(listed, expected_list);
}

// Nine argument positions are tried with four bad texts, 36 calls in all. There is no Login(): a
// refused call must not send a command, so the PIN state cannot matter.
TEST(GroupOps, EveryOperationRefusesBadTextsBeforeAnyCommand) {
  Tokens tokens;
  auto token = tokens.Make("a");
  Session session(token.get());
  const std::string too_long = Repeat("x", 64);
  const char* bad_texts[] = {nullptr, "", too_long.c_str(), kCyrillic32.c_str()};
  char out[256];
  int32_t size = sizeof out;

  struct Case {
    const char* label;
    std::function<uint32_t(const char*)> call;
  };
  // The arguments other than the tested one are well-formed, so a 102 can only come from the text
  // passed in as `t`.
  const Case cases[] = {
      {"RenameGroup name", [](const char* t) { return RenameGroup(t, "new"); }},
      {"RenameGroup new name", [](const char* t) { return RenameGroup("old", t); }},
      {"ChangePasPhrGroup name", [](const char* t) { return ChangePasPhrGroup(t, kPhrase); }},
      {"ChangePasPhrGroup pass phrase", [](const char* t) { return ChangePasPhrGroup("g", t); }},
      {"DeleteGroup", [](const char* t) { return DeleteGroup(t); }},
      {"CreateRequestForGroup",
       [&](const char* t) { return CreateRequestForGroup(t, out, &size); }},
      {"CreateInviteForGroup name",
       [&](const char* t) { return CreateInviteForGroup(t, "01AB", out, &size); }},
      {"AcceptInviteForGroup name",
       [](const char* t) { return AcceptInviteForGroup("01AB", t, kPhrase); }},
      {"AcceptInviteForGroup pass phrase",
       [](const char* t) { return AcceptInviteForGroup("01AB", "g", t); }},
  };
  for (const Case& c : cases) {
    for (const char* text : bad_texts) {
      // A null pointer cannot be appended to a std::string, so it gets its own label.
      SCOPED_TRACE(std::string(c.label) + " with " + (text == nullptr ? "no text" : text));
      SetError(0, nullptr);
      session.ResetCommands();
      EXPECT_EQ(c.call(text), 102u);
      EXPECT_EQ(cur_context.error_code, 102u);
      EXPECT_EQ(session.commands(), 0u);
    }
  }
}

TEST(GroupOps, RequestAndInvitationTextsMustDecodeToAtMost127Bytes) {
  Tokens tokens;
  auto token = tokens.Make("a");
  Session session(token.get());
  // The limit of 127 comes from the acceptance command, which carries the decoded invitation plus
  // two 64-byte fields: 127 + 128 = 255, the most a one-byte length can state. 128 bytes would
  // need 256.
  const std::string bytes127 = Repeat("A5", 127);
  const std::string bytes128 = Repeat("A5", 128);
  // Catches a decoder that stops once 127 bytes are full and never looks at the rest of the text.
  const std::string then_garbage = bytes127 + "ZZ";
  struct Case {
    const char* label;
    const char* text;
  };
  // Blanks are allowed between pairs of digits but not within one, so "0 1AB" is refused although
  // its four digits would decode if the blank were dropped.
  const Case cases[] = {
      {"missing", nullptr},
      {"empty", ""},
      {"only blanks", "  \t "},
      {"non-hexadecimal character", "01AG"},
      {"odd number of digits", "01ABC"},
      {"blank inside a pair", "0 1AB"},
      {"128 bytes", bytes128.c_str()},
      {"127 valid bytes then garbage", then_garbage.c_str()},
  };
  char out[256];
  int32_t size = sizeof out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    session.ResetCommands();
    SetError(0, nullptr);
    EXPECT_EQ(CreateInviteForGroup("group", c.text, out, &size), 102u);
    EXPECT_EQ(AcceptInviteForGroup(c.text, "group", kPhrase), 102u);
    EXPECT_EQ(cur_context.error_code, 102u);
    EXPECT_EQ(session.commands(), 0u);
  }
}

// ---- Listing --------------------------------------------------------------

TEST(GroupOps, ListingComesInSeveralPartsWithTheFormOfTheVersion) {
  // Versions 2 and 3 lie on either side of the change in the list command's form, and 6 is the
  // harness default. Tokens and Session are rebuilt in each pass, so the groups of one version
  // never show up in the next.
  for (uint16_t version : {2, 3, 6}) {
    SCOPED_TRACE(version);
    Tokens tokens;
    auto token = tokens.Make("a", Options(version));
    Session session(token.get());
    ASSERT_EQ(session.Login(), 0u);
    std::vector<Entry> expected;
    uint64_t expected_size = 0;
    // Seven records: the token answers three, three, one, then nothing.
    for (const std::string name : {"one", "two", "three", "четыре", "five", "six", "seven"}) {
      ASSERT_EQ(CreateGroup(name.c_str(), kPhrase), 0u);
      expected.push_back({1, name});
      // An entry is the attribute byte, the name and a zero byte. With "четыре" counting 12 bytes,
      // the seven names take 35 bytes and the whole list 35 + 14 = 49.
      expected_size += name.size() + 2;
    }
    SetError(119, nullptr);
    // Drops the commands of Login and CreateGroup, so that the count below covers one listing
    // only.
    session.ResetCommands();
    uint64_t size = 0;
    ASSERT_EQ(GetGroupList(nullptr, &size), 0u);
    EXPECT_EQ(size, expected_size);
    EXPECT_EQ(cur_context.error_code, 0u);

    const uint8_t form = version <= 2 ? 0x05 : 0x06;
    int list_commands = 0;
    for (const ByteString& command : groups_harness::Seen()) {
      // A listing also selects the application and reads the version, so only the list commands
      // are picked out. The size test comes first because shorter commands must not be indexed.
      if (command.size() >= 3 && command[0] == 0x90 && command[1] == 0x3A) {
        EXPECT_EQ(command[2], form);
        ++list_commands;
      }
    }
    // Seven records arrive as 3 + 3 + 1, and the fourth command gets the empty answer that ends
    // the list. A short answer alone does not end it.
    EXPECT_EQ(list_commands, 4);

    ByteString list(size + 8, 0xEE);
    // One byte too few, 48 for a list of 49. The call must refuse as a whole and leave the 0xEE
    // filling alone instead of copying the entries that would fit.
    uint64_t capacity = size - 1;
    EXPECT_EQ(GetGroupList(list.data(), &capacity), 106u);
    EXPECT_EQ(cur_context.error_code, 106u);
    EXPECT_EQ(list, ByteString(size + 8, 0xEE)) << "nothing copied";

    capacity = list.size();
    ASSERT_EQ(GetGroupList(list.data(), &capacity), 0u);
    EXPECT_EQ(capacity, size);
    // The capacity passed in was 57 and came back as 49. Without the cut, Entries would read the
    // 0xEE filling as another entry and fail.
    list.resize(capacity);
    EXPECT_EQ(groups_harness::Entries(list), expected);
  }
}

TEST(GroupOps, EmptyListLeavesTheLastErrorClear) {
  Tokens tokens;
  auto token = tokens.Make("a");
  Session session(token.get());
  ASSERT_EQ(session.Login(), 0u);
  uint8_t list[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  // The size query and the copying call are both tried. The cast gives the two list elements one
  // common type, without which the loop's initializer list could not be deduced.
  for (uint8_t* buffer : {static_cast<uint8_t*>(nullptr), list}) {
    // Finding no groups is a success, so the old 117 has to be replaced by 0 and not left for the
    // next reader of the last error.
    SetError(117, nullptr);
    uint64_t size = buffer == nullptr ? 0 : sizeof list;
    EXPECT_EQ(GetGroupList(buffer, &size), 0u);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(cur_context.error_code, 0u);
    EXPECT_EQ(LastMessage(), "OK");
  }
  EXPECT_EQ(list[0], 0xEE);
}

TEST(GroupOps, ListingWithoutThePinIsRecorded) {
  Tokens tokens;
  auto token = tokens.Make("a");
  // Login() is left out on purpose, so the token itself refuses the listing. The null size pointer
  // at the end is an argument error instead and gives 102.
  Session session(token.get());
  uint64_t size = 0;
  EXPECT_EQ(GetGroupList(nullptr, &size), 104u);  // 6982 from the token
  EXPECT_EQ(cur_context.error_code, 104u);
  EXPECT_EQ(GetGroupList(nullptr, nullptr), 102u);
}

// ---- What the token refuses ------------------------------------------------

TEST(GroupOps, TokenRefusalsBecomeTheirCodes) {
  Tokens tokens;
  // The limit of two groups is used up by "alpha" and "beta", so the token is full before the
  // table starts.
  auto token = tokens.Make("a", Options(6, 2));
  Session session(token.get());
  ASSERT_EQ(session.Login(), 0u);
  ASSERT_EQ(CreateGroup("alpha", "kvPHRASE-a"), 0u);
  ASSERT_EQ(CreateGroup("beta", "kvPHRASE-b"), 0u);

  char out[256];
  int32_t size = sizeof out;
  struct Case {
    const char* label;
    std::function<uint32_t()> call;
    uint32_t expected;
    const char* message;
  };
  // The token is still full when "alpha" is created again, yet 118 is expected and not 119: a name
  // clash is reported ahead of missing room.
  const Case cases[] = {
      {"create when full", [] { return CreateGroup("gamma", kPhrase); }, 119, "максимально"},
      {"create an existing name", [] { return CreateGroup("alpha", kPhrase); }, 118,
       "уже существует"},
      {"rename onto an existing name", [] { return RenameGroup("alpha", "beta"); }, 118,
       "уже существует"},
      {"rename an unknown group", [] { return RenameGroup("nope", "other"); }, 117, "не найдена"},
      {"re-key an unknown group", [] { return ChangePasPhrGroup("nope", kPhrase); }, 117,
       "не найдена"},
      {"delete an unknown group", [] { return DeleteGroup("nope"); }, 117, "не найдена"},
      {"invite into an unknown group",
       [&] { return CreateInviteForGroup("nope", "01AB", out, &size); }, 117, "не найдена"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetError(0, nullptr);
    EXPECT_EQ(c.call(), c.expected);
    EXPECT_EQ(cur_context.error_code, c.expected);
    // Only a fragment of the message is compared, enough to tell the three refusals apart.
    EXPECT_NE(LastMessage().find(c.message), std::string::npos) << LastMessage();
  }
  std::vector<Entry> listed;
  ASSERT_EQ(ListGroups(&listed), 0u);
  EXPECT_EQ(listed, (std::vector<Entry>{{1, "alpha"}, {1, "beta"}})) << "nothing changed";
}

TEST(GroupOps, RenameDeleteAndRekeyChangeTheToken) {
  Tokens tokens;
  // Token `a` administers the group and `b` plays the applicant whose requests show which pass
  // phrase `a` holds.
  auto a = tokens.Make("a");
  auto b = tokens.Make("b");
  Session session(a.get());
  ASSERT_EQ(session.Login(), 0u);
  ASSERT_EQ(CreateGroup("first", "kvPHRASE-old"), 0u);
  ASSERT_EQ(CreateGroup("second", kPhrase), 0u);
  ASSERT_EQ(RenameGroup("first", "Первая"), 0u);
  ASSERT_EQ(DeleteGroup("second"), 0u);
  std::vector<Entry> listed;
  ASSERT_EQ(ListGroups(&listed), 0u);
  EXPECT_EQ(listed, (std::vector<Entry>{{1, "Первая"}}));

  ASSERT_EQ(ChangePasPhrGroup("Первая", "kvPHRASE-new"), 0u);
  // A request made with the old pass phrase no longer gets an invitation.
  session.Use(b.get());
  ASSERT_EQ(session.Login(), 0u);
  std::string old_request;
  std::string new_request;
  // Both requests are made while `b` is current, then `a` judges them. No second Login() follows
  // the switch back: Use() only changes the token, and the test relies on `a` keeping its verified
  // PIN.
  ASSERT_EQ(Request("kvPHRASE-old", &old_request), 0u);
  ASSERT_EQ(Request("kvPHRASE-new", &new_request), 0u);
  session.Use(a.get());
  std::string invitation;
  // The group goes by its new name and new pass phrase here, so rename and re-key must both have
  // taken effect. A request made under another phrase is answered with 113.
  EXPECT_EQ(Invite("Первая", old_request, &invitation), 113u);
  EXPECT_EQ(Invite("Первая", new_request, &invitation), 0u);
}

// ---- Joining ----------------------------------------------------------------

TEST(GroupOps, RequestInvitationAcceptanceJoinsTheGroup) {
  // The exchange goes from `b` to `a` and back: `b` makes a request from the pass phrase, `a`
  // answers it with an invitation, and `b` accepts that. Use() must make the right token current
  // before each step.
  Tokens tokens;
  auto a = tokens.Make("a");
  auto b = tokens.Make("b");
  Session session(a.get());
  ASSERT_EQ(session.Login(), 0u);
  ASSERT_EQ(CreateGroup("Team", "kvPHRASE-shared"), 0u);

  session.Use(b.get());
  ASSERT_EQ(session.Login(), 0u);
  std::string request;
  ASSERT_EQ(Request("kvPHRASE-shared", &request), 0u);
  // TwoPassText strips the terminating zero, so this counts digits only.
  EXPECT_EQ(request.size(), 64u);  // the token's 32-byte request
  EXPECT_TRUE(IsUpperHex(request)) << request;
  EXPECT_EQ(GetLastErrorCode(), 0u);

  session.Use(a.get());
  std::string invitation;
  // The request goes in with lower-case digits and blanks, and must be read as the same bytes.
  ASSERT_EQ(Invite("Team", Loosened(request), &invitation), 0u);
  EXPECT_EQ(invitation.size(), 72u);
  EXPECT_TRUE(IsUpperHex(invitation)) << invitation;

  session.Use(b.get());
  // The accepting token chooses its own name for the group. It is "Team" on `a` and the Cyrillic
  // name on `b`, and the lists below show that neither token sees the other's name.
  ASSERT_EQ(
      AcceptInviteForGroup(Loosened(invitation).c_str(), kCyrillic31.c_str(), "kvPHRASE-shared"),
      0u);
  EXPECT_EQ(GetLastErrorCode(), 0u);

  std::vector<Entry> listed;
  ASSERT_EQ(ListGroups(&listed), 0u);
  // Attribute 0 marks a group the token has joined, as opposed to 1 for one it administers.
  EXPECT_EQ(listed, (std::vector<Entry>{{0, kCyrillic31}}));
  session.Use(a.get());
  ASSERT_EQ(ListGroups(&listed), 0u);
  EXPECT_EQ(listed, (std::vector<Entry>{{1, "Team"}}));

  // The member may not re-key or invite.
  session.Use(b.get());
  char out[256];
  int32_t size = sizeof out;
  struct Case {
    const char* label;
    std::function<uint32_t()> call;
  };
  // The request is one that `a` accepted earlier, so the 122 comes from the member's role and not
  // from a bad text.
  const Case member_cases[] = {
      {"re-key", [] { return ChangePasPhrGroup(kCyrillic31.c_str(), kOtherPhrase); }},
      {"invite",
       [&] { return CreateInviteForGroup(kCyrillic31.c_str(), request.c_str(), out, &size); }},
  };
  for (const Case& c : member_cases) {
    SCOPED_TRACE(c.label);
    SetError(0, nullptr);
    EXPECT_EQ(c.call(), 122u);
    EXPECT_EQ(cur_context.error_code, 122u);
    EXPECT_EQ(LastMessage(),
              "Ошибка: Только Администратор группы может совершать данное действие.");
  }
}

TEST(GroupOps, AWrongPassPhraseFailsTheExchange) {
  // A wrong phrase can show at two points. In the request it already stops the invitation; at
  // acceptance the invitation exists and `b` is the one that fails.
  struct Case {
    const char* label;
    const char* request_phrase;
    const char* accept_phrase;
    bool invitation_made;
  };
  const Case cases[] = {
      {"wrong phrase in the request", "kvPHRASE-wrong", "kvPHRASE-right", false},
      {"wrong phrase at acceptance", "kvPHRASE-right", "kvPHRASE-wrong", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Tokens tokens;
    auto a = tokens.Make("a");
    auto b = tokens.Make("b");
    Session session(a.get());
    ASSERT_EQ(session.Login(), 0u);
    ASSERT_EQ(CreateGroup("Team", "kvPHRASE-right"), 0u);
    session.Use(b.get());
    ASSERT_EQ(session.Login(), 0u);
    std::string request;
    ASSERT_EQ(Request(c.request_phrase, &request), 0u);
    session.Use(a.get());
    std::string invitation;
    // The result is kept and judged later because the two rows expect different outcomes. `b` is
    // made current first, since the listing at the end needs it in both.
    const uint32_t invited = Invite("Team", request, &invitation);
    session.Use(b.get());
    if (c.invitation_made) {
      ASSERT_EQ(invited, 0u);
      EXPECT_EQ(AcceptInviteForGroup(invitation.c_str(), "Team", c.accept_phrase), 113u);
      // Two codes are kept apart here: the call returns 113, while GetLastErrorCode gives the
      // exchange's own 5. It reads 0 after a successful exchange.
      EXPECT_EQ(GetLastErrorCode(), 5u) << "the raw exchange result is kept";
    } else {
      EXPECT_EQ(invited, 113u);
      EXPECT_EQ(cur_context.error_code, 113u);
    }
    std::vector<Entry> listed;
    ASSERT_EQ(ListGroups(&listed), 0u);
    // Whichever step failed, `b` must not be left with a partly joined group.
    EXPECT_TRUE(listed.empty());
  }
}

TEST(GroupOps, AcceptanceNeedsAFreeNameAndRoom) {
  struct Case {
    const char* label;
    unsigned limit;
    const char* local_name;
    uint32_t expected;
  };
  // `b` already holds "Mine". A limit of 4 leaves room, so only the name clashes; a limit of 1 is
  // already reached, so a free name does not help; a limit of 2 leaves exactly one place.
  const Case cases[] = {
      {"name taken", 4, "Mine", 118},
      {"token full", 1, "Joined", 119},
      {"room and a free name", 2, "Joined", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Tokens tokens;
    auto a = tokens.Make("a");
    auto b = tokens.Make("b", Options(6, c.limit));
    Session session(a.get());
    ASSERT_EQ(session.Login(), 0u);
    ASSERT_EQ(CreateGroup("Team", kPhrase), 0u);
    session.Use(b.get());
    ASSERT_EQ(session.Login(), 0u);
    ASSERT_EQ(CreateGroup("Mine", "kvPHRASE-own"), 0u);
    std::string request;
    // The pass phrase is right throughout, so only the name and the room on `b` decide the result.
    ASSERT_EQ(Request(kPhrase, &request), 0u);
    session.Use(a.get());
    std::string invitation;
    ASSERT_EQ(Invite("Team", request, &invitation), 0u);
    session.Use(b.get());
    SetError(0, nullptr);
    EXPECT_EQ(AcceptInviteForGroup(invitation.c_str(), c.local_name, kPhrase), c.expected);
    EXPECT_EQ(cur_context.error_code, c.expected);
  }
}

TEST(GroupOps, RequestTextNeedsRoomForItsTerminatingZero) {
  Tokens tokens;
  auto b = tokens.Make("b");
  Session session(b.get());
  ASSERT_EQ(session.Login(), 0u);
  int32_t size = 0;
  ASSERT_EQ(CreateRequestForGroup(kPhrase, nullptr, &size), 0u);
  // The 32-byte request makes 64 digits, and the size includes the terminating zero.
  ASSERT_EQ(size, 65);
  std::string out(80, '#');
  // 64 bytes would hold the digits but not the zero. The call must fail without writing, which the
  // '#' filling makes visible.
  size = 64;
  SetError(0, nullptr);
  EXPECT_EQ(CreateRequestForGroup(kPhrase, out.data(), &size), 106u);
  EXPECT_EQ(cur_context.error_code, 106u);
  EXPECT_EQ(out, std::string(80, '#'));
  size = 65;
  EXPECT_EQ(CreateRequestForGroup(kPhrase, out.data(), &size), 0u);
  EXPECT_EQ(size, 65);
  EXPECT_EQ(std::strlen(out.c_str()), 64u);
  EXPECT_EQ(CreateRequestForGroup(kPhrase, out.data(), nullptr), 102u);
}

// ---- Wiping -------------------------------------------------------------------

std::vector<std::size_t>& Wiped() {
  // The observer is a plain function and cannot capture anything, so its records live in a static
  // that the test clears before each call.
  static std::vector<std::size_t> lengths;
  return lengths;
}

// Only the length is kept. The bytes are not looked at, so the test shows that a field of that
// size was wiped, not what it held.
void RecordWipe(const uint8_t* /*data*/, std::size_t length) {
  Wiped().push_back(length);
}

TEST(GroupOps, PassPhraseFieldsAreWipedOnEveryPath) {
  Tokens tokens;
  auto token = tokens.Make("a");
  Session session(token.get());
  char out[256];
  int32_t size = sizeof out;
  struct Case {
    const char* label;
    std::function<uint32_t()> call;
  };
  const Case cases[] = {
      {"CreateGroup", [] { return CreateGroup("g", "kvPHRASE-secret"); }},
      {"ChangePasPhrGroup", [] { return ChangePasPhrGroup("g", "kvPHRASE-secret"); }},
      {"CreateRequestForGroup",
       [&] { return CreateRequestForGroup("kvPHRASE-secret", out, &size); }},
      {"AcceptInviteForGroup", [] { return AcceptInviteForGroup("01AB", "g", "kvPHRASE-secret"); }},
  };
  // The refused pass has to come first, because once Login() has succeeded the PIN stays verified
  // for the rest of the session.
  for (bool logged_in : {false, true}) {
    if (logged_in) {
      ASSERT_EQ(session.Login(), 0u);
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (logged_in ? " (PIN verified)" : " (refused)"));
      Wiped().clear();
      // The observer is installed for this one call only, so wipes made by Login() or by the
      // checks are not counted.
      kelvo::SetWipeObserver(&RecordWipe);
      const uint32_t result = c.call();
      kelvo::SetWipeObserver(nullptr);
      if (!logged_in) {
        // Without the PIN all four calls must fail. With it the result is left open, since only
        // the wiping matters here.
        EXPECT_NE(result, 0u);
      }
      // The pass phrase is 15 bytes long, so a wipe of just the text would not count; the whole
      // padded field has to be cleared.
      EXPECT_NE(std::count(Wiped().begin(), Wiped().end(), 64u), 0) << "the 64-byte field";
    }
  }
}

// ---- Exact command bytes ---------------------------------------------------------

const std::string kSelectApp = "00A4040C0A4B454C564F5F50534348";
// Sent after kSelectApp when a listing starts. The answer to the read that follows is the version,
// which picks the form of the list command.
const std::string kSelectVersion = "00A4000C02F140";
const std::string kReadVersion = "00B0000000";

// Gives the hex of a text padded with zeros to 64 bytes, the form in which names and pass phrases
// travel. "G" becomes 47 followed by 126 zero digits. The text must not exceed 64 bytes, or the
// copy would run past the field.
std::string FieldHex(const std::string& text) {
  std::string field(64, '\0');
  std::copy(text.begin(), text.end(), field.begin());
  return ToHex(ByteString(field.begin(), field.end()));
}

// A list record: the name padded to 64 bytes and the attribute byte.
std::string RecordHex(const std::string& name, uint8_t attribute) {
  ByteString record(65, 0);
  std::copy(name.begin(), name.end(), record.begin());
  record[64] = attribute;
  return ToHex(record);
}

// Makes the scripted fake the current reader for one test. Unlike Session, it only clears the
// pointer at the end and frees nothing. It cannot be copied because cur_context points at the
// reader of this object's own fake.
class FakeCurrent {
 public:
  FakeCurrent() { cur_context.reader = fake.reader(); }
  ~FakeCurrent() { cur_context.reader = nullptr; }
  FakeCurrent(const FakeCurrent&) = delete;
  FakeCurrent& operator=(const FakeCurrent&) = delete;
  // Scripts the commands that come before the first list command, so it must be called before the
  // list answers are added. `version` is four hex digits: "0002" leads to list form 05 and "0006"
  // to 06.
  void ExpectListStart(const std::string& version) {
    fake.Expect(kSelectApp, "9000");
    fake.Expect(kSelectVersion, "9000");
    fake.Expect(kReadVersion, version + "9000");
  }
  FakeToken fake;
};

TEST(GroupBytes, ListIsAssembledFromSeveralAnswersInTokenOrder) {
  FakeCurrent current;
  current.ExpectListStart("0002");
  // The attributes 1, 0 and 7 must come through unchanged, including a value that the virtual
  // tokens in these tests never list.
  current.fake.Expect("903A050000", RecordHex("A", 1) + RecordHex("Бета", 0) + "9000");
  current.fake.Expect("903A050000", RecordHex("C", 7) + "9000");
  current.fake.Expect("903A050000", "9000");
  uint8_t list[64];
  std::memset(list, 0xEE, sizeof list);
  uint64_t size = sizeof list;
  ASSERT_EQ(GetGroupList(list, &size), 0u);
  // The literals are split because "\x01A" would be read as a single escape. The explicit length
  // and the separate '\0' characters keep the zero bytes: one ends "A", the next is the attribute
  // of "Бета". The whole is 3 + 10 + 3 = 16 bytes.
  const std::string entries = std::string(
                                  "\x01"
                                  "A",
                                  2) +
                              '\0' + '\0' + "Бета" + '\0' +
                              "\x07"
                              "C" +
                              '\0';
  const ByteString expected(entries.begin(), entries.end());
  ASSERT_EQ(size, expected.size());
  EXPECT_EQ(ByteString(list, list + size), expected);
  EXPECT_EQ(list[size], 0xEE) << "no terminator after the last entry";
}

TEST(GroupBytes, DamagedOrOverlongListsAreRefused) {
  const std::string longest = Repeat("L", 63);
  struct Case {
    const char* label;
    std::vector<std::string> answers;  // data of the list answers, before 9000
    uint32_t expected;
    uint64_t size;
  };
  std::vector<std::string> full(22);
  for (int i = 0; i < 64; ++i) {
    // Three records go into an answer: indexes 0 to 62 fill answers 0 to 20, and index 63 goes
    // alone into answer 21. In the output a 63-byte name takes 65 bytes, so 64 records give 4160.
    full[static_cast<std::size_t>(i / 3)] += RecordHex(longest, 1);
  }
  std::vector<std::string> overfull = full;
  // One record more would make 4225 bytes, and the list is refused.
  overfull[21] += RecordHex(longest, 1);
  // In the first row none of the 64 name bytes is zero, so the name has no end. In the second a
  // single stray byte follows a whole 65-byte record.
  const Case cases[] = {
      {"name without its zero byte",
       {RecordHex("A", 1) + ToHex(ByteString(64, 'x')) + "01"},
       126,
       0},
      {"a part of a record", {RecordHex("A", 1) + "41"}, 126, 0},
      {"64 records of the longest name", full, 0, 4160},
      {"65 records of the longest name", overfull, 126, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeCurrent current;
    current.ExpectListStart("0006");
    for (const std::string& answer : c.answers) {
      current.fake.Expect("903A060000", answer + "9000");
    }
    // A good list is read until an empty answer. A damaged one is given up at the bad answer, so
    // no further command is scripted for it.
    if (c.expected == 0) {
      current.fake.Expect("903A060000", "9000");
    }
    uint64_t size = 0;
    SetError(0, nullptr);
    EXPECT_EQ(GetGroupList(nullptr, &size), c.expected);
    EXPECT_EQ(cur_context.error_code, c.expected);
    if (c.expected == 0) {
      EXPECT_EQ(size, c.size);
    } else {
      EXPECT_NE(LastMessage().find("Список групп повреждён"), std::string::npos);
    }
  }
}

TEST(GroupBytes, ExchangeCommandsCarryFieldsAndDecodedTexts) {
  FakeCurrent current;
  FakeToken& fake = current.fake;
  fake.Expect(kSelectApp, "9000");
  // The length 40 is the 64-byte field. The three answer bytes become six digits, and with the
  // terminating zero the size is 7.
  fake.Expect("803C010040" + FieldHex("kvPHRASE-pp"), "01ABCD9000");
  char out[256];
  int32_t size = sizeof out;
  ASSERT_EQ(CreateRequestForGroup("kvPHRASE-pp", out, &size), 0u);
  EXPECT_STREQ(out, "01ABCD");
  EXPECT_EQ(size, 7);

  fake.Expect(kSelectApp, "9000");
  // The group is selected by name before the request is sent to it, and the blanks in " 01 ab\tCD"
  // are gone from the three bytes sent.
  fake.Expect("803A040040" + FieldHex("G"), "9000");
  fake.Expect("803C02000301ABCD", "DEAD9000");
  // The previous call left 7 here, and the value is the capacity for the next one.
  size = sizeof out;
  ASSERT_EQ(CreateInviteForGroup("G", " 01 ab\tCD", out, &size), 0u);
  EXPECT_STREQ(out, "DEAD");

  fake.Expect(kSelectApp, "9000");
  // The length 82 is 130 in decimal: two invitation bytes, then the name field and the pass phrase
  // field of 64 bytes each.
  fake.Expect("803C030082DEAD" + FieldHex("N") + FieldHex("kvPHRASE-pp"), "9000");
  EXPECT_EQ(AcceptInviteForGroup("de ad", "N", "kvPHRASE-pp"), 0u);

  // The longest invitation a token takes still fits its command.
  const std::string bytes127 = Repeat("A5", 127);
  fake.Expect(kSelectApp, "9000");
  fake.Expect("803C0300FF" + bytes127 + FieldHex("N") + FieldHex("kvPHRASE-pp"), "9000");
  EXPECT_EQ(AcceptInviteForGroup(bytes127.c_str(), "N", "kvPHRASE-pp"), 0u);

  fake.Expect(kSelectApp, "9000");
  // The token reports success but sends no data, which must become error 120 and not an empty
  // text.
  fake.Expect("803C010040" + FieldHex("kvPHRASE-pp"), "9000");
  size = sizeof out;
  EXPECT_EQ(CreateRequestForGroup("kvPHRASE-pp", out, &size), 120u)
      << "an empty request is no request";
}

TEST(GroupBytes, CreateSendsBothFieldsAfterSelectingTheApplication) {
  FakeCurrent current;
  current.fake.Expect(kSelectApp, "9000");
  // The length 80 is two 64-byte fields; DeleteGroup below sends one field and so has 40. The
  // status words must map to their codes: 6984 to 118, 6A88 to 117 and 6985 to 122.
  current.fake.Expect("803A010080" + FieldHex(kCyrillic31) + FieldHex("kvPHRASE-фраза"), "6984");
  EXPECT_EQ(CreateGroup(kCyrillic31.c_str(), "kvPHRASE-фраза"), 118u);
  current.fake.Expect(kSelectApp, "9000");
  current.fake.Expect("803A030080" + FieldHex("old") + FieldHex("new"), "6A88");
  EXPECT_EQ(RenameGroup("old", "new"), 117u);
  current.fake.Expect(kSelectApp, "9000");
  current.fake.Expect("803A020040" + FieldHex("old"), "9000");
  EXPECT_EQ(DeleteGroup("old"), 0u);
  current.fake.Expect(kSelectApp, "9000");
  current.fake.Expect("803A050080" + FieldHex("g") + FieldHex("kvPHRASE-p"), "6985");
  EXPECT_EQ(ChangePasPhrGroup("g", "kvPHRASE-p"), 122u);
  // No group command is scripted after the failed selection, because CreateGroup must stop there.
  current.fake.Expect(kSelectApp, "6A82");
  EXPECT_EQ(CreateGroup("g", "kvPHRASE-p"), 120u) << "a failed selection ends it";
}

}  // namespace
