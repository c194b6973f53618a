// Notepad storage on the token: creating the area on old tokens, reading and
// writing it by offset in parts, describing it, switching its policy and
// clearing it. The virtual token for behaviour across versions and models,
// the scripted fake for exact command bytes.

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>

#include "context.h"
#include "fake_token.h"
#include "passwords_notepad_env.h"

namespace {

using pn::Model;
using pn::VirtualToken;

constexpr uint32_t kUnset = 999;  // a last error no operation records

// " XX" n times.
std::string Repeated(const std::string& byte, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += " " + byte;
  }
  return out;
}

// 7 * 256 is a multiple of 256, so without i >> 8 the pattern would repeat every 256 bytes and a
// part written or read one block off would go unnoticed. With seed 3, byte 0 is 3 and byte 256 is
// 4.
Bytes Pattern(std::size_t n, uint8_t seed) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  }
  return out;
}

uint32_t Version() {
  uint32_t version = 0;
  EXPECT_EQ(GetCardVer(&version), 0u);
  return version;
}

// area is the size GetNoteInf should report; in the table it depends on the model and not on the
// version.
struct Kind {
  uint16_t version;
  Model model;
  uint32_t area;
};

const Kind kKinds[] = {
    {3, Model::kOther, pn::kLargeArea}, {3, Model::kST23L80, pn::kSmallArea},
    {4, Model::kOther, pn::kLargeArea}, {4, Model::kST23L80, pn::kSmallArea},
    {5, Model::kOther, pn::kLargeArea}, {5, Model::kST23L80, pn::kSmallArea},
    {6, Model::kOther, pn::kLargeArea}, {6, Model::kST23L80, pn::kSmallArea},
};

std::string Describe(const Kind& k) {
  return "version " + std::to_string(k.version) +
         (k.model == Model::kST23L80 ? ", ST23L80" : ", other model");
}

class NotepadOnToken : public ::testing::Test {
 protected:
  void SetUp() override { cur_context.error_code = kUnset; }
};

TEST_F(NotepadOnToken, OldTokensCreateTheirAreaAndBecomeVersionFour) {
  for (const Kind& k : kKinds) {
    if (k.version != 3) {
      continue;
    }
    SCOPED_TRACE(Describe(k));
    VirtualToken vt(k.version, k.model);
    uint32_t size = 0;
    uint32_t policy = 0;
    EXPECT_EQ(GetNoteInf(&size, &policy, 3, 0), 120u);  // no area yet (6A82)
    ASSERT_EQ(Version(), 3u);
    vt.ForgetCommands();
    ASSERT_EQ(CreateNote(), 0u);
    // The model is asked first because it decides the size in the create command, 30 A0 or FF 00.
    // The root is selected and the administrative code presented before the application is
    // selected for the creation. Writing 00 04 to the version file comes last, so a token whose
    // area could not be created stays at version 3.
    const std::vector<std::string> expected = {
        "80 FE 00 00 00",
        "00 A4 00 0C 02 3F 00",
        "00 20 00 73 08 A0 A1 A2 A3 A4 A5 A6 A7",
        pn::kSelectApp,
        k.model == Model::kST23L80
            ? "00 E0 00 00 15 62 13 80 02 30 A0 82 01 01 83 02 F2 10 86 06 00 FF FF 05 05 05"
            : "00 E0 00 00 15 62 13 80 02 FF 00 82 01 01 83 02 F2 10 86 06 00 FF FF 05 05 05",
        "00 A4 00 0C 02 F1 40",
        "00 D7 00 00 08 54 02 00 00 53 02 00 04",
    };
    ASSERT_EQ(vt.Commands().size(), expected.size()) << vt.Log();
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(ToHex(vt.Commands()[i]), expected[i]);
    }
    EXPECT_EQ(Version(), 4u);
    ASSERT_EQ(GetNoteInf(&size, &policy, 4, 0), 0u);
    EXPECT_EQ(size, k.area);
    EXPECT_EQ(policy, 1u);
    // A second creation is refused by the token (6A89) and recorded.
    EXPECT_EQ(CreateNote(), 120u);
    EXPECT_EQ(cur_context.error_code, 120u);
  }
}

