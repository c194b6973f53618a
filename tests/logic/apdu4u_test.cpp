// Tests of the token command set: the APDU each command function sends, how
// it checks its arguments, how it reads the token's answer and status word,
// what it hands back to the caller, and that its buffers are wiped.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "card_wire/token_layer.h"
#include "context.h"
#include "fake_token.h"
#include "result_codes.h"
#include "secure_wipe.h"

namespace {

using kelvo::kBufferTooSmall;
using kelvo::kCommunication;
using kelvo::kInternal;
using kelvo::kInvalidArgument;
using kelvo::kOk;
using kelvo::kReaderFailure;
using kelvo::kStatusWord;

// ---- Inputs and outputs shared by the case tables -------------------------

Bytes Cat(std::initializer_list<Bytes> parts) {
  // Parts are joined in list order with nothing between them, and an empty part adds nothing.
  // Cat({data, kOk9000}) with no data is therefore just the bytes 90 00, which is how the size
  // tables build a zero-length answer.
  Bytes out;
  for (const Bytes& part : parts) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

// n bytes counting up from `first` (wrapping).
Bytes Counting(std::size_t n, uint8_t first) {
  // The cast keeps the low eight bits, so Counting(256, 0x10) reaches FF at index 239 and goes on
  // with 00 at index 240. Neighbouring bytes always differ, so a copy that starts one byte off or
  // swaps two bytes fails the comparison.
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = static_cast<uint8_t>(first + i);
  }
  return out;
}

// There is no range check: n must not exceed bytes.size(), or the end iterator runs past the
// vector. The callers keep to this, for example Head(kLong, 255) on the 256 bytes of kLong.
Bytes Head(const Bytes& bytes, std::size_t n) {
  return Bytes(bytes.begin(), bytes.begin() + n);
}

// The two status bytes that end a successful answer. The tables append it to the data, because a
// scripted answer holds data and status word together.
const Bytes kOk9000 = HexBytes("90 00");
// Each byte equals its own index, so a command that takes its data from the wrong offset shows at
// once. The rows rely on there being 256 bytes: they need up to 255 in a row, and 200 plus 55 from
// two adjoining pieces.
const Bytes kLong = Counting(256, 0x00);  // source of long command data
const Bytes kMasterFile = HexBytes("3F 00");
const Bytes kTracFile = HexBytes("F1 90");
const Bytes kPin = HexBytes("31 32 33 34");
const Bytes kNewPin = HexBytes("35 36 37 38 39 30");
const Bytes kData3 = HexBytes("A1 A2 A3");
const Bytes kBlock = HexBytes("00 11 22 33 44 55 66 77");
const Bytes kPhrase = HexBytes("70 68 72 61 73 65");
const Bytes kGroup = HexBytes("47 31");
const Bytes kSecond = HexBytes("70 77");
const Bytes kThird = HexBytes("C1 C2 C3 C4");

// A function that wrote exactly this value where it should not would go unnoticed, so the marker
// only works while stray writes differ from it.
constexpr uint8_t kUntouched = 0xEE;
// Differs from the models, versions and counts the tables expect (such as 0, 1, 3, 15, 258). An
// expected 0 therefore proves that the function really wrote 0 instead of leaving the variable
// alone.
constexpr int32_t kUnsetValue = 0x77;

// Everything a command function may write to, preset to recognisable values.
struct Outputs {
  // Larger than any capacity the tests announce, the greatest being 256. At least 44 bytes stay
  // behind the announced end, and a write past that end lands there, where UntouchedFrom sees it.
  std::array<uint8_t, 300> buf;
  // The three lengths mirror the three integer types the command functions take. 64 is enough for
  // the answers of the command table that come with a length, the longest being the 32-byte
  // session key, and LengthsUntouched compares against this same number.
  int32_t len32 = 64;
  uint64_t len64 = 64;
  uint8_t len8 = 64;
  int32_t value = kUnsetValue;  // model or version
  uint32_t count = kUnsetValue;

  Outputs() { buf.fill(kUntouched); }
  // Returns a copy, so the result can be compared with an expected vector in one assertion. n must
  // stay within the 300 bytes. First(0) is empty, which is what the failure rows compare with.
  Bytes First(std::size_t n) const { return Bytes(buf.begin(), buf.begin() + n); }
  // The caller's buffer from byte n on still holds the preset value.
  bool UntouchedFrom(std::size_t n) const {
    // From 0 this covers the whole buffer, so nothing at all was written. From the expected data
    // length it checks the tail, so nothing was written beyond the data.
    for (std::size_t i = n; i < buf.size(); ++i) {
      if (buf[i] != kUntouched) {
        return false;
      }
    }
    return true;
  }
  // Holds only while the presets are in place: after SetLength with another value, or a lambda
  // that sets a length itself, it returns false. It also cannot tell a function that wrote 64 back
  // from one that wrote nothing.
  bool LengthsUntouched() const { return len32 == 64 && len64 == 64 && len8 == 64; }
};

using Call = uint32_t (*)(ReaderStruct*, Outputs&);

// Which in/out length a function uses.
enum class Width { k8, k32, k64 };

// The casts narrow the value. For k8 a value of 256 would turn into 0, so the callers keep to 255
// or less for that width; the size tables go up to 256 only for the wider ones.
void SetLength(Outputs& o, Width width, uint64_t value) {
  switch (width) {
    case Width::k8:
      o.len8 = static_cast<uint8_t>(value);
      break;
    case Width::k32:
      o.len32 = static_cast<int32_t>(value);
      break;
    case Width::k64:
      o.len64 = value;
      break;
  }
}

// A negative len32 is sign-extended: -1 becomes the largest 64-bit value. It then differs from
// every expected length, so the comparison fails instead of passing by chance.
uint64_t GetLength(const Outputs& o, Width width) {
  switch (width) {
    case Width::k8:
      return o.len8;
    case Width::k32:
      return static_cast<uint64_t>(o.len32);
    case Width::k64:
      return o.len64;
  }
  // Reached only for a value outside the enumerators. The switch has no default, and running off
  // the end of a function that returns a value would be undefined.
  return 0;
}

// ---- Observing the wipes -------------------------------------------------

// Records every wiped region together with how many commands had reached the
// token at that moment, and whether all of the region held the wipe byte.
class WipeLog {
 public:
  // Keeps a reference, so the fake must outlive the log; the tests declare the fake first, which
  // destroys it last. active_ is set before the observer is registered, because Observe
  // dereferences it without a check.
  explicit WipeLog(const FakeToken& fake) : fake_(fake) {
    active_ = this;
    kelvo::SetWipeObserver(&WipeLog::Observe);
  }
  // Undoes the constructor in reverse: the observer goes first, so no wipe can arrive while
  // active_ is null. Only one log may exist at a time, since a second would take over active_ and
  // whichever ended first would clear it for both.
  ~WipeLog() {
    kelvo::SetWipeObserver(nullptr);
    active_ = nullptr;
  }
  WipeLog(const WipeLog&) = delete;
  WipeLog& operator=(const WipeLog&) = delete;

  // A region covering every byte of command `index` was wiped after that
  // command had been sent.
  bool CommandWiped(std::size_t index) const {
    // The command is treated as the half-open range [begin, end). A 9-byte command at address 1000
    // needs one region that starts at 1000 or below and ends at 1009 or above.
    const uintptr_t begin = Address(fake_.CommandPointers().at(index));
    const uintptr_t end = begin + fake_.Commands().at(index).size();
    for (const Region& r : regions_) {
      // Clearing the buffer before command 0 goes out is recorded with commands_sent 0, and 0 > 0
      // is false, so preparing a buffer does not count as wiping it. The region must cover the
      // command in one piece: two wipes of one half each do not add up.
      if (r.commands_sent > index && r.all_wiped && r.begin <= begin && end <= r.end) {
        return true;
      }
    }
    return false;
  }

  // After command `index` had been sent, a region of at least `size` bytes
  // was wiped that is neither the reader layer's own receive buffer nor the
  // command buffer: the function's answer buffer.
  bool AnswerWiped(std::size_t index, std::size_t size) const {
    // Addresses of the two buffers that must not pass for the answer buffer. Without excluding
    // them, a wipe of the command or of the receive buffer could satisfy the check while the
    // function's own copy of the answer stayed in memory.
    const uintptr_t receive = Address(fake_.ResponsePointers().at(index));
    const uintptr_t command = Address(fake_.CommandPointers().at(index));
    const uintptr_t command_end = command + fake_.Commands().at(index).size();
    for (const Region& r : regions_) {
      // A region counts as the receive buffer as soon as it contains the address where the answer
      // was received.
      const bool is_receive = r.begin <= receive && receive < r.end;
      // Overlap of two half-open ranges: each must start before the other ends. A region [100,
      // 200) does not meet a command at [200, 205), but does meet one at [199, 204).
      const bool meets_command = r.begin < command_end && command < r.end;
      // The same timing rule as in CommandWiped, plus a minimum size. Without the size, wiping
      // some small unrelated buffer after the command would be enough to pass.
      if (r.commands_sent > index && r.all_wiped && !is_receive && !meets_command &&
          r.end - r.begin >= size) {
        return true;
      }
    }
    return false;
  }

 private:
  // One wipe as a half-open address range. The addresses are kept as plain integers and are not
  // read through later, because the buffer may be gone by the time a test asks; whatever depends
  // on its contents is settled in Observe.
  struct Region {
    uintptr_t begin;
    uintptr_t end;
    // Number of commands the fake had recorded at the moment of the wipe, which places the wipe
    // before or after a given command.
    std::size_t commands_sent;
    bool all_wiped;
  };

  // Pointers into different objects have no specified order in C++, so the range comparisons are
  // done on integers.
  static uintptr_t Address(const uint8_t* p) { return reinterpret_cast<uintptr_t>(p); }

  // Static because the hook takes a plain function pointer and passes no context, so the log is
  // found through active_. The bytes are checked here, while the region is still alive. A region
  // of length 0 counts as all wiped, but it is too short to cover a command or reach a required
  // answer size.
  static void Observe(const uint8_t* data, std::size_t length) {
    bool all_wiped = true;
    for (std::size_t i = 0; i < length; ++i) {
      all_wiped = all_wiped && data[i] == kelvo::kWipeByte;
    }
    // The command count is taken now and not when a test asks: by then all commands have been sent
    // and the order would be lost.
    active_->regions_.push_back(
        {Address(data), Address(data) + length, active_->fake_.Commands().size(), all_wiped});
  }

