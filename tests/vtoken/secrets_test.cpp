// Secrets and access conditions: retry counters, blocking and unblocking,
// changing, the minimum length, verification state ending with a reset, and
// which secret opens which command.

#include "vtoken_fixture.h"

namespace vt {
namespace {

// These are results of the host library's functions, not status words from the token. The tests
// check both: the result first, then the raw status word through host.sw().
constexpr uint32_t kWrongPassword = 107;
constexpr uint32_t kBlocked = 108;
constexpr uint32_t kWrongLength = 115;

struct CounterCase {
  const char* name;
  uint8_t ref;
  std::string secret;
  int tries;
  std::string wrong;  // a value of the same kind the token does not hold
};

class RetryCounter : public ::testing::TestWithParam<CounterCase> {};

TEST_P(RetryCounter, CountsDownBlocksAndIsResetByPuk) {
  const CounterCase& c = GetParam();
  TempDir dir;
  auto token = MakeToken(dir, "t");
  Host host(token.get());
  ASSERT_EQ(host.SelectApp(), 0u);

  // With three tries, left runs 2, 1, 0 and the expected status words are 63C2, 63C1 and 63C0. The
  // attempt that uses up the last try still reports a wrong password. Only the next one reports
  // the secret as blocked.
  for (int left = c.tries - 1; left >= 0; --left) {
    EXPECT_EQ(host.Verify(c.ref, c.wrong), kWrongPassword);
    EXPECT_EQ(host.sw(), 0x63C0 + left);
  }
  // Blocked: the right value no longer helps, and the state query says so.
  EXPECT_EQ(host.Verify(c.ref, c.secret), kBlocked);
  // An empty value makes Verify send no secret, which asks for the state and costs no try. The
  // result is 0 for a verified secret, kWrongPassword for an unverified one and kBlocked once the
  // tries are used up.
  EXPECT_EQ(host.Verify(c.ref, Bytes{}), kBlocked);

  // RESET RETRY COUNTER needs the PUK.
  EXPECT_EQ(APDU_UnblockKey(host.reader(), c.ref), 5u);
  // Result 5 alone does not tell why the library failed, so the status word is checked too: 6982
  // means the access condition is not met.
  EXPECT_EQ(host.sw(), 0x6982);
  ASSERT_EQ(host.Verify(kPuk, kPukText), 0u);
  ASSERT_EQ(APDU_UnblockKey(host.reader(), c.ref), 0u);
  // Unblocking refills the counter but does not verify the secret, so the query still fails, now
  // with 63C3. The unblock command carried no new value, and the old secret has to work on the
  // next attempt.
  EXPECT_EQ(host.Verify(c.ref, Bytes{}), kWrongPassword);
  EXPECT_EQ(host.sw(), 0x63C0 + c.tries);
  EXPECT_EQ(host.Verify(c.ref, c.secret), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Secrets, RetryCounter,
    ::testing::Values(CounterCase{"Pin", kPin, kPinText, 3, "kvPIN-wrong"},
                      CounterCase{"NotepadPassword", kNotePas, kNoteText, 3, "kvNOTE-wrong"},
                      CounterCase{"WipePassword", kWipe, kWipeText, 3, "kvWIPE-wrong"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Secrets, RightValueRestoresTheCounterAndThePukCannotUnblockItself) {
  TempDir dir;
  auto token = MakeToken(dir, "t");
  Host host(token.get());
  ASSERT_EQ(host.SelectApp(), 0u);
  EXPECT_EQ(host.Verify(kPuk, "kvPUK-wrong"), kWrongPassword);
  // One wrong attempt leaves nine, so the PUK starts with ten tries where the other secrets have
  // three.
  EXPECT_EQ(host.sw(), 0x63C9);
  ASSERT_EQ(host.Verify(kPuk, kPukText), 0u);
  EXPECT_EQ(host.Verify(kPin, "kvPIN-bad!"), kWrongPassword);
  ASSERT_EQ(host.Verify(kPin, kPinText), 0u);
  // Counters are back at their maximum (query of a secret that is not
  // verified any more after a wrong attempt shows the full count).
  EXPECT_EQ(host.Verify(kPuk, "kvPUK-wrong-again"), kWrongPassword);
  // Without the refill by the right value above, this second wrong attempt would show 63C8 instead
  // of 63C9.
  EXPECT_EQ(host.sw(), 0x63C9);
  EXPECT_EQ(APDU_UnblockKey(host.reader(), kPuk), 5u);
  // The status is 6985, not the 6982 that the other secrets give while the PUK is missing. The two
  // refusals must stay distinguishable.
  EXPECT_EQ(host.sw(), 0x6985);
}

struct ChangeCase {
  const char* name;
  uint8_t ref;
  std::string old_value;
  std::string new_value;
};

class Change : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(Change, NeedsVerificationAndFourBytes) {
  const ChangeCase& c = GetParam();
  TempDir dir;
  auto token = MakeToken(dir, "t");
  Host host(token.get());
  ASSERT_EQ(host.SelectApp(), 0u);
  const Bytes fresh = Text(c.new_value);
  const auto fresh_length = static_cast<uint8_t>(fresh.size());

  // This attempt has to come before the first VERIFY, because a verified secret would make the
  // change succeed and the refusal could not be seen.
  EXPECT_EQ(APDU_ChangeKey(host.reader(), c.ref, fresh.data(), fresh_length), 5u);
  EXPECT_EQ(host.sw(), 0x6982);
  ASSERT_EQ(host.Verify(c.ref, c.old_value), 0u);
  // The same buffer is passed with a length of 3, one byte under the minimum. The refusal must
  // leave the verification in place, since the full-length change that follows succeeds without
  // another VERIFY.
  EXPECT_EQ(APDU_ChangeKey(host.reader(), c.ref, fresh.data(), 3), kWrongLength);
  ASSERT_EQ(APDU_ChangeKey(host.reader(), c.ref, fresh.data(), fresh_length), 0u);

  // The old value goes first and now counts as a wrong attempt. The new value comes second so that
  // the secret ends up verified, which the last query of the test relies on.
  EXPECT_EQ(host.Verify(c.ref, c.old_value), kWrongPassword);
  EXPECT_EQ(host.Verify(c.ref, fresh), 0u);
  // VERIFY itself refuses a value under four bytes without counting it.
  EXPECT_EQ(host.Verify(c.ref, "abc"), kWrongLength);
  // The query still returns 0, so the refused three-byte value did not end the verification that
  // the new value had gained.
  EXPECT_EQ(host.Verify(c.ref, Bytes{}), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Secrets, Change,
    ::testing::Values(ChangeCase{"Pin", kPin, kPinText, kelvo::test::secrets::kNewPin},
                      ChangeCase{"Puk", kPuk, kPukText, kelvo::test::secrets::kNewPuk},
                      ChangeCase{"Wipe", kWipe, kWipeText, kelvo::test::secrets::kNewWipePassword},
                      ChangeCase{"NotepadPassword", kNotePas, kNoteText,
                                 kelvo::test::secrets::kNewNotepadPassword}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Secrets, VerificationEndsWithResetAndPowerOff) {
  TempDir dir;
  auto token = MakeToken(dir, "t");
  Host host(token.get());
  using Event = void (*)(Token*);
  // The lambdas capture nothing, so they convert to plain function pointers and both events can
  // share one array.
  const Event events[] = {[](Token* t) { t->Reset(); },
                          [](Token* t) {
                            t->PowerOff();
                            t->PowerOn();
                          }};
  for (Event event : events) {
    ASSERT_EQ(host.Login(), 0u);
    // This makes sure that the PIN really is verified before the event. Otherwise the check after
    // it would pass even if the event had changed nothing.
    ASSERT_EQ(host.Verify(kPin, Bytes{}), 0u);
    event(token.get());
    // The application must be selected again before the query, because its secrets cannot be found
    // from outside it. The same PIN reference gives 6A88 at the end of this test.
    ASSERT_EQ(host.SelectApp(), 0u);
    EXPECT_EQ(host.Verify(kPin, Bytes{}), kWrongPassword);
    // The full count of three shows that neither the event nor the state queries used up a try.
    EXPECT_EQ(host.sw(), 0x63C3);
  }
  // The administrative code is the card's, the others the application's.
  ASSERT_EQ(host.Send("00 A4 00 0C 02 3F 00"), 0u);
  EXPECT_EQ(host.Verify(kPin, kPinText), 5u);
  EXPECT_EQ(host.sw(), 0x6A88);
  EXPECT_EQ(host.Verify(kAdmin, Bytes{1, 2, 3, 4}), kWrongLength);
  EXPECT_EQ(host.Verify(kAdmin, kAdminCode), 0u);
}

// Which secret opens which command: refused with 6982 before, not after,
// and refused again after a reset.
struct AccessCase {
  const char* name;
  // These commands run before every attempt and each must succeed, so that a refusal can only come
  // from the command under test.
  std::vector<const char*> setup;
  // The case keeps only the pointer, so a command built at run time must live in an object that
  // outlasts the tests, as kGroupFields does.
  const char* command;
  uint8_t ref;    // the secret that opens the command
  uint8_t other;  // a secret that does not
};

// A reference without a case of its own gets the administrative code, so a new secret used in the
// table needs its own case here.
Bytes SecretOf(uint8_t ref) {
  switch (ref) {
    case kPin:
      return Text(kPinText);
    case kPuk:
      return Text(kPukText);
    case kWipe:
      return Text(kWipeText);
    case kNotePas:
      return Text(kNoteText);
    default:
      return kAdminCode;
  }
}

class Access : public ::testing::TestWithParam<AccessCase> {};

TEST_P(Access, IsGrantedByItsSecretOnly) {
  const AccessCase& c = GetParam();
  TempDir dir;
  auto token = MakeToken(dir, "t");
  Host host(token.get());
  // This returns the status word rather than the library's result, because the test must tell 6982
  // from every other failure.
  auto run = [&]() {
    for (const char* step : c.setup) {
      EXPECT_EQ(host.Send(step), 0u) << step;
    }
    host.Send(c.command);
    return host.sw();
  };
  EXPECT_EQ(run(), 0x6982);
  // Another secret does not open it.
  ASSERT_EQ(host.SelectApp(), 0u);
  // Selecting the application first matters for CreateFile, whose setup leaves 3F00 selected,
  // where the PUK would not be found.
  ASSERT_EQ(host.Verify(c.other, SecretOf(c.other)), 0u);
  EXPECT_EQ(run(), 0x6982);

  ASSERT_EQ(host.Verify(c.ref, SecretOf(c.ref)), 0u);
  // Only the refusal for access has to be gone; the command may still fail for another reason.
  // Encipher, for example, has no session key here and can answer 6985.
  EXPECT_NE(run(), 0x6982);
  token->Reset();
  // The setup selects the application again after the reset, so what is missing now is the
  // verification and not the selection.
  EXPECT_EQ(run(), 0x6982);
}

// The Lc of 80 stands for 128 data bytes, two fields of 64. Each is one letter, 41 or 42, followed
// by 126 zero digits, which are 63 zero bytes.
const std::string kGroupFields =
    "80 3A 01 00 80 41" + std::string(126, '0') + "42" + std::string(126, '0');

// The command 80 38 00 00 00 is listed twice because either the wipe password or the PUK opens it.
// In each row the other secret must be one that does not open the command, or the second refusal
// in the test fails.
INSTANTIATE_TEST_SUITE_P(
    Commands, Access,
    ::testing::Values(
        AccessCase{"GroupList", {"00A4040C0A4B454C564F5F50534348"}, "90 3A 06 00 00", kPin, kPuk},
        AccessCase{
            "CreateGroup", {"00A4040C0A4B454C564F5F50534348"}, kGroupFields.c_str(), kPin, kPuk},
        AccessCase{"SessionKey",
                   {"00A4040C0A4B454C564F5F50534348", "00 22 F3 00 00",
                    "00 22 C1 B8 06 83 01 0B 8C 01 03"},
                   "80 36 01 01 00",
                   kPin,
                   kPuk},
        AccessCase{
            "Encipher", {"00A4040C0A4B454C564F5F50534348"}, "00 2A 86 80 02 01 02", kPin, kPuk},
        AccessCase{"NotepadRead",
                   {"00A4040C0A4B454C564F5F50534348", "00 A4 00 0C 02 F2 10"},
                   "00 B1 00 00 04 54 02 00 00",
                   kPin,
                   kPuk},
        AccessCase{"NotepadWrite",
                   {"00A4040C0A4B454C564F5F50534348", "00 A4 00 0C 02 F2 10"},
                   "00 D7 00 00 08 54 02 00 10 53 02 AA BB",
                   kPin,
                   kPuk},
        AccessCase{"Export", {"00A4040C0A4B454C564F5F50534348"}, "90 34 01 00 00", kPuk, kPin},
        AccessCase{
            "Import", {"00A4040C0A4B454C564F5F50534348"}, "90 34 02 00 02 01 02", kPuk, kPin},
        AccessCase{
            "SwitchPolicy", {"00A4040C0A4B454C564F5F50534348"}, "80 32 02 00 00", kPuk, kPin},
        AccessCase{"PukFlagWrite",
                   {"00A4040C0A4B454C564F5F50534348", "00 A4 00 0C 02 F1 41"},
                   "00 D7 00 00 07 54 02 00 00 53 01 01",
                   kPuk,
                   kPin},
        AccessCase{"ClearByWipePassword",
                   {"00A4040C0A4B454C564F5F50534348"},
                   "80 38 00 00 00",
                   kWipe,
                   kPin},
        AccessCase{"ClearByPuk", {"00A4040C0A4B454C564F5F50534348"}, "80 38 00 00 00", kPuk, kPin},
        AccessCase{"ClearNote", {"00A4040C0A4B454C564F5F50534348"}, "80 38 02 00 00", kWipe, kPuk},
        AccessCase{"VersionWrite",
                   {"00A4040C0A4B454C564F5F50534348", "00 A4 00 0C 02 F1 40"},
                   "00 D7 00 00 08 54 02 00 00 53 02 00 06",
                   kAdmin,
                   kPuk},
        AccessCase{"CreateFile",
                   {"00 A4 00 0C 02 3F 00"},
                   "00 E0 00 00 15 62 13 80 02 01 00 82 01 01 83 02 F1 90 86 06 FF FF FF 00 00 00",
                   kAdmin,
                   kPuk}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vt
