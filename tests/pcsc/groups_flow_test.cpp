// Groups over pcscd between two virtual tokens in the two reader slots: a
// token joins another's group through request, invitation and acceptance,
// and the limits a real token sets are reported as the application expects.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../operations/duplication_mode1.h"
#include "../operations/groups_list.h"
#include "card_wire/token_layer.h"
#include "context.h"
#include "pcsc_env.h"
#include "test_secrets.h"

namespace {

using groups_list::Entry;
using groups_list::ListGroups;
using groups_list::TwoPassText;
using kelvo::test::PcscEnv;

constexpr int kPort = 36140;
using kelvo::test::secrets::kPin;

void Disconnect() {
  for (ReaderStruct** reader : {&cur_context.reader, &cur_context.second_reader}) {
    if (*reader != nullptr) {
      CloseReader(*reader);
      FreeReaderStruct(*reader);
      *reader = nullptr;
    }
  }
  CloseReaderContext();
}

// The other token becomes the current one.
void SwapTokens() {
  std::swap(cur_context.reader, cur_context.second_reader);
}

uint32_t Login() {
  return duplication_mode1::Login(cur_context.reader, kPin);
}

uint32_t Request(const std::string& phrase, std::string* text) {
  return TwoPassText(
      [&](char* out, int32_t* size) { return CreateRequestForGroup(phrase.c_str(), out, size); },
      text);
}

uint32_t Invite(const std::string& group, const std::string& request, std::string* text) {
  return TwoPassText(
      [&](char* out, int32_t* size) {
        return CreateInviteForGroup(group.c_str(), request.c_str(), out, size);
      },
      text);
}

class GroupsFlow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { env_ = std::make_unique<PcscEnv>("groups_flow", kPort); }
  static void TearDownTestSuite() { env_.reset(); }
  void SetUp() override { ASSERT_TRUE(env_->started()); }
  void TearDown() override {
    Disconnect();
    env_->Remove("a");
    env_->Remove("b");
  }
  // A in slot 0 becomes the current token, B in slot 1 the second one; both
  // have their PIN verified.
  void Attach(const std::string& a_options, const std::string& b_options) {
    const std::string a = env_->Provision("a", a_options);
    const std::string b = env_->Provision("b", b_options);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    ASSERT_TRUE(env_->Insert("a", a, 0));
    ASSERT_TRUE(env_->Insert("b", b, 1));
    ASSERT_EQ(ConnectToKelvo(nullptr, 0), 0u);
    ASSERT_TRUE(IsCurrentReader(cur_context.reader, PcscEnv::kReader0));
    ASSERT_EQ(ConnectToSecondKelvo(), 0u);
    ASSERT_EQ(Login(), 0u);
    SwapTokens();
    ASSERT_EQ(Login(), 0u);
    SwapTokens();
  }
  // B asks to join A's group `group`; the invitation text comes back.
  void MakeInvitation(const std::string& group, const std::string& phrase,
                      std::string* invitation) {
    SwapTokens();  // B
    std::string request;
    ASSERT_EQ(Request(phrase, &request), 0u);
    SwapTokens();  // A
    ASSERT_EQ(Invite(group, request, invitation), 0u);
  }
  static std::unique_ptr<PcscEnv> env_;
};
std::unique_ptr<PcscEnv> GroupsFlow::env_;

