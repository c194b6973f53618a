// AVX-512 (with VBMI) kernel of the GOST 28147-89 encipherment.
//
// Each 512-bit register holds one half (N1 or N2) of 16 blocks, one 32-bit
// word per block, and kAvx512Lanes / 16 such pairs are enciphered side by
// side so that the long latency of a round (addition, byte permutations,
// rotation) overlaps between them. The substitution is two vpermb
// permutations per round: vpermb looks a byte up in a 64-byte table by the
// low 6 bits of the index byte, so an index made of the nibble (bits 0-3)
// and the byte's position in the word (bits 4-5) selects the right 4-bit
// substitution for every byte at once, in constant time.
#include "gost_kernels.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <utility>

// GCC 12's AVX-512 intrinsics start some results from a deliberately
// undefined register value, which its own -Wuninitialized then reports
// (GCC bug 105593).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace kelvo::gost {

namespace {

#define KELVO_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))
#define KELVO_AVX512_INLINE KELVO_AVX512 inline __attribute__((always_inline))

constexpr std::size_t kSets = kAvx512Lanes / 16;
static_assert(kSets * 16 == kAvx512Lanes);

// The key word of each of the 32 rounds.
constexpr uint8_t kKeyOrder[32] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7,
                                   0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0};

struct Constants {
  __m512i low;     // byte 16p + v: the substituted low nibble v of byte p
  __m512i high;    // byte 16p + v: the substituted high nibble v of byte p, shifted up
  __m512i nibble;  // 0x0F in every byte
  __m512i place;   // the byte's position in its word, in bits 4-5 of each byte
};

// f(x) = S(x) <<< 11 on 16 words.
KELVO_AVX512_INLINE __m512i F(const Constants& c, __m512i x) {
  // (a & b) | c as a ternary-logic truth table.
  constexpr int kAndOr = 0xEA;
  const __m512i low_index = _mm512_ternarylogic_epi32(x, c.nibble, c.place, kAndOr);
  const __m512i high_index =
      _mm512_ternarylogic_epi32(_mm512_srli_epi32(x, 4), c.nibble, c.place, kAndOr);
  const __m512i s = _mm512_or_si512(_mm512_permutexvar_epi8(low_index, c.low),
                                    _mm512_permutexvar_epi8(high_index, c.high));
  return _mm512_rol_epi32(s, 11);
}

// The 32 rounds on every set, the sets interleaved round by round. The sets
// are spelled out by index so that all of them stay in registers.
template <std::size_t... S>
KELVO_AVX512_INLINE void Rounds(const Constants& c, const uint32_t schedule[8], __m512i* n1,
                                __m512i* n2, std::index_sequence<S...>) {
#pragma GCC unroll 16
  for (std::size_t r = 0; r < 32; r += 2) {
    const __m512i k_odd = _mm512_set1_epi32(static_cast<int>(schedule[kKeyOrder[r]]));
    ((n2[S] = _mm512_xor_si512(n2[S], F(c, _mm512_add_epi32(n1[S], k_odd)))), ...);
    const __m512i k_even = _mm512_set1_epi32(static_cast<int>(schedule[kKeyOrder[r + 1]]));
    ((n1[S] = _mm512_xor_si512(n1[S], F(c, _mm512_add_epi32(n2[S], k_even)))), ...);
  }
}

}  // namespace

KELVO_AVX512 void EncipherGroupAvx512(const uint32_t schedule[8], const NibbleTables& tables,
                                      uint8_t* blocks) noexcept {
  alignas(64) uint8_t low[64];
  alignas(64) uint8_t high[64];
  for (std::size_t p = 0; p < 4; ++p) {
    for (std::size_t v = 0; v < 16; ++v) {
      low[16 * p + v] = tables.low[p][v];
      high[16 * p + v] = static_cast<uint8_t>(tables.high[p][v] << 4);
    }
  }
  const Constants c{_mm512_load_si512(low), _mm512_load_si512(high), _mm512_set1_epi8(0x0F),
                    _mm512_set1_epi32(0x30201000)};

  // Block i of a set is words 2i (N1) and 2i + 1 (N2) of its 128 bytes.
  const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  const __m512i odd = _mm512_add_epi32(even, _mm512_set1_epi32(1));
  __m512i n1[kSets];
  __m512i n2[kSets];
  for (std::size_t s = 0; s < kSets; ++s) {
    const __m512i first = _mm512_loadu_si512(blocks + 128 * s);
    const __m512i second = _mm512_loadu_si512(blocks + 128 * s + 64);
    n1[s] = _mm512_permutex2var_epi32(first, even, second);
    n2[s] = _mm512_permutex2var_epi32(first, odd, second);
  }

  Rounds(c, schedule, n1, n2, std::make_index_sequence<kSets>{});

  // The enciphered block i is N2 (bytes 0..3) followed by N1.
  const __m512i first_half =
      _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  const __m512i second_half = _mm512_add_epi32(first_half, _mm512_set1_epi32(8));
  for (std::size_t s = 0; s < kSets; ++s) {
    _mm512_storeu_si512(blocks + 128 * s, _mm512_permutex2var_epi32(n2[s], first_half, n1[s]));
    _mm512_storeu_si512(blocks + 128 * s + 64,
                        _mm512_permutex2var_epi32(n2[s], second_half, n1[s]));
  }
}

#undef KELVO_AVX512_INLINE
#undef KELVO_AVX512

}  // namespace kelvo::gost

#endif
