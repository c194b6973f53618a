/*
 * Turns hexadecimal text into bytes and bytes back into text, and prints decoding errors and
 * values for failed checks, a value as its kind and the hexadecimal form of its encoding.
 */
#include "test_hex.h"

#include <gtest/gtest.h>

namespace kelvo::channel::testing {

Bytes Hex(std::string_view text) {
  Bytes out;
  // The first digit of a pair, or -1 between pairs: for "0C" it holds 0 until C makes 0 * 16 + 12
  // = 12.
  int high = -1;
  for (char c : text) {
    if (c == ' ') {
      continue;
    }
    int digit = -1;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    }
    if (digit < 0) {
      ADD_FAILURE() << "not a hexadecimal digit in \"" << text << "\"";
      return {};
    }
    if (high < 0) {
      high = digit;
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + digit));
      high = -1;
    }
  }
  // The lone digit is dropped and the bytes before it are returned; a bad digit returns no bytes.
  if (high >= 0) {
    ADD_FAILURE() << "odd number of hexadecimal digits in \"" << text << "\"";
  }
  return out;
}

std::string ToHex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::uint8_t b : bytes) {
    if (!out.empty()) {
      out += ' ';
    }
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

}  // namespace kelvo::channel::testing

namespace kelvo::channel {
// It stands in the namespace of DecodeError, where GoogleTest finds it by argument-dependent
// lookup.
void PrintTo(DecodeError error, std::ostream* os) {
  *os << Describe(error);
}
void PrintTo(const Value& value, std::ostream* os) {
  *os << KindName(value.kind()) << " [" << testing::ToHex(EncodeMessage(value)) << "]";
}
}  // namespace kelvo::channel