  // The log that Observe writes to, or null when none is alive. Inline lets the static member be
  // defined inside the class.
  static inline WipeLog* active_ = nullptr;
  const FakeToken& fake_;
  // Grows by one entry for each wipe, in the order the wipes happen. The checks look for one
  // matching entry, so additional wipes do no harm.
  std::vector<Region> regions_;
};

// ---- Command bytes ---------------------------------------------------------

struct Exchange {
  // One step of a scripted dialogue: the exact command expected and the full answer, with the
  // status word as its last two bytes.
  Bytes command;
  Bytes answer;
};

// One row: a call, the dialogue it must produce in this order, and the code it must return. The
// name becomes part of the test name, so it has to be unique and made of letters, digits or
// underscores.
struct CommandCase {
  std::string name;
  Call call;
  std::vector<Exchange> exchanges;
  uint32_t result;
};

// This table feeds two suites. CommandBytesTest uses the whole row, while FailureCases takes the
// name and the call, so a new row is also run against refused and cut-off answers and must return
// the codes expected there. A row that sends more than one command cannot satisfy FailureTest,
// which counts exactly one.
std::vector<CommandCase> CommandCases() {
  // File control template: tag 62 with length 13 hex, that is 19 bytes in the fields 80 (4 bytes),
  // 82 (3), 83 (4) and 86 (8). With the two leading bytes it makes 21, the 15 hex that the create
  // commands give as data length. Field 83 carries the same file identifier as kTracFile.
  const Bytes trac_template =
      HexBytes("62 13 80 02 01 00 82 01 01 83 02 F1 90 86 06 FF FF FF 00 00 00");
  // The two note templates differ only in field 80, the file size: FF 00 is 65280 bytes here, and
  // 30 A0 is 12448 in the small one. The rows at the end of the table fix the choice: model 1 gets
  // the small file, models 0 and 2 the large one.
  const Bytes large_note_template =
      HexBytes("62 13 80 02 FF 00 82 01 01 83 02 F2 10 86 06 00 FF FF 05 05 05");
  const Bytes small_note_template =
      HexBytes("62 13 80 02 30 A0 82 01 01 83 02 F2 10 86 06 00 FF FF 05 05 05");
  // 32 bytes, B0 to CF. None of them equals the buffer's preset value, and the length stays below
  // the preset capacity of 64.
  const Bytes session_key = Counting(32, 0xB0);
  // The UpdateBinary rows walk the length encoding. Data is preceded by four offset bytes and by
  // tag 53 with its length, which takes one byte up to 127 and two (81 xx) from 128. So 127 bytes
  // give 4+2+127 = 133 (85 hex), 128 give 4+3+128 = 135 (87 hex), and 248 give 255 (FF), the most
  // a one-byte length can state.
  return {
      {"GetChallenge",
       [](ReaderStruct* r, Outputs& o) { return APDU_GetChallenge(r, o.buf.data(), 8); },
       {{HexBytes("00 84 00 00 08"), HexBytes("01 02 03 04 05 06 07 08 90 00")}},
       kOk},
      {"SelectApplication",
       [](ReaderStruct* r, Outputs&) { return APDU_SelectApplication(r); },
       {{HexBytes("00 A4 04 0C 0A 4B 45 4C 56 4F 5F 50 53 43 48"), kOk9000}},
       kOk},
      {"Select",
       [](ReaderStruct* r, Outputs&) { return APDU_Select(r, kMasterFile.data(), 2); },
       {{HexBytes("00 A4 00 0C 02 3F 00"), kOk9000}},
       kOk},
      {"SelectFcp",
       [](ReaderStruct* r, Outputs& o) {
         // The last parameter byte is 00 here and 0C in the plain Select row. That difference asks
         // the token to send the file's control data back, so this variant needs a buffer and a
         // length.
         return APDU_Select_FCP(r, kTracFile.data(), 2, o.buf.data(), &o.len32);
       },
       {{HexBytes("00 A4 00 00 02 F1 90"), HexBytes("62 04 80 02 01 00 90 00")}},
       kOk},
      {"GetSN",
       [](ReaderStruct* r, Outputs& o) { return APDU_GetSN(r, o.buf.data(), 7); },
       {{HexBytes("80 FE 06 00 07"), HexBytes("11 22 33 44 55 66 77 90 00")}},
       kOk},
      {"ReadBinary",
       [](ReaderStruct* r, Outputs& o) {
         // The offset travels in a data object (54 02) and not in the parameter bytes. Its two
         // bytes differ, so 12 34 in the command proves the high byte goes first. The answer comes
         // wrapped in tag 53.
         return APDU_ReadBinary(r, o.buf.data(), &o.len32, 0x1234);
       },
       {{HexBytes("00 B1 00 00 04 54 02 12 34"), HexBytes("53 02 AA BB 90 00")}},
       kOk},
      {"UpdateBinary3Bytes",
       [](ReaderStruct* r, Outputs&) { return APDU_UpdateBinary(r, kData3.data(), 3, 0x0010); },
       {{HexBytes("00 D7 00 00 09 54 02 00 10 53 03 A1 A2 A3"), kOk9000}},
       kOk},
      {"UpdateBinary127Bytes",
       [](ReaderStruct* r, Outputs&) { return APDU_UpdateBinary(r, kLong.data(), 127, 0x0102); },
       {{Cat({HexBytes("00 D7 00 00 85 54 02 01 02 53 7F"), Head(kLong, 127)}), kOk9000}},
       kOk},
      {"UpdateBinary128Bytes",
       [](ReaderStruct* r, Outputs&) { return APDU_UpdateBinary(r, kLong.data(), 128, 0x0102); },
       {{Cat({HexBytes("00 D7 00 00 87 54 02 01 02 53 81 80"), Head(kLong, 128)}), kOk9000}},
       kOk},
      {"UpdateBinary248Bytes",
       [](ReaderStruct* r, Outputs&) { return APDU_UpdateBinary(r, kLong.data(), 248, 0xFFFE); },
       {{Cat({HexBytes("00 D7 00 00 FF 54 02 FF FE 53 81 F8"), Head(kLong, 248)}), kOk9000}},
       kOk},
      {"GetCardModel",
       [](ReaderStruct* r, Outputs& o) { return APDU_GetCardModel(r, &o.value); },
       {{HexBytes("80 FE 00 00 00"), kOk9000}},
       kOk},
      {"GetCardVer",
       [](ReaderStruct* r, Outputs& o) { return APDU_GetCardVer(r, &o.value); },
       {{HexBytes("00 A4 00 0C 02 F1 40"), kOk9000},
        {HexBytes("00 B0 00 00 00"), HexBytes("00 03 90 00")}},
       kOk},
      {"VerifyPassword",
       [](ReaderStruct* r, Outputs&) { return APDU_VerifyPassword(r, 0x05, kPin.data(), 4); },
       {{HexBytes("00 20 00 05 04 31 32 33 34"), kOk9000}},
       kOk},
      {"VerifyPasswordRetryState",
       [](ReaderStruct* r, Outputs&) { return APDU_VerifyPassword(r, 0x11, nullptr, 0); },
       {{HexBytes("00 20 00 11 00"), kOk9000}},
       kOk},
      {"ChangeKey",
       [](ReaderStruct* r, Outputs&) { return APDU_ChangeKey(r, 0x07, kNewPin.data(), 6); },
       {{HexBytes("00 24 01 07 06 35 36 37 38 39 30"), kOk9000}},
       kOk},
      {"UnblockKey",
       [](ReaderStruct* r, Outputs&) { return APDU_UnblockKey(r, 0x05); },
       {{HexBytes("00 2C 03 05 00"), kOk9000}},
       kOk},
      {"GetKeyAttempts",
       [](ReaderStruct* r, Outputs& o) { return APDU_GetKeyAttempts(r, 0x73, &o.count); },
       {{HexBytes("00 20 00 73 00"), kOk9000}},
       kOk},
      {"MSEReset",
       [](ReaderStruct* r, Outputs&) { return APDU_MSEReset(r); },
       {{HexBytes("00 22 F3 00 00"), kOk9000}},
       kOk},
      {"MSESetEnc",
       [](ReaderStruct* r, Outputs&) { return APDU_MSESetEnc(r, 0x83, 0x0B); },
       {{HexBytes("00 22 C1 B8 06 83 01 0B 8C 01 03"), kOk9000}},
       kOk},
      {"PsoEncChained",
       [](ReaderStruct* r, Outputs& o) {
         // The last argument tells whether this is the final block. False sets the chaining bit,
         // so the class byte is 10; the next row passes true and gets 00. Everything else in the
         // two commands is the same.
         return APDU_PSO_Enc(r, kBlock.data(), 8, o.buf.data(), false);
       },
       {{HexBytes("10 2A 86 80 08 00 11 22 33 44 55 66 77"),
         HexBytes("00 81 82 83 84 85 86 87 88 90 00")}},
       kOk},
      {"PsoEncLast",
       [](ReaderStruct* r, Outputs& o) {
         return APDU_PSO_Enc(r, kBlock.data(), 8, o.buf.data(), true);
       },
       {{HexBytes("00 2A 86 80 08 00 11 22 33 44 55 66 77"),
         HexBytes("00 81 82 83 84 85 86 87 88 90 00")}},
       kOk},
      {"PsoDecChained",
       [](ReaderStruct* r, Outputs& o) {
         // Deciphering mirrors enciphering: the extra indicator byte is now in the command. 8
         // bytes of input give a data length of 9, starting with 02, and the answer is 8 bytes
         // with nothing in front.
         return APDU_PSO_Dec(r, kBlock.data(), 8, o.buf.data(), false);
       },
       {{HexBytes("10 2A 80 86 09 02 00 11 22 33 44 55 66 77"),
         HexBytes("81 82 83 84 85 86 87 88 90 00")}},
       kOk},
      {"PsoDecLast",
       [](ReaderStruct* r, Outputs& o) {
         return APDU_PSO_Dec(r, kBlock.data(), 8, o.buf.data(), true);
       },
       {{HexBytes("00 2A 80 86 09 02 00 11 22 33 44 55 66 77"),
         HexBytes("81 82 83 84 85 86 87 88 90 00")}},
       kOk},
      {"PsoDec254Bytes",
       [](ReaderStruct* r, Outputs& o) {
         // The longest input that fits: the indicator plus 254 bytes make 255, or FF. One more
         // byte is refused in the argument table. The 254 bytes of answer still fit the 300-byte
         // buffer.
         return APDU_PSO_Dec(r, kLong.data(), 254, o.buf.data(), true);
       },
       {{Cat({HexBytes("00 2A 80 86 FF 02"), Head(kLong, 254)}),
         Cat({Counting(254, 0x40), kOk9000})}},
       kOk},
      {"GenSesKey",
       [](ReaderStruct* r, Outputs& o) {
         // The key number goes into the second parameter byte and the phrase alone forms the data,
         // so the length byte is 06.
         return APDU_GenSesKey(r, kPhrase.data(), 6, 0x0B, o.buf.data(), &o.len64);
       },
       {{HexBytes("80 36 01 0B 06 70 68 72 61 73 65"), Cat({session_key, kOk9000})}},
       kOk},
      {"GenSesKeyWithoutData",
       [](ReaderStruct* r, Outputs& o) {
         // A null pointer together with length 0 is allowed here and gives a five-byte command
         // that ends in 00 in place of length and data.
         return APDU_GenSesKey(r, nullptr, 0, 0x0C, o.buf.data(), &o.len64);
       },
       {{HexBytes("80 36 01 0C 00"), Cat({session_key, kOk9000})}},
       kOk},
      {"SetSesKey",
       [](ReaderStruct* r, Outputs& o) {
         // The two inputs are joined without a separator or length of their own: 3 + 2 bytes give
         // a data length of 05. Swapping the arguments would give a well-formed but different
         // command.
         return APDU_SetSesKey(r, kData3.data(), 3, kSecond.data(), 2, 0x0B, o.buf.data(),
                               &o.len64);
       },
       {{HexBytes("80 36 02 0B 05 A1 A2 A3 70 77"), HexBytes("C1 C2 90 00")}},
       kOk},
      {"SetSesKeyDiscardingTheAnswer",
       [](ReaderStruct* r, Outputs&) {
         // Both the buffer and the length may be null. The token still answers with two bytes, and
         // the call succeeds without handing them out.
         return APDU_SetSesKey(r, kData3.data(), 3, kSecond.data(), 2, 0x0C, nullptr, nullptr);
       },
       {{HexBytes("80 36 02 0C 05 A1 A2 A3 70 77"), HexBytes("C1 C2 90 00")}},
       kOk},
      {"GetGroupNameListVersion1",
       [](ReaderStruct* r, Outputs& o) {
         return APDU_GetGroupNameList(r, o.buf.data(), &o.len64, 1);
       },
       {{HexBytes("90 3A 05 00 00"), HexBytes("47 31 00 90 00")}},
       kOk},
      {"GetGroupNameListVersion2",
       [](ReaderStruct* r, Outputs& o) {
         return APDU_GetGroupNameList(r, o.buf.data(), &o.len64, 2);
       },
       {{HexBytes("90 3A 05 00 00"), HexBytes("47 31 00 90 00")}},
       kOk},
      {"GetGroupNameListVersion3",
       [](ReaderStruct* r, Outputs& o) {
         // Version 3 switches the first parameter byte from 05 to 06. Versions 1 and 2 send the
         // same command, as the two rows above show.
         return APDU_GetGroupNameList(r, o.buf.data(), &o.len64, 3);
       },
       {{HexBytes("90 3A 06 00 00"), HexBytes("47 31 00 90 00")}},
       kOk},
      {"CreateGroup",
       [](ReaderStruct* r, Outputs&) {
         return APDU_CreateGroup(r, kGroup.data(), 2, kSecond.data(), 2);
       },
       {{HexBytes("80 3A 01 00 04 47 31 70 77"), kOk9000}},
       kOk},
      {"CreateGroup255Bytes",
       [](ReaderStruct* r, Outputs&) {
         // The second piece starts where the first ends, so the joined data is simply the first
         // 255 bytes of kLong. 200 + 55 = 255 is the largest sum a one-byte length can hold.
         return APDU_CreateGroup(r, kLong.data(), 200, kLong.data() + 200, 55);
       },
       {{Cat({HexBytes("80 3A 01 00 FF"), Head(kLong, 255)}), kOk9000}},
       kOk},
      {"ChangePasPhrGroup",
       [](ReaderStruct* r, Outputs&) {
         // Shares instruction 3A and parameter 05 with the group name list of versions 1 and 2.
         // Only the class byte, 80 here and 90 there, keeps the two commands apart.
         return APDU_ChangePasPhrGroup(r, kGroup.data(), 2, kSecond.data(), 2);
       },
       {{HexBytes("80 3A 05 00 04 47 31 70 77"), kOk9000}},
       kOk},
      {"RenameGroup",
       [](ReaderStruct* r, Outputs&) {
         return APDU_RenameGroup(r, kGroup.data(), 2, kSecond.data(), 2);
       },
       {{HexBytes("80 3A 03 00 04 47 31 70 77"), kOk9000}},
       kOk},
      {"DeleteGroup",
       [](ReaderStruct* r, Outputs&) { return APDU_DeleteGroup(r, kGroup.data(), 2); },
       {{HexBytes("80 3A 02 00 02 47 31"), kOk9000}},
       kOk},
      {"SelectGroup",
       [](ReaderStruct* r, Outputs&) { return APDU_SelectGroup(r, kGroup.data(), 2); },
       {{HexBytes("80 3A 04 00 02 47 31"), kOk9000}},
       kOk},
      {"CreateRequestGroup",
       [](ReaderStruct* r, Outputs& o) {
         // The in/out length is a single byte for this call and the next, so it can state at most
         // 255.
         return APDU_CreateRequestGroup(r, kData3.data(), 3, o.buf.data(), &o.len8);
       },
       {{HexBytes("80 3C 01 00 03 A1 A2 A3"), HexBytes("B1 B2 90 00")}},
       kOk},
      {"CreateInviteGroup",
       [](ReaderStruct* r, Outputs& o) {
         return APDU_CreateInviteGroup(r, kData3.data(), 3, o.buf.data(), &o.len8);
       },
       {{HexBytes("80 3C 02 00 03 A1 A2 A3"), HexBytes("B1 B2 90 00")}},
       kOk},
      {"AcceptInviteGroup",
       [](ReaderStruct* r, Outputs&) {
         // Three fields in argument order, 2 + 2 + 4 = 8 bytes. They have different contents, so a
         // wrong order would show.
         return APDU_AcceptInviteGroup(r, kGroup.data(), 2, kSecond.data(), 2, kThird.data(), 4);
       },
       {{HexBytes("80 3C 03 00 08 47 31 70 77 C1 C2 C3 C4"), kOk9000}},
       kOk},
      {"NotePolicyRead",
       [](ReaderStruct* r, Outputs& o) { return APDU_NotePolicy(r, 1, o.buf.data(), &o.len32); },
       {{HexBytes("80 32 01 00 00"), HexBytes("01 90 00")}},
       kOk},
      {"NotePolicySet",
       [](ReaderStruct* r, Outputs&) { return APDU_NotePolicy(r, 2, nullptr, nullptr); },
       {{HexBytes("80 32 02 00 00"), kOk9000}},
       kOk},
      {"ClearNote",
       [](ReaderStruct* r, Outputs&) { return APDU_ClearNote(r); },
       {{HexBytes("80 38 02 00 00"), kOk9000}},
       kOk},
      {"ClearCard",
       [](ReaderStruct* r, Outputs&) { return APDU_ClearCard(r); },
       {{HexBytes("80 38 00 00 00"), kOk9000}},
       kOk},
      {"GetDublBlob",
       [](ReaderStruct* r, Outputs& o) { return APDU_GetDublBlob(r, o.buf.data(), &o.len64); },
       {{HexBytes("90 34 01 00 00"), HexBytes("D1 D2 D3 90 00")}},
       kOk},
      {"SetDublBlob",
       [](ReaderStruct* r, Outputs&) { return APDU_SetDublBlob(r, kThird.data(), 4); },
       {{HexBytes("90 34 02 00 04 C1 C2 C3 C4"), kOk9000}},
       kOk},
      {"SetDublBlobClosingWithoutData",
       [](ReaderStruct* r, Outputs&) { return APDU_SetDublBlob(r, nullptr, 0); },
       {{HexBytes("80 34 02 00 00"), kOk9000}},
       kOk},
      {"SetDublBlobClosingWithLength0",
       [](ReaderStruct* r, Outputs&) { return APDU_SetDublBlob(r, kThird.data(), 0); },
       {{HexBytes("80 34 02 00 00"), kOk9000}},
       kOk},
      {"CreateBFTrac",
       [](ReaderStruct* r, Outputs&) { return APDU_CreateBFTrac(r); },
       {{Cat({HexBytes("00 E0 00 00 15"), trac_template}), kOk9000}},
       kOk},
      {"CreateBFNoteModel1Small",
       [](ReaderStruct* r, Outputs&) { return APDU_CreateBFNote(r, 1); },
       {{Cat({HexBytes("00 E0 00 00 15"), small_note_template}), kOk9000}},
       kOk},
      {"CreateBFNoteModel0Large",
       [](ReaderStruct* r, Outputs&) { return APDU_CreateBFNote(r, 0); },
       {{Cat({HexBytes("00 E0 00 00 15"), large_note_template}), kOk9000}},
       kOk},
      {"CreateBFNoteModel2Large",
       [](ReaderStruct* r, Outputs&) { return APDU_CreateBFNote(r, 2); },
       {{Cat({HexBytes("00 E0 00 00 15"), large_note_template}), kOk9000}},
       kOk},
  };
}

// GoogleTest picks up this overload when it prints the parameter of a test. Without it, it would
// fall back to a dump of the object's raw bytes.
void PrintTo(const CommandCase& c, std::ostream* os) {
  *os << c.name;
}

class CommandBytesTest : public testing::TestWithParam<CommandCase> {};

// Each command reaches the token byte for byte, and every command buffer is
// wiped once the exchange is over.
TEST_P(CommandBytesTest, SendsTheExactCommandAndWipesItsBuffer) {
  const CommandCase& c = GetParam();
  FakeToken fake;
  for (const Exchange& e : c.exchanges) {
    fake.Expect(e.command, e.answer);
  }
  // Created after the script is set up and before the call, so it sees every wipe the call makes.
  // Being declared after the fake, it is destroyed before it.
  WipeLog wipes(fake);
  Outputs out;
  EXPECT_EQ(c.call(fake.reader(), out), c.result);
  // Catches a function that stops halfway, such as a version read that selects the file but does
  // not read it. It is an ASSERT because the loop below only makes sense when the numbers agree.
  ASSERT_EQ(fake.Commands().size(), c.exchanges.size());
  for (std::size_t i = 0; i < fake.Commands().size(); ++i) {
    EXPECT_TRUE(wipes.CommandWiped(i)) << "command " << ToHex(fake.Commands()[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandBytesTest, testing::ValuesIn(CommandCases()),
                         [](const testing::TestParamInfo<CommandCase>& info) {
                           return info.param.name;
                         });

// ---- Argument checks -------------------------------------------------------

struct RejectCase {
  std::string name;
  Call call;
  uint32_t result;
};

// Rows mostly spoil one argument and keep the others usable, so the refusal can be traced to that
// argument. Limits sit right next to accepted values: 249 bytes against 248 for UpdateBinary, 6
// against 7 for GetSN, and requests 0 and 3 around the valid 1 and 2 for NotePolicy.
std::vector<RejectCase> RejectCases() {
  return {
      {"UpdateBinaryLength0",
       [](ReaderStruct* r, Outputs&) { return APDU_UpdateBinary(r, kLong.data(), 0, 0); },
       kInvalidArgument},
      {"UpdateBinaryLength249",
       [](ReaderStruct* r, Outputs&) { return APDU_UpdateBinary(r, kLong.data(), 249, 0); },
       kInvalidArgument},
      {"UpdateBinaryNoData",
       [](ReaderStruct* r, Outputs&) { return APDU_UpdateBinary(r, nullptr, 4, 0); },
       kInvalidArgument},
      {"PsoDec255Bytes",
       [](ReaderStruct* r, Outputs& o) {
         // The only row with another code. Pointer and length are acceptable in themselves, but
         // with the indicator byte the data would be 256 bytes long, one more than the length byte
         // can state, and that is reported as kInternal.
         return APDU_PSO_Dec(r, kLong.data(), 255, o.buf.data(), true);
       },
       kInternal},
      {"PsoDecLength0",
       [](ReaderStruct* r, Outputs& o) {
         return APDU_PSO_Dec(r, kBlock.data(), 0, o.buf.data(), true);
       },
       kInvalidArgument},
      {"PsoDecNoData",
       [](ReaderStruct* r, Outputs& o) { return APDU_PSO_Dec(r, nullptr, 8, o.buf.data(), true); },
       kInvalidArgument},
      {"PsoDecNoOut",
       [](ReaderStruct* r, Outputs&) { return APDU_PSO_Dec(r, kBlock.data(), 8, nullptr, true); },
       kInvalidArgument},
      {"PsoEncLength0",
       [](ReaderStruct* r, Outputs& o) {
         return APDU_PSO_Enc(r, kBlock.data(), 0, o.buf.data(), true);
       },
       kInvalidArgument},
      {"PsoEncNoData",
       [](ReaderStruct* r, Outputs& o) { return APDU_PSO_Enc(r, nullptr, 8, o.buf.data(), true); },
       kInvalidArgument},
      {"PsoEncNoOut",
       [](ReaderStruct* r, Outputs&) { return APDU_PSO_Enc(r, kBlock.data(), 8, nullptr, true); },
       kInvalidArgument},
      {"SelectNoId", [](ReaderStruct* r, Outputs&) { return APDU_Select(r, nullptr, 2); },
       kInvalidArgument},
      {"SelectIdLength0",
       [](ReaderStruct* r, Outputs&) { return APDU_Select(r, kMasterFile.data(), 0); },
       kInvalidArgument},
      {"SelectFcpNoId",
       [](ReaderStruct* r, Outputs& o) {
         return APDU_Select_FCP(r, nullptr, 2, o.buf.data(), &o.len32);
       },
       kInvalidArgument},
      {"SelectFcpIdLength0",
       [](ReaderStruct* r, Outputs& o) {
         return APDU_Select_FCP(r, kTracFile.data(), 0, o.buf.data(), &o.len32);
       },
       kInvalidArgument},
      {"SelectFcpNoOut",
       [](ReaderStruct* r, Outputs& o) {
         return APDU_Select_FCP(r, kTracFile.data(), 2, nullptr, &o.len32);
       },
       kInvalidArgument},
      {"SelectFcpNoLength",
       [](ReaderStruct* r, Outputs& o) {
         return APDU_Select_FCP(r, kTracFile.data(), 2, o.buf.data(), nullptr);
       },
       kInvalidArgument},
      {"SelectFcpLength0",
       [](ReaderStruct* r, Outputs& o) {
         // The length is changed inside the lambda because the test builds Outputs itself, with
         // every length preset to 64. The same is done in the other rows that need a length of 0.
         o.len32 = 0;
         return APDU_Select_FCP(r, kTracFile.data(), 2, o.buf.data(), &o.len32);
       },
       kInvalidArgument},
      {"GetSNNoBuffer", [](ReaderStruct* r, Outputs&) { return APDU_GetSN(r, nullptr, 7); },
       kInvalidArgument},
      {"GetSNSize6", [](ReaderStruct* r, Outputs& o) { return APDU_GetSN(r, o.buf.data(), 6); },
       kInvalidArgument},
      {"ReadBinaryNoOut",
       [](ReaderStruct* r, Outputs& o) { return APDU_ReadBinary(r, nullptr, &o.len32, 0); },
       kInvalidArgument},
      {"ReadBinaryNoLength",
       [](ReaderStruct* r, Outputs& o) { return APDU_ReadBinary(r, o.buf.data(), nullptr, 0); },
       kInvalidArgument},
      {"ReadBinaryLength0",
       [](ReaderStruct* r, Outputs& o) {
         o.len32 = 0;
         return APDU_ReadBinary(r, o.buf.data(), &o.len32, 0);
       },
       kInvalidArgument},
      {"GetCardModelNoOut", [](ReaderStruct* r, Outputs&) { return APDU_GetCardModel(r, nullptr); },
       kInvalidArgument},
      {"GetCardVerNoOut", [](ReaderStruct* r, Outputs&) { return APDU_GetCardVer(r, nullptr); },
       kInvalidArgument},
      {"VerifyPasswordWithoutLength",
       [](ReaderStruct* r, Outputs&) { return APDU_VerifyPassword(r, 0x05, kPin.data(), 0); },
       kInvalidArgument},
      {"VerifyPasswordLengthWithoutPassword",
       [](ReaderStruct* r, Outputs&) { return APDU_VerifyPassword(r, 0x05, nullptr, 4); },
       kInvalidArgument},
      {"ChangeKeyNoValue",
       [](ReaderStruct* r, Outputs&) { return APDU_ChangeKey(r, 0x05, nullptr, 4); },
       kInvalidArgument},
      {"ChangeKeyLength0",
       [](ReaderStruct* r, Outputs&) { return APDU_ChangeKey(r, 0x05, kNewPin.data(), 0); },
       kInvalidArgument},
      {"GetKeyAttemptsNoCount",
       [](ReaderStruct* r, Outputs&) { return APDU_GetKeyAttempts(r, 0x05, nullptr); },
       kInvalidArgument},
      {"GenSesKeyNoOut",
       [](ReaderStruct* r, Outputs& o) {
         return APDU_GenSesKey(r, kPhrase.data(), 6, 0x0B, nullptr, &o.len64);
       },
       kInvalidArgument},
      {"GenSesKeyNoLength",
       [](ReaderStruct* r, Outputs& o) {
         return APDU_GenSesKey(r, kPhrase.data(), 6, 0x0B, o.buf.data(), nullptr);
       },
       kInvalidArgument},
      {"GetGroupNameListNoOut",
       [](ReaderStruct* r, Outputs& o) { return APDU_GetGroupNameList(r, nullptr, &o.len64, 3); },
       kInvalidArgument},
      {"GetGroupNameListNoLength",
       [](ReaderStruct* r, Outputs& o) {
         return APDU_GetGroupNameList(r, o.buf.data(), nullptr, 3);
       },
       kInvalidArgument},
      {"GetGroupNameListLength0",
       [](ReaderStruct* r, Outputs& o) {
         o.len64 = 0;
         return APDU_GetGroupNameList(r, o.buf.data(), &o.len64, 3);
       },
       kInvalidArgument},
      {"CreateGroupNoFirst",
       [](ReaderStruct* r, Outputs&) { return APDU_CreateGroup(r, nullptr, 2, kSecond.data(), 2); },
       kInvalidArgument},
      {"CreateGroupEmptyFirst",
       [](ReaderStruct* r, Outputs&) {
         // The pointer is valid and only the length is 0, so this row tests the length check
         // alone; the row before it does the same for the pointer.
         return APDU_CreateGroup(r, kGroup.data(), 0, kSecond.data(), 2);
       },
       kInvalidArgument},
      {"CreateGroupNoSecond",
       [](ReaderStruct* r, Outputs&) { return APDU_CreateGroup(r, kGroup.data(), 2, nullptr, 2); },
       kInvalidArgument},
      {"CreateGroupEmptySecond",
       [](ReaderStruct* r, Outputs&) {
         return APDU_CreateGroup(r, kGroup.data(), 2, kSecond.data(), 0);
       },
       kInvalidArgument},
      {"CreateGroup256Bytes",
       [](ReaderStruct* r, Outputs&) {
         // 200 + 56 = 256 is the first sum that is too long, although each piece fits on its own.
         // Adding the lengths in eight bits would give 0 and let the call through.
         return APDU_CreateGroup(r, kLong.data(), 200, kLong.data(), 56);
       },
       kInvalidArgument},
      {"ChangePasPhrGroupNoFirst",
       [](ReaderStruct* r, Outputs&) {
         return APDU_ChangePasPhrGroup(r, nullptr, 2, kSecond.data(), 2);
       },
       kInvalidArgument},
      {"ChangePasPhrGroupEmptySecond",
       [](ReaderStruct* r, Outputs&) {
         return APDU_ChangePasPhrGroup(r, kGroup.data(), 2, kSecond.data(), 0);
       },
       kInvalidArgument},
      {"ChangePasPhrGroup256Bytes",
       [](ReaderStruct* r, Outputs&) {
         return APDU_ChangePasPhrGroup(r, kLong.data(), 128, kLong.data(), 128);
       },
       kInvalidArgument},
      {"RenameGroupEmptyFirst",
       [](ReaderStruct* r, Outputs&) {
         return APDU_RenameGroup(r, kGroup.data(), 0, kSecond.data(), 2);
       },
       kInvalidArgument},
      {"RenameGroupNoSecond",
       [](ReaderStruct* r, Outputs&) { return APDU_RenameGroup(r, kGroup.data(), 2, nullptr, 2); },
       kInvalidArgument},
      {"RenameGroup256Bytes",
       [](ReaderStruct* r, Outputs&) {
         return APDU_RenameGroup(r, kLong.data(), 64, kLong.data(), 192);
       },
       kInvalidArgument},
      {"DeleteGroupNoName",
       [](ReaderStruct* r, Outputs&) { return APDU_DeleteGroup(r, nullptr, 2); }, kInvalidArgument},
      {"DeleteGroupEmptyName",
       [](ReaderStruct* r, Outputs&) { return APDU_DeleteGroup(r, kGroup.data(), 0); },
       kInvalidArgument},
      {"SelectGroupNoName",
       [](ReaderStruct* r, Outputs&) { return APDU_SelectGroup(r, nullptr, 2); }, kInvalidArgument},
      {"SelectGroupEmptyName",
       [](ReaderStruct* r, Outputs&) { return APDU_SelectGroup(r, kGroup.data(), 0); },
       kInvalidArgument},
      {"CreateRequestGroupNoData",
       [](ReaderStruct* r, Outputs& o) {
         return APDU_CreateRequestGroup(r, nullptr, 3, o.buf.data(), &o.len8);
       },
       kInvalidArgument},
      {"CreateRequestGroupEmptyData",
       [](ReaderStruct* r, Outputs& o) {
         return APDU_CreateRequestGroup(r, kData3.data(), 0, o.buf.data(), &o.len8);
       },
       kInvalidArgument},
      {"CreateRequestGroupNoOut",
       [](ReaderStruct* r, Outputs& o) {
         return APDU_CreateRequestGroup(r, kData3.data(), 3, nullptr, &o.len8);
       },
       kInvalidArgument},
      {"CreateRequestGroupNoLength",
       [](ReaderStruct* r, Outputs& o) {
         return APDU_CreateRequestGroup(r, kData3.data(), 3, o.buf.data(), nullptr);
       },
       kInvalidArgument},
      {"CreateRequestGroupLength0",
       [](ReaderStruct* r, Outputs& o) {
         o.len8 = 0;
         return APDU_CreateRequestGroup(r, kData3.data(), 3, o.buf.data(), &o.len8);
       },
       kInvalidArgument},
      {"CreateInviteGroupNoData",
       [](ReaderStruct* r, Outputs& o) {
         return APDU_CreateInviteGroup(r, nullptr, 3, o.buf.data(), &o.len8);
       },
       kInvalidArgument},
      {"CreateInviteGroupLength0",
       [](ReaderStruct* r, Outputs& o) {
         o.len8 = 0;
         return APDU_CreateInviteGroup(r, kData3.data(), 3, o.buf.data(), &o.len8);
       },
       kInvalidArgument},
      {"AcceptInviteGroupNoFirst",
       [](ReaderStruct* r, Outputs&) {
         return APDU_AcceptInviteGroup(r, nullptr, 2, kSecond.data(), 2, kThird.data(), 4);
       },
       kInvalidArgument},
      {"AcceptInviteGroupEmptySecond",
       [](ReaderStruct* r, Outputs&) {
         return APDU_AcceptInviteGroup(r, kGroup.data(), 2, kSecond.data(), 0, kThird.data(), 4);
       },
       kInvalidArgument},
      {"AcceptInviteGroupNoThird",
       [](ReaderStruct* r, Outputs&) {
         return APDU_AcceptInviteGroup(r, kGroup.data(), 2, kSecond.data(), 2, nullptr, 4);
       },
       kInvalidArgument},
      {"AcceptInviteGroupEmptyThird",
       [](ReaderStruct* r, Outputs&) {
         return APDU_AcceptInviteGroup(r, kGroup.data(), 2, kSecond.data(), 2, kThird.data(), 0);
       },
       kInvalidArgument},
      {"AcceptInviteGroup256Bytes",
       [](ReaderStruct* r, Outputs&) {
         // The same limit with three pieces: 100 + 100 + 56 = 256. No two of them exceed 255, so
         // the check has to add up all three.
         return APDU_AcceptInviteGroup(r, kLong.data(), 100, kLong.data(), 100, kLong.data(), 56);
       },
       kInvalidArgument},
      {"NotePolicyRequest0",
       [](ReaderStruct* r, Outputs& o) { return APDU_NotePolicy(r, 0, o.buf.data(), &o.len32); },
       kInvalidArgument},
      {"NotePolicyRequest3",
       [](ReaderStruct* r, Outputs& o) { return APDU_NotePolicy(r, 3, o.buf.data(), &o.len32); },
       kInvalidArgument},
      {"NotePolicyReadNoBuffer",
       [](ReaderStruct* r, Outputs& o) { return APDU_NotePolicy(r, 1, nullptr, &o.len32); },
       kInvalidArgument},
      {"NotePolicyReadNoLength",
       [](ReaderStruct* r, Outputs& o) { return APDU_NotePolicy(r, 1, o.buf.data(), nullptr); },
       kInvalidArgument},
      {"GetDublBlobNoOut",
       [](ReaderStruct* r, Outputs& o) { return APDU_GetDublBlob(r, nullptr, &o.len64); },
       kInvalidArgument},
      {"GetDublBlobNoLength",
       [](ReaderStruct* r, Outputs& o) { return APDU_GetDublBlob(r, o.buf.data(), nullptr); },
       kInvalidArgument},
  };
}

void PrintTo(const RejectCase& c, std::ostream* os) {
  *os << c.name;
}

class RejectTest : public testing::TestWithParam<RejectCase> {};

// Bad arguments are refused before anything reaches the token.
TEST_P(RejectTest, RefusesWithoutSendingAnything) {
  const RejectCase& c = GetParam();
  FakeToken fake;
  Outputs out;
  EXPECT_EQ(c.call(fake.reader(), out), c.result);
  // GoogleTest evaluates the streamed message only when the assertion fails. front() is therefore
  // not reached while the list is empty.
  EXPECT_TRUE(fake.Commands().empty()) << "sent " << ToHex(fake.Commands().front());
  // Only the buffer is checked, because some rows set a length to 0 themselves and
  // LengthsUntouched would be false for them.
  EXPECT_TRUE(out.UntouchedFrom(0));
}

INSTANTIATE_TEST_SUITE_P(Arguments, RejectTest, testing::ValuesIn(RejectCases()),
                         [](const testing::TestParamInfo<RejectCase>& info) {
                           return info.param.name;
                         });

// ---- Failed exchanges ------------------------------------------------------

struct FailureCase {
  // The name is reused as the test name in a suite of its own, so it may match the name in the
  // command suite.
  std::string name;
  Call call;
  uint32_t communication_result;  // 116, or the reader code for raw rows
};

// Expected where a function passes on the reader layer's own code for an answer without a full
// status word, instead of turning it into kCommunication.
constexpr uint32_t kRawShortAnswer = kReaderFailure;

std::vector<FailureCase> FailureCases() {
  // Built from the command table, so there is no second list to keep in step. The exchanges and
  // the success result are dropped, since the test scripts its own answers.
  std::vector<FailureCase> cases;
  for (const CommandCase& c : CommandCases()) {
    // The version read turns a refused SELECT into version 0; it has its
    // own tests below.
    if (c.name == "GetCardVer") {
      continue;
    }
    // The comparison is by name: renaming one of these two rows in the command table would
    // silently give it the ordinary communication code here.
    const bool raw = c.name == "GetChallenge" || c.name == "GetCardModel";
    cases.push_back({c.name, c.call, raw ? kRawShortAnswer : kCommunication});
  }
  return cases;
}

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class FailureTest : public testing::TestWithParam<FailureCase> {};

// A status word other than 9000 without a meaning of its own gives 5 (with or
// without data before it), an answer shorter than a status word gives 116 (or
// the reader code in the raw rows); the caller's outputs stay as they were
// and the command buffer is wiped all the same.
TEST_P(FailureTest, ReportsTheFailureAndHandsOutNothing) {
  const FailureCase& c = GetParam();
  struct Outcome {
    const char* answer;
    uint32_t result;
  };
  // The second answer carries 9 data bytes, exactly what an 8-byte encipher call accepts on
  // success, so only the status word can keep them from being handed out. The last two have no
  // status word and half of one.
  const Outcome outcomes[] = {
      {"6A 82", kStatusWord},
      {"C1 C2 C3 C4 C5 C6 C7 C8 C9 6A 82", kStatusWord},
      {"", c.communication_result},
      {"90", c.communication_result},
  };
  for (const Outcome& outcome : outcomes) {
    SCOPED_TRACE(std::string("answer \"") + outcome.answer + "\"");
    // A new fake for every outcome keeps the command list at one entry and stops anything left
    // from the previous answer from playing a part.
    FakeToken fake;
    // Only the answer is scripted; the command bytes are compared in CommandBytesTest.
    fake.Answer(outcome.answer);
    WipeLog wipes(fake);
    Outputs out;
    EXPECT_EQ(c.call(fake.reader(), out), outcome.result);
    EXPECT_TRUE(out.UntouchedFrom(0));
    // value and count are left out on purpose of the check: GetCardModel and GetKeyAttempts set
    // theirs to 0 after a refusal, as their own tests show.
    EXPECT_TRUE(out.LengthsUntouched());
    // Holds because the one row with two exchanges, GetCardVer, is not part of this suite.
    ASSERT_EQ(fake.Commands().size(), 1u);
    EXPECT_TRUE(wipes.CommandWiped(0));
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, FailureTest, testing::ValuesIn(FailureCases()),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                           return info.param.name;
                         });

// ---- Status words with a meaning of their own -----------------------------

uint32_t Verify(ReaderStruct* r, Outputs&) {
  // These small functions give one fixed, valid call a name, so that several tables can pair the
  // same call with different answers. They all have the type Call, which also accepts lambdas that
  // capture nothing.
  return APDU_VerifyPassword(r, 0x05, kPin.data(), 4);
}
uint32_t VerifyRetryState(ReaderStruct* r, Outputs&) {
  // Null with length 0 sends no password and asks for the state instead. It has its own wrapper
  // because its answers must be translated in the same way as those of a real verification.
  return APDU_VerifyPassword(r, 0x05, nullptr, 0);
}
uint32_t ChangeKey(ReaderStruct* r, Outputs&) {
  return APDU_ChangeKey(r, 0x05, kNewPin.data(), 6);
}
uint32_t CreateGroup(ReaderStruct* r, Outputs&) {
  return APDU_CreateGroup(r, kGroup.data(), 2, kSecond.data(), 2);
}
uint32_t ChangePasPhrGroup(ReaderStruct* r, Outputs&) {
  return APDU_ChangePasPhrGroup(r, kGroup.data(), 2, kSecond.data(), 2);
}
uint32_t RenameGroup(ReaderStruct* r, Outputs&) {
  return APDU_RenameGroup(r, kGroup.data(), 2, kSecond.data(), 2);
}
uint32_t DeleteGroup(ReaderStruct* r, Outputs&) {
  return APDU_DeleteGroup(r, kGroup.data(), 2);
}
uint32_t SelectGroup(ReaderStruct* r, Outputs&) {
  return APDU_SelectGroup(r, kGroup.data(), 2);
}
uint32_t CreateRequest(ReaderStruct* r, Outputs& o) {
  // Leaves the length at its preset 64 unless the test changes it first, which is how the size
  // table reuses this wrapper.
  return APDU_CreateRequestGroup(r, kData3.data(), 3, o.buf.data(), &o.len8);
}
uint32_t CreateInvite(ReaderStruct* r, Outputs& o) {
  return APDU_CreateInviteGroup(r, kData3.data(), 3, o.buf.data(), &o.len8);
}
uint32_t AcceptInvite(ReaderStruct* r, Outputs&) {
  return APDU_AcceptInviteGroup(r, kGroup.data(), 2, kSecond.data(), 2, kThird.data(), 4);
}
uint32_t GenSesKey(ReaderStruct* r, Outputs& o) {
  return APDU_GenSesKey(r, kPhrase.data(), 6, 0x0B, o.buf.data(), &o.len64);
}
uint32_t UnblockKey(ReaderStruct* r, Outputs&) {
  return APDU_UnblockKey(r, 0x05);
}

// One answer and its translation. The command text only labels a failure message; status is hex
// text handed to the fake, and it may be empty where a test wants no answer at all.
struct StatusCase {
  const char* command;
  Call call;
  const char* status;
  uint32_t result;
};

// A status word has no fixed meaning across commands, so the kStatusWord rows matter as much as
// the others: 69 84 is 118 for CreateGroup but plain kStatusWord for ChangePasPhrGroup, and 63 C2
// is 107 for VerifyPassword but not for ChangeKey. C0, C2 and CF all give 107, so the number of
// attempts left does not change the code.
const StatusCase kStatusCases[] = {
    {"VerifyPassword", Verify, "63 C2", 107},
    {"VerifyPassword", Verify, "63 C0", 107},
    {"VerifyPassword", Verify, "63 CF", 107},
    {"VerifyPassword", Verify, "69 83", 108},
    {"VerifyPassword", Verify, "67 00", 115},
    {"VerifyPassword", Verify, "90 00", kOk},
    {"VerifyPassword", Verify, "6A 82", kStatusWord},
    {"VerifyPassword", Verify, "69 82", kStatusWord},
    {"VerifyPassword", Verify, "6A 88", kStatusWord},
    {"VerifyPasswordRetryState", VerifyRetryState, "63 C3", 107},
    {"VerifyPasswordRetryState", VerifyRetryState, "69 83", 108},
    {"ChangeKey", ChangeKey, "67 00", 115},
    {"ChangeKey", ChangeKey, "63 C2", kStatusWord},
    {"ChangeKey", ChangeKey, "69 83", kStatusWord},
    {"CreateGroup", CreateGroup, "69 84", 118},
    {"CreateGroup", CreateGroup, "6B 00", 119},
    {"CreateGroup", CreateGroup, "6A 84", 119},
    {"CreateGroup", CreateGroup, "6A 88", kStatusWord},
    {"CreateGroup", CreateGroup, "69 85", kStatusWord},
    {"ChangePasPhrGroup", ChangePasPhrGroup, "6A 88", 117},
    {"ChangePasPhrGroup", ChangePasPhrGroup, "69 85", 122},
    {"ChangePasPhrGroup", ChangePasPhrGroup, "69 84", kStatusWord},
    {"RenameGroup", RenameGroup, "6A 88", 117},
    {"RenameGroup", RenameGroup, "69 84", 118},
    {"RenameGroup", RenameGroup, "69 85", kStatusWord},
    {"RenameGroup", RenameGroup, "6A 84", kStatusWord},
    {"DeleteGroup", DeleteGroup, "6A 88", 117},
    {"DeleteGroup", DeleteGroup, "69 84", kStatusWord},
    {"SelectGroup", SelectGroup, "6A 88", 117},
    {"SelectGroup", SelectGroup, "69 85", kStatusWord},
    {"CreateRequestGroup", CreateRequest, "6A 88", kStatusWord},
    {"CreateRequestGroup", CreateRequest, "69 85", kStatusWord},
    {"CreateInviteGroup", CreateInvite, "6A 88", 117},
    {"CreateInviteGroup", CreateInvite, "69 85", 122},
    {"CreateInviteGroup", CreateInvite, "69 84", kStatusWord},
    {"AcceptInviteGroup", AcceptInvite, "69 84", 118},
    {"AcceptInviteGroup", AcceptInvite, "6A 84", 119},
    {"AcceptInviteGroup", AcceptInvite, "6A 88", kStatusWord},
    {"AcceptInviteGroup", AcceptInvite, "6B 00", kStatusWord},
    {"GenSesKey", GenSesKey, "63 C0", kStatusWord},
    {"UnblockKey", UnblockKey, "69 83", kStatusWord},
};

TEST(StatusWordTest, TranslatesTheStatusWordsOfEachCommand) {
  for (const StatusCase& c : kStatusCases) {
    SCOPED_TRACE(std::string(c.command) + " answered " + c.status);
    FakeToken fake;
    // A bare status word is enough even for calls that expect data, as the rows for those commands
    // all carry an error status.
    fake.Answer(c.status);
    Outputs out;
    EXPECT_EQ(c.call(fake.reader(), out), c.result);
  }
}

// The status word is read only from an answer that arrived: after a failed
// exchange the record still holds the previous status word, which must not
// be taken for the answer to this command.
TEST(StatusWordTest, CommunicationFailureIsNotReadAsThePreviousStatus) {
  // Each first answer has a translation of its own. If the second call read the old status word,
  // it would return 107 or 118 again, for instance, and not kCommunication.
  const StatusCase kPrevious[] = {
      {"VerifyPassword", Verify, "63 C2", 107},
      {"ChangeKey", ChangeKey, "67 00", 115},
      {"CreateGroup", CreateGroup, "69 84", 118},
      {"DeleteGroup", DeleteGroup, "6A 88", 117},
      {"CreateInviteGroup", CreateInvite, "69 85", 122},
      {"AcceptInviteGroup", AcceptInvite, "6A 84", 119},
  };
  for (const StatusCase& c : kPrevious) {
    SCOPED_TRACE(c.command);
    // One fake serves both calls on purpose: the reader record must carry the status word of the
    // first exchange into the second.
    FakeToken fake;
    fake.Answer(c.status);
    fake.Answer("");
    Outputs out;
    EXPECT_EQ(c.call(fake.reader(), out), c.result);
    EXPECT_EQ(c.call(fake.reader(), out), kCommunication);
  }
}

// ---- last_error -------------------------------------------------------------

TEST(LastErrorTest, GroupRequestInvitationAndAcceptanceStoreTheRawExchangeResult) {
  // result is what the caller gets and stored is what last_error must hold afterwards. They differ
  // where a status word is translated: CreateInviteGroup answered 6A 88 returns 117 but stores 5.
  struct Case {
    const char* command;
    Call call;
    const char* answer;
    uint32_t result;
    uint32_t stored;
  };
  // Differs from the stored codes 0, 1 and 5, so a write by a command that should leave the
  // variable alone is noticed.
  constexpr uint32_t kUnchanged = 0x77;
  const Case cases[] = {
      {"CreateRequestGroup", CreateRequest, "B1 B2 90 00", kOk, 0},
      {"CreateRequestGroup", CreateRequest, "6A 82", kStatusWord, 5},
      {"CreateRequestGroup", CreateRequest, "", kCommunication, 1},
      {"CreateInviteGroup", CreateInvite, "B1 90 00", kOk, 0},
      {"CreateInviteGroup", CreateInvite, "6A 88", 117, 5},
      {"CreateInviteGroup", CreateInvite, "69 85", 122, 5},
      {"CreateInviteGroup", CreateInvite, "", kCommunication, 1},
      {"AcceptInviteGroup", AcceptInvite, "90 00", kOk, 0},
      {"AcceptInviteGroup", AcceptInvite, "69 84", 118, 5},
      {"AcceptInviteGroup", AcceptInvite, "", kCommunication, 1},
      // No other command writes it.
      {"CreateGroup", CreateGroup, "", kCommunication, kUnchanged},
      {"DeleteGroup", DeleteGroup, "6A 88", 117, kUnchanged},
      {"VerifyPassword", Verify, "90 00", kOk, kUnchanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " answered \"" + c.answer + "\"");
    FakeToken fake;
    fake.Answer(c.answer);
    // Set again before every call, because the variable is global and still holds the code of the
    // previous row. For the successful rows it also proves that 0 is written.
    last_error = kUnchanged;
    Outputs out;
    EXPECT_EQ(c.call(fake.reader(), out), c.result);
    EXPECT_EQ(last_error, c.stored);
    EXPECT_EQ(GetLastErrorCode(), c.stored);
  }
  // Puts the global back so that tests running later in this process do not start with this test's
  // value. The checks above are EXPECTs, so this line is reached even when one of them fails.
  last_error = 0;
}

// ---- Size rules -------------------------------------------------------------

struct SizedCall {
  // width names the length that the call really uses. Setting or reading another one would leave
  // the call with the preset 64 and compare a number it does not touch.
  const char* command;
  Call call;
  Width width;
};

// Copy-or-8: the caller's length always receives the answer's length; an
// answer longer than the buffer gives 8 and is not copied at all.
TEST(SizeRuleTest, CopyOrEight) {
  const SizedCall calls[] = {
      {"GenSesKey", GenSesKey, Width::k64},
      {"SetSesKey",
       [](ReaderStruct* r, Outputs& o) {
         return APDU_SetSesKey(r, kData3.data(), 3, kSecond.data(), 2, 0x0B, o.buf.data(),
                               &o.len64);
       },
       Width::k64},
      {"GetDublBlob",
       [](ReaderStruct* r, Outputs& o) { return APDU_GetDublBlob(r, o.buf.data(), &o.len64); },
       Width::k64},
      {"CreateRequestGroup", CreateRequest, Width::k8},
      {"CreateInviteGroup", CreateInvite, Width::k8},
  };
  struct Size {
    std::size_t answer;
    uint64_t capacity;
  };
  // The pairs sit around the limit: 37 into 36 is the first that is too long, and 36 into 36 fits
  // exactly. With 256 into 255, a length cut to eight bits would be 0 and would seem to fit.
  const Size sizes[] = {{68, 36}, {37, 36}, {36, 36}, {32, 36}, {1, 36}, {0, 36}, {256, 255}};
  for (const SizedCall& c : calls) {
    for (const Size& s : sizes) {
      if (c.width == Width::k8 && s.answer > 255) {
        continue;  // a one-byte length cannot report it
      }
      SCOPED_TRACE(std::string(c.command) + ": " + std::to_string(s.answer) +
                   " bytes into a buffer of " + std::to_string(s.capacity));
      const Bytes data = Counting(s.answer, 0x30);
      FakeToken fake;
      fake.Answer(ToHex(Cat({data, kOk9000})));
      Outputs out;
      SetLength(out, c.width, s.capacity);
      // An exact fit counts as fitting, and so does an empty answer, which gives kOk with length 0
      // and writes nothing.
      const bool fits = s.answer <= s.capacity;
      EXPECT_EQ(c.call(fake.reader(), out), fits ? kOk : kBufferTooSmall);
      // Checked for both outcomes. 68 bytes into a buffer of 36 give kBufferTooSmall, a length of
      // 68 and an unchanged buffer, so the caller learns what size to provide.
      EXPECT_EQ(GetLength(out, c.width), s.answer);
      if (fits) {
        EXPECT_EQ(out.First(s.answer), data);
        EXPECT_TRUE(out.UntouchedFrom(s.answer));
      } else {
        EXPECT_TRUE(out.UntouchedFrom(0));
      }
    }
  }
}

// Truncate: the answer is copied up to the caller's length, which drops to
// the answer's length when the answer is shorter.
TEST(SizeRuleTest, Truncate) {
  const SizedCall calls[] = {
      {"Select_FCP",
       [](ReaderStruct* r, Outputs& o) {
         return APDU_Select_FCP(r, kTracFile.data(), 2, o.buf.data(), &o.len32);
       },
       Width::k32},
      {"ReadBinary",
       [](ReaderStruct* r, Outputs& o) { return APDU_ReadBinary(r, o.buf.data(), &o.len32, 0); },
       Width::k32},
      {"GetGroupNameList",
       [](ReaderStruct* r, Outputs& o) {
         return APDU_GetGroupNameList(r, o.buf.data(), &o.len64, 3);
       },
       Width::k64},
      {"NotePolicy",
       [](ReaderStruct* r, Outputs& o) { return APDU_NotePolicy(r, 1, o.buf.data(), &o.len32); },
       Width::k32},
  };
  struct Size {
    std::size_t answer;
    uint64_t capacity;
  };
  // Covers cut, exact and short answers: 10 into 4 copies 4 and leaves the length at 4, while 10
  // into 32 copies 10 and lowers it from 32 to 10. An empty answer lowers it to 0. The pairs
  // around 256 would show a length handled in eight bits.
  const Size sizes[] = {{10, 4}, {10, 9}, {10, 10},   {10, 32},
                        {1, 32}, {0, 8},  {256, 255}, {256, 256}};
  for (const SizedCall& c : calls) {
    for (const Size& s : sizes) {
      SCOPED_TRACE(std::string(c.command) + ": " + std::to_string(s.answer) +
                   " bytes into a buffer of " + std::to_string(s.capacity));
      // Starts with 0x10 so that a read answer is not taken for a data object.
      const Bytes data = Counting(s.answer, 0x10);
      FakeToken fake;
      fake.Answer(ToHex(Cat({data, kOk9000})));
      Outputs out;
      SetLength(out, c.width, s.capacity);
      // The type is spelled out because the two arguments need not have the same type, and
      // std::min cannot deduce one from a mixture.
      const std::size_t copied = std::min<std::size_t>(s.answer, s.capacity);
      // A cut answer is still a success. When the returned length equals the capacity, the caller
      // cannot tell an exact fit from an answer that lost its end.
      EXPECT_EQ(c.call(fake.reader(), out), kOk);
      EXPECT_EQ(GetLength(out, c.width), copied);
      EXPECT_EQ(out.First(copied), Head(data, copied));
      EXPECT_TRUE(out.UntouchedFrom(copied));
    }
  }
}

// ---- Individual answers -----------------------------------------------------

struct AnswerCase {
  // answer includes the status word. capacity is what the caller announces, as a buffer length or,
  // for GetSN, as the size argument. For a row that fails, data stays empty.
  const char* what;
  Bytes answer;
  uint64_t capacity;
  uint32_t result;
  Bytes data;  // expected in the caller's buffer (and as its length) on 0
};

TEST(ReadBinaryTest, UnwrapsTheDataObject) {
  // 144 is 90 hex and above 127, so its length has to be written in the long form, 81 90.
  const Bytes data144 = Counting(144, 0x60);
  // After tag 53 the length is one byte, or 81 and then one byte, which is accepted for small
  // lengths too. Fewer declared than received bytes win: 53 03 with five bytes gives three. More
  // declared than received is an error: 53 10 announces 16 where only three follow. Without tag 53
  // in front, the answer is passed on unchanged, even if 53 occurs further in.
  const AnswerCase cases[] = {
      {"long form 53 81 90", Cat({HexBytes("53 81 90"), data144, kOk9000}), 200, kOk, data144},
      {"long form, small length", HexBytes("53 81 03 01 02 03 90 00"), 16, kOk,
       HexBytes("01 02 03")},
      {"short form 53 05", HexBytes("53 05 01 02 03 04 05 90 00"), 16, kOk,
       HexBytes("01 02 03 04 05")},
      {"short form, cut to the caller's length", HexBytes("53 05 01 02 03 04 05 90 00"), 3, kOk,
       HexBytes("01 02 03")},
      {"declared shorter than what came", HexBytes("53 03 01 02 03 04 05 90 00"), 16, kOk,
       HexBytes("01 02 03")},
      {"empty object", HexBytes("53 00 90 00"), 16, kOk, {}},
      {"not a data object: taken whole", HexBytes("54 02 53 01 90 00"), 16, kOk,
       HexBytes("54 02 53 01")},
      {"empty answer", kOk9000, 16, kOk, {}},
      {"declared longer than what came", HexBytes("53 10 01 02 03 90 00"), 64, kInternal, {}},
      {"long form declared longer than what came",
       Cat({HexBytes("53 81 90"), Head(data144, 10), kOk9000}),
       200,
       kInternal,
       {}},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.what);
    FakeToken fake;
    fake.Expect(HexBytes("00 B1 00 00 04 54 02 00 40"), c.answer);
    Outputs out;
    out.len32 = static_cast<int32_t>(c.capacity);
    EXPECT_EQ(APDU_ReadBinary(fake.reader(), out.buf.data(), &out.len32, 0x0040), c.result);
    // On success the length drops to what was copied; with capacity 3 and five data bytes that is
    // 3. On a malformed object both length and buffer keep their values, so nothing partly
    // unwrapped reaches the caller.
    if (c.result == kOk) {
      EXPECT_EQ(out.len32, static_cast<int32_t>(c.data.size()));
      EXPECT_EQ(out.First(c.data.size()), c.data);
      EXPECT_TRUE(out.UntouchedFrom(c.data.size()));
    } else {
      EXPECT_EQ(out.len32, static_cast<int32_t>(c.capacity));
      EXPECT_TRUE(out.UntouchedFrom(0));
    }
  }
}

TEST(GetSNTest, CopiesTheSevenByteSerialNumber) {
  const Bytes sn = HexBytes("11 22 33 44 55 66 77");
  // Short and long answers fail differently: 6 bytes or none give kReaderFailure, while 8 bytes
  // give kCommunication, because the answer exceeds what the command made room for.
  const AnswerCase cases[] = {
      {"7 bytes", Cat({sn, kOk9000}), 7, kOk, sn},
      {"7 bytes into a larger buffer", Cat({sn, kOk9000}), 16, kOk, sn},
      {"6 bytes", HexBytes("11 22 33 44 55 66 90 00"), 7, kReaderFailure, {}},
      {"no data", kOk9000, 7, kReaderFailure, {}},
      {"8 bytes, more than the 7 asked for",
       HexBytes("11 22 33 44 55 66 77 88 90 00"),
       7,
       kCommunication,
       {}},
      {"status 6A82", HexBytes("6A 82"), 7, kStatusWord, {}},
      {"no status word", {}, 7, kCommunication, {}},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.what);
    FakeToken fake;
    // The same command is expected for a capacity of 7 and of 16: the function asks for 7 bytes,
    // whatever the size of the caller's buffer.
    fake.Expect(HexBytes("80 FE 06 00 07"), c.answer);
    Outputs out;
    EXPECT_EQ(APDU_GetSN(fake.reader(), out.buf.data(), static_cast<uint8_t>(c.capacity)),
              c.result);
    // For the failing rows data is empty, so this line compares nothing and the next one checks
    // the whole buffer. The challenge and PSO tests below work in the same way.
    EXPECT_EQ(out.First(c.data.size()), c.data);
    EXPECT_TRUE(out.UntouchedFrom(c.data.size()));
  }
}

// A token on a T=0 reader asks for GET RESPONSE; the follow-up asks for no
// more than the 7 bytes the command can take.
TEST(GetSNTest, FetchesTheAnswerAfter61xx) {
  FakeToken fake;
  // 61 10 offers 16 bytes. Asking for all of them would bring back more than the command can take,
  // so the next command must request 07 and not 10.
  fake.Expect("80 FE 06 00 07", "61 10");
  fake.Expect("00 C0 00 00 07", "11 22 33 44 55 66 77 90 00");
  Outputs out;
  EXPECT_EQ(APDU_GetSN(fake.reader(), out.buf.data(), 7), kOk);
  EXPECT_EQ(out.First(7), HexBytes("11 22 33 44 55 66 77"));
}

TEST(GetChallengeTest, ReturnsUpToTheRequestedRandomBytes) {
  const Bytes random = HexBytes("01 02 03 04 05 06 07 08 09");
  // Four bytes instead of eight still give kOk, and the call has no way to report the count. Nine
  // bytes are refused with kInvalidArgument, and none of them reaches the buffer.
  const AnswerCase cases[] = {
      {"8 bytes", Cat({Head(random, 8), kOk9000}), 8, kOk, Head(random, 8)},
      {"fewer bytes", Cat({Head(random, 4), kOk9000}), 8, kOk, Head(random, 4)},
      {"more bytes than asked for", Cat({random, kOk9000}), 8, kInvalidArgument, {}},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.what);
    FakeToken fake;
    fake.Expect(HexBytes("00 84 00 00 08"), c.answer);
    Outputs out;
    EXPECT_EQ(APDU_GetChallenge(fake.reader(), out.buf.data(), 8), c.result);
    EXPECT_EQ(out.First(c.data.size()), c.data);
    EXPECT_TRUE(out.UntouchedFrom(c.data.size()));
  }
}

TEST(GetCardModelTest, RecognisesTheST23L80) {
  // Nine bytes: tag 80, length 7 and seven characters. The rows vary the tag, the last character
  // and the position to show that the comparison covers the whole string and starts at the first
  // byte.
  const Bytes model_string = HexBytes("80 07 53 54 32 33 4C 38 30");
  struct Case {
    const char* what;
    Bytes answer;
    uint32_t result;
    int32_t model;
  };
  // Model 1 needs the nine bytes and at least one more after them; the nine alone give 0. An
  // unknown model is not an error: the call returns kOk with 0.
  const Case cases[] = {
      {"the 9 bytes alone", Cat({model_string, kOk9000}), kOk, 0},
      {"the 9 bytes and one more", Cat({model_string, HexBytes("01"), kOk9000}), kOk, 1},
      {"the 9 bytes and more", Cat({model_string, HexBytes("01 02 03 04 05 06"), kOk9000}), kOk, 1},
      {"another model", HexBytes("80 07 53 54 32 33 4C 38 31 01 90 00"), kOk, 0},
      {"another tag", HexBytes("81 07 53 54 32 33 4C 38 30 01 90 00"), kOk, 0},
      {"the string further in", Cat({HexBytes("00"), model_string, kOk9000}), kOk, 0},
      {"no data", kOk9000, kOk, 0},
      {"status 6A82", Cat({model_string, HexBytes("01 6A 82")}), kStatusWord, 0},
      {"no status word", {}, kReaderFailure, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeToken fake;
    fake.Expect(HexBytes("80 FE 00 00 00"), c.answer);
    int32_t model = kUnsetValue;
    EXPECT_EQ(APDU_GetCardModel(fake.reader(), &model), c.result);
    // Checked for the failing rows as well. The variable starts at kUnsetValue, so the function
    // must set it to 0 even when the exchange fails.
    EXPECT_EQ(model, c.model);
  }
}

TEST(GetCardVerTest, ReadsTheTwoByteVersion) {
  const Bytes select = HexBytes("00 A4 00 0C 02 F1 40");
  const Bytes read = HexBytes("00 B0 00 00 00");
  struct Case {
    const char* what;
    std::vector<Exchange> exchanges;
    uint32_t result;
    int32_t version;  // checked on success
  };
  // The two steps treat a refusal differently. A refused select means version 0 and kOk, whereas a
  // refused read, or one that does not bring exactly two bytes, is kCommunication. The bytes are
  // read high first: 01 02 is 1 * 256 + 2 = 258. After 6C 02 the read is sent again with the
  // length 02.
  const Case cases[] = {
      {"no version file (6A82)", {{select, HexBytes("6A 82")}}, kOk, 0},
      {"version file refused (6982)", {{select, HexBytes("69 82")}}, kOk, 0},
      {"version 5", {{select, kOk9000}, {read, HexBytes("00 05 90 00")}}, kOk, 5},
      {"big-endian", {{select, kOk9000}, {read, HexBytes("01 02 90 00")}}, kOk, 258},
      {"largest", {{select, kOk9000}, {read, HexBytes("FF FF 90 00")}}, kOk, 65535},
      {"T=0 length correction",
       {{select, kOk9000},
        {read, HexBytes("6C 02")},
        {HexBytes("00 B0 00 00 02"), HexBytes("00 04 90 00")}},
       kOk,
       4},
      {"read gives 1 byte", {{select, kOk9000}, {read, HexBytes("05 90 00")}}, kCommunication, 0},
      {"read gives 3 bytes",
       {{select, kOk9000}, {read, HexBytes("00 05 00 90 00")}},
       kCommunication,
       0},
      {"read gives nothing", {{select, kOk9000}, {read, kOk9000}}, kCommunication, 0},
      {"read refused", {{select, kOk9000}, {read, HexBytes("6A 82")}}, kCommunication, 0},
      {"read without status word", {{select, kOk9000}, {read, {}}}, kCommunication, 0},
      {"select without status word", {{select, {}}}, kCommunication, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeToken fake;
    for (const Exchange& e : c.exchanges) {
      fake.Expect(e.command, e.answer);
    }
    int32_t version = kUnsetValue;
    EXPECT_EQ(APDU_GetCardVer(fake.reader(), &version), c.result);
    // After a failure the version is not looked at, so the 0 in those rows is only a filler.
    if (c.result == kOk) {
      EXPECT_EQ(version, c.version);
    }
    // Shows that no read follows a select that was refused or got no status word: those rows allow
    // one command only.
    EXPECT_EQ(fake.Commands().size(), c.exchanges.size());
  }
}

TEST(GetKeyAttemptsTest, CountsTheRemainingAttempts) {
  struct Case {
    const char* answer;
    uint32_t result;
    uint32_t count;  // checked unless the exchange failed
  };
  // The low four bits of 63 Cx are the count, so CF gives 15. 90 00 carries no count and gives 0
  // with kOk. Other status words give kStatusWord, and the count is set to 0 there too.
  const Case cases[] = {
      {"63 C3", kOk, 3},       {"63 C0", kOk, 0},         {"63 CF", kOk, 15},
      {"90 00", kOk, 0},       {"69 83", kStatusWord, 0}, {"6A 82", kStatusWord, 0},
      {"", kCommunication, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("answer \"") + c.answer + "\"");
    FakeToken fake;
    fake.Expect("00 20 00 09 00", c.answer);
    uint32_t count = kUnsetValue;
    EXPECT_EQ(APDU_GetKeyAttempts(fake.reader(), 0x09, &count), c.result);
    // After a communication failure the test makes no claim about the count.
    if (c.result != kCommunication) {
      EXPECT_EQ(count, c.count);
    }
  }
}

// The token returns one byte per input byte; the encipher answer carries the
// padding indicator in front. Any other answer length is refused untouched.
TEST(PsoTest, HandsOutExactlyOneBytePerInputByte) {
  // Nine bytes, 80 to 88, for an 8-byte input. In the encipher rows the first stands in the
  // indicator's place, so the caller must get 81 to 88. The command table has 00 in that place and
  // also passes, so the indicator's value does not decide the result.
  const Bytes output = Counting(9, 0x80);
  struct Case {
    const char* what;
    bool encipher;
    Bytes answer;
    uint32_t result;
    Bytes data;
  };
  // Each direction accepts a single length for 8 bytes of input: 9 when enciphering and 8 when
  // deciphering. The rows give one byte fewer, one more and none, and in each of these the result
  // is kInternal and the buffer stays as it was.
  const Case cases[] = {
      {"encipher: indicator and 8 bytes", true, Cat({output, kOk9000}), kOk,
       Head(Bytes(output.begin() + 1, output.end()), 8)},
      {"encipher: 8 bytes only", true, Cat({Head(output, 8), kOk9000}), kInternal, {}},
      {"encipher: 10 bytes", true, Cat({output, HexBytes("FF"), kOk9000}), kInternal, {}},
      {"encipher: indicator only", true, HexBytes("00 90 00"), kInternal, {}},
      {"encipher: no data", true, kOk9000, kInternal, {}},
      {"decipher: 8 bytes", false, Cat({Head(output, 8), kOk9000}), kOk, Head(output, 8)},
      {"decipher: 7 bytes", false, Cat({Head(output, 7), kOk9000}), kInternal, {}},
      {"decipher: 9 bytes", false, Cat({output, kOk9000}), kInternal, {}},
      {"decipher: no data", false, kOk9000, kInternal, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeToken fake;
    fake.Answer(ToHex(c.answer));
    Outputs out;
    const uint32_t result =
        c.encipher ? APDU_PSO_Enc(fake.reader(), kBlock.data(), 8, out.buf.data(), true)
                   : APDU_PSO_Dec(fake.reader(), kBlock.data(), 8, out.buf.data(), true);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(out.First(c.data.size()), c.data);
    EXPECT_TRUE(out.UntouchedFrom(c.data.size()));
  }
}

// ---- Wiping secret answers -----------------------------------------------------

// Secret data coming back (duplication data, file contents, session keys) do
// not stay behind in the function's own answer buffer.
TEST(WipeTest, SecretAnswersAreWipedFromTheAnswerBuffer) {
  // Each call has to succeed with its full answer, since the aim is to see the answer buffer wiped
  // after real data has passed through it.
  struct Case {
    const char* command;
    Call call;
    Bytes answer;
  };
  const Case cases[] = {
      {"GetDublBlob",
       [](ReaderStruct* r, Outputs& o) {
         // The preset 64 would be too small for the 200 bytes, and the call would end in
         // kBufferTooSmall instead of kOk.
         o.len64 = 256;
         return APDU_GetDublBlob(r, o.buf.data(), &o.len64);
       },
       Cat({Counting(200, 0x20), kOk9000})},
      {"ReadBinary",
       [](ReaderStruct* r, Outputs& o) {
         // With the preset 64 the call would still succeed but hand out a cut copy; 256 lets all
         // 144 bytes through.
         o.len32 = 256;
         return APDU_ReadBinary(r, o.buf.data(), &o.len32, 0);
       },
       Cat({HexBytes("53 81 90"), Counting(144, 0x20), kOk9000})},
      {"GenSesKey", GenSesKey, Cat({Counting(32, 0x20), kOk9000})},
      {"GetGroupNameList",
       [](ReaderStruct* r, Outputs& o) {
         o.len64 = 256;
         return APDU_GetGroupNameList(r, o.buf.data(), &o.len64, 3);
       },
       Cat({Counting(128, 0x20), kOk9000})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    FakeToken fake;
    fake.Answer(ToHex(c.answer));
    WipeLog wipes(fake);
    Outputs out;
    EXPECT_EQ(c.call(fake.reader(), out), kOk);
    ASSERT_EQ(fake.Commands().size(), 1u);
    EXPECT_TRUE(wipes.CommandWiped(0));
    // The size leaves out the two status bytes. For ReadBinary it is 3 + 144 = 147, so the header
    // of the data object must be wiped together with the contents, in a single region.
    EXPECT_TRUE(wipes.AnswerWiped(0, c.answer.size() - 2));
  }
}

// The password is gone from the command buffer whatever the token answered.
TEST(WipeTest, PasswordsAreWipedWhateverTheOutcome) {
  // The outcomes cover a translated status word, an untranslated one and an answer without a
  // status word, so a wipe that is skipped on one of these ways out of the function is noticed.
  const StatusCase cases[] = {
      {"VerifyPassword", Verify, "63 C1", 107},
      {"VerifyPassword", Verify, "", kCommunication},
      {"ChangeKey", ChangeKey, "67 00", 115},
      {"GenSesKey", GenSesKey, "63 C0", kStatusWord},
      {"ChangePasPhrGroup", ChangePasPhrGroup, "69 85", 122},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " answered \"" + c.status + "\"");
    FakeToken fake;
    fake.Answer(c.status);
    WipeLog wipes(fake);
    Outputs out;
    EXPECT_EQ(c.call(fake.reader(), out), c.result);
    ASSERT_EQ(fake.Commands().size(), 1u);
    EXPECT_TRUE(wipes.CommandWiped(0));
  }
}

}  // namespace
