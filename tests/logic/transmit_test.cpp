// The reader layer: the exchange of one APDU with the T=0 recovery, the size
// rules of Transmit, the hook route and the PC/SC result mapping.

#include <gtest/gtest.h>

#include <cstring>

#include "fake_token.h"
#include "reader_struct.h"
#include "secure_wipe.h"

namespace {

// One scripted run of Transmit. capacity is both the size of the output buffer and the length
// passed in; data is compared only when result is 0.
struct TransmitCase {
  const char* name;
  const char* command;
  std::vector<std::pair<const char*, const char*>> exchanges;  // expected command -> answer
  uint64_t capacity;
  uint32_t result;
  const char* data;  // returned data on success
  uint16_t sw;       // status word the record keeps
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name on a failure
// instead of a dump of the struct's bytes.
void PrintTo(const TransmitCase& c, std::ostream* os) {
  *os << c.name;
}

class TransmitTable : public ::testing::TestWithParam<TransmitCase> {};

TEST_P(TransmitTable, ExchangesAndRecovers) {
  const TransmitCase& c = GetParam();
  FakeToken fake;
  for (const auto& [command, answer] : c.exchanges) {
    fake.Expect(command, answer);
  }
  const Bytes command = HexBytes(c.command);
  // The 0xEE fill makes a byte copied by a failed exchange visible in the comparison at the end.
  Bytes out(c.capacity, 0xEE);
  uint64_t length = c.capacity;
  const uint32_t result = Transmit(command.data(), static_cast<uint32_t>(command.size()),
                                   out.data(), &length, fake.reader());
  EXPECT_EQ(result, c.result);
  // Checked for failures too, because the record keeps the last status word it got: ShortAnswer
  // leaves 0, while ShortSecondAnswer still holds 6104 from the first answer.
  EXPECT_EQ(GetSW(fake.reader()), c.sw);
  // Catches a recovery step that was left out as well as one repeated too often.
  EXPECT_EQ(fake.Commands().size(), c.exchanges.size());
  if (c.result == 0) {
    const Bytes expected = HexBytes(c.data);
    // Must stop the test on a mismatch, since the next line uses length as an offset into out.
    ASSERT_EQ(length, expected.size());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(length)), expected);
  } else {
    // A failed exchange copies nothing and keeps the caller's length.
    EXPECT_EQ(length, c.capacity);
    EXPECT_EQ(out, Bytes(c.capacity, 0xEE));
  }
}

// The recovery rows follow two rules. An answer of 6C xx repeats the command with xx as its last
// byte, lowered to the caller's capacity: 6C 07 with room for 5 sends 05. A bare 61 xx sends 00 C0
// 00 00 xx once; a further 61 05 on that answer counts as success with the data that came, whereas
// data together with 61 10 in the first answer gives 5. Ten data bytes for a capacity of 9 give 3
// although the status is 9000, and an answer under two bytes gives 1.
INSTANTIATE_TEST_SUITE_P(
    Recovery, TransmitTable,
    ::testing::Values(
        TransmitCase{"OkWithoutData", "00 A4 04 0C", {{"00 A4 04 0C", "90 00"}}, 16, 0, "", 0x9000},
        TransmitCase{"OkWithData",
                     "00 B0 00 00 03",
                     {{"00 B0 00 00 03", "AA BB CC 90 00"}},
                     16,
                     0,
                     "AA BB CC",
                     0x9000},
        TransmitCase{
            "WrongLeIsRepeatedWithRightP3",
            "80 FE 06 00 00",
            {{"80 FE 06 00 00", "6C 07"}, {"80 FE 06 00 07", "01 02 03 04 05 06 07 90 00"}},
            16,
            0,
            "01 02 03 04 05 06 07",
            0x9000},
        TransmitCase{"WrongLeLimitedToCallerCapacity",
                     "80 FE 06 00 00",
                     {{"80 FE 06 00 00", "6C 07"}, {"80 FE 06 00 05", "01 02 03 04 05 90 00"}},
                     5,
                     0,
                     "01 02 03 04 05",
                     0x9000},
        TransmitCase{"MoreDataFetchedWithGetResponse",
                     "00 B0 00 00 00",
                     {{"00 B0 00 00 00", "61 10"}, {"00 C0 00 00 10", "11 22 90 00"}},
                     32,
                     0,
                     "11 22",
                     0x9000},
        TransmitCase{"SecondMoreDataEndsWithWhatCame",
                     "00 B0 00 00 00",
                     {{"00 B0 00 00 00", "61 10"}, {"00 C0 00 00 10", "11 22 61 05"}},
                     32,
                     0,
                     "11 22",
                     0x6105},
        TransmitCase{"SecondAnswerFailureKeepsItsStatus",
                     "00 B0 00 00 00",
                     {{"00 B0 00 00 00", "61 10"}, {"00 C0 00 00 10", "6A 82"}},
                     32,
                     5,
                     "",
                     0x6A82},
        TransmitCase{"ErrorWithoutData",
                     "00 A4 00 0C 02 F1 40",
                     {{"00 A4 00 0C 02 F1 40", "6A 82"}},
                     16,
                     5,
                     "",
                     0x6A82},
        TransmitCase{"ErrorWithDataIsNotCopied",
                     "00 A4 00 0C 02 F1 40",
                     {{"00 A4 00 0C 02 F1 40", "01 02 6A 82"}},
                     16,
                     5,
                     "",
                     0x6A82},
        TransmitCase{"MoreDataWithDataIsAnError",
                     "00 B0 00 00 00",
                     {{"00 B0 00 00 00", "01 61 10"}},
                     16,
                     5,
                     "",
                     0x6110},
        TransmitCase{"AnswerLargerThanCapacity",
                     "00 B0 00 00 0A",
                     {{"00 B0 00 00 0A", "00 01 02 03 04 05 06 07 08 09 90 00"}},
                     9,
                     3,
                     "",
                     0x9000},
        TransmitCase{"ShortAnswer", "00 B0 00 00 00", {{"00 B0 00 00 00", "90"}}, 16, 1, "", 0},
        TransmitCase{"ShortSecondAnswer",
                     "00 B0 00 00 00",
                     {{"00 B0 00 00 00", "61 04"}, {"00 C0 00 00 04", ""}},
                     16,
                     1,
                     "",
                     0x6104}),
    [](const ::testing::TestParamInfo<TransmitCase>& info) { return info.param.name; });

