// The standard message codec: a value as bytes in the widely used binary
// format of method channels, and back.
//
// Each value is one tag byte and its content, numbers little-endian:
//   00 null  01 true  02 false  03 int32  04 int64  06 float64  07 string
//   08 uint8 array  09 int32 array  0A int64 array  0B float64 array
//   0C list  0D map  0E float32 array
// Sizes and counts take one byte when below 254, FE and a uint16 up to
// 65,535, FF and a uint32 beyond. A float64 is aligned to 8 after its tag, a
// typed array to its element size after its tag and size, counted from the
// start of the whole message, with zero bytes (written even for an empty
// array).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "channel/value.h"

namespace kelvo::channel {

// Why a decoder turned its input down.
enum class DecodeError : std::uint8_t {
  kTruncated,         // the input ends inside a value
  kSizeExceedsInput,  // a size or count needs more bytes than remain
  kUnknownTag,        // a tag byte that is not in the table above
  kNonZeroPadding,    // an alignment byte that is not zero
  kInvalidUtf8,       // a string that is not well-formed UTF-8
  kTooDeep,           // lists and maps nested beyond kMaxNesting
  kTrailingBytes,     // bytes left after the value or envelope
  kBadEnvelope,       // a method call or reply that is not shaped as one
};

// The outcome of a decoder: the decoded thing, or why there is none.
template <typename T>
struct Decoded {
  std::optional<T> value;
  DecodeError error = DecodeError::kTruncated;  // meaningful only without a value

  Decoded(T decoded) : value(std::move(decoded)) {}  // NOLINT: implicit by design
  Decoded(DecodeError why) : error(why) {}           // NOLINT: implicit by design

  bool ok() const { return value.has_value(); }
  explicit operator bool() const { return ok(); }
};

// Lists and maps may nest this deep, counting the outermost one; deeper
// input is rejected so that a hostile message cannot exhaust the stack.
inline constexpr int kMaxNesting = 64;

// The bytes of `value` as a message of its own. Text is written as it is held
// (the decoder checks that it is UTF-8). Sizes beyond 32 bits cannot be
// written; such a value is a programming error and aborts.
std::vector<std::uint8_t> EncodeMessage(const Value& value);

// The position just after `value` when it is written at `position` of a
// message (alignment padding included): the exact size a buffer needs.
std::size_t EncodedEnd(const Value& value, std::size_t position);

// Appends `value` to `out`, aligning from the start of `out` (which is the
// start of the message being built). The method codec builds its envelopes
// with this. When `out` lacks room it grows to exactly the size needed, so a
// caller appending several values reserves their total first.
void AppendValue(std::vector<std::uint8_t>& out, const Value& value);

// One value that takes up all of `message`. Never throws (other than
// std::bad_alloc), never reads outside `message`, and allocates only after
// checking that the input holds what a size announces.
Decoded<Value> DecodeMessage(std::span<const std::uint8_t> message);

// Reads values one after another from a message, the way envelopes are laid
// out: alignment counts from the start of `message`.
class ValueReader {
 public:
  explicit ValueReader(std::span<const std::uint8_t> message) : data_(message) {}

  // The next value, or why it cannot be read.
  Decoded<Value> Next();
  // The next byte, taken as it is (envelope markers).
  std::optional<std::uint8_t> NextByte();
  bool AtEnd() const { return pos_ == data_.size(); }
  std::size_t position() const { return pos_; }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

// A short English description of a decoding error.
std::string_view Describe(DecodeError error);

}  // namespace kelvo::channel
