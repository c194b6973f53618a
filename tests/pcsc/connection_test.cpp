// Connection and token identity over pcscd, with virtual tokens in vpcd
// reader slots: the way the application reaches a real token.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "card_wire/token_layer.h"
#include "context.h"
#include "pcsc_env.h"
#include "test_secrets.h"

namespace {

using kelvo::test::PcscEnv;

// Connects to virtual tokens through pcscd and checks what the token layer reports about them:
// reader, serial, version, model and error codes. One PcscEnv serves the whole fixture; a test
// provisions a token, inserts its state into a slot and calls ConnectToKelvo, which leaves the
// reader in cur_context for the calls that follow. Connections must be closed with Disconnect
// before the next connect, and TearDown does this before it takes the tokens out. The last test
// stands outside the fixture and builds its own environment.
constexpr int kPort = 36010;
// These are PC/SC's own SCARD_E_NO_READERS_AVAILABLE and SCARD_E_NO_SERVICE values, unlike the
// small codes such as 123 that the token layer returns.
constexpr uint32_t kNoReadersAvailable = 0x8010002E;
constexpr uint32_t kNoService = 0x8010001D;

// Ends the connection an operation left behind, so each test starts afresh.
void Disconnect() {
  // The loop takes the addresses of the two fields, so the null is stored in cur_context itself
  // and a second Disconnect skips them.
  for (ReaderStruct** reader : {&cur_context.reader, &cur_context.second_reader}) {
    if (*reader != nullptr) {
      CloseReader(*reader);
      FreeReaderStruct(*reader);
      *reader = nullptr;
    }
  }
  CloseReaderContext();
}

// EXPECT records a failure without leaving the function, so a string still comes back for the
// caller to compare.
std::string Serial() {
  char text[100] = {};
  EXPECT_EQ(GetSN(text), 0u);
  return text;
}

class WithTokens : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("KELVO_ADMIN_CODE", "0102030405060708", 1);  // the demo tokens' code
    env_ = std::make_unique<PcscEnv>("connection", kPort);
  }
  static void TearDownTestSuite() { env_.reset(); }
  // A fatal failure here skips the test body, though TearDown still runs.
  void SetUp() override { ASSERT_TRUE(env_->started()); }
  void TearDown() override {
    Disconnect();
    // Both names are removed whichever of them the test inserted, so the results are ignored.
    env_->Remove("a");
    env_->Remove("b");
  }
  // Returns the state that Insert needs, empty if provisioning failed. EXPECT is used because
  // ASSERT cannot return from a function that yields a value.
  static std::string Token(const std::string& name, const std::string& options) {
    std::string state = env_->Provision(name, options);
    EXPECT_FALSE(state.empty());
    return state;
  }
  static std::unique_ptr<PcscEnv> env_;
};
std::unique_ptr<PcscEnv> WithTokens::env_;

TEST_F(WithTokens, OneTokenInEitherReaderIsFoundInBothModes) {
  const std::string a = Token("a", "--serial 4B454C564F0001");
  ASSERT_TRUE(env_->Insert("a", a, 1));
  // With a single token the flag must make no difference: both passes have to get past the empty
  // first reader and find the token in the second.
  for (uint8_t one_token : {1, 0}) {
    SCOPED_TRACE(one_token);
    ASSERT_EQ(ConnectToKelvo(nullptr, one_token), 0u);
    EXPECT_TRUE(IsCurrentReader(cur_context.reader, PcscEnv::kReader1));
    EXPECT_EQ(Serial(), "4B454C564F0001");
    uint32_t version = 0;
    EXPECT_EQ(GetCardVer(&version), 0u);
    EXPECT_EQ(version, 6u);
    uint8_t puk_issued = 0;
    EXPECT_EQ(GetPUKFlag(&puk_issued), 0u);
    EXPECT_EQ(puk_issued, 1);
    Disconnect();
  }
}

