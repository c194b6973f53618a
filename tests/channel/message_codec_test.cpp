// Tests of the standard message codec: the bytes of each kind, size prefixes
// at their limits, alignment from the start of the message, round trips, and
// rejection of every kind of malformed input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "channel/message_codec.h"
#include "channel/utf8.h"
#include "test_hex.h"

namespace kelvo::channel {
namespace {

using testing::Bytes;
using testing::Cat;
using testing::Hex;
using testing::ToHex;

// Checks the message codec against literal bytes written in hex, in both directions. Most tests
// are tables of cases: well-formed ones go through ExpectEncodesAs, which encodes, compares and
// decodes again, and many malformed ones go through ExpectRejected, which demands one exact error.
// Larger values come from Nested and are checked by round trips and by cutting them at each
// length. The last tests cover UTF-8 repair and reading or appending values inside a buffer that
// already holds other bytes.
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
// Both limits are held as int64, so that kInt32Max + 1 and kInt32Min - 1 can be computed without
// overflow.
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// A value and the bytes the format gives it.
struct WireCase {
  const char* name;
  // Serves both as the input of the encoder and as the result expected from the decoder, so the
  // two must compare equal even where the integer width changes on the way.
  Value value;
  // Spaces only group the digits, mostly to show where padding ends and aligned data begins.
  const char* hex;
};

// Runs one case in both directions. A fatal assertion in here leaves just this helper, so the
// caller's loop goes on to the next case.
void ExpectEncodesAs(const WireCase& c) {
  SCOPED_TRACE(c.name);
  const Bytes expected = Hex(c.hex);
  const Bytes encoded = EncodeMessage(c.value);
  // Compared as hex text so that a failure prints readable bytes.
  EXPECT_EQ(ToHex(encoded), ToHex(expected));
  // The size is worked out beforehand and allocated once, exactly.
  EXPECT_EQ(EncodedEnd(c.value, 0), expected.size());
  EXPECT_EQ(encoded.capacity(), encoded.size());
  // Decodes the literal bytes, not the encoder's output, so a mistake shared by encoder and
  // decoder cannot cancel itself out.
  const Decoded<Value> decoded = DecodeMessage(expected);
  // Must be fatal, because the next line dereferences a value that is there only on success.
  ASSERT_TRUE(decoded.ok()) << Describe(decoded.error);
  EXPECT_EQ(*decoded.value, c.value);
}

TEST(MessageCodecTest, EachKindHasTheBytesOfTheFormat) {
  // Fixed-width items are padded to their own size. The double has its tag at offset 0, so seven
  // zeros bring 1.5 to offset 8; the int32 array has tag and count at 0 and 1, so two zeros bring
  // its items to offset 4. Empty arrays are padded too. String sizes count bytes: three Cyrillic
  // letters give 06. Map entries keep the order given, "b" before 7.
  const WireCase cases[] = {
      {"null", Value(), "00"},
      {"true", Value(true), "01"},
      {"false", Value(false), "02"},
      {"int32", Value(0x12345678), "03 78 56 34 12"},
      {"negative int32", Value(-2), "03 FE FF FF FF"},
      {"double at the start", Value(1.5), "06 00 00 00 00 00 00 00  00 00 00 00 00 00 F8 3F"},
      {"empty string", Value(""), "07 00"},
      {"string", Value("hello"), "07 05 68 65 6C 6C 6F"},
      {"string sized in bytes", Value("пин"), "07 06 D0 BF D0 B8 D0 BD"},
      {"string with NUL", Value(std::string("a\0b", 3)), "07 03 61 00 62"},
      {"bytes", Value(Value::Bytes{0xBA, 0x5E, 0xBA, 0x11}), "08 04 BA 5E BA 11"},
      {"empty bytes", Value(Value::Bytes{}), "08 00"},
      {"int32 array", Value(Value::Int32Array{1, -1}), "09 02 00 00  01 00 00 00  FF FF FF FF"},
      {"empty int32 array", Value(Value::Int32Array{}), "09 00 00 00"},
      {"int64 array", Value(Value::Int64Array{std::int64_t{1} << 32}),
       "0A 01 00 00 00 00 00 00  00 00 00 00 01 00 00 00"},
      {"empty int64 array", Value(Value::Int64Array{}), "0A 00 00 00 00 00 00 00"},
      {"float32 array", Value(Value::Float32Array{1.0F}), "0E 01 00 00  00 00 80 3F"},
      {"empty float32 array", Value(Value::Float32Array{}), "0E 00 00 00"},
      {"float64 array", Value(Value::Float64Array{1.0}),
       "0B 01 00 00 00 00 00 00  00 00 00 00 00 00 F0 3F"},
      {"empty float64 array", Value(Value::Float64Array{}), "0B 00 00 00 00 00 00 00"},
      {"empty list", Value(Value::List{}), "0C 00"},
      {"list", Value(Value::List{Value(true), Value()}), "0C 02 01 00"},
      {"empty map", Value(Value::Map{}), "0D 00"},
      {"map in order", Value(Value::Map{{Value("b"), Value(false)}, {Value(7), Value()}}),
       "0D 02 07 01 62 02 03 07 00 00 00 00"},
  };
  for (const WireCase& c : cases) {
    ExpectEncodesAs(c);
  }
}

// The encoder picks the width by value, not by the type the caller passed. The int64 5 therefore
// goes out under tag 03 in 4 bytes, while 2147483648, one above the int32 maximum, needs tag 04
// and 8 bytes.
TEST(MessageCodecTest, IntegersGoOutAsInt32WhenTheyFit) {
  const WireCase cases[] = {
      {"small int64", Value(std::int64_t{5}), "03 05 00 00 00"},
      {"int32 minimum", Value(kInt32Min), "03 00 00 00 80"},
      {"int32 maximum", Value(kInt32Max), "03 FF FF FF 7F"},
      {"just below int32", Value(kInt32Min - 1), "04 FF FF FF 7F FF FF FF FF"},
      {"just above int32", Value(kInt32Max + 1), "04 00 00 00 80 00 00 00 00"},
      {"int64 maximum", Value(std::numeric_limits<std::int64_t>::max()),
       "04 FF FF FF FF FF FF FF 7F"},
  };
  for (const WireCase& c : cases) {
    ExpectEncodesAs(c);
  }
}

// The decoder keeps the width found on the wire, even where the encoder would have chosen the
// shorter one. These cases are therefore decoded only: encoding them again could give other bytes.
TEST(MessageCodecTest, ReadsBothIntegerWidthsAsSent) {
  const struct {
    const char* hex;
    Value::Kind kind;
    std::int64_t number;
  } cases[] = {
      {"03 FF FF FF FF", Value::Kind::kInt32, -1},
      {"04 FF FF FF FF FF FF FF FF", Value::Kind::kInt64, -1},  // fits int32, still read
      {"04 05 00 00 00 00 00 00 00", Value::Kind::kInt64, 5},
      {"04 00 00 00 00 01 00 00 00", Value::Kind::kInt64, std::int64_t{1} << 32},
      {"04 00 00 00 00 00 00 00 80", Value::Kind::kInt64, std::numeric_limits<std::int64_t>::min()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    const Decoded<Value> decoded = DecodeMessage(Hex(c.hex));
    ASSERT_TRUE(decoded.ok()) << Describe(decoded.error);
    // The number alone cannot show which width was read, since -1 is the same from 4 bytes or 8.
    EXPECT_EQ(decoded.value->kind(), c.kind);
    EXPECT_EQ(decoded.value->as_integer(), c.number);
  }
}

// Sizes take one byte below 254, FE + uint16 up to 65,535, FF + uint32 beyond.
TEST(MessageCodecTest, SizePrefixesAtTheirLimits) {
  // FE and FF announce the longer forms, so 253 (FD) is the largest size that fits in one byte.
  // Each limit is tested on both sides: 253 and 254, 65,535 and 65,536.
  const struct {
    std::size_t size;
    const char* prefix;
  } sizes[] = {
      {0, "00"}, {253, "FD"}, {254, "FE FE 00"}, {65535, "FE FF FF"}, {65536, "FF 00 00 01 00"},
  };
  for (const auto& s : sizes) {
    const Bytes prefix = Hex(s.prefix);
    // Each item of the list is a null: one byte.
    const struct {
      const char* kind;
      std::uint8_t tag;
      Value value;
    } values[] = {
        {"string", 0x07, Value(std::string(s.size, 'z'))},
        {"bytes", 0x08, Value(Value::Bytes(s.size, 0xA5))},
        {"list", 0x0C, Value(Value::List(s.size))},
    };
    for (const auto& v : values) {
      SCOPED_TRACE(::testing::Message() << v.kind << " of " << s.size);
      const Bytes encoded = EncodeMessage(v.value);
      // Tag, prefix and payload: 65,536 bytes with a five-byte prefix make 1 + 5 + 65,536 =
      // 65,542. It is fatal because the next checks index into the result.
      ASSERT_EQ(encoded.size(), 1 + prefix.size() + s.size);
      EXPECT_EQ(encoded[0], v.tag);
      EXPECT_EQ(ToHex(std::span(encoded).subspan(1, prefix.size())), ToHex(prefix));
      const Decoded<Value> decoded = DecodeMessage(encoded);
      ASSERT_TRUE(decoded.ok()) << Describe(decoded.error);
      // Written as EXPECT_TRUE on == so that a failure does not print values of up to 65,536
      // items.
      EXPECT_TRUE(*decoded.value == v.value);
    }
  }
}

// The encoder writes the shortest form, so these bytes can only be tested by decoding. In the
// first case FE 01 00 is the size 1 spread over a uint16.
TEST(MessageCodecTest, LongSizeFormsAreReadEvenForSmallSizes) {
  const struct {
    const char* hex;
    Value value;
  } cases[] = {
      {"07 FE 01 00 61", Value("a")},
      {"08 FF 02 00 00 00 01 02", Value(Value::Bytes{1, 2})},
      {"0C FE 00 00", Value(Value::List{})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    const Decoded<Value> decoded = DecodeMessage(Hex(c.hex));
    ASSERT_TRUE(decoded.ok()) << Describe(decoded.error);
    EXPECT_EQ(*decoded.value, c.value);
  }
}

// Alignment counts from the start of the whole message, so the padding
// depends on everything written before.
TEST(MessageCodecTest, AlignmentCountsFromTheStartOfTheMessage) {
  // In the first case the list header takes offsets 0 and 1, the string 2 to 5 and the double's
  // tag 6, so one zero at 7 puts the double at 8. The int64 array then has tag and count at 16 and
  // 17 and needs six zeros to reach 24. Seven is the longest padding: it occurs when the tag
  // itself sits on a multiple of 8.
  const WireCase cases[] = {
      {"in a list", Value(Value::List{Value("ab"), Value(1.5), Value(Value::Int64Array{1, 2})}),
       "0C 03 07 02 61 62 06 00"
       "00 00 00 00 00 00 F8 3F"
       "0A 02 00 00 00 00 00 00"
       "01 00 00 00 00 00 00 00"
       "02 00 00 00 00 00 00 00"},
      {"in a map",
       Value(Value::Map{{Value("k"), Value(1.5)}, {Value("a"), Value(Value::Int64Array{-1})}}),
       "0D 02 07 01 6B 06 00 00"
       "00 00 00 00 00 00 F8 3F"
       "07 01 61 0A 01 00 00 00"
       "FF FF FF FF FF FF FF FF"},
      {"no padding when already aligned", Value(Value::List{Value("abc"), Value(1.5)}),
       "0C 02 07 03 61 62 63 06  00 00 00 00 00 00 F8 3F"},
      {"seven bytes of padding", Value(Value::List{Value("abcd"), Value(1.5)}),
       "0C 02 07 04 61 62 63 64  06 00 00 00 00 00 00 00  00 00 00 00 00 00 F8 3F"},
      {"int32 and float32 arrays align to 4",
       Value(Value::List{Value(Value::Int32Array{7}), Value(Value::Float32Array{1.0F})}),
       "0C 02 09 01 07 00 00 00 0E 01 00 00 00 00 80 3F"},
      {"padding of empty arrays",
       Value(Value::List{Value(Value::Float64Array{}), Value(Value::Int32Array{}), Value(true)}),
       "0C 03 0B 00 00 00 00 00 09 00 00 00 01"},
      {"bytes are never padded", Value(Value::List{Value(true), Value(Value::Bytes{9})}),
       "0C 02 01 08 01 09"},
  };
  for (const WireCase& c : cases) {
    ExpectEncodesAs(c);
  }
}

// A value that exercises every kind, nested, at odd offsets.
Value Nested() {
  // Keys may be of different kinds, so a string, a negative integer, a list and a null are all
  // used as keys here.
  Value::Map settings{
      {Value("name"), Value("Кельво")},
      {Value(std::int32_t{-1}), Value(Value::Float64Array{0.25, -0.0})},
      {Value(Value::List{Value(1), Value("odd")}), Value(Value::Int32Array{1, 2, 3})},
      {Value(), Value(Value::Int64Array{std::numeric_limits<std::int64_t>::min()})},
  };
  // The NaN at the end matters: plain double comparison says NaN differs from itself, so the round
  // trip checks pass only if Value treats two NaNs as equal.
  return Value(Value::List{
      Value("x"),
      Value(std::move(settings)),
      Value(Value::Bytes{0, 0xFF, 0x80}),
      Value(Value::Float32Array{-1.5F, 3.0F}),
      Value(std::numeric_limits<double>::infinity()),
      Value(std::int64_t{1} << 50),
      Value(Value::List{Value(Value::List{Value(Value::Map{})}), Value(false)}),
      Value(std::numeric_limits<double>::quiet_NaN()),
  });
}

TEST(MessageCodecTest, NestedValuesSurviveARoundTripAtEveryOffset) {
  // Prefixes of 0 to 7 bytes move everything to each offset modulo 8.
  for (std::size_t shift = 0; shift < 8; ++shift) {
    SCOPED_TRACE(::testing::Message() << "after " << shift << " bytes");
    // The two headers take 4 bytes, so the nested value starts at offset 4 + shift: 4 to 11, which
    // covers each remainder modulo 8 once.
    const Value value(Value::List{Value(std::string(shift, 's')), Nested()});
    const Bytes encoded = EncodeMessage(value);
    const Decoded<Value> decoded = DecodeMessage(encoded);
    ASSERT_TRUE(decoded.ok()) << Describe(decoded.error) << " in " << ToHex(encoded);
    EXPECT_EQ(*decoded.value, value);
    // Comparing bytes is stricter than comparing values: it would also notice a lost sign on -0.0,
    // even if the values compared equal.
    EXPECT_EQ(EncodeMessage(*decoded.value), encoded);
    EXPECT_EQ(encoded.capacity(), encoded.size());

    // The same value appended after `shift` bytes: padding differs, and the
    // size worked out beforehand follows it.
    Bytes appended(shift, 0xEE);
    AppendValue(appended, Nested());
    // EncodedEnd gives an offset in the buffer, not a length, so the shift bytes in front are part
    // of both sides.
    EXPECT_EQ(EncodedEnd(Nested(), shift), appended.size());
  }
}

TEST(MessageCodecTest, NestingUpToTheLimitIsRead) {
  for (bool as_map : {false, true}) {
    SCOPED_TRACE(as_map ? "maps" : "lists");
    Value value(7);
    // Wraps the integer in exactly kMaxNesting containers. The integer in the middle does not
    // count as a level, or this would already be rejected.
    for (int i = 0; i < kMaxNesting; ++i) {
      // The new container is complete before the assignment, so moving value into it and then
      // storing the result back in value is well defined.
      value = as_map ? Value(Value::Map{{Value("k"), std::move(value)}})
                     : Value(Value::List{std::move(value)});
    }
    const Decoded<Value> decoded = DecodeMessage(EncodeMessage(value));
    ASSERT_TRUE(decoded.ok()) << Describe(decoded.error);
    EXPECT_EQ(*decoded.value, value);
  }
}

// ---- Malformed input -------------------------------------------------------

struct RejectCase {
  const char* name;
  // Held as bytes rather than hex text because the deep nesting cases are built in loops.
  Bytes bytes;
  DecodeError error;
};

// Demands the exact error, so a message refused for a different reason than intended still fails
// the test.
void ExpectRejected(const RejectCase& c) {
  SCOPED_TRACE(::testing::Message() << c.name << ": " << ToHex(c.bytes));
  const Decoded<Value> decoded = DecodeMessage(c.bytes);
  EXPECT_FALSE(decoded.ok());
  EXPECT_EQ(decoded.error, c.error);
}

TEST(MessageCodecTest, EveryTruncationIsRejected) {
  // The sizes 300 and 70,000 need the two-byte and four-byte size forms, so some cuts fall inside
  // a size prefix as well as inside tags, padding and payload.
  const Value values[] = {
      Nested(),
      Value(std::string(300, 'q')),
      Value(Value::Bytes(70000, 1)),
      Value(0x12345678),
      Value(std::int64_t{1} << 40),
      Value(Value::Map{{Value("k"), Value(Value::Float64Array{1.0})}}),
  };
  for (const Value& value : values) {
    const Bytes encoded = EncodeMessage(value);
    // The first 24 bytes are enough to tell the values apart; the shortest encodings have fewer,
    // hence the min.
    SCOPED_TRACE(ToHex(std::span(encoded).first(std::min<std::size_t>(encoded.size(), 24))));
    // Starts at 0, so empty input is covered, and stops before the full length, which is valid.
    for (std::size_t length = 0; length < encoded.size(); ++length) {
      const Decoded<Value> decoded = DecodeMessage(std::span(encoded).first(length));
      // Fatal, so a broken decoder ends the test at the first wrong length instead of reporting up
      // to 70,006 of them.
      ASSERT_FALSE(decoded.ok()) << "accepted the first " << length << " bytes";
      // Which error comes back depends on the cut. A size that is read whole but exceeds what is
      // left gives kSizeExceedsInput, as with 07 05 61 62, while a cut elsewhere may give
      // kTruncated.
      ASSERT_TRUE(decoded.error == DecodeError::kTruncated ||
                  decoded.error == DecodeError::kSizeExceedsInput)
          << Describe(decoded.error) << " for the first " << length << " bytes";
    }
  }
}

TEST(MessageCodecTest, SizesBeyondTheInputAreRejected) {
  // A size is judged by the fewest bytes its items could take. Three list items need at least 3
  // bytes and 2 are left; two map entries need 4 and 3 are left; two int32 items need 8 and 7 are
  // left. Padding is not counted as data: the float64 array has 4 bytes left after it, not 10.
  const RejectCase cases[] = {
      {"string", Hex("07 05 61 62"), DecodeError::kSizeExceedsInput},
      {"string of 4 GiB", Hex("07 FF FF FF FF FF 61"), DecodeError::kSizeExceedsInput},
      {"bytes of 64 KiB", Hex("08 FE FF FF 00 00"), DecodeError::kSizeExceedsInput},
      {"bytes of 4 GiB", Hex("08 FF FF FF FF FF 00"), DecodeError::kSizeExceedsInput},
      {"list counts one byte per item", Hex("0C 03 00 00"), DecodeError::kSizeExceedsInput},
      {"list of 4 G items", Hex("0C FF FF FF FF FF 00 00 00"), DecodeError::kSizeExceedsInput},
      {"map counts two bytes per entry", Hex("0D 02 00 00 00"), DecodeError::kSizeExceedsInput},
      {"map of 4 G entries", Hex("0D FF FF FF FF FF 00 00"), DecodeError::kSizeExceedsInput},
      {"int32 array", Hex("09 02 00 00 01 00 00 00 02 00 00"), DecodeError::kSizeExceedsInput},
      {"int64 array of 4 G items", Hex("0A FF FF FF FF FF 00 00 00 00 00 00 00 00"),
       DecodeError::kSizeExceedsInput},
      {"float32 array", Hex("0E 01 00 00 00 00 80"), DecodeError::kSizeExceedsInput},
      {"float64 array", Hex("0B 01 00 00 00 00 00 00 00 00 00 00"), DecodeError::kSizeExceedsInput},
      {"inner string", Hex("0C 02 07 7F 61 00"), DecodeError::kSizeExceedsInput},
  };
  for (const RejectCase& c : cases) {
    ExpectRejected(c);
  }
}

TEST(MessageCodecTest, UnknownTagsAreRejected) {
  // 05 is a gap between valid tags, and 0F is the first value above them. The nested cases hold
  // enough bytes for their counts, so the size check passes and the bad tag is what gets reported.
  const RejectCase cases[] = {
      {"05", Hex("05 00 00 00 00 00 00 00 00"), DecodeError::kUnknownTag},
      {"0F", Hex("0F 00"), DecodeError::kUnknownTag},
      {"10", Hex("10"), DecodeError::kUnknownTag},
      {"80", Hex("80"), DecodeError::kUnknownTag},
      {"FF", Hex("FF"), DecodeError::kUnknownTag},
      {"in a list", Hex("0C 02 00 05"), DecodeError::kUnknownTag},
      {"as a map key", Hex("0D 01 0F 00"), DecodeError::kUnknownTag},
      {"as a map value", Hex("0D 01 00 FF"), DecodeError::kUnknownTag},
  };
  for (const RejectCase& c : cases) {
    ExpectRejected(c);
  }
}

TEST(MessageCodecTest, TrailingBytesAreRejected) {
  // A message is exactly one value. In 0C 01 01 01 the list takes a single item, so the last 01
  // belongs to nothing.
  const RejectCase cases[] = {
      {"after null", Hex("00 00"), DecodeError::kTrailingBytes},
      {"after an int32", Hex("03 01 00 00 00 00"), DecodeError::kTrailingBytes},
      {"after a list", Hex("0C 01 01 01"), DecodeError::kTrailingBytes},
      {"after a string", Hex("07 01 61 62"), DecodeError::kTrailingBytes},
  };
  for (const RejectCase& c : cases) {
    ExpectRejected(c);
  }
}

// Writers always pad with zeros; other padding means the bytes were not
// written by the format's rules or were cut at the wrong place.
TEST(MessageCodecTest, NonZeroPaddingIsRejected) {
  // Counts and payload are correct in each case, so the padding is the only reason to refuse. The
  // empty int64 array shows that padding is checked even when no item follows it.
  const RejectCase cases[] = {
      {"float64", Hex("06 00 00 00 00 00 00 01  00 00 00 00 00 00 F8 3F"),
       DecodeError::kNonZeroPadding},
      {"int32 array", Hex("09 01 80 00  07 00 00 00"), DecodeError::kNonZeroPadding},
      {"empty int64 array", Hex("0A 00 00 00 00 FF 00 00"), DecodeError::kNonZeroPadding},
      {"float32 array", Hex("0E 01 00 01  00 00 80 3F"), DecodeError::kNonZeroPadding},
      {"float64 in a list", Hex("0C 01 06 00 00 00 00 20  00 00 00 00 00 00 F8 3F"),
       DecodeError::kNonZeroPadding},
  };
  for (const RejectCase& c : cases) {
    ExpectRejected(c);
  }
}

TEST(MessageCodecTest, NestingBeyondTheLimitIsRejected) {
  // Lists and maps in turn, one level deeper than allowed, around a null.
  Bytes lists_and_maps;
  // The <= gives kMaxNesting + 1 levels, one more than the test of accepted nesting builds.
  for (int i = 0; i <= kMaxNesting; ++i) {
    // A map level is one entry with a null key, which leaves the next level as its value.
    const Bytes level = i % 2 == 0 ? Hex("0C 01") : Hex("0D 01 00");
    lists_and_maps.insert(lists_and_maps.end(), level.begin(), level.end());
  }
  lists_and_maps.push_back(0x00);
  // Maps nested through their keys.
  Bytes map_keys;
  for (int i = 0; i <= kMaxNesting; ++i) {
    map_keys.insert(map_keys.end(), {0x0D, 0x01});
  }
  // Closes the maps properly: one null is the innermost key, and each of the kMaxNesting + 1 maps
  // still needs a value. Depth is then the only thing wrong with the message.
  map_keys.insert(map_keys.end(), kMaxNesting + 2, 0x00);
  // Far deeper than any stack could take if each level recursed unchecked.
  Bytes hostile;
  // Each list announces one item and bytes do follow, so no size check can stop this input; only
  // the depth limit does.
  for (int i = 0; i < 1'000'000; ++i) {
    hostile.insert(hostile.end(), {0x0C, 0x01});
  }
  hostile.push_back(0x00);

  const RejectCase cases[] = {
      {"lists and maps", lists_and_maps, DecodeError::kTooDeep},
      {"map keys", map_keys, DecodeError::kTooDeep},
      {"a million lists", hostile, DecodeError::kTooDeep},
  };
  for (const RejectCase& c : cases) {
    // Repeats the checks of ExpectRejected without calling it, because that helper would turn the
    // two million bytes of the last case into hex for its trace.
    SCOPED_TRACE(c.name);
    const Decoded<Value> decoded = DecodeMessage(c.bytes);
    EXPECT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error, c.error);
  }
}

// The decoder's rule, and the repair a sender applies to native text: each
// maximal ill-formed part becomes one U+FFFD.
TEST(MessageCodecTest, StringsMustBeUtf8) {
  // A part ends where the sequence can no longer be valid. E2 82 is a proper start, so it becomes
  // one replacement. E0 9F is not, because E0 must be followed by A0 or more, so E0 9F BF becomes
  // three. In F0 9F 41 91 the ASCII 41 survives between two replacements.
  const struct {
    const char* name;
    const char* hex;
    bool valid;
    const char* repaired;  // what a sender repairs it to; nullptr: unchanged
  } cases[] = {
      {"ASCII with NUL", "41 00 7F", true, nullptr},
      {"Cyrillic", "D0 9A D0 B5", true, nullptr},
      {"three bytes", "E2 82 AC", true, nullptr},
      {"four bytes", "F0 9F 94 91", true, nullptr},
      {"last before surrogates", "ED 9F BF", true, nullptr},
      {"first after surrogates", "EE 80 80", true, nullptr},
      {"U+FFFF", "EF BF BF", true, nullptr},
      {"U+10FFFF", "F4 8F BF BF", true, nullptr},
      {"lone continuation", "80", false, "EF BF BD"},
      {"overlong NUL", "C0 80", false, "EF BF BD EF BF BD"},
      {"overlong two bytes", "C1 BF", false, "EF BF BD EF BF BD"},
      {"overlong three bytes", "E0 9F BF", false, "EF BF BD EF BF BD EF BF BD"},
      {"overlong four bytes", "F0 8F BF BF", false, "EF BF BD EF BF BD EF BF BD EF BF BD"},
      {"surrogate", "ED A0 80", false, "EF BF BD EF BF BD EF BF BD"},
      {"above U+10FFFF", "F4 90 80 80", false, "EF BF BD EF BF BD EF BF BD EF BF BD"},
      {"F5 lead", "F5 80 80 80", false, "EF BF BD EF BF BD EF BF BD EF BF BD"},
      {"FF", "FF", false, "EF BF BD"},
      {"cut sequence at the end", "61 E2 82", false, "61 EF BF BD"},
      {"cut sequence before ASCII", "E2 82 61", false, "EF BF BD 61"},
      {"bad third byte", "F0 9F 41 91", false, "EF BF BD 41 EF BF BD"},
      {"Windows-1251 text", "CF F0 E8", false, "EF BF BD EF BF BD EF BF BD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes text = Hex(c.hex);
    EXPECT_EQ(
        IsValidUtf8(std::string_view(reinterpret_cast<const char*>(text.data()), text.size())),
        c.valid);
    // Puts the text in a list with a null after it, so a sequence cut at the end of the string
    // still has a byte behind it in the message. The decoder must stop at the string's own end.
    // The texts are at most 4 bytes, so a one-byte size is enough.
    const Bytes message =
        Cat({Hex("0C 02 07"), {static_cast<std::uint8_t>(text.size())}, text, Hex("00")});
    const Decoded<Value> decoded = DecodeMessage(message);
    EXPECT_EQ(decoded.ok(), c.valid);
    if (!c.valid) {
      EXPECT_EQ(decoded.error, DecodeError::kInvalidUtf8);
    }
    const std::string repaired =
        ToValidUtf8(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    EXPECT_EQ(ToHex(Bytes(repaired.begin(), repaired.end())),
              ToHex(c.repaired != nullptr ? Hex(c.repaired) : text));
    // Holds for valid and invalid input alike: whatever goes in, the repaired text must pass the
    // check the decoder applies.
    EXPECT_TRUE(IsValidUtf8(repaired));
  }
}

TEST(MessageCodecTest, AppendValueAlignsFromTheStartOfTheBuffer) {
  // Three bytes already in the buffer put the tag at offset 3 and the count at 4, so three zeros
  // follow and the item lands on 8. Counted from the tag, two would have been enough.
  Bytes out = Hex("AA BB BB");
  AppendValue(out, Value(Value::Int32Array{1}));
  EXPECT_EQ(ToHex(out), ToHex(Hex("AA BB BB 09 01 00 00 00 01 00 00 00")));

  // Reads the same buffer from its start, so the position used for alignment includes the three
  // bytes taken one at a time before the value.
  ValueReader reader(out);
  EXPECT_EQ(reader.NextByte(), 0xAA);
  EXPECT_EQ(reader.NextByte(), 0xBB);
  EXPECT_EQ(reader.NextByte(), 0xBB);
  const Decoded<Value> decoded = reader.Next();
  ASSERT_TRUE(decoded.ok()) << Describe(decoded.error);
  EXPECT_EQ(*decoded.value, Value(Value::Int32Array{1}));
  EXPECT_TRUE(reader.AtEnd());
  // Reading past the end gives an empty result instead of a byte.
  EXPECT_EQ(reader.NextByte(), std::nullopt);
}

}  // namespace
}  // namespace kelvo::channel
