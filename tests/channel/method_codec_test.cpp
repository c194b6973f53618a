// Tests of the standard method codec: calls, success and error replies, the
// empty reply of an unimplemented method, and malformed envelopes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "channel/method_codec.h"
#include "test_hex.h"

namespace kelvo::channel {
namespace {

using testing::Bytes;
using testing::Hex;
using testing::ToHex;

TEST(MethodCodecTest, CallIsTheNameThenTheArguments) {
  // After the string name, 07 00 00 00 behind tag 03 is the int32 7 with its low byte first. In
  // the aligned case name and tag fill offsets 0 to 5, so two zero bytes follow and the float64
  // starts at offset 8. Lengths count UTF-8 bytes: the two Cyrillic letters of the map argument
  // give 04.
  const struct {
    const char* name;
    MethodCall call;
    const char* hex;
  } cases[] = {
      {"int argument", {"ab", Value(7)}, "07 02 61 62 03 07 00 00 00"},
      {"no arguments", {"list", Value()}, "07 04 6C 69 73 74 00"},
      // The float64 is aligned from the start of the envelope.
      {"aligned argument", {"abc", Value(1.5)}, "07 03 61 62 63 06 00 00  00 00 00 00 00 00 F8 3F"},
      {"map argument",
       {"encrypt", Value(Value::Map{{Value("text"), Value("Да")}})},
       "07 07 65 6E 63 72 79 70 74  0D 01 07 04 74 65 78 74 07 04 D0 94 D0 B0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes encoded = EncodeMethodCall(c.call);
    EXPECT_EQ(ToHex(encoded), ToHex(Hex(c.hex)));
    // Equal capacity and size show that the buffer was reserved at its final size; one grown step
    // by step would usually keep spare room.
    EXPECT_EQ(encoded.capacity(), encoded.size());
    const Decoded<MethodCall> decoded = DecodeMethodCall(encoded);
    ASSERT_TRUE(decoded.ok()) << Describe(decoded.error);
    EXPECT_EQ(decoded.value->method, c.call.method);
    EXPECT_EQ(decoded.value->arguments, c.call.arguments);
  }
}

TEST(MethodCodecTest, RepliesAndTheirBytes) {
  // A missing message is 00, the null value, while an empty one is 07 00, a string of length 0;
  // the decoder has to keep them apart. In the float64 case the envelope byte and the tag take two
  // bytes, so six zero bytes lead up to offset 8.
  const struct {
    const char* name;
    MethodReply reply;
    const char* hex;
  } cases[] = {
      {"success", MethodSuccess{Value("ok")}, "00 07 02 6F 6B"},
      {"success with null", MethodSuccess{Value()}, "00 00"},
      // Alignment counts the envelope byte.
      {"success with a float64", MethodSuccess{Value(1.5)},
       "00 06 00 00 00 00 00 00  00 00 00 00 00 00 F8 3F"},
      {"error with message and details",
       MethodError{"PIN", std::string("Неверный"), Value(Value::Map{{Value("left"), Value(2)}})},
       "01 07 03 50 49 4E  07 10 D0 9D D0 B5 D0 B2 D0 B5 D1 80 D0 BD D1 8B D0 B9"
       "  0D 01 07 04 6C 65 66 74 03 02 00 00 00"},
      {"error without message or details", MethodError{"E", std::nullopt, Value()},
       "01 07 01 45 00 00"},
      {"error with details only", MethodError{"E", std::nullopt, Value(true)}, "01 07 01 45 00 01"},
      {"error with an empty message", MethodError{"E", std::string(), Value()},
       "01 07 01 45 07 00 00"},
      {"not implemented", MethodNotImplemented{}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes encoded = EncodeReply(c.reply);
    EXPECT_EQ(ToHex(encoded), ToHex(Hex(c.hex)));
    EXPECT_EQ(encoded.capacity(), encoded.size());
    const Decoded<MethodReply> decoded = DecodeReply(encoded);
    ASSERT_TRUE(decoded.ok()) << Describe(decoded.error);
    EXPECT_TRUE(*decoded.value == c.reply);
  }
}

// A file block travels in a map next to short texts: its envelope is
// allocated once at its exact size, never grown (growing a 10 MiB block
// would hold three blocks at once and keep twice the memory it needs).
TEST(MethodCodecTest, ABlockInAMapIsEncodedInOneExactAllocation) {
  const Value::Bytes block(300000, 0x5C);
  // The texts follow the block, so reserving room for the block alone would force the buffer to
  // grow while they are written.
  const Value arguments(Value::Map{{Value("enc_buf"), Value(block)},
                                   {Value("dst_file"), Value("/tmp/out.crypt")},
                                   {Value("flag"), Value(0x101)}});
  const Bytes call = EncodeMethodCall({"EncryptFile", arguments});
  EXPECT_EQ(call.capacity(), call.size());
  const Decoded<MethodCall> decoded = DecodeMethodCall(call);
  ASSERT_TRUE(decoded.ok()) << Describe(decoded.error);
  EXPECT_EQ(decoded.value->arguments, arguments);

  const Bytes reply = EncodeSuccessReply(Value(block));
  EXPECT_EQ(reply.capacity(), reply.size());
  const Bytes error = EncodeErrorReply({"E", std::string("m"), Value(block)});
  EXPECT_EQ(error.capacity(), error.size());
}

// The byte tests above go through EncodeReply; this equality carries their results over to the two
// encoders that take the content directly.
TEST(MethodCodecTest, DirectEncodersMatchEncodeReply) {
  const MethodError error{"code", std::string("message"), Value(Value::Bytes{1})};
  EXPECT_EQ(EncodeErrorReply(error), EncodeReply(error));
  EXPECT_EQ(EncodeSuccessReply(Value(3)), EncodeReply(MethodSuccess{Value(3)}));
}

// A malformed envelope and the one error the decoder must report for it, so that a rejection for
// the wrong reason fails too.
struct EnvelopeCase {
  const char* name;
  const char* hex;
  DecodeError error;
};

TEST(MethodCodecTest, MalformedCallsAreRejected) {
  // A missing value is kTruncated, but a string that announces more than is left, as 07 05 61 does
  // with five bytes against one, is kSizeExceedsInput. 08 01 61 00 holds the same octets as a good
  // name under the bytes tag, and C0 cannot occur in UTF-8.
  const EnvelopeCase cases[] = {
      {"empty", "", DecodeError::kTruncated},
      {"name only", "07 01 61", DecodeError::kTruncated},
      {"name is not a string", "03 01 00 00 00 00", DecodeError::kBadEnvelope},
      {"name is bytes", "08 01 61 00", DecodeError::kBadEnvelope},
      {"name is null", "00 00", DecodeError::kBadEnvelope},
      {"bytes after the arguments", "07 01 61 00 00", DecodeError::kTrailingBytes},
      {"bad arguments", "07 01 61 05", DecodeError::kUnknownTag},
      {"name cut short", "07 05 61", DecodeError::kSizeExceedsInput},
      {"name not UTF-8", "07 01 C0 00", DecodeError::kInvalidUtf8},
  };
  for (const EnvelopeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded<MethodCall> decoded = DecodeMethodCall(Hex(c.hex));
    EXPECT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error, c.error);
  }
}

TEST(MethodCodecTest, MalformedRepliesAreRejected) {
  // The code must be a string, while the message may also be null: 00 is refused in the first
  // place and accepted in the second. 01 in the message's place is the bool true and so a bad
  // envelope, although it is a valid value.
  const EnvelopeCase cases[] = {
      {"unknown envelope", "02 00", DecodeError::kBadEnvelope},
      {"unknown envelope alone", "FF", DecodeError::kBadEnvelope},
      {"success without a value", "00", DecodeError::kTruncated},
      {"bytes after the result", "00 00 00", DecodeError::kTrailingBytes},
      {"bad result", "00 0F", DecodeError::kUnknownTag},
      {"error without fields", "01", DecodeError::kTruncated},
      {"error without details", "01 07 01 45 00", DecodeError::kTruncated},
      {"code is not a string", "01 03 01 00 00 00 00 00", DecodeError::kBadEnvelope},
      {"code is null", "01 00 00 00", DecodeError::kBadEnvelope},
      {"message is neither string nor null", "01 07 01 45 01 00", DecodeError::kBadEnvelope},
      {"message is bytes", "01 07 01 45 08 01 61 00", DecodeError::kBadEnvelope},
      {"bytes after the details", "01 07 01 45 00 00 00", DecodeError::kTrailingBytes},
      {"code not UTF-8", "01 07 01 FF 00 00", DecodeError::kInvalidUtf8},
  };
  for (const EnvelopeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded<MethodReply> decoded = DecodeReply(Hex(c.hex));
    EXPECT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error, c.error);
  }
}

// Every cut of a valid envelope is rejected, except the empty reply, which
// means not implemented.
TEST(MethodCodecTest, EveryTruncatedEnvelopeIsRejected) {
  // The call is 27 bytes long: 9 for the name, 2 for the list header, 1 for the tag, 4 of padding,
  // 8 for the number and 3 for the text. Cuts therefore also fall inside the padding and inside
  // the number.
  const Bytes call = EncodeMethodCall({"decrypt", Value(Value::List{Value(1.5), Value("x")})});
  for (std::size_t length = 0; length < call.size(); ++length) {
    EXPECT_FALSE(DecodeMethodCall(std::span(call).first(length)).ok()) << length << " bytes";
  }
  // Both end in an array of eight-byte numbers, so the last cuts leave an announced element
  // incomplete.
  const Bytes replies[] = {
      EncodeSuccessReply(Value(Value::Float64Array{2.0})),
      EncodeErrorReply({"PIN", std::string("x"), Value(Value::Int64Array{5})}),
  };
  for (const Bytes& reply : replies) {
    SCOPED_TRACE(ToHex(reply));
    EXPECT_TRUE(std::holds_alternative<MethodNotImplemented>(*DecodeReply({}).value));
    for (std::size_t length = 1; length < reply.size(); ++length) {
      EXPECT_FALSE(DecodeReply(std::span(reply).first(length)).ok()) << length << " bytes";
    }
  }
}

}  // namespace
}  // namespace kelvo::channel