TEST(Transmit, RejectsShortCommandsAndMissingRecord) {
  FakeToken fake;
  // Four bytes is the shortest accepted command. The same buffer is refused with length 3, and the
  // length of 4 in the next two calls leaves the null pointer as the only reason for their
  // refusal.
  const uint8_t command[4] = {0x00, 0xA4, 0x04, 0x0C};
  EXPECT_EQ(Transmit(command, 3, nullptr, nullptr, fake.reader()), 3u);
  EXPECT_EQ(Transmit(command, 4, nullptr, nullptr, nullptr), 3u);
  EXPECT_EQ(Transmit(nullptr, 4, nullptr, nullptr, fake.reader()), 3u);
  // Bad arguments have to be turned down before anything reaches the token.
  EXPECT_TRUE(fake.Commands().empty());
}

TEST(Transmit, DiscardsDataWithoutBufferOrLength) {
  FakeToken fake;
  fake.Expect("00 B0 00 00 02", "01 02 90 00");
  fake.Expect("00 B0 00 00 02", "01 02 90 00");
  const Bytes command = HexBytes("00 B0 00 00 02");
  // Smaller than the two data bytes of the answer on purpose. Without a length Transmit cannot
  // know the room in out, so it must not write even one byte there, yet the exchange still counts
  // as successful.
  uint8_t out[1] = {0xEE};
  EXPECT_EQ(Transmit(command.data(), 5, nullptr, nullptr, fake.reader()), 0u);
  EXPECT_EQ(Transmit(command.data(), 5, out, nullptr, fake.reader()), 0u);
  EXPECT_EQ(out[0], 0xEE);
}

TEST(Transmit, RecordsHookResultOfEveryExchange) {
  FakeToken fake;
  // An empty answer has no status word, which makes the first call fail with 1. The good answer
  // after it shows that the stored error is replaced by each exchange and does not stick.
  fake.Expect("00 B0 00 00 00", "");
  fake.Expect("00 B0 00 00 00", "90 00");
  const Bytes command = HexBytes("00 B0 00 00 00");
  EXPECT_EQ(Transmit(command.data(), 5, nullptr, nullptr, fake.reader()), 1u);
  EXPECT_EQ(ReaderGetLastError(fake.reader()), 1u);
  EXPECT_EQ(Transmit(command.data(), 5, nullptr, nullptr, fake.reader()), 0u);
  EXPECT_EQ(ReaderGetLastError(fake.reader()), 0u);
}