TEST_F(NotepadOnToken, CreationNeedsTheAdministrativeCode) {
  VirtualToken vt(3);
  const Bytes wrong = {1, 2, 3, 4, 5, 6, 7, 8};
  SetAdminAccessCode(wrong.data(), 8);
  EXPECT_EQ(CreateNote(), 107u);  // 63Cx
  EXPECT_EQ(cur_context.error_code, 107u);
  // The refusal of the code ends CreateNote before the create command (00 E0), so the token keeps
  // version 3.
  EXPECT_EQ(vt.Count("00 E0"), 0u) << vt.Log();
  EXPECT_EQ(Version(), 3u);
}

TEST_F(NotepadOnToken, ReadsAndWritesTheWholeAreaInParts) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(Describe(k));
    VirtualToken vt(k.version, k.model);
    // Follows the token: creation turns version 3 into version 4, and GetNoteInf below is told the
    // new value.
    int32_t version = k.version;
    if (k.version == 3) {
      ASSERT_EQ(CreateNote(), 0u);
      version = 4;
    }
    uint32_t size = 0;
    uint32_t policy = 0;
    ASSERT_EQ(GetNoteInf(&size, &policy, version, 0), 0u);
    ASSERT_EQ(size, k.area);
    EXPECT_EQ(policy, 1u);
    // Without the PIN the token refuses (6982).
    Bytes out(10);
    int32_t wanted = 10;
    EXPECT_EQ(ReadNote(out.data(), &wanted, 0), 104u);
    EXPECT_EQ(cur_context.error_code, 104u);
    EXPECT_EQ(WriteNote(out.data(), 10, 0, 0), 104u);
    ASSERT_EQ(VerifyPIN(pn::kPin, 0), 0u);

    // The head and the tail of the area (each write costs the token a state
    // file update), then the whole area read back: parts of at most 247
    // bytes out, answers of at most 253 bytes (the token's own limit) in.
    Bytes content(k.area, 0x00);
    const Bytes head = Pattern(600, static_cast<uint8_t>(k.version));
    const Bytes tail = Pattern(600, static_cast<uint8_t>(k.version + 100));
    std::copy(head.begin(), head.end(), content.begin());
    std::copy(tail.begin(), tail.end(), content.end() - 600);
    vt.ForgetCommands();
    ASSERT_EQ(WriteNote(head.data(), 600, 0, 0), 0u);
    ASSERT_EQ(WriteNote(tail.data(), 600, k.area - 600, 0), 0u);
    // 600 bytes go out as 247 + 247 + 106, so the two writes take six commands.
    EXPECT_EQ(vt.Count("00 D7"), 6u) << vt.Log();
    vt.ForgetCommands();
    // The buffer is 500 bytes larger than the area, so the read has to stop at the area's end and
    // not at the size asked for.
    Bytes back(k.area + 500, 0xEE);
    int32_t got = static_cast<int32_t>(back.size());
    ASSERT_EQ(ReadNote(back.data(), &got, 0), 0u);
    ASSERT_EQ(got, static_cast<int32_t>(k.area));  // lowered at the end
    EXPECT_TRUE(std::equal(content.begin(), content.end(), back.begin()));
    EXPECT_EQ(back[k.area], 0xEE);  // nothing past the delivered bytes
    // The division rounds up. An area of 0x30A0 = 12448 bytes takes 50 reads, 49 of 253 bytes and
    // one of 51, and one more read finds the end.
    EXPECT_EQ(vt.Count("00 B1"), (k.area + 252) / 253 + 1) << "the last read meets the end";

    // Ranges near the end.
    struct Range {
      uint32_t offset;
      int32_t wanted;
      int32_t delivered;
    };
    // Reading at or past the end succeeds with 0 bytes, and a range across the end is cut: 300
    // wanted at 100 before the end deliver 100. The range at 1000 lies between head and tail and
    // reads as zeros.
    const Range ranges[] = {
        {k.area - 100, 300, 100}, {k.area - 1, 1, 1}, {k.area, 10, 0},
        {k.area + 500, 10, 0},    {1000, 300, 300},   {77, 1, 1},
    };
    for (const Range& r : ranges) {
      SCOPED_TRACE("offset " + std::to_string(r.offset));
      Bytes part(static_cast<std::size_t>(r.wanted));
      int32_t n = r.wanted;
      ASSERT_EQ(ReadNote(part.data(), &n, r.offset), 0u);
      ASSERT_EQ(n, r.delivered);
      EXPECT_TRUE(std::equal(part.begin(), part.begin() + n, content.begin() + r.offset));
    }
  }
}

