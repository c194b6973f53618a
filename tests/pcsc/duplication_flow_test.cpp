// Duplication over pcscd between two virtual tokens: token A in slot 0 is
// the current token, token B in slot 1 the second one. After a copy B reads
// what A encrypted in mode 1 and holds A's groups.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../operations/duplication_mode1.h"
#include "../operations/groups_list.h"
#include "card_wire/token_layer.h"
#include "context.h"
#include "pcsc_env.h"
#include "test_secrets.h"

namespace {

using duplication_mode1::ByteString;
using groups_list::Entry;
using groups_list::ListGroups;
using groups_list::TwoPassText;
using kelvo::test::PcscEnv;

constexpr int kPort = 36130;
const std::string kPin = kelvo::test::secrets::kPin;
// Each token gets its own PUK, so a PUK sent to the wrong token fails.
const std::string kPukA = "source-puk-A";
const std::string kPukB = "target-puk-B";
const std::string kPhrase = "kvPHRASE-mode one";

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

void SwapTokens() {
  std::swap(cur_context.reader, cur_context.second_reader);
}

ByteString Message(std::size_t n) {
  ByteString bytes(n);
  for (std::size_t i = 0; i < n; ++i) {
    bytes[i] = static_cast<uint8_t>(i * 13 + 5);
  }
  return bytes;
}

class DuplicationFlow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { env_ = std::make_unique<PcscEnv>("duplication_flow", kPort); }
  static void TearDownTestSuite() { env_.reset(); }
  void SetUp() override { ASSERT_TRUE(env_->started()); }
  void TearDown() override { Detach(); }
  void Detach() {
    Disconnect();
    if (attached_) {
      env_->Remove("a");
      env_->Remove("b");
      attached_ = false;
    }
  }
  // The PUK goes to kelvo_vtoken through its environment variable, so it
  // never shows on a command line or in a failure message.
  static std::string Provision(const std::string& name, const std::string& puk,
                               const std::string& options) {
    setenv("KELVO_VTOKEN_PUK", puk.c_str(), 1);
    std::string state = env_->Provision(name, options);
    unsetenv("KELVO_VTOKEN_PUK");
    EXPECT_FALSE(state.empty());
    return state;
  }
  // A (with two groups and a mode-1 message) current in slot 0, B second in
  // slot 1 with a mode-1 message of its own.
  void Attach(const std::string& b_options) {
    attached_ = true;
    state_a_ = Provision("a", kPukA, "--serial 4B454C564F0A0A");
    ASSERT_TRUE(env_->Insert("a", state_a_, 0));
    ASSERT_TRUE(env_->Insert("b", Provision("b", kPukB, b_options), 1));
    ASSERT_EQ(ConnectToKelvo(nullptr, 0), 0u);
    ASSERT_TRUE(IsCurrentReader(cur_context.reader, PcscEnv::kReader0));
    ASSERT_EQ(ConnectToSecondKelvo(), 0u);

    ASSERT_EQ(duplication_mode1::Login(cur_context.reader, kPin), 0u);
    for (const Entry& group : groups_) {
      ASSERT_EQ(CreateGroup(group.name.c_str(), "kvPHRASE-group"), 0u);
    }
    ASSERT_EQ(duplication_mode1::Encrypt(cur_context.reader, kPin, kPhrase, message_, &sealed_a_),
              0u);
    ASSERT_EQ(
        duplication_mode1::Encrypt(cur_context.second_reader, kPin, kPhrase, message_, &sealed_b_),
        0u);
  }
  // Whether the token behind `reader` reads `sealed`.
  bool Reads(ReaderStruct* reader, const ByteString& sealed) {
    ByteString read;
    return duplication_mode1::Decrypt(reader, kPin, kPhrase, sealed, &read) == 0 &&
           read == message_;
  }
  std::vector<Entry> GroupsOfSecond() {
    SwapTokens();
    std::vector<Entry> listed;
    EXPECT_EQ(duplication_mode1::Login(cur_context.reader, kPin), 0u);
    EXPECT_EQ(ListGroups(&listed), 0u);
    SwapTokens();
    return listed;
  }

  static std::unique_ptr<PcscEnv> env_;
  std::string state_a_;
  bool attached_ = false;
  const std::vector<Entry> groups_ = {{1, "Team"}, {1, "Вторая группа"}};
  const ByteString message_ = Message(1000);
  ByteString sealed_a_;
  ByteString sealed_b_;
};
std::unique_ptr<PcscEnv> DuplicationFlow::env_;

TEST_F(DuplicationFlow, MakeDublCardTurnsTheSecondTokenIntoACopy) {
  for (const char* b_options : {"--protocol t1", "--protocol t0"}) {
    SCOPED_TRACE(b_options);
    Attach(b_options);
    ASSERT_FALSE(Reads(cur_context.second_reader, sealed_a_));

    ASSERT_EQ(MakeDublCard(kPukA.c_str(), kPukB.c_str()), 0u);
    EXPECT_TRUE(Reads(cur_context.second_reader, sealed_a_));
    EXPECT_FALSE(Reads(cur_context.second_reader, sealed_b_)) << "B's own key is gone";
    EXPECT_TRUE(Reads(cur_context.reader, sealed_a_)) << "the source is only read";
    EXPECT_EQ(GroupsOfSecond(), groups_);
    Detach();
  }
}