TEST_F(GroupsFlow, TokenInTheOtherReaderJoinsThroughTheExchange) {
  // B speaks T=0: requests and invitations come back through GET RESPONSE.
  Attach("--serial 4B454C564F0A01", "--serial 4B454C564F0B02 --protocol t0");
  ASSERT_EQ(CreateGroup("Team", "kvPHRASE-ours"), 0u);

  std::string invitation;
  MakeInvitation("Team", "kvPHRASE-ours", &invitation);
  EXPECT_EQ(invitation.size(), 72u);

  SwapTokens();  // B
  EXPECT_EQ(AcceptInviteForGroup(invitation.c_str(), "Команда", "kvPHRASE-not ours"), 113u);
  std::vector<Entry> listed;
  ASSERT_EQ(ListGroups(&listed), 0u);
  EXPECT_TRUE(listed.empty()) << "a wrong pass phrase joins nothing";
  ASSERT_EQ(AcceptInviteForGroup(invitation.c_str(), "Команда", "kvPHRASE-ours"), 0u);
  ASSERT_EQ(ListGroups(&listed), 0u);
  EXPECT_EQ(listed, (std::vector<Entry>{{0, "Команда"}}));
  EXPECT_EQ(ChangePasPhrGroup("Команда", "kvPHRASE-new"), 122u);

  SwapTokens();  // A
  ASSERT_EQ(ListGroups(&listed), 0u);
  EXPECT_EQ(listed, (std::vector<Entry>{{1, "Team"}}));

  // Both now hold the group key: what A encrypts in the group work mode B
  // reads (the security environment for mode 3, then the group selected).
  const duplication_mode1::ByteString message(300, 0x42);
  auto prepare_group = [](const std::string& group) {
    ReaderStruct* reader = cur_context.reader;
    uint32_t result = Login();
    if (result == 0) {
      result = APDU_MSEReset(reader);
    }
    if (result == 0) {
      result = APDU_MSESetEnc(reader, 0x83, 0x0F);
    }
    std::string field(64, '\0');
    field.replace(0, group.size(), group);
    if (result == 0) {
      result = APDU_SelectGroup(reader, reinterpret_cast<const uint8_t*>(field.data()), 64);
    }
    return result;
  };
  ASSERT_EQ(prepare_group("Team"), 0u);
  const std::string phrase = "kvPHRASE-group message";
  uint8_t blob[36];
  uint64_t blob_length = sizeof blob;
  ASSERT_EQ(APDU_GenSesKey(cur_context.reader, reinterpret_cast<const uint8_t*>(phrase.data()),
                           static_cast<uint8_t>(phrase.size()), 3, blob, &blob_length),
            0u);
  duplication_mode1::ByteString ciphertext;
  ASSERT_EQ(duplication_mode1::Stream(cur_context.reader, true, message, &ciphertext), 0u);

  SwapTokens();  // B
  ASSERT_EQ(prepare_group("Команда"), 0u);
  ASSERT_EQ(
      APDU_SetSesKey(cur_context.reader, reinterpret_cast<const uint8_t*>(phrase.data()),
                     static_cast<uint8_t>(phrase.size()), blob, sizeof blob, 3, nullptr, nullptr),
      0u);
  duplication_mode1::ByteString read;
  ASSERT_EQ(duplication_mode1::Stream(cur_context.reader, false, ciphertext, &read), 0u);
  EXPECT_EQ(read, message);
}

TEST_F(GroupsFlow, OldAndFullTokensOverPcscd) {
  // B: version 2 (older list command), room for three groups, T=0.
  Attach("", "--version 2 --group-limit 3 --protocol t0");
  ASSERT_EQ(CreateGroup("Team", "kvPHRASE-team"), 0u);
  SwapTokens();  // B
  const std::vector<Entry> own = {{1, "один"}, {1, "два"}};
  for (const Entry& entry : own) {
    ASSERT_EQ(CreateGroup(entry.name.c_str(), "kvPHRASE-team"), 0u);
  }
  EXPECT_EQ(CreateGroup("два", "kvPHRASE-team"), 118u);
  SwapTokens();  // A

  std::string invitation;
  MakeInvitation("Team", "kvPHRASE-team", &invitation);
  SwapTokens();  // B
  EXPECT_EQ(AcceptInviteForGroup(invitation.c_str(), "один", "kvPHRASE-team"), 118u);
  ASSERT_EQ(AcceptInviteForGroup(invitation.c_str(), "Team", "kvPHRASE-team"), 0u);
  // Full now: neither a new group nor another joined one fits.
  EXPECT_EQ(CreateGroup("four", "kvPHRASE-team"), 119u);
  EXPECT_EQ(cur_context.error_code, 119u);
  SwapTokens();  // A
  ASSERT_EQ(CreateGroup("Second", "kvPHRASE-team"), 0u);
  MakeInvitation("Second", "kvPHRASE-team", &invitation);
  SwapTokens();  // B
  EXPECT_EQ(AcceptInviteForGroup(invitation.c_str(), "Second", "kvPHRASE-team"), 119u);

  std::vector<Entry> listed;
  ASSERT_EQ(ListGroups(&listed), 0u);
  std::vector<Entry> expected = own;
  expected.push_back({0, "Team"});
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(RenameGroup("Team", "Команда"), 0u);
  EXPECT_EQ(DeleteGroup("один"), 0u);
  EXPECT_EQ(DeleteGroup("один"), 117u);
  ASSERT_EQ(ListGroups(&listed), 0u);
  EXPECT_EQ(listed, (std::vector<Entry>{{1, "два"}, {0, "Команда"}}));
}

}  // namespace
