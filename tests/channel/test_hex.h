// Byte strings for the channel tests, written as hexadecimal text.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "channel/message_codec.h"

namespace kelvo::channel::testing {

using Bytes = std::vector<std::uint8_t>;

// "0C 02 00" -> {0x0C, 0x02, 0x00}; blanks are ignored. A malformed string
// fails the current test.
Bytes Hex(std::string_view text);

// {0x0C, 0x02} -> "0C 02", for failure messages.
std::string ToHex(std::span<const std::uint8_t> bytes);

Bytes Cat(std::initializer_list<Bytes> parts);

}  // namespace kelvo::channel::testing

namespace kelvo::channel {
// Let GoogleTest print decoding errors by name and values as their kind and
// encoding.
void PrintTo(DecodeError error, std::ostream* os);
void PrintTo(const Value& value, std::ostream* os);
}  // namespace kelvo::channel