TEST_F(WithTokens, TwoTokensAreTooManyForOneTokenMode) {
  ASSERT_TRUE(env_->Insert("a", Token("a", "--serial 4B454C564F00A0"), 0));
  ASSERT_TRUE(env_->Insert("b", Token("b", "--serial 4B454C564F00B0"), 1));
  // Plants a marker in the error code. The 124 must come back as the return value alone, leaving
  // 120 in place.
  SetError(120, nullptr);
  EXPECT_EQ(ConnectToKelvo(nullptr, 1), 124u);
  EXPECT_EQ(cur_context.error_code, 120u);  // not recorded

  // Without the flag the token in the first listed reader is taken, and the
  // other one is then found as the second token.
  ASSERT_EQ(ConnectToKelvo(nullptr, 0), 0u);
  EXPECT_TRUE(IsCurrentReader(cur_context.reader, PcscEnv::kReader0));
  EXPECT_EQ(Serial(), "4B454C564F00A0");
  ASSERT_EQ(ConnectToSecondKelvo(), 0u);
  EXPECT_TRUE(IsCurrentReader(cur_context.second_reader, PcscEnv::kReader1));
  uint8_t serial[7] = {};
  ASSERT_EQ(APDU_GetSN(cur_context.second_reader, serial, sizeof serial), 0u);
  // The two serials differ only in their last byte, A0 against B0, so this byte is enough to tell
  // which token answered.
  EXPECT_EQ(serial[6], 0xB0);
  // The first token's connection, made under the earlier context, still works.
  EXPECT_EQ(Serial(), "4B454C564F00A0");
}

TEST_F(WithTokens, NoSecondTokenBesideTheCurrentOne) {
  ASSERT_TRUE(env_->Insert("a", Token("a", ""), 0));
  ASSERT_EQ(ConnectToKelvo(nullptr, 1), 0u);
  EXPECT_EQ(ConnectToSecondKelvo(), 123u);
  EXPECT_EQ(cur_context.second_reader, nullptr);
}

TEST_F(WithTokens, ACardThatRefusesTheApplicationIsNotCounted) {
  // 6A82 is the ISO 7816 status for a file or application not found. The card is present, yet the
  // result is the same 123 as when no token is found, and no reader is left in cur_context.
  ASSERT_TRUE(env_->Insert("a", Token("a", ""), 0, "--status-at 1 --status-word 6A82"));
  EXPECT_EQ(ConnectToKelvo(nullptr, 1), 123u);
  EXPECT_EQ(cur_context.reader, nullptr);
}

// A T=0 card answers 6Cxx when Le is wrong, and the command is then repeated with Le = xx. So 6C07
// leads to a read of the seven serial bytes, and 6C02 to one of two bytes.
TEST_F(WithTokens, T0TokenGoesThroughTheRecovery) {
  ASSERT_TRUE(env_->Insert("a", Token("a", "--protocol t0 --serial 0123456789ABCD"), 0));
  ASSERT_EQ(ConnectToKelvo(nullptr, 1), 0u);
  EXPECT_TRUE(IsReaderProtocolT0(cur_context.reader));
  EXPECT_EQ(Serial(), "0123456789ABCD");  // 80 FE 06 00 00, answered 6C07
  uint32_t version = 0;
  EXPECT_EQ(GetCardVer(&version), 0u);  // READ BINARY with Le 00, answered 6C02
  EXPECT_EQ(version, 6u);
  uint8_t puk_issued = 0;
  EXPECT_EQ(GetPUKFlag(&puk_issued), 0u);
  EXPECT_EQ(puk_issued, 1);
}

TEST_F(WithTokens, RemovalIsSeenByThePresenceCheck) {
  ASSERT_TRUE(env_->Insert("a", Token("a", ""), 0));
  ASSERT_EQ(ConnectToKelvo(nullptr, 1), 0u);
  EXPECT_EQ(CheckCurrentReader(), 0u);
  ASSERT_TRUE(env_->Remove("a"));
  EXPECT_NE(CheckCurrentReader(), 0u);
  EXPECT_NE(GetSN(nullptr), 0u);
}