// A hook that claims to have written more than the buffer holds must not
// make the layer read past it.
TEST(Transmit, HookOverstatingItsAnswerIsAFailure) {
  ReaderStruct* reader = AllocReaderStruct(nullptr);
  // The first two bytes look like a good 90 00 answer, so the claimed length of 1000 is the only
  // thing that can make this exchange fail.
  OpenReaderContext([](const uint8_t*, uint32_t, uint8_t* response, uint32_t* length) {
    response[0] = 0x90;
    response[1] = 0x00;
    *length = 1000;
  });
  const uint8_t command[5] = {0x00, 0xB0, 0x00, 0x00, 0x00};
  uint8_t out[256];
  uint64_t length = sizeof out;
  EXPECT_EQ(Transmit(command, 5, out, &length, reader), 1u);
  // The caller's length stays at 256, as after other failures, and does not take over the hook's
  // 1000.
  EXPECT_EQ(length, sizeof out);
  OpenReaderContext(nullptr);
  FreeReaderStruct(reader);
}

// Shared between the hook and the wipe observer below. Both are lambdas without captures, so they
// can pass the buffer's address and the outcome only through globals.
const uint8_t* g_response_seen = nullptr;
bool g_response_wiped = false;

TEST(Transmit, WipesTheAnswerItReceived) {
  ReaderStruct* reader = AllocReaderStruct(nullptr);
  // Cleared at the start so that a repeated run in the same process cannot pass on the result of
  // the run before.
  g_response_seen = nullptr;
  g_response_wiped = false;
  OpenReaderContext([](const uint8_t*, uint32_t, uint8_t* response, uint32_t* length) {
    // Notes where the answer lands inside Transmit, so that the observer can recognise this buffer
    // later.
    g_response_seen = response;
    const uint8_t answer[] = {0x5E, 0xC2, 0xE7, 0x90, 0x00};
    std::memcpy(response, answer, sizeof answer);
    *length = sizeof answer;
  });
  kelvo::SetWipeObserver([](const uint8_t* data, std::size_t length) {
    // Only a wiped range that contains the first byte of the answer counts, whatever other buffers
    // are reported. The bytes are examined here, during the call, because the buffer belongs to
    // Transmit and may be gone once it returns.
    if (g_response_seen >= data && g_response_seen < data + length) {
      g_response_wiped = true;
      for (std::size_t i = 0; i < length; ++i) {
        EXPECT_EQ(data[i], kelvo::kWipeByte);
      }
    }
  });
  const uint8_t command[5] = {0x80, 0x34, 0x01, 0x00, 0x00};
  uint8_t out[8];
  uint64_t length = sizeof out;
  EXPECT_EQ(Transmit(command, 5, out, &length, reader), 0u);
  // Five answer bytes less the two of the status word.
  EXPECT_EQ(length, 3u);
  EXPECT_TRUE(g_response_wiped);
  // The observer is process-wide, so it is taken out before other tests wipe their buffers.
  kelvo::SetWipeObserver(nullptr);
  OpenReaderContext(nullptr);
  FreeReaderStruct(reader);
}

TEST(HookRoute, ReaderFunctionsDoNothingAndSucceed) {
  FakeToken fake;
  char names[8] = "unset";
  uint32_t length = sizeof names;
  // With a hook in place the call reports success but fills in nothing: both the text and the
  // length of 8 stay as they were. A caller cannot tell from the 0 alone that names were listed.
  EXPECT_EQ(ListReaders(names, &length), 0u);
  EXPECT_STREQ(names, "unset");
  EXPECT_EQ(length, sizeof names);
  EXPECT_EQ(OpenReader("Reader 0", fake.reader(), 0), 0u);
  EXPECT_EQ(IsCardPowered(fake.reader()), 0u);
  EXPECT_FALSE(IsReaderProtocolT0(fake.reader()));
  EXPECT_EQ(ResetReader(fake.reader(), 1), 0u);
  EXPECT_EQ(CloseReader(fake.reader()), 0u);
  EXPECT_EQ(CloseReaderContext(), 0u);
  EXPECT_EQ(hSC, 0);
  // Closing the context keeps the hook: exchanges still go through it.
  fake.Expect("00 A4 04 0C", "90 00");
  const uint8_t command[4] = {0x00, 0xA4, 0x04, 0x0C};
  EXPECT_EQ(Transmit(command, 4, nullptr, nullptr, fake.reader()), 0u);
}