TEST_F(NotepadOnToken, WriteRefusalsAndPartialWrites) {
  VirtualToken vt(6);
  ASSERT_EQ(VerifyPIN(pn::kPin, 0), 0u);
  const Bytes data = Pattern(500, 3);
  struct Case {
    const uint8_t* data;
    int32_t length;
    uint32_t offset;
    uint32_t result;
    std::size_t commands;
  };
  // Refused arguments send nothing, not even the selection. 300 bytes at 65435 would reach 65735,
  // more than two bytes can state, and 0x10000 already does not fit as an offset. A negative
  // length is no error here: it gives no parts after the two selections.
  const Case cases[] = {
      {nullptr, 10, 0, 102, 0},
      {data.data(), 0, 0, 102, 0},
      {data.data(), -5, 0, 0, 2},  // selects the area, writes nothing
      // Two-byte offsets: a part past 0xFFFF would wrap onto the header.
      {data.data(), 300, 0xFFFF - 100, 102, 0},
      {data.data(), 10, 0x10000, 102, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " at " + std::to_string(c.offset));
    vt.ForgetCommands();
    cur_context.error_code = kUnset;
    EXPECT_EQ(WriteNote(c.data, c.length, c.offset, 0), c.result);
    EXPECT_EQ(cur_context.error_code, c.result == 0 ? kUnset : c.result);
    EXPECT_EQ(vt.Commands().size(), c.commands) << vt.Log();
    EXPECT_EQ(vt.Count("00 D7"), 0u);
  }
  // Past the end: the first part is written, the second refused (6B00).
  const uint32_t offset = pn::kLargeArea - 300;
  // Offset 64980 plus 500 is 65480, which still fits in two bytes, so the arguments pass and it is
  // the token that finds the end.
  EXPECT_EQ(WriteNote(data.data(), 500, offset, 0), 120u);
  EXPECT_EQ(cur_context.error_code, 120u);
  Bytes back(300);
  int32_t n = 300;
  ASSERT_EQ(ReadNote(back.data(), &n, offset), 0u);
  ASSERT_EQ(n, 300);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 247, back.begin()));
  // The second part of 247 bytes would start 53 before the end; it is refused as a whole, so those
  // 53 bytes keep their zeros while the first part stays written.
  EXPECT_EQ(Bytes(back.begin() + 247, back.end()), Bytes(53, 0x00));
}

TEST_F(NotepadOnToken, ReadArgumentChecks) {
  VirtualToken vt(6);
  ASSERT_EQ(VerifyPIN(pn::kPin, 0), 0u);
  vt.ForgetCommands();
  uint8_t buffer[4] = {9, 9, 9, 9};
  int32_t zero = 0;
  int32_t negative = -4;
  int32_t four = 4;
  EXPECT_EQ(ReadNote(nullptr, &four, 0), 102u);
  EXPECT_EQ(ReadNote(buffer, &zero, 0), 102u);
  EXPECT_EQ(ReadNote(buffer, &negative, 0), 102u);
  EXPECT_EQ(ReadNote(buffer, nullptr, 0), 102u);
  EXPECT_EQ(cur_context.error_code, 102u);
  EXPECT_TRUE(vt.Commands().empty()) << vt.Log();
  EXPECT_EQ(Bytes(buffer, buffer + 4), Bytes(4, 9));
}

