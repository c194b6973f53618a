// CRC-32 of zlib and ISO-HDLC: reflected polynomial 0xEDB88320, register
// preset to all ones, result complemented. Sixteen bytes per step through
// sixteen derived tables (slicing-by-16); on x86-64 processors with carry-less
// multiplication, long runs are folded 64 bytes at a time instead, so large
// chunks are checksummed at memory speed without any library.

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KELVO_CRC_CLMUL 1
#endif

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

uint32_t CrcTables(uint32_t reg, const uint8_t* data, std::size_t length) noexcept;

#ifdef KELVO_CRC_CLMUL
// Folding with carry-less multiplication (the method of Intel's "Fast CRC
// Computation for Generic Polynomials Using PCLMULQDQ"), bit-reflected
// constants for 0xEDB88320: x^(4*128+32) and x^(4*128-32) mod P for the
// 64-byte folds, x^(128+32) and x^(128-32) for the 16-byte folds, x^64 for
// the last 64-bit fold, then Barrett reduction with P' and mu. `length` is a
// multiple of 16, at least 64.
#define KELVO_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

KELVO_CLMUL_TARGET inline __m128i load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// x times the two halves of k (low by low, high by high), plus the next block.
KELVO_CLMUL_TARGET inline __m128i fold(__m128i x, __m128i k, __m128i next) {
  const __m128i high = _mm_clmulepi64_si128(x, k, 0x11);
  const __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

KELVO_CLMUL_TARGET uint32_t CrcFold(uint32_t reg, const uint8_t* data, std::size_t length) noexcept {
  const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
  const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
  const __m128i poly_mu = _mm_set_epi64x(0x1f7011641, 0x1db710641);
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
  __m128i x1 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(reg)));
  __m128i x2 = load(data + 16);
  __m128i x3 = load(data + 32);
  __m128i x4 = load(data + 48);
  data += 64;
  length -= 64;
  while (length >= 64) {
    x1 = fold(x1, k1k2, load(data));
    x2 = fold(x2, k1k2, load(data + 16));
    x3 = fold(x3, k1k2, load(data + 32));
    x4 = fold(x4, k1k2, load(data + 48));
    data += 64;
    length -= 64;
  }
  x1 = fold(x1, k3k4, x2);
  x1 = fold(x1, k3k4, x3);
  x1 = fold(x1, k3k4, x4);
  while (length >= 16) {
    x1 = fold(x1, k3k4, load(data));
    data += 16;
    length -= 16;
  }
  // 128 -> 64 bits, then 64 -> 32 bits.
  __m128i t = _mm_clmulepi64_si128(k3k4, x1, 0x01);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), t);
  t = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), t);
  // Barrett reduction.
  t = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly_mu, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), poly_mu, 0x00);
  x1 = _mm_xor_si128(x1, t);
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

bool HasClmul() noexcept {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}
#endif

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
#ifdef KELVO_CRC_CLMUL
  constexpr std::size_t kFoldMinimum = 256;
  if (length >= kFoldMinimum && HasClmul()) {
    const std::size_t folded = length & ~std::size_t{15};
    reg = CrcFold(reg, data, folded);
    data += folded;
    length -= folded;
  }
#endif
  return CrcTables(reg, data, length);
}

namespace {

uint32_t CrcTables(uint32_t reg, const uint8_t* data, std::size_t length) noexcept {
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

}  // namespace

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