// Without a hook and without a PC/SC context nothing reaches PC/SC.
class NoContext : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both globals outlive a single test, so they are reset here in case an earlier one left a
    // hook or a context behind.
    callbackFunc = nullptr;
    hSC = 0;
    reader_ = AllocReaderStruct(nullptr);
  }
  void TearDown() override { FreeReaderStruct(reader_); }
  ReaderStruct* reader_ = nullptr;
};

TEST_F(NoContext, ReportsMissingContextAndConnection) {
  char names[16];
  uint32_t length = sizeof names;
  EXPECT_EQ(ListReaders(names, &length), 2u);
  // Arguments are checked before the context: a null or empty name gives 3 even though the context
  // is missing too, and only a usable name gets as far as 2.
  EXPECT_EQ(OpenReader(nullptr, reader_, 0), 3u);
  EXPECT_EQ(OpenReader("", reader_, 0), 3u);
  EXPECT_EQ(OpenReader("Reader 0", reader_, 0), 2u);
  EXPECT_EQ(OpenReader("Reader 0", nullptr, 0), 3u);
  // Closing a record that was never opened succeeds, unlike the other calls on it, which report 2.
  EXPECT_EQ(CloseReader(reader_), 0u);
  EXPECT_EQ(CloseReader(nullptr), 3u);
  EXPECT_EQ(IsCardPowered(reader_), 2u);
  EXPECT_EQ(IsCardPowered(nullptr), 3u);
  EXPECT_EQ(BeginReaderTransaction(reader_), 2u);
  EXPECT_EQ(BeginReaderTransaction(nullptr), 3u);
  EXPECT_EQ(EndReaderTransaction(reader_), 2u);
  EXPECT_EQ(EndReaderTransaction(nullptr), 3u);
  const uint8_t command[5] = {0x00, 0xA4, 0x04, 0x0C, 0x00};
  // The command itself is acceptable, so the 2 comes from the missing context and not from the
  // argument check.
  EXPECT_EQ(Transmit(command, 5, nullptr, nullptr, reader_), 2u);
  EXPECT_FALSE(IsReaderProtocolT0(reader_));
}

TEST(ReaderStruct, NamesAndComparison) {
  ReaderStruct* named = AllocReaderStruct("Virtual PCD 00 00");
  ReaderStruct* unnamed = AllocReaderStruct(nullptr);
  ASSERT_NE(named, nullptr);
  ASSERT_NE(unnamed, nullptr);
  EXPECT_TRUE(IsCurrentReader(named, "Virtual PCD 00 00"));
  // Differs in the last character only, and the next name is a proper prefix, so the comparison
  // has to cover the whole name.
  EXPECT_FALSE(IsCurrentReader(named, "Virtual PCD 00 01"));
  EXPECT_FALSE(IsCurrentReader(named, "Virtual PCD 00 0"));
  EXPECT_FALSE(IsCurrentReader(named, nullptr));
  EXPECT_FALSE(IsCurrentReader(unnamed, "Virtual PCD 00 00"));
  EXPECT_FALSE(IsCurrentReader(nullptr, "Virtual PCD 00 00"));
  // The getters take a null record and answer 0, the same value an unused record gives, so 0 does
  // not prove that a record exists.
  EXPECT_EQ(GetSW(nullptr), 0);
  EXPECT_EQ(ReaderGetLastError(nullptr), 0u);
  EXPECT_EQ(GetSW(unnamed), 0);
  FreeReaderStruct(named);
  FreeReaderStruct(unnamed);
  FreeReaderStruct(nullptr);
}

TEST(ProcessScardError, MapsPcscResults) {
  // Several results share one code: 0x80100009 and 0x80100017 both give 7, 0x8010001D and
  // 0x8010001E both give 10. The last four rows expect the general code 1, including a value
  // outside the 0x8010 range.
  const std::pair<uint32_t, uint32_t> table[] = {
      {0x00000000u, 0}, {0x80100008u, 8}, {0x80100009u, 7},  {0x80100017u, 7},
      {0x8010000Au, 6}, {0x8010002Eu, 9}, {0x8010001Du, 10}, {0x8010001Eu, 10},
      {0x80100069u, 1}, {0x80100001u, 1}, {0x8010000Cu, 1},  {0x00000001u, 1},
  };
  for (const auto& [pcsc, code] : table) {
    SCOPED_TRACE(pcsc);
    EXPECT_EQ(ProcessScardError(pcsc), code);
  }
}

}  // namespace
