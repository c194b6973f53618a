// Duplication in-process: export and import between virtual tokens through
// the transmit hook, and the exact commands against the scripted fake.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "card_wire/token_layer.h"
#include "context.h"
#include "duplication_mode1.h"
#include "fake_token.h"
#include "groups_harness.h"
#include "secure_wipe.h"

namespace {

using groups_harness::ByteString;
using groups_harness::Entry;
using groups_harness::kPin;
using groups_harness::kPuk;
using groups_harness::ListGroups;
using groups_harness::Session;
using groups_harness::Tokens;
using groups_harness::TwoPassText;

// Exercises token duplication at two levels. DublOps works on virtual tokens: it exports token a's
// blob as hex records, imports it into token b, and proves the copy by decrypting data sealed on
// the original. The DublBytes tests instead point the global cur_context at a scripted fake, so
// commands are matched in order against a script and chosen status words can be fed back. Both
// levels share cur_context: its readers select the token, and its error_code outlives a call, so
// tests preset it before checking what was recorded.
constexpr char kMessagePhrase[] = "kvPHRASE-message";

// The buffer is one character longer than the digits, and pop_back drops that last one, so the
// result is exactly twice the byte count: 2 bytes use a buffer of 5 and return 4 characters.
std::string PlainHex(const ByteString& bytes) {
  std::string text(bytes.size() * 2 + 1, '\0');
  Data2Hex(text.data(), bytes.data(), static_cast<int32_t>(bytes.size()));
  text.pop_back();
  return text;
}

// Values step by 7 and wrap at 256. As 7 is odd, a value repeats only after 256 bytes, so a
// shifted or swapped piece does not compare equal by accident. Pattern(3, 9) is 09 10 17.
ByteString Pattern(std::size_t n, uint8_t seed) {
  ByteString bytes(n);
  for (std::size_t i = 0; i < n; ++i) {
    bytes[i] = static_cast<uint8_t>(seed + i * 7);
  }
  return bytes;
}

// TwoPassText runs the lambda once for the size and once for the text, so a single Export verifies
// the PUK and reads the whole blob twice.
uint32_t Export(const std::string& puk, std::string* text) {
  return TwoPassText([&](char* out, int32_t* size) { return GetDublData(puk.c_str(), out, size); },
                     text);
}

// The pieces of a duplication text; fails the test on a malformed record.
std::vector<ByteString> Pieces(const std::string& text) {
  // One spare byte keeps the buffer non-empty even for an empty text; the resize then cuts it to
  // the count Hex2Data returns.
  ByteString bytes(text.size() / 2 + 1);
  bytes.resize(Hex2Data(bytes.data(), text.c_str(), static_cast<uint32_t>(bytes.size())));
  EXPECT_EQ(bytes.size() * 2, text.size()) << "the whole text decodes";
  std::vector<ByteString> pieces;
  // Each step reads one record: mark 01, a length byte n, then n bytes. For 01 02 AA BB at offset
  // 0, n is 2, the piece is bytes 2 to 3 and the next record starts at 4.
  for (std::size_t at = 0; at < bytes.size();) {
    EXPECT_EQ(bytes[at], 0x01);
    EXPECT_LT(at + 1, bytes.size());
    const std::size_t n = bytes[at + 1];
    EXPECT_GT(n, 0u);
    EXPECT_LE(at + 2 + n, bytes.size());
    // The EXPECT above records a failure but does not stop the loop, so this break is what keeps
    // the piece's end iterator within the buffer.
    if (at + 2 + n > bytes.size()) {
      break;
    }
    pieces.emplace_back(bytes.begin() + static_cast<long>(at + 2),
                        bytes.begin() + static_cast<long>(at + 2 + n));
    at += 2 + n;
  }
  return pieces;
}

// Wipes the current token with the PUK.
uint32_t Wipe() {
  // The order matters: the application is selected first, the PUK is verified in it under
  // reference 07, and only then is the card cleared. The first non-zero result skips the remaining
  // steps and is returned.
  uint32_t result = APDU_SelectApplication(cur_context.reader);
  if (result == 0) {
    result =
        APDU_VerifyPassword(cur_context.reader, 0x07, reinterpret_cast<const uint8_t*>(kPuk.data()),
                            static_cast<uint8_t>(kPuk.size()));
  }
  return result == 0 ? APDU_ClearCard(cur_context.reader) : result;
}

// Compares only class, instruction and the first parameter; the second parameter and the data may
// be anything. The size test guards the indexing against commands shorter than a header.
std::size_t CountCommands(uint8_t cla, uint8_t ins, uint8_t p1) {
  return static_cast<std::size_t>(std::count_if(
      groups_harness::Seen().begin(), groups_harness::Seen().end(), [&](const ByteString& c) {
        return c.size() >= 4 && c[0] == cla && c[1] == ins && c[2] == p1;
      }));
}

// ---- Virtual tokens -------------------------------------------------------

class DublOps : public ::testing::Test {
 protected:
  // Leaves token a current and logged in, with five groups of 63-character names, and seals
  // message_ under its key. Token b is created but not touched, so it still has its own keys when
  // a test switches to it.
  void SetUp() override {
    a_ = tokens_.Make("a");
    b_ = tokens_.Make("b");
    session_ = std::make_unique<Session>(a_.get());
    ASSERT_EQ(session_->Login(), 0u);
    // Groups with long names make a blob of several pieces.
    for (char c : std::string("ABCDE")) {
      const std::string name = std::string(62, c) + "!";
      ASSERT_EQ(CreateGroup(name.c_str(), kelvo::test::secrets::kPhrase), 0u);
      // Kept in creation order, because the listing read from the duplicate is later compared with
      // this vector element by element.
      groups_.push_back({1, name});
    }
    ASSERT_EQ(
        duplication_mode1::Encrypt(cur_context.reader, kPin, kMessagePhrase, message_, &sealed_),
        0u);
  }
  // The session was built on a token pointer, so it is ended while both tokens still exist.
  void TearDown() override { session_.reset(); }

