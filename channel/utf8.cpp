#include "channel/utf8.h"

#include <cstddef>

namespace kelvo::channel {
namespace {

// The bytes at `p` (before `end`) that start a sequence: its whole length
// when it is well-formed, else minus the length of its longest well-formed
// prefix (at least one byte, the one that cannot start or continue it).
std::ptrdiff_t Sequence(const unsigned char* p, const unsigned char* end) {
  const unsigned char lead = *p;
  if (lead < 0x80) {
    return 1;
  }
  // The number of continuation bytes and the range the second byte must fall
  // in, which rules out overlong forms, surrogates and code points above
  // U+10FFFF.
  std::ptrdiff_t more = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2;
    if (lead == 0xE0) {
      low = 0xA0;
    } else if (lead == 0xED) {
      high = 0x9F;
    }
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3;
    if (lead == 0xF0) {
      low = 0x90;
    } else if (lead == 0xF4) {
      high = 0x8F;
    }
  } else {
    return -1;
  }
  for (std::ptrdiff_t i = 1; i <= more; ++i) {
    if (p + i >= end || p[i] < low || p[i] > high) {
      return -i;
    }
    low = 0x80;
    high = 0xBF;
  }
  return more + 1;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  while (p < end) {
    const std::ptrdiff_t length = Sequence(p, end);
    if (length < 0) {
      return false;
    }
    p += length;
  }
  return true;
}

std::string ToValidUtf8(std::string_view text) {
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = begin + text.size();
  std::string repaired;
  repaired.reserve(text.size());
  const unsigned char* p = begin;
  while (p < end) {
    const std::ptrdiff_t length = Sequence(p, end);
    if (length > 0) {
      repaired.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(length));
      p += length;
    } else {
      repaired.append("\xEF\xBF\xBD");
      p += -length;
    }
  }
  return repaired;
}

}  // namespace kelvo::channel