TEST_F(NotepadOnToken, PolicyIsReadFromVersionSixAndSwitchedWithThePuk) {
  for (uint16_t version : {4, 5, 6}) {
    SCOPED_TRACE(version);
    VirtualToken vt(version);
    uint32_t size = 0;
    uint32_t policy = 0;
    ASSERT_EQ(GetNoteInf(&size, &policy, version, 0), 0u);
    EXPECT_EQ(policy, 1u);
    // The prefix 80 32 covers the policy query and the policy switch alike. For GetNoteInf it
    // shows that the token is asked from version 6 on.
    EXPECT_EQ(vt.Count("80 32"), version >= 6 ? 1u : 0u) << vt.Log();
    vt.ForgetCommands();
    if (version < 6) {
      cur_context.error_code = kUnset;
      // Below version 6 the call returns 125 before anything reaches the token, and the last error
      // stays as it was.
      EXPECT_EQ(ChangeNotePolicy(version), 125u);
      EXPECT_EQ(cur_context.error_code, kUnset);  // not recorded
      EXPECT_TRUE(vt.Commands().empty()) << vt.Log();
      continue;
    }
    EXPECT_EQ(ChangeNotePolicy(version), 104u);  // the PUK is needed
    ASSERT_EQ(GetNoteInf(&size, &policy, version, 0), 0u);
    EXPECT_EQ(policy, 1u);
    ASSERT_EQ(VerifyPUK(pn::kPuk), 0u);
    vt.ForgetCommands();
    ASSERT_EQ(ChangeNotePolicy(version), 0u);
    // The command names no target policy: the same call takes 1 to 2 here and 2 back to 1 at the
    // end.
    EXPECT_EQ(vt.Count("80 32 02 00"), 1u) << vt.Log();
    ASSERT_EQ(GetNoteInf(&size, &policy, version, 0), 0u);
    EXPECT_EQ(policy, 2u);
    // A version below 6 passed by the caller: policy 1 without asking.
    ASSERT_EQ(GetNoteInf(&size, &policy, 5, 0), 0u);
    EXPECT_EQ(policy, 1u);

    // Policy 2: the PIN alone no longer opens the notepad.
    vt.token().Reset();
    ASSERT_EQ(VerifyPIN(pn::kPin, 0), 0u);
    uint8_t buffer[30];
    int32_t n = 30;
    EXPECT_EQ(ReadNote(buffer, &n, 0), 104u);
    ASSERT_EQ(VerifyNotePas(pn::kNote, 0), 0u);
    n = 30;
    EXPECT_EQ(ReadNote(buffer, &n, 0), 0u);
    EXPECT_EQ(n, 30);

    // And back to 1.
    ASSERT_EQ(VerifyPUK(pn::kPuk), 0u);
    ASSERT_EQ(ChangeNotePolicy(version), 0u);
    ASSERT_EQ(GetNoteInf(&size, &policy, version, 0), 0u);
    EXPECT_EQ(policy, 1u);
  }
}

TEST_F(NotepadOnToken, ClearingByVersion) {
  for (const Kind& k : kKinds) {
    if (k.version == 3) {
      continue;
    }
    SCOPED_TRACE(Describe(k));
    VirtualToken vt(k.version, k.model);
    ASSERT_EQ(VerifyPIN(pn::kPin, 0), 0u);
    const Bytes content = Pattern(600, 0x41);
    ASSERT_EQ(WriteNote(content.data(), 600, 0, 0), 0u);
    vt.ForgetCommands();
    // With the PIN alone, as the application clears a damaged notepad.
    ASSERT_EQ(ClearNote(k.version), 0u);
    std::vector<std::string> expected = {pn::kSelectApp, pn::kSelectNotepad};
    // Below version 5 clearing is an ordinary write of 30 zeros at offset 0: 24 is 36 bytes, 4 for
    // the offset, 2 for tag and length (53 1E) and 30 of data. From version 5 on a single command
    // clears the area.
    expected.push_back(k.version < 5 ? "00 D7 00 00 24 54 02 00 00 53 1E" + Repeated("00", 30)
                                     : pn::kClearNote);
    ASSERT_EQ(vt.Commands().size(), expected.size()) << vt.Log();
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(ToHex(vt.Commands()[i]), expected[i]);
    }
    Bytes back(600);
    int32_t n = 600;
    ASSERT_EQ(ReadNote(back.data(), &n, 0), 0u);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 30), Bytes(30, 0));
    if (k.version < 5) {
      EXPECT_TRUE(std::equal(back.begin() + 30, back.end(), content.begin() + 30));
    } else {
      EXPECT_EQ(back, Bytes(600, 0));
    }
  }
  {
    // Nothing verified: refused and recorded.
    VirtualToken vt(5);
    EXPECT_EQ(ClearNote(5), 104u);
    EXPECT_EQ(cur_context.error_code, 104u);
  }
  {
    // A version 3 token without an area: ClearNote itself reports it.
    VirtualToken old(3);
    EXPECT_EQ(ClearNote(3), 120u);
    EXPECT_EQ(cur_context.error_code, 120u);
  }
}

