// CRC-32 of zlib and ISO-HDLC: reflected polynomial 0xEDB88320, register
// preset to all ones, result complemented. Sixteen bytes per step through
// sixteen derived tables (slicing-by-16), so large chunks are checksummed at
// memory-bound speed without any library.

#include <cstring>

#include "card_wire/token_layer.h"
#include "file_format.h"

namespace kelvo {
namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;
constexpr int kSlices = 16;

struct Tables {
  uint32_t t[kSlices][256];
};

// t[0] is the standard byte table; t[k][b] is the register contribution of
// byte b followed by k zero bytes.
constexpr Tables MakeTables() {
  Tables tables{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t c = b;
    for (int bit = 0; bit < 8; ++bit) {
      c = (c & 1) != 0 ? (c >> 1) ^ kPolynomial : c >> 1;
    }
    tables.t[0][b] = c;
  }
  for (int k = 1; k < kSlices; ++k) {
    for (uint32_t b = 0; b < 256; ++b) {
      const uint32_t prev = tables.t[k - 1][b];
      tables.t[k][b] = (prev >> 8) ^ tables.t[0][prev & 0xFF];
    }
  }
  return tables;
}

constexpr Tables kTables = MakeTables();

inline uint32_t LoadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

const uint32_t crc32_table[256] = {
#define KELVO_ROW(i) kTables.t[0][i], kTables.t[0][i + 1], kTables.t[0][i + 2], kTables.t[0][i + 3]
#define KELVO_ROW16(i) KELVO_ROW(i), KELVO_ROW(i + 4), KELVO_ROW(i + 8), KELVO_ROW(i + 12)
    KELVO_ROW16(0),   KELVO_ROW16(16),  KELVO_ROW16(32),  KELVO_ROW16(48),
    KELVO_ROW16(64),  KELVO_ROW16(80),  KELVO_ROW16(96),  KELVO_ROW16(112),
    KELVO_ROW16(128), KELVO_ROW16(144), KELVO_ROW16(160), KELVO_ROW16(176),
    KELVO_ROW16(192), KELVO_ROW16(208), KELVO_ROW16(224), KELVO_ROW16(240),
#undef KELVO_ROW16
#undef KELVO_ROW
};

uint32_t crc32 = 0xFFFFFFFFu;

uint32_t Crc32Update(uint32_t reg, const uint8_t* data, std::size_t length) noexcept {
  if (data == nullptr) {
    return reg;
  }
  const auto& t = kTables.t;
  while (length >= kSlices) {
    const uint32_t w0 = LoadLe32(data) ^ reg;
    const uint32_t w1 = LoadLe32(data + 4);
    const uint32_t w2 = LoadLe32(data + 8);
    const uint32_t w3 = LoadLe32(data + 12);
    reg = t[15][w0 & 0xFF] ^ t[14][(w0 >> 8) & 0xFF] ^ t[13][(w0 >> 16) & 0xFF] ^ t[12][w0 >> 24] ^
          t[11][w1 & 0xFF] ^ t[10][(w1 >> 8) & 0xFF] ^ t[9][(w1 >> 16) & 0xFF] ^ t[8][w1 >> 24] ^
          t[7][w2 & 0xFF] ^ t[6][(w2 >> 8) & 0xFF] ^ t[5][(w2 >> 16) & 0xFF] ^ t[4][w2 >> 24] ^
          t[3][w3 & 0xFF] ^ t[2][(w3 >> 8) & 0xFF] ^ t[1][(w3 >> 16) & 0xFF] ^ t[0][w3 >> 24];
    data += kSlices;
    length -= kSlices;
  }
  while (length-- != 0) {
    reg = (reg >> 8) ^ t[0][(reg ^ *data++) & 0xFF];
  }
  return reg;
}

}  // namespace kelvo

using kelvo::crc32;

extern "C" {

void StartCRC32Compat(void) {
  crc32 = 0xFFFFFFFFu;
}

void AppendCRC32Compat(const uint8_t* data, uint32_t length) {
  crc32 = kelvo::Crc32Update(crc32, data, length);
}

uint32_t FinalizeCRC32Compat(void) {
  crc32 = ~crc32;
  return crc32;
}

void ContinueCRC32Compat(uint32_t crc) {
  crc32 = ~crc;
}

uint32_t CalcCRC32Compat(const uint8_t* data, uint32_t length) {
  if (data == nullptr || length == 0) {
    return 0;
  }
  return ~kelvo::Crc32Update(0xFFFFFFFFu, data, length);
}

uint32_t CalcFileCRC(const uint8_t* header, const uint8_t* data, uint32_t length) {
  if (header == nullptr) {
    return 0;
  }
  uint32_t reg = kelvo::Crc32Update(0xFFFFFFFFu, header + kelvo::kHeaderCrcStart,
                                    kelvo::kFileHeaderSize - kelvo::kHeaderCrcStart);
  reg = kelvo::Crc32Update(reg, data, length);
  return ~reg;
}

}  // extern "C"
