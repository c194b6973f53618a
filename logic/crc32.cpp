// CRC-32 of zlib and ISO-HDLC: reflected polynomial 0xEDB88320, register
// preset to all ones, result complemented. Sixteen bytes per step through
// sixteen derived tables (slicing-by-16); on x86-64 processors with carry-less
// multiplication, long runs are folded 64 bytes at a time instead (256 bytes
// at a time with the AVX-512 form of the multiplication), so large chunks
// are checksummed at memory speed without any library.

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

// Folds the 16-byte blocks that are left into x1, then reduces the 128
// bits to the 32-bit register. `length` is a multiple of 16.
KELVO_CLMUL_TARGET uint32_t CrcReduce(__m128i x1, const uint8_t* data,
                                      std::size_t length) noexcept {
  const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
  const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
  const __m128i poly_mu = _mm_set_epi64x(0x1f7011641, 0x1db710641);
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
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

KELVO_CLMUL_TARGET uint32_t CrcFold(uint32_t reg, const uint8_t* data,
                                    std::size_t length) noexcept {
  const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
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
  return CrcReduce(x1, data, length);
}

// GCC 12's AVX-512 intrinsics start some results from a deliberately
// undefined register value, which its own -Wuninitialized then reports
// (GCC bug 105593): silenced for the AVX-512 functions below only.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The same folding four 512-bit registers at a time (256 bytes per step),
// each carry-less multiplication working on four 128-bit lanes at once;
// the registers are then folded into one and its lanes into 128 bits, and
// CrcReduce finishes. `length` is a multiple of 16, at least 256.
#define KELVO_WIDE_CLMUL_TARGET __attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul,sse4.1")))

KELVO_WIDE_CLMUL_TARGET inline __m512i fold512(__m512i x, __m512i k, __m512i next) {
  constexpr int kXor3 = 0x96;  // a ^ b ^ c as a ternary-logic truth table
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00),
                                   _mm512_clmulepi64_epi128(x, k, 0x11), next, kXor3);
}

KELVO_WIDE_CLMUL_TARGET inline __m512i load512(const uint8_t* p) {
  return _mm512_loadu_si512(p);
}

KELVO_WIDE_CLMUL_TARGET uint32_t CrcFoldWide(uint32_t reg, const uint8_t* data,
                                             std::size_t length) noexcept {
  // x^(D+32) and x^(D-32) mod P, bit-reflected, for fold distances D of
  // 2048 bits (the next step) and 512 bits (the next register).
  const __m512i k2048 = _mm512_broadcast_i32x4(_mm_set_epi64x(0x1322d1430, 0x11542778a));
  const __m512i k512 = _mm512_broadcast_i32x4(_mm_set_epi64x(0x1c6e41596, 0x154442bd4));
  __m512i x0 = _mm512_xor_si512(load512(data),
                                _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(reg))));
  __m512i x1 = load512(data + 64);
  __m512i x2 = load512(data + 128);
  __m512i x3 = load512(data + 192);
  data += 256;
  length -= 256;
  while (length >= 256) {
    x0 = fold512(x0, k2048, load512(data));
    x1 = fold512(x1, k2048, load512(data + 64));
    x2 = fold512(x2, k2048, load512(data + 128));
    x3 = fold512(x3, k2048, load512(data + 192));
    data += 256;
    length -= 256;
  }
  x1 = fold512(x0, k512, x1);
  x2 = fold512(x1, k512, x2);
  x3 = fold512(x2, k512, x3);
  // Lanes 0, 1 and 2 are 384, 256 and 128 bits before lane 3.
  const __m512i lanes = _mm512_set_epi64(0, 0, 0x0ccaa009e, 0x1751997d0, 0x15a546366, 0x0f1da05aa,
                                         0x174359406, 0x03db1ecdc);
  const __m512i folded = _mm512_xor_si512(_mm512_clmulepi64_epi128(x3, lanes, 0x00),
                                          _mm512_clmulepi64_epi128(x3, lanes, 0x11));
  const __m128i x = _mm_xor_si128(
      _mm_xor_si128(_mm512_extracti32x4_epi32(folded, 0), _mm512_extracti32x4_epi32(folded, 1)),
      _mm_xor_si128(_mm512_extracti32x4_epi32(folded, 2), _mm512_extracti32x4_epi32(x3, 3)));
  return CrcReduce(x, data, length);
}

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

bool HasClmul() noexcept {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}

bool HasWideClmul() noexcept {
  static const bool has = HasClmul() && __builtin_cpu_supports("avx512f") &&
                          __builtin_cpu_supports("avx512vl") &&
                          __builtin_cpu_supports("vpclmulqdq");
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

bool CrcMethodSupported(CrcMethod method) noexcept {
  switch (method) {
    case CrcMethod::kTables:
      return true;
#ifdef KELVO_CRC_CLMUL
    case CrcMethod::kFold:
      return HasClmul();
    case CrcMethod::kWideFold:
      return HasWideClmul();
#endif
    default:
      return false;
  }
}

uint32_t Crc32UpdateWith([[maybe_unused]] CrcMethod method, uint32_t reg, const uint8_t* data,
                         std::size_t length) noexcept {
  if (data == nullptr) {
    return reg;
  }
#ifdef KELVO_CRC_CLMUL
  constexpr std::size_t kFoldMinimum = 256;
  if (length >= kFoldMinimum && method != CrcMethod::kTables) {
    const std::size_t folded = length & ~std::size_t{15};
    reg = method == CrcMethod::kWideFold ? CrcFoldWide(reg, data, folded)
                                         : CrcFold(reg, data, folded);
    data += folded;
    length -= folded;
  }
#endif
  return CrcTables(reg, data, length);
}

uint32_t Crc32Update(uint32_t reg, const uint8_t* data, std::size_t length) noexcept {
  static const CrcMethod best = CrcMethodSupported(CrcMethod::kWideFold) ? CrcMethod::kWideFold
                                : CrcMethodSupported(CrcMethod::kFold)   ? CrcMethod::kFold
                                                                         : CrcMethod::kTables;
  return Crc32UpdateWith(best, reg, data, length);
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
