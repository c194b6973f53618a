#include "dubl_checks.h"

#include <cstdint>

#include "notepad/notepad_format.h"

namespace kelvo::app {
namespace {

constexpr uint8_t kRecordMark = 0x01;
// The encrypted file's header, and the CRC that follows the data.
constexpr qsizetype kFileHeader = 48;
constexpr qsizetype kCrcSize = 4;
// Header byte 5: 0 when the CRC is bytes 0 to 3 (the older layout), else
// the CRC is the trailer.
constexpr qsizetype kCrcPlaceByte = 5;
// The CRC covers the header from this byte on, then everything after it.
constexpr qsizetype kCrcFrom = 4;

int hexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') {
    return c - u'0';
  }
  if (c >= u'a' && c <= u'f') {
    return c - u'a' + 10;
  }
  if (c >= u'A' && c <= u'F') {
    return c - u'A' + 10;
  }
  return -1;
}

// The byte at `index` (two digits), or -1 when they are no hexadecimal.
int byteAt(const QString& hex, qsizetype index) {
  const int high = hexValue(hex.at(2 * index).unicode());
  const int low = hexValue(hex.at(2 * index + 1).unicode());
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

uint32_t littleEndianAt(const QByteArray& bytes, qsizetype offset) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | static_cast<uint8_t>(bytes.at(offset + i));
  }
  return value;
}

}  // namespace

bool isDublDataText(const QString& hex) {
  if (hex.isEmpty() || hex.size() % 2 != 0) {
    return false;
  }
  const qsizetype count = hex.size() / 2;
  // Every digit is read, the pieces' too, so a text that is not
  // hexadecimal anywhere is refused.
  for (qsizetype i = 0; i < count; ++i) {
    if (byteAt(hex, i) < 0) {
      return false;
    }
  }
  qsizetype at = 0;
  while (at < count) {
    if (count - at < 2 || byteAt(hex, at) != kRecordMark) {
      return false;
    }
    const int length = byteAt(hex, at + 1);
    if (length == 0 || count - at - 2 < length) {
      return false;
    }
    at += 2 + length;
  }
  return true;
}

bool isIntactEncryptedFile(const QByteArray& encrypted) {
  if (encrypted.size() < kFileHeader + kCrcSize) {
    return false;
  }
  const auto* data = reinterpret_cast<const uint8_t*>(encrypted.constData());
  // As the decryption reads it: any other value than 0 means the trailer.
  const bool trailer = encrypted.at(kCrcPlaceByte) != 0;
  const qsizetype covered = encrypted.size() - kCrcFrom - (trailer ? kCrcSize : 0);
  const uint32_t stored = littleEndianAt(encrypted, trailer ? encrypted.size() - kCrcSize : 0);
  return notepad::crc32Of(data + kCrcFrom, static_cast<size_t>(covered)) == stored;
}

}  // namespace kelvo::app
