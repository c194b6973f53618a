// Error recording and the hexadecimal text form of binary data.

#include <cstdlib>
#include <cstring>

#include "context.h"
#include "reader_struct.h"
#include "result_codes.h"
#include "secure_wipe.h"

using namespace kelvo;

extern "C" {
CurrentContext cur_context = {nullptr, nullptr, 0};
uint32_t last_error = 0;
}

namespace {

// Gives 0 to 15 for a digit in either case and -1 for anything else, including the terminating
// NUL, which Hex2Byte relies on to stop at the end of a text.
int HexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return -1;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

extern "C" {

// ---- Error recording ------------------------------------------------------

uint32_t SetError(uint32_t code, const ReaderStruct* reader) {
  // kStatusWord is replaced by a specific code, taken from the reader's status word, before
  // anything is stored: 0x6982 becomes kAccessDenied, an unlisted word kBadStatus. For other codes
  // the reader is not consulted.
  if (code == kStatusWord) {
    switch (GetSW(reader)) {
      case 0x6A83:
        code = kKeyDamaged;
        break;
      case 0x63C0:
        code = kCannotRestoreKey;
        break;
      case 0x6982:
        code = kAccessDenied;
        break;
      default:
        code = kBadStatus;
        break;
    }
  }
  cur_context.error_code = code;
  return code;
}

void ClearError(void) {
  cur_context.error_code = 0;
}

// ---- Hexadecimal text -----------------------------------------------------

bool Hex2Byte(uint8_t* out, const char* text) {
  if (out == nullptr || text == nullptr) {
    return false;
  }
  const int high = HexValue(text[0]);
  if (high < 0) {
    return false;  // also stops at a NUL, so text[1] is never read past the end
  }
  const int low = HexValue(text[1]);
  if (low < 0) {
    return false;
  }
  *out = static_cast<uint8_t>(high * 16 + low);
  return true;
}

// Blanks are skipped only between pairs: "01 2F" gives 2 bytes, "0 1" gives 0. A bad pair returns
// 0 although earlier bytes are already in out; text left over after max_bytes bytes is not
// checked.
uint32_t Hex2Data(uint8_t* out, const char* text, uint32_t max_bytes) {
  if (out == nullptr || text == nullptr || max_bytes == 0 || text[0] == '\0') {
    return 0;
  }
  uint32_t count = 0;
  const char* p = text;
  while (count < max_bytes && *p != '\0') {
    if (*p == ' ' || *p == '\t') {
      ++p;
      continue;
    }
    if (!Hex2Byte(out + count, p)) {
      return 0;
    }
    ++count;
    p += 2;
  }
  return count;
}

char* Byte2Hex(char* out, uint8_t byte) {
  out[0] = kHexDigits[byte >> 4];
  out[1] = kHexDigits[byte & 0x0F];
  return out;
}

uint32_t Data2Hex(char* out, const uint8_t* data, int32_t count) {
  // A negative count acts as zero: only the terminator is written and 1 is returned. With n at
  // most 0x7FFFFFFF, 2 * n + 1 still fits 32 bits.
  const uint32_t n = count > 0 ? static_cast<uint32_t>(count) : 0;
  for (uint32_t i = 0; i < n; ++i) {
    Byte2Hex(out + 2 * i, data[i]);
  }
  out[2 * static_cast<std::size_t>(n)] = '\0';
  return 2 * n + 1;
}

uint32_t Mes2Bin(const char* text, uint32_t max_bytes, uint8_t* out) {
  if (text == nullptr || max_bytes == 0) {
    return 0;
  }
  // Decoding into a scratch buffer keeps `out` untouched when the text turns
  // out to be invalid half-way.
  auto* scratch = static_cast<uint8_t*>(std::malloc(max_bytes));
  if (scratch == nullptr) {
    return 0;
  }
  const uint32_t count = Hex2Data(scratch, text, max_bytes);
  if (out != nullptr && count != 0) {
    std::memcpy(out, scratch, count);
  }
  // After a bad pair count is 0 although some bytes were decoded, so the wipe covers the whole
  // buffer, and it must come before free.
  SecureWipe(scratch, max_bytes);
  std::free(scratch);
  return count;
}

// With a null out this only reports the size needed, terminator included: 3 bytes need 7
// characters.
uint32_t Bin2Mes(const uint8_t* data, uint32_t count, char* out) {
  // Texts longer than a signed 32-bit byte count are not produced.
  if (count > 0x7FFFFFFFu) {
    return 0;
  }
  const uint32_t size = 2 * count + 1;
  if (out != nullptr) {
    Data2Hex(out, data, static_cast<int32_t>(count));
  }
  return size;
}

}  // extern "C"