  Tokens tokens_;
  std::unique_ptr<kelvo::vtoken::Token> a_;
  std::unique_ptr<kelvo::vtoken::Token> b_;
  std::unique_ptr<Session> session_;
  std::vector<Entry> groups_;
  const ByteString message_ = Pattern(700, 3);
  // The result of message_ encrypted on token a. Another token can decrypt it only once it holds
  // a's key, which makes it the probe for whether an import took effect.
  ByteString sealed_;
};

TEST_F(DublOps, ExportIsTheBlobInRecordsOfUpperCaseHex) {
  // Drops the commands SetUp caused, so that the counts at the end belong to the export alone.
  session_->ResetCommands();
  std::string text;
  ASSERT_EQ(Export(kPuk, &text), 0u);
  EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  const std::vector<ByteString> pieces = Pieces(text);
  ASSERT_GE(pieces.size(), 3u);
  std::size_t total = 0;
  for (const ByteString& piece : pieces) {
    total += piece.size();
  }
  // Each record adds a mark and a length byte to its piece, and every byte takes two characters: a
  // piece of 200 bytes costs 404.
  EXPECT_EQ(text.size(), 2 * (total + 2 * pieces.size()));
  // The blob starts with its format mark, so the first piece came first.
  EXPECT_EQ(ByteString(pieces[0].begin(), pieces[0].begin() + 4),
            (ByteString{'K', 'V', 'D', 0x01}));
  // Two passes, each: the PUK, then one export command per piece and the
  // empty one that ends the blob.
  EXPECT_EQ(CountCommands(0x00, 0x20, 0x00), 2u);
  // The extra command per pass is the one answered without data; it is how the host learns that
  // the blob has ended.
  EXPECT_EQ(CountCommands(0x90, 0x34, 0x01), 2 * (pieces.size() + 1));
}

TEST_F(DublOps, ImportedDuplicateReadsTheOriginalsMode1Data) {
  std::string text;
  ASSERT_EQ(Export(kPuk, &text), 0u);

  session_->Use(b_.get());
  ByteString read;
  EXPECT_NE(duplication_mode1::Decrypt(cur_context.reader, kPin, kMessagePhrase, sealed_, &read),
            0u)
      << "another token's key";
  // A token that still holds its own keys refuses the import.
  EXPECT_EQ(SetDublData(kPuk.c_str(), text.c_str()), 120u);

  // The same text that was just refused is accepted after this wipe, so the refusal came from the
  // token's state and not from the text.
  ASSERT_EQ(Wipe(), 0u);
  ASSERT_EQ(SetDublData(kPuk.c_str(), text.c_str()), 0u);
  ASSERT_EQ(duplication_mode1::Decrypt(cur_context.reader, kPin, kMessagePhrase, sealed_, &read),
            0u);
  EXPECT_EQ(read, message_);
  std::vector<Entry> listed;
  ASSERT_EQ(ListGroups(&listed), 0u);
  EXPECT_EQ(listed, groups_);
  // And the other way round: the duplicate writes what the original reads.
  ByteString sealed_by_b;
  ASSERT_EQ(duplication_mode1::Encrypt(cur_context.reader, kPin, kelvo::test::secrets::kOtherPhrase,
                                       message_, &sealed_by_b),
            0u);
  session_->Use(a_.get());
  ASSERT_EQ(duplication_mode1::Decrypt(cur_context.reader, kPin, kelvo::test::secrets::kOtherPhrase,
                                       sealed_by_b, &read),
            0u);
  EXPECT_EQ(read, message_);
}

TEST_F(DublOps, DamagedOrMalformedTextsLeaveTheTargetEmpty) {
  std::string text;
  ASSERT_EQ(Export(kPuk, &text), 0u);
  std::string tampered = text;
  // Characters 0 to 3 are the record's mark and length, so character 40 is a digit of the piece
  // itself. The replacement is again a hex digit and differs from the old one, so the text stays
  // well formed and only its content is wrong.
  tampered[40] = tampered[40] == '0' ? '1' : '0';  // inside the first piece
  struct Case {
    const char* label;
    std::string text;
    uint32_t expected;
  };
  // The cut removes one whole byte, so the digits still pair up but the last length byte promises
  // one byte more than follows.
  const Case cases[] = {
      {"a digit changed", tampered, 120},  // the token's check refuses it (6A80)
      {"last record cut", text.substr(0, text.size() - 2), 102},
      {"not hexadecimal", "KVD", 102},
      {"no data at all", "", 0},  // the import is only closed
  };
  session_->Use(b_.get());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Wiping before each case gives it an empty target, so neither the token's own keys nor an
    // earlier case can explain the outcome.
    ASSERT_EQ(Wipe(), 0u);
    SetError(0, nullptr);
    EXPECT_EQ(SetDublData(kPuk.c_str(), c.text.c_str()), c.expected);
    EXPECT_EQ(cur_context.error_code, c.expected);
    ByteString read;
    EXPECT_NE(duplication_mode1::Decrypt(cur_context.reader, kPin, kMessagePhrase, sealed_, &read),
              0u);
    std::vector<Entry> listed;
    ASSERT_EQ(ListGroups(&listed), 0u);
    EXPECT_TRUE(listed.empty());
  }
}