TEST_F(NotepadOnToken, SecondTokenPaths) {
  VirtualToken vt(6);
  ReaderStruct* current = cur_context.reader;
  // A second record that leads to the same virtual token, so what is written through it can be
  // read back through the current one.
  ReaderStruct* second = vt.NewRecord();
  ASSERT_EQ(VerifyPUK(pn::kPuk), 0u);
  ASSERT_EQ(ChangeNotePolicy(6), 0u);  // policy 2 tells the versions apart below
  ASSERT_EQ(VerifyPIN(pn::kPin, 0), 0u);
  ASSERT_EQ(VerifyNotePas(pn::kNote, 0), 0u);

  // No second token: nothing sent, 2 recorded.
  const Bytes data = Pattern(300, 9);
  uint32_t size = 0;
  uint32_t policy = 0;
  vt.ForgetCommands();
  EXPECT_EQ(WriteNote(data.data(), 300, 100, 1), 101u);
  EXPECT_EQ(cur_context.error_code, 101u);
  EXPECT_EQ(GetNoteInf(&size, &policy, 6, 1), 101u);
  EXPECT_TRUE(vt.Commands().empty()) << vt.Log();

  // Only the second record reaches the token: the current one is gone.
  cur_context.second_reader = second;
  cur_context.reader = nullptr;
  ASSERT_EQ(WriteNote(data.data(), 300, 100, 1), 0u);
  // The caller's version is the current token's; the second token's own
  // (6) is read, so the policy is asked for even when the caller says 0.
  ASSERT_EQ(GetNoteInf(&size, &policy, 0, 1), 0u);
  EXPECT_EQ(size, pn::kLargeArea);
  EXPECT_EQ(policy, 2u);
  // F140 is the file CreateNote writes the version to; one selection shows that the version was
  // read once.
  EXPECT_EQ(vt.Count("00 A4 00 0C 02 F1 40"), 1u) << vt.Log();

  cur_context.reader = current;
  Bytes back(300);
  int32_t n = 300;
  ASSERT_EQ(ReadNote(back.data(), &n, 100), 0u);
  EXPECT_EQ(back, data);
  // The current token's path does not read the version.
  vt.ForgetCommands();
  // The token has version 6 and policy 2, but the caller says 5 and that is believed here: the
  // answer is 1 without a policy query.
  ASSERT_EQ(GetNoteInf(&size, &policy, 5, 0), 0u);
  EXPECT_EQ(policy, 1u);
  EXPECT_EQ(vt.Count("00 A4 00 0C 02 F1 40"), 0u) << vt.Log();
}

// ---- Exact command bytes --------------------------------------------------

class NotepadBytes : public ::testing::Test {
 protected:
  void SetUp() override {
    cur_context.reader = fake_.reader();
    cur_context.second_reader = nullptr;
    cur_context.error_code = kUnset;
  }
  void TearDown() override {
    cur_context.reader = nullptr;
    cur_context.second_reader = nullptr;
  }
  // Reads and writes begin with these two selections. The fake's script runs in order, so call
  // this before expecting the parts.
  void SelectArea() {
    fake_.Expect(pn::kSelectApp, "9000");
    fake_.Expect(pn::kSelectNotepad, "9000");
  }
  FakeToken fake_;
};