TEST_F(WithTokens, IdentityOfEveryVersionAndModel) {
  struct Case {
    const char* options;
    uint32_t version;
    int32_t model;
  };
  const Case cases[] = {
      {"--version 0 --model other", 0, 0}, {"--version 2 --model st23l80", 2, 1},
      {"--version 4 --model other", 4, 0}, {"--version 5 --model st23l80", 5, 1},
      {"--version 6 --model other", 6, 0}, {"--version 6 --model st23l80", 6, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    ASSERT_TRUE(env_->Insert("a", Token("a", c.options), 0));
    ASSERT_EQ(ConnectToKelvo(nullptr, 1), 0u);
    // 99 is no expected version or model, so an output left unwritten fails the comparison.
    uint32_t version = 99;
    EXPECT_EQ(GetCardVer(&version), 0u);
    EXPECT_EQ(version, c.version);
    int32_t model = 99;
    EXPECT_EQ(APDU_GetCardModel(cur_context.reader, &model), 0u);
    EXPECT_EQ(model, c.model);
    Disconnect();
    ASSERT_TRUE(env_->Remove("a"));
  }
}

TEST_F(WithTokens, TracBufferIsRepairedOnOldTokens) {
  for (const char* version : {"0", "2", "3"}) {
    SCOPED_TRACE(version);
    ASSERT_TRUE(env_->Insert("a", Token("a", std::string("--version ") + version), 0));
    ASSERT_EQ(ConnectToKelvo(nullptr, 1), 0u);
    EXPECT_EQ(RepareTracBuf(), 0u);

    // 3F00 is the ISO 7816 master file; selecting it first makes the lookup of F190 start from a
    // known place.
    const uint8_t master[2] = {0x3F, 0x00};
    const uint8_t trac[2] = {0xF1, 0x90};
    ASSERT_EQ(APDU_Select(cur_context.reader, master, 2), 0u);
    ASSERT_EQ(APDU_Select(cur_context.reader, trac, 2), 0u);
    // Zero-filled, so each 0x01 found below must have come from the card.
    uint8_t data[240] = {};
    int32_t length = sizeof data;
    ASSERT_EQ(APDU_ReadBinary(cur_context.reader, data, &length, 0), 0u);
    ASSERT_EQ(length, 240);
    for (uint8_t byte : data) {
      ASSERT_EQ(byte, 0x01);
    }
    Disconnect();
    ASSERT_TRUE(env_->Remove("a"));
  }
}

// The reader layer's own PC/SC calls: reset modes, transactions, listing.
TEST_F(WithTokens, ReaderLayerResetsEndVerification) {
  ASSERT_TRUE(env_->Insert("a", Token("a", ""), 0));
  ASSERT_EQ(ConnectToKelvo(nullptr, 1), 0u);
  ReaderStruct* reader = cur_context.reader;
  const std::string pin = kelvo::test::secrets::kPin;
  // An ASSERT inside a lambda returns only from the lambda: a failure is recorded, but the test
  // goes on.
  auto verify_pin = [&] {
    ASSERT_EQ(APDU_SelectApplication(reader), 0u);
    ASSERT_EQ(APDU_VerifyPassword(reader, 0x05, reinterpret_cast<const uint8_t*>(pin.data()),
                                  static_cast<uint8_t>(pin.size())),
              0u);
  };
  // A VERIFY without data presents no PIN; it only asks whether verification still holds. The
  // application is selected first because a reset drops the selection, and the first check below
  // shows that selecting does not itself end verification.
  auto pin_verified = [&] {
    EXPECT_EQ(APDU_SelectApplication(reader), 0u);
    return APDU_VerifyPassword(reader, 0x05, nullptr, 0) == 0;
  };

  verify_pin();
  EXPECT_TRUE(pin_verified());
  EXPECT_EQ(ResetReader(reader, 0), 0u);  // reconnect leaving the card as it is
  EXPECT_TRUE(pin_verified());
  EXPECT_EQ(ResetReader(reader, 1), 0u);  // warm reset
  EXPECT_FALSE(pin_verified());
  // Verified again so that the power cycle has a state to lose.
  verify_pin();
  EXPECT_EQ(ResetReader(reader, 2), 0u);  // power cycle
  EXPECT_FALSE(pin_verified());
  EXPECT_EQ(ReaderGetLastError(reader), 0u);

  EXPECT_EQ(BeginReaderTransaction(reader), 0u);
  EXPECT_EQ(APDU_SelectApplication(reader), 0u);
  EXPECT_EQ(EndReaderTransaction(reader), 0u);

  char list[1024] = {};
  uint32_t length = sizeof list;
  ASSERT_EQ(ListReaders(list, &length), 0u);
  EXPECT_STREQ(list, PcscEnv::kReader0);
  // The list is a run of null-terminated names, so the second starts one past the first one's
  // terminator.
  EXPECT_STREQ(list + std::strlen(list) + 1, PcscEnv::kReader1);

  // Closed but not freed, so the next two calls still get a valid struct. TearDown closes it once
  // more and frees it.
  EXPECT_EQ(CloseReader(reader), 0u);
  const uint8_t select[5] = {0x00, 0xA4, 0x04, 0x0C, 0x00};
  EXPECT_EQ(Transmit(select, sizeof select, nullptr, nullptr, reader), 2u);
  EXPECT_EQ(IsCardPowered(reader), 2u);
}

// A hold is a PC/SC transaction of the current record: it nests, and while
// it lasts another connection's transaction and a new connect wait for it
// at most a few seconds and then give up (the connect with code 130, a
// reader without the token in sight), leaving the holder's token as it was.
TEST_F(WithTokens, HoldsNestAndKeepOtherConnectionsWaitingOnlySoLong) {
  ASSERT_TRUE(env_->Insert("a", Token("a", ""), 0));
  ASSERT_EQ(ConnectToKelvo(nullptr, 1), 0u);
  ReaderStruct* holder = cur_context.reader;
  const std::string pin = kelvo::test::secrets::kPin;
  ASSERT_EQ(VerifyPIN(pin.c_str(), 0), 0u);
  ReaderStruct* other = AllocReaderStruct(PcscEnv::kReader0);
  ASSERT_EQ(OpenReader(nullptr, other, 0), 0u);  // before the hold: a connect waits for it
  ASSERT_EQ(HoldToken(1), 0u);
  ASSERT_EQ(HoldToken(1), 0u);
  ReleaseToken();
  EXPECT_TRUE(IsTokenHeld()) << "the inner release ended the outer hold";

  EXPECT_EQ(BeginReaderTransaction(other), 1u);
  EXPECT_EQ(ReaderGetLastError(other), 0x8010000Au) << "SCARD_E_TIMEOUT";
  EXPECT_EQ(IsCardPowered(other), 2u) << "the connection that gave up is let go";

  // Another program's connect: busy, and its probe did not reset the token.
  cur_context.reader = nullptr;
  EXPECT_EQ(ConnectToKelvo(nullptr, 1), 130u);
  cur_context.reader = holder;
  EXPECT_EQ(VerifyPIN(nullptr, 0), 0u) << "the PIN verification was reset";

  ReleaseToken();
  EXPECT_FALSE(IsTokenHeld());
  ASSERT_EQ(OpenReaderContext(nullptr), 0);  // the failed connect released the listing's
  ASSERT_EQ(OpenReader(nullptr, other, 0), 0u);
  EXPECT_EQ(BeginReaderTransaction(other), 0u);
  EXPECT_EQ(EndReaderTransaction(other), 0u);
  EXPECT_EQ(CloseReader(other), 0u);
  FreeReaderStruct(other);
}

TEST(NoReaders, ThePcscCodeComesBackUnchanged) {
  {
    // The inner block destroys this environment before the last check, which therefore runs with
    // no service.
    PcscEnv env("no_readers", 0);
    ASSERT_TRUE(env.started());
    EXPECT_EQ(ConnectToKelvo(nullptr, 1), kNoReadersAvailable);
    EXPECT_EQ(ConnectToSecondKelvo(), kNoReadersAvailable);
  }
  // And with no PC/SC service at all.
  EXPECT_EQ(ConnectToKelvo(nullptr, 1), kNoService);
}

}  // namespace