TEST_F(DublOps, PukIsCheckedBeforeAnyExportOrImport) {
  // On the hook route the second record reaches the same token.
  cur_context.second_reader = AllocReaderStruct(nullptr);
  struct Case {
    const char* label;
    const char* puk;
    uint32_t expected;
    std::size_t commands;  // SELECT and VERIFY for a PUK that is asked
  };
  // A length byte holds at most 255, so 256 characters is the shortest PUK that cannot be sent.
  const std::string long_puk(256, '1');
  const Case cases[] = {
      {"wrong PUK", "kvPUK-00000000", 107, 2},
      {"no PUK", nullptr, 102, 0},
      {"empty PUK", "", 102, 0},
      {"PUK longer than its length byte", long_puk.c_str(), 102, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    char out[4096];
    int32_t size = sizeof out;
    // The import is given a well-formed text, one record holding AA, so only the PUK can be the
    // cause of its result.
    const std::function<uint32_t()> calls[] = {
        [&] { return GetDublData(c.puk, out, &size); },
        [&] { return SetDublData(c.puk, "0101AA"); },
        [&] { return MakeDublCard(c.puk, kPuk.c_str()); },
    };
    for (const auto& call : calls) {
      session_->ResetCommands();
      SetError(0, nullptr);
      EXPECT_EQ(call(), c.expected);
      EXPECT_EQ(cur_context.error_code, c.expected);
      // Two commands for the wrong PUK mean that the call stopped at VERIFY; zero for the others
      // means that the PUK was rejected on the host.
      EXPECT_EQ(session_->commands(), c.commands);
    }
  }
  // A wrong PUK counts against the token's tries; the right one resets them.
  std::string text;
  EXPECT_EQ(Export(kPuk, &text), 0u);
}

// ---- Exact command bytes --------------------------------------------------------

const std::string kSelectApp = "00A4040C0A4B454C564F5F50534348";
// VERIFY of a PUK: header, length byte, the PUK.
std::string VerifyPukHex(const std::string& puk) {
  // The braces build a vector of one element holding the length, not a vector of that length. A
  // PUK "AB" gives 00200007 02 4142. The cast needs a PUK of at most 255 characters.
  return "00200007" + PlainHex(ByteString{static_cast<uint8_t>(puk.size())}) +
         PlainHex(ByteString(puk.begin(), puk.end()));
}

const std::string kVerifyPuk = VerifyPukHex(kPuk);
// The same command fetches every piece, so the token keeps the position; an answer of bare 9000
// ends the blob.
const std::string kExport = "9034010000";
// Import pieces go out as 90 34 02 00 with data. This one has bit 10 of the class byte clear and
// carries no data, which closes the import.
const std::string kClose = "8034020000";
const ByteString kPiece200 = Pattern(200, 1);
const ByteString kPiece50 = Pattern(50, 9);
// C8 is 200 and 32 is 50 in hex, so the text has 2 * (2 + 200 + 2 + 50) = 508 characters. It must
// stay below the two pieces, since objects at this level are initialized in order of definition.
const std::string kText250 = "01C8" + PlainHex(kPiece200) + "0132" + PlainHex(kPiece50);

// Makes the scripted fake the current token for the length of a scope. The reader belongs to the
// fake, so the destructor only clears the pointer, before the member itself is destroyed. A second
// reader that a test allocated is freed here, which is also why copying is disabled: two copies
// would free it twice.
class FakeCurrent {
 public:
  FakeCurrent() { cur_context.reader = fake.reader(); }
  ~FakeCurrent() {
    cur_context.reader = nullptr;
    FreeReaderStruct(cur_context.second_reader);
    cur_context.second_reader = nullptr;
  }
  FakeCurrent(const FakeCurrent&) = delete;
  FakeCurrent& operator=(const FakeCurrent&) = delete;
  void ExpectPuk() {
    fake.Expect(kSelectApp, "9000");
    fake.Expect(kVerifyPuk, "9000");
  }
  // A blob of n pieces takes n + 1 export commands, so even an empty list scripts one.
  void ExpectExport(const std::vector<ByteString>& pieces) {
    ExpectPuk();
    for (const ByteString& piece : pieces) {
      fake.Expect(kExport, PlainHex(piece) + "9000");
    }
    fake.Expect(kExport, "9000");
  }
  FakeToken fake;
};

TEST(DublBytes, PiecesOf200And50Give508Characters) {
  FakeCurrent current;
  current.ExpectExport({kPiece200, kPiece50});
  // A null output pointer asks for the size only. The 509 it returns is the 508 characters plus
  // the terminator.
  int32_t size = 0;
  ASSERT_EQ(GetDublData(kPuk.c_str(), nullptr, &size), 0u);
  EXPECT_EQ(size, 509);

  current.ExpectExport({kPiece200, kPiece50});
  std::string text(600, '#');
  size = 600;
  ASSERT_EQ(GetDublData(kPuk.c_str(), text.data(), &size), 0u);
  EXPECT_EQ(size, 509);
  // c_str() ends the comparison at the terminator, so the '#' filling behind it plays no part.
  EXPECT_EQ(text.c_str(), kText250);
}

TEST(DublBytes, TooSmallABufferIsNotRecordedAndHoldsNoPartialText) {
  struct Case {
    const char* label;
    std::vector<ByteString> pieces;
    int32_t capacity;
  };
  const Case cases[] = {
      {"one below the size", {kPiece200, kPiece50}, 508},
      {"the first record alone fits", {kPiece200, kPiece50}, 405},
      {"no room for the empty text", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeCurrent current;
    current.ExpectPuk();
    // The export stops at the record that does not fit.
    const std::size_t served = c.pieces.empty() ? 0 : 2;
    // With a capacity of 405 the first record, 404 characters and a terminator, fits exactly, and
    // the second overflows. The second piece is still requested before that shows, but no third
    // command is scripted because none may follow.
    for (std::size_t i = 0; i < served; ++i) {
      current.fake.Expect(kExport, PlainHex(c.pieces[i]) + "9000");
    }
    if (c.pieces.empty()) {
      current.fake.Expect(kExport, "9000");
    }
    std::string text(600, '#');
    int32_t size = c.capacity;
    // A preset value other than 0 and 106 shows both kinds of change: the error being recorded and
    // the old one being cleared.
    SetError(117, nullptr);
    EXPECT_EQ(GetDublData(kPuk.c_str(), text.data(), &size), 106u);
    EXPECT_EQ(cur_context.error_code, 117u) << "not recorded";
    EXPECT_EQ(size, c.capacity);
    // find searches all 600 characters, past any terminator, so a text that was merely cut short
    // with a zero would still be caught.
    EXPECT_EQ(text.find("01C8"), std::string::npos) << "no part of the data is left behind";
  }
}

TEST(DublBytes, EmptyBlobAndRefusedPieces) {
  {
    SCOPED_TRACE("empty blob");
    FakeCurrent current;
    current.ExpectExport({});
    char text[4] = {'#', '#', '#', '#'};
    int32_t size = sizeof text;
    ASSERT_EQ(GetDublData(kPuk.c_str(), text, &size), 0u);
    EXPECT_EQ(size, 1);
    EXPECT_STREQ(text, "");
  }
  struct Case {
    const char* label;
    std::string answer;
    uint32_t expected;
  };
  // A record's length byte cannot express 256, so such a piece ends the export with 120. Both
  // cases fail on the second piece, when the first has already been received.
  const Case cases[] = {
      {"a piece of 256 bytes", PlainHex(Pattern(256, 5)) + "9000", 120},
      {"the token refuses the export", "6982", 104},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeCurrent current;
    current.ExpectPuk();
    current.fake.Expect(kExport, PlainHex(kPiece50) + "9000");
    current.fake.Expect(kExport, c.answer);
    std::string text(600, '#');
    int32_t size = 600;
    SetError(0, nullptr);
    EXPECT_EQ(GetDublData(kPuk.c_str(), text.data(), &size), c.expected);
    EXPECT_EQ(cur_context.error_code, c.expected);
    EXPECT_EQ(text.find("0132"), std::string::npos) << "the first record is not left behind";
  }
}

// The wipe observer is a plain function without captured state, so the lengths it sees collect in
// this static list. Tests clear it before they install the observer.
std::vector<std::size_t>& Wiped() {
  static std::vector<std::size_t> lengths;
  return lengths;
}

void RecordWipe(const uint8_t* /*data*/, std::size_t length) {
  Wiped().push_back(length);
}

// A malformed text is refused before any command, the PUK's included: the
// fake's script is then empty, and any command would fail the test.
TEST(DublBytes, ImportSendsEachPieceThenClosesOrRefusesAMalformedTextUnsent) {
  struct Case {
    const char* label;
    std::string text;
    std::vector<ByteString> sent;  // pieces the token gets
    bool closed;
    uint32_t expected;
  };
  const Case cases[] = {
      {"the exported text", kText250, {kPiece200, kPiece50}, true, 0},
      {"lower case with blanks", " 01\t02 ab Cd 01 01 ef", {{0xAB, 0xCD}, {0xEF}}, true, 0},
      {"empty text", "", {}, true, 0},
      {"only blanks", " \t ", {}, true, 0},
      {"a lone byte", "01", {}, false, 102},
      {"a lone byte after a record", "0101AA01", {}, false, 102},
      {"a bad record after a good one", "0101AA0201BB", {}, false, 102},
      {"the second record cut", "0101AA0103BBCC", {}, false, 102},
      {"first byte not 01", "0201AA", {}, false, 102},
      {"length 0", "0100AA", {}, false, 102},
      {"length 10 with 9 bytes", "010A" + PlainHex(Pattern(9, 0)), {}, false, 102},
      {"not hexadecimal", "01 02 AX BB", {}, false, 102},
      {"odd number of digits", "0102AABB0", {}, false, 102},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeCurrent current;
    // Only a text that decodes to whole records may reach the PUK check; for the others nothing is
    // scripted.
    if (c.expected == 0) {
      current.ExpectPuk();
    }
    for (const ByteString& piece : c.sent) {
      current.fake.Expect(
          "903402" + PlainHex({0x00, static_cast<uint8_t>(piece.size())}) + PlainHex(piece),
          "9000");
    }
    if (c.closed) {
      current.fake.Expect(kClose, "9000");
    }
    SetError(0, nullptr);
    Wiped().clear();
    kelvo::SetWipeObserver(&RecordWipe);
    EXPECT_EQ(SetDublData(kPuk.c_str(), c.text.c_str()), c.expected);
    // Removed before CheckDublData runs, so a wipe made by the check cannot stand in for one the
    // import should have made.
    kelvo::SetWipeObserver(nullptr);
    EXPECT_EQ(cur_context.error_code, c.expected);
    EXPECT_EQ(CheckDublData(c.text.c_str()), c.expected) << "the check agrees";
    // The expected buffer length follows from the characters of the text, blanks included, plus
    // one byte: "0101AA01" has 8 characters and gives 5. The wipe is required for refused texts
    // too.
    const std::size_t decoded = c.text.size() / 2 + 1;
    EXPECT_NE(std::count(Wiped().begin(), Wiped().end(), decoded), 0) << "the decoded bytes";
  }
}

TEST(DublBytes, ImportEndsAtTheFirstRefusedCommand) {
  for (bool at_close : {false, true}) {
    SCOPED_TRACE(at_close ? "closing refused" : "first piece refused");
    FakeCurrent current;
    current.ExpectPuk();
    // When this piece is refused, neither the piece CC nor the closing command is scripted, so an
    // import that went on would fail the test.
    current.fake.Expect("90340200 02 AABB", at_close ? "9000" : "6985");
    if (at_close) {
      current.fake.Expect("90340200 01 CC", "9000");
      current.fake.Expect(kClose, "6A80");
    }
    SetError(0, nullptr);
    EXPECT_EQ(SetDublData(kPuk.c_str(), "0102AABB0101CC"), 120u);
    EXPECT_EQ(cur_context.error_code, 120u);
  }
}

// Both reader records reach the same scripted fake, so the script is the
// whole conversation with the two tokens in order: both PUKs, the source's
// whole blob, and only then the target's wipe and the import.
TEST(DublBytes, MakeDublCardReadsTheWholeBlobBeforeItWipesTheSecondToken) {
  // Differs from kPuk, so the script can tell the two VERIFY commands apart and a swap of the PUKs
  // would not match.
  const std::string target_puk = "kvPUK-TARGET";
  const std::string verify_target = VerifyPukHex(target_puk);
  const std::string kWipeCard = "8038000000";
  {
    FakeCurrent current;
    cur_context.second_reader = AllocReaderStruct(nullptr);
    current.ExpectPuk();
    current.fake.Expect(kSelectApp, "9000");
    current.fake.Expect(verify_target, "9000");
    current.fake.Expect(kExport, PlainHex(kPiece200) + "9000");
    current.fake.Expect(kExport, PlainHex(kPiece50) + "9000");
    current.fake.Expect(kExport, "9000");
    // Scripted only after the bare 9000 that ends the source's blob; a wipe sent any earlier would
    // not match the script.
    current.fake.Expect(kWipeCard, "9000");
    current.fake.Expect("903402 00C8" + PlainHex(kPiece200), "9000");
    current.fake.Expect("903402 0032" + PlainHex(kPiece50), "9000");
    current.fake.Expect(kClose, "9000");
    Wiped().clear();
    kelvo::SetWipeObserver(&RecordWipe);
    EXPECT_EQ(MakeDublCard(kPuk.c_str(), target_puk.c_str()), 0u);
    kelvo::SetWipeObserver(nullptr);
    // The length is that of a whole 64 KiB buffer, not of the 250 bytes in use, so the wipe covers
    // the full buffer whatever the blob's size.
    EXPECT_NE(std::count(Wiped().begin(), Wiped().end(), std::size_t{64 * 1024}), 0)
        << "the copy of the blob";
  }

  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> script;  // after the source's PUK
    uint32_t expected;
  };
  const std::pair<std::string, std::string> select = {kSelectApp, "9000"};
  const std::pair<std::string, std::string> target_ok = {verify_target, "9000"};
  // Each script ends at the command where copying must stop. The first four contain no wipe
  // command, so a wipe sent in those cases would fail the test.
  const Case cases[] = {
      {"wrong target PUK: nothing read, nothing wiped", {select, {verify_target, "63C9"}}, 107},
      {"a piece of 256 bytes: nothing wiped",
       {select, target_ok, {kExport, PlainHex(Pattern(256, 1)) + "9000"}},
       120},
      {"the source fails half-way: nothing wiped",
       {select, target_ok, {kExport, PlainHex(kPiece50) + "9000"}, {kExport, "6982"}},
       104},
      {"the source gives an empty blob: nothing wiped", {select, target_ok, {kExport, "9000"}},
       120},
      {"the wipe is refused (status of the second token)",
       {select,
        target_ok,
        {kExport, PlainHex(kPiece50) + "9000"},
        {kExport, "9000"},
        {kWipeCard, "6982"}},
       104},
      {"the target refuses a piece",
       {select,
        target_ok,
        {kExport, PlainHex(kPiece50) + "9000"},
        {kExport, "9000"},
        {kWipeCard, "9000"},
        {"903402 0032" + PlainHex(kPiece50), "6A84"}},
       120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Created anew for each case, so a case starts with an empty script and the destructor
    // releases the second reader allocated below.
    FakeCurrent current;
    cur_context.second_reader = AllocReaderStruct(nullptr);
    current.ExpectPuk();
    for (const auto& [command, answer] : c.script) {
      current.fake.Expect(command, answer);
    }
    SetError(0, nullptr);
    EXPECT_EQ(MakeDublCard(kPuk.c_str(), target_puk.c_str()), c.expected);
    EXPECT_EQ(cur_context.error_code, c.expected);
  }
  {
    SCOPED_TRACE("wrong source PUK: the second token is not touched");
    FakeCurrent current;
    cur_context.second_reader = AllocReaderStruct(nullptr);
    // The script ends with the source's refused VERIFY; a SELECT meant for the second token would
    // find nothing scripted.
    current.fake.Expect(kSelectApp, "9000");
    current.fake.Expect(kVerifyPuk, "63C4");
    EXPECT_EQ(MakeDublCard(kPuk.c_str(), target_puk.c_str()), 107u);
  }
  {
    SCOPED_TRACE("no second token");
    FakeCurrent current;
    // Without a second reader the call fails before the source's PUK is sent, as the empty command
    // list confirms.
    EXPECT_EQ(MakeDublCard(kPuk.c_str(), target_puk.c_str()), 101u);
    EXPECT_TRUE(current.fake.Commands().empty());
  }
}

}  // namespace