TEST_F(NotepadBytes, WriteOfFiveHundredBytesGoesOutInThreeParts) {
  // The data splits into 247 + 247 + 6 bytes. In a full part FE is 254: 4 bytes for the offset, 3
  // for tag and length (53 81 F7, as a length above 127 takes an extra byte) and 247 of data. The
  // last part has 4 + 2 + 6 = 12, or 0C.
  const Bytes data = Pattern(500, 0x10);
  const auto hex = [&](std::size_t from, std::size_t n) {
    return ToHex(
        Bytes(data.begin() + static_cast<long>(from), data.begin() + static_cast<long>(from + n)));
  };
  SelectArea();
  // Offset 0x0102: parts at 0102, 01F9 and 02F0.
  fake_.Expect("00 D7 00 00 FE 54 02 01 02 53 81 F7 " + hex(0, 247), "9000");
  fake_.Expect("00 D7 00 00 FE 54 02 01 F9 53 81 F7 " + hex(247, 247), "9000");
  fake_.Expect("00 D7 00 00 0C 54 02 02 F0 53 06 " + hex(494, 6), "9000");
  EXPECT_EQ(WriteNote(data.data(), 500, 0x0102, 0), 0u);
  EXPECT_EQ(cur_context.error_code, kUnset);
}

TEST_F(NotepadBytes, FailedPartEndsTheWriteAndIsRecorded) {
  const Bytes data = Pattern(500, 0x10);
  SelectArea();
  fake_.Answer("9000");
  // 500 bytes would take three parts; the third is not scripted, because the refusal of the second
  // ends the write.
  fake_.Answer("69 82");
  EXPECT_EQ(WriteNote(data.data(), 500, 0, 0), 104u);
  EXPECT_EQ(cur_context.error_code, 104u);
}

TEST_F(NotepadBytes, ReadAsksForAtMost256BytesAPart) {
  const std::string read_at_0 = "00 B1 00 00 04 54 02 00 00";
  const std::string read_at_256 = "00 B1 00 00 04 54 02 01 00";
  struct Case {
    const char* name;
    int32_t wanted;
    // Pairs of command and answer. The ten-byte answer shows how the next offset is found: it
    // grows by what arrived, 0 + 10 = 0A, and not by the 256 asked for. An empty answer or 6B00
    // ends the read with success, while 6982 or no answer at all makes it fail.
    std::vector<std::pair<std::string, std::string>> script;
    uint32_t result;
    int32_t delivered;
  };
  // An unwrapped answer is taken whole up to the part asked for: the second
  // part asks for 44 bytes only, so 100 offered bytes give 44.
  const Case cases[] = {
      {"300 bytes",
       300,
       {{read_at_0, Repeated("AB", 256) + " 90 00"}, {read_at_256, Repeated("CD", 100) + " 90 00"}},
       0,
       300},
      {"end of the area",
       300,
       {{read_at_0, Repeated("AB", 256) + " 90 00"}, {read_at_256, "6B 00"}},
       0,
       256},
      {"refused part",
       300,
       {{read_at_0, Repeated("AB", 256) + " 90 00"}, {read_at_256, "69 82"}},
       104,
       300},
      {"empty answer",
       300,
       {{read_at_0, Repeated("AB", 10) + " 90 00"}, {"00 B1 00 00 04 54 02 00 0A", "90 00"}},
       0,
       10},
      {"no answer", 300, {{read_at_0, ""}}, 116, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SelectArea();
    for (const auto& [command, response] : c.script) {
      if (response.empty()) {
        fake_.Expect(command, "");  // the hook answers nothing at all
      } else {
        fake_.Expect(command, response);
      }
    }
    Bytes buffer(static_cast<std::size_t>(c.wanted), 0x11);
    int32_t size = c.wanted;
    cur_context.error_code = kUnset;
    EXPECT_EQ(ReadNote(buffer.data(), &size, 0), c.result);
    EXPECT_EQ(size, c.delivered);
    if (c.result == 0) {
      EXPECT_EQ(cur_context.error_code, kUnset);
      Bytes expected(256, 0xAB);
      if (c.delivered == 300) {
        expected.insert(expected.end(), 44, 0xCD);
      }
      expected.resize(static_cast<std::size_t>(c.delivered), 0xAB);
      EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + c.delivered), expected);
    } else {
      EXPECT_EQ(cur_context.error_code, c.result);
      // In the refused case 256 bytes had already arrived, so they may reach the caller's buffer
      // only after the last part has succeeded.
      EXPECT_EQ(buffer, Bytes(300, 0x11));  // untouched on failure
    }
    EXPECT_TRUE(fake_.Done());
  }
}