TEST_F(DuplicationFlow, AWrongPukLeavesTheSecondTokenAsItWas) {
  Attach("");
  struct Case {
    const char* label;
    std::string source_puk;
    std::string target_puk;
  };
  const Case cases[] = {
      {"source PUK given to the target", kPukA, kPukA},
      {"target PUK given to the source", kPukB, kPukB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetError(0, nullptr);
    EXPECT_EQ(MakeDublCard(c.source_puk.c_str(), c.target_puk.c_str()), 107u);
    EXPECT_EQ(cur_context.error_code, 107u);
    EXPECT_TRUE(Reads(cur_context.second_reader, sealed_b_)) << "not wiped";
    EXPECT_EQ(GroupsOfSecond(), std::vector<Entry>{});
  }
}

TEST_F(DuplicationFlow, TextExportedFromOneReaderImportsInTheOther) {
  Attach("--protocol t0");
  std::string text;
  ASSERT_EQ(
      TwoPassText([](char* out, int32_t* size) { return GetDublData(kPukA.c_str(), out, size); },
                  &text),
      0u);
  ASSERT_FALSE(text.empty());

  SwapTokens();  // B is current, wiped first as the application does
  ASSERT_EQ(APDU_SelectApplication(cur_context.reader), 0u);
  ASSERT_EQ(
      APDU_VerifyPassword(cur_context.reader, 0x07, reinterpret_cast<const uint8_t*>(kPukB.data()),
                          static_cast<uint8_t>(kPukB.size())),
      0u);
  ASSERT_EQ(APDU_ClearCard(cur_context.reader), 0u);
  EXPECT_EQ(SetDublData(kPukA.c_str(), text.c_str()), 107u) << "B's own PUK is asked";
  ASSERT_EQ(SetDublData(kPukB.c_str(), text.c_str()), 0u);
  SwapTokens();

  EXPECT_TRUE(Reads(cur_context.second_reader, sealed_a_));
  EXPECT_EQ(GroupsOfSecond(), groups_);
}

// Waits, bounded, until pcscd shows no card in `reader` (a card pulled by
// its fault is noticed at pcscd's next poll).
bool AwaitNoCard(const char* reader) {
  const char* wait = std::getenv("PCSC_WAIT");
  return wait != nullptr && kelvo::test::Run(std::string("'") + wait + "' nocard '" + reader +
                                             "' 15000");
}

// The source pulled after each of its commands in turn (kelvo_vtoken serve
// --remove-after), from the connection to the end of the copy: every copy
// cut short leaves the target as it was, with its own key and no group,
// since the target is wiped only once the whole blob was read. Once the
// source answers every command the copy is whole.
TEST_F(DuplicationFlow, ASourcePulledDuringTheCopyLeavesTheTargetAsItWas) {
  Attach("");
  // Groups with long names make a blob of several pieces.
  for (char c : std::string("PQRS")) {
    ASSERT_EQ(CreateGroup((std::string(62, c) + "!").c_str(), "kvPHRASE-group"), 0u);
  }
  std::string text;
  ASSERT_EQ(
      TwoPassText([](char* out, int32_t* size) { return GetDublData(kPukA.c_str(), out, size); },
                  &text),
      0u);
  std::size_t pieces = 0;
  for (std::size_t at = 0; at + 4 <= text.size(); ++pieces) {
    at += 4 + 2 * std::stoul(text.substr(at + 2, 2), nullptr, 16);
  }
  ASSERT_GE(pieces, 3u);
  Disconnect();
  ASSERT_TRUE(env_->Remove("a"));
  bool copied = false;
  int cut_in_copy = 0;
  for (int k = 1; k <= 80 && !copied; ++k) {
    SCOPED_TRACE("source pulled after command " + std::to_string(k));
    ASSERT_TRUE(env_->Insert("a", state_a_, 0, "--remove-after " + std::to_string(k)));
    const bool connected = ConnectToKelvo(nullptr, 0) == 0 &&
                           IsCurrentReader(cur_context.reader, PcscEnv::kReader0) &&
                           ConnectToSecondKelvo() == 0;
    if (connected) {
      const uint32_t result = MakeDublCard(kPukA.c_str(), kPukB.c_str());
      copied = result == 0;
      cut_in_copy += copied ? 0 : 1;
      if (!copied) {
        EXPECT_NE(result, 107u) << "a pulled token reported as a wrong PUK";
      }
    }
    Disconnect();
    if (copied) {
      ASSERT_TRUE(env_->Stop("a"));
    } else {
      ASSERT_TRUE(env_->AwaitGone("a"));
      ASSERT_TRUE(AwaitNoCard(PcscEnv::kReader0));
      // The slot takes a new card only a moment after it has seen one go.
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    // B alone: the current token.
    ASSERT_EQ(ConnectToKelvo(nullptr, 0), 0u);
    if (!copied) {
      EXPECT_TRUE(Reads(cur_context.reader, sealed_b_)) << "the target was wiped";
      std::vector<Entry> listed;
      EXPECT_EQ(duplication_mode1::Login(cur_context.reader, kPin), 0u);
      EXPECT_EQ(ListGroups(&listed), 0u);
      EXPECT_TRUE(listed.empty());
    } else {
      EXPECT_TRUE(Reads(cur_context.reader, sealed_a_));
      EXPECT_FALSE(Reads(cur_context.reader, sealed_b_));
    }
    Disconnect();
  }
  EXPECT_TRUE(copied);
  // Cut at the source's PUK and at each export command but the last.
  EXPECT_GE(cut_in_copy, static_cast<int>(2 + pieces));
}

}  // namespace