TEST_F(NotepadBytes, DescriptionChecksTheTokensAnswers) {
  // In these parameters 80 02 FF 00 holds the size, 0xFF00. The six bytes up to the end of the
  // size are enough, as the version 5 row shows; with one byte less the result is 101.
  const std::string fcp_large = "62 13 80 02 FF 00 82 01 01 83 02 F2 10 86 06 00 FF FF 05 05 05";
  const std::string select_fcp = "00 A4 00 00 02 F2 10";
  struct Case {
    const char* name;
    int32_t version;
    std::string fcp_answer;
    std::string policy_answer;  // empty: no policy command expected
    uint32_t result;
    uint32_t size;
    uint32_t policy;
    // A malformed answer gives 101 without recording it, while a refusal by the token is recorded.
    bool recorded;
  };
  const Case cases[] = {
      {"version 6, policy 1", 6, fcp_large + " 90 00", "05 90 00", 0, 0xFF00, 1, false},
      {"version 6, policy 2", 6, fcp_large + " 90 00", "11 90 00", 0, 0xFF00, 2, false},
      {"version 5", 5, "62 13 80 02 30 A0 90 00", "", 0, 0x30A0, 1, false},
      {"parameters too short", 6, "62 13 80 02 30 90 00", "", 101, 7, 7, false},
      {"policy of two bytes", 6, fcp_large + " 90 00", "05 05 90 00", 101, 7, 7, false},
      {"policy byte unknown", 6, fcp_large + " 90 00", "07 90 00", 101, 7, 7, false},
      {"policy refused", 6, fcp_large + " 90 00", "6D 00", 120, 7, 7, true},
      {"area missing", 6, "6A 82", "", 120, 7, 7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.Expect(pn::kSelectApp, "9000");
    fake_.Expect(select_fcp, c.fcp_answer);
    if (!c.policy_answer.empty()) {
      fake_.Expect("80 32 01 00 00", c.policy_answer);
    }
    // 7 is no result of any row that succeeds, so it shows outputs left alone. Where the policy
    // answer is bad the size had already arrived, yet size stays 7 too: both are written after
    // both answers have been accepted.
    uint32_t size = 7;
    uint32_t policy = 7;
    cur_context.error_code = kUnset;
    EXPECT_EQ(GetNoteInf(&size, &policy, c.version, 0), c.result);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(policy, c.policy);
    EXPECT_EQ(cur_context.error_code, c.recorded ? c.result : kUnset);
    EXPECT_TRUE(fake_.Done());
  }
  uint32_t size = 0;
  EXPECT_EQ(GetNoteInf(nullptr, &size, 6, 0), 102u);
  EXPECT_EQ(GetNoteInf(&size, nullptr, 6, 0), 102u);
  EXPECT_EQ(cur_context.error_code, 102u);
}

TEST_F(NotepadBytes, SecondTokenFailuresReadItsOwnStatus) {
  ReaderStruct* second = AllocReaderStruct(nullptr);
  cur_context.second_reader = second;
  // The current record last saw 6A83; the second token refuses with 6982.
  fake_.Expect("00 00 00 00", "6A 83");
  // Leaves 6A83 as the status of the current record. The 104 expected below belongs to 6982, so it
  // shows that the status was taken from the second record.
  Transmit(HexBytes("00 00 00 00").data(), 4, nullptr, nullptr, cur_context.reader);
  fake_.Expect(pn::kSelectApp, "9000");
  fake_.Expect(pn::kSelectNotepad, "69 82");
  const uint8_t data[3] = {1, 2, 3};
  EXPECT_EQ(WriteNote(data, 3, 0, 1), 104u);
  fake_.Expect(pn::kSelectApp, "9000");
  fake_.Expect("00 A4 00 0C 02 F1 40", "90 00");
  // 00 06 is the second token's own version. The caller says 4, for which no policy would be
  // asked, so the policy command below follows from this answer.
  fake_.Expect("00 B0 00 00 00", "00 06 90 00");
  fake_.Expect("00 A4 00 00 02 F2 10", "62 13 80 02 30 A0 90 00");
  fake_.Expect("80 32 01 00 00", "69 82");
  uint32_t size = 0;
  uint32_t policy = 0;
  EXPECT_EQ(GetNoteInf(&size, &policy, 4, 1), 104u);
  EXPECT_EQ(cur_context.error_code, 104u);
  FreeReaderStruct(second);
}

TEST_F(NotepadBytes, CreationAndPolicyFailures) {
  struct Case {
    const char* name;
    // A function without arguments, so that CreateNote and calls with a version fit into the same
    // table.
    std::function<uint32_t()> call;
    std::vector<std::pair<std::string, std::string>> script;
    uint32_t result;
  };
  const std::string app = pn::kSelectApp;
  // Each failing script stops at the refused command, so a command sent after it would have no
  // entry. The two scripts that reach the creation differ in the model answer: one leads to size
  // 30 A0, the other to FF 00. Version 7 switches the policy just as version 6 does.
  const Case cases[] = {
      {"model query fails", CreateNote, {{"80 FE 00 00 00", "6D 00"}}, 120},
      {"area exists",
       CreateNote,
       {{"80 FE 00 00 00", "80 07 53 54 32 33 4C 38 30 81 01 02 90 00"},
        {"00 A4 00 0C 02 3F 00", "9000"},
        {"00 20 00 73 08 A0 A1 A2 A3 A4 A5 A6 A7", "9000"},
        {app, "9000"},
        {"00 E0 00 00 15 62 13 80 02 30 A0 82 01 01 83 02 F2 10 86 06 00 FF FF 05 05 05", "6A 89"}},
       120},
      {"version not written",
       CreateNote,
       {{"80 FE 00 00 00", "80 07 56 54 4B 2D 47 45 4E 81 01 01 90 00"},
        {"00 A4 00 0C 02 3F 00", "9000"},
        {"00 20 00 73 08 A0 A1 A2 A3 A4 A5 A6 A7", "9000"},
        {app, "9000"},
        {"00 E0 00 00 15 62 13 80 02 FF 00 82 01 01 83 02 F2 10 86 06 00 FF FF 05 05 05", "9000"},
        {"00 A4 00 0C 02 F1 40", "9000"},
        {"00 D7 00 00 08 54 02 00 00 53 02 00 04", "69 82"}},
       104},
      {"policy switched",
       [] { return ChangeNotePolicy(7); },
       {{app, "9000"}, {"80 32 02 00 00", "9000"}},
       0},
      {"policy switch refused",
       [] { return ChangeNotePolicy(6); },
       {{app, "9000"}, {"80 32 02 00 00", "69 82"}},
       104},
      {"clear, version 6",
       [] { return ClearNote(6); },
       {{app, "9000"}, {"00 A4 00 0C 02 F2 10", "9000"}, {"80 38 02 00 00", "69 82"}},
       104},
  };
  // The scripts expect this code in the verify command of CreateNote, so it is set before the loop
  // and dropped after it; it is held outside the fixture and would otherwise reach later tests.
  SetAdminAccessCode(pn::kAdminCode.data(), 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [command, response] : c.script) {
      fake_.Expect(command, response);
    }
    cur_context.error_code = kUnset;
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(cur_context.error_code, c.result == 0 ? kUnset : c.result);
    EXPECT_TRUE(fake_.Done());
  }
  SetAdminAccessCode(nullptr, 0);
}

}  // namespace
