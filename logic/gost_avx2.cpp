// AVX2 kernel of the GOST 28147-89 encipherment: 32 blocks at a time.
//
// Layout. The 32 blocks are transposed into eight byte slices: slice a[p]
// holds byte p of N1 and slice b[p] byte p of N2 for all 32 blocks, one block
// per byte of a 256-bit register. Every slice byte is kept XORed with 0x80
// (the halves are stored as N ^ 0x80808080), so that signed byte compares
// order them as unsigned values. A round works on whole slices:
//
//   * x = src + k is a byte-wise addition. Whether byte p produces a carry by
//     itself (src[p] > ~k[p]) or passes an incoming one on (src[p] == ~k[p])
//     is read off src directly with compares, so the carries into bytes 1..3
//     take only a couple of steps after them.
//   * The substitution is looked up with byte shuffles on the 4-bit halves of
//     every byte, which take the same time whatever the index.
//   * The rotation by 11 is a rotation by 8, which only renames slices (byte q
//     of the result comes from byte q - 1), and a rotation by 3, which is
//     folded into the shuffle tables. With lo / hi the nibbles byte p of S(x)
//     is made of, byte p + 1 of the result receives (lo << 3) | ((hi & 1) << 7)
//     and byte p + 2 receives hi >> 1. So each byte of x takes three shuffles,
//     whose results are XORed straight into the destination slices.
//
// Per call, the shuffle tables are derived from the nibble tables and the key
// bytes are broadcast once (a few dozen instructions), so the 32 rounds read
// only registers and stack constants.
//
// The functions below are compiled for AVX2 through target attributes rather
// than -mavx2, so the rest of the library stays baseline x86-64 code; the
// caller checks the processor before using the kernel.
#include "gost_kernels.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace kelvo::gost {

namespace {

#define KELVO_AVX2 __attribute__((target("avx2")))
#define KELVO_AVX2_INLINE inline __attribute__((always_inline, target("avx2")))

// The shuffle tables of the round function, each repeated in both 128-bit
// lanes (byte shuffles look up within a lane). For source byte p:
//   lo3[p][v] = low[p][v] << 3           XORed into destination byte p + 1
//   hi7[p][v] = (high[p][v] & 1) << 7    XORed into destination byte p + 1
//   hi1[p][v] = high[p][v] >> 1          XORed into destination byte p + 2
struct Tables {
  __m256i lo3[4];
  __m256i hi7[4];
  __m256i hi1[4];
};

// Per-key constants, each byte broadcast to the whole register:
//   add[p] = k[p] ^ 0x80: slice + add[p] is the byte sum without the carry,
//   no longer offset (adding 0x80 and XORing it are the same);
//   limit[p] = ~k[p] ^ 0x80 for p = 0..2: the offset form of ~k[p].
struct KeyConstants {
  __m256i add[4];
  __m256i limit[3];
};

KELVO_AVX2 void BuildTables(const NibbleTables& nibbles, Tables& out) noexcept {
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i bit0 = _mm_set1_epi8(0x01);
  const __m128i bits1to3 = _mm_set1_epi8(0x0E);
  for (std::size_t p = 0; p < 4; ++p) {
    const __m128i low =
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(nibbles.low[p])), nibble);
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(nibbles.high[p]));
    // 16-bit shifts; the masks keep every bit inside its own byte.
    out.lo3[p] = _mm256_broadcastsi128_si256(_mm_slli_epi16(low, 3));
    out.hi7[p] = _mm256_broadcastsi128_si256(_mm_slli_epi16(_mm_and_si128(high, bit0), 7));
    out.hi1[p] = _mm256_broadcastsi128_si256(_mm_srli_epi16(_mm_and_si128(high, bits1to3), 1));
  }
}

// Key constants of byte p of key words i and i + 4, for j = 4i + p.
template <std::size_t j>
KELVO_AVX2_INLINE void SpreadKeyByte(__m256i add_lo, __m256i add_hi, __m256i limit_lo,
                                     __m256i limit_hi, KeyConstants* out) {
  constexpr std::size_t i = j / 4;
  constexpr std::size_t p = j % 4;
  const __m256i index = _mm256_set1_epi8(static_cast<char>(j));
  out[i].add[p] = _mm256_shuffle_epi8(add_lo, index);
  out[i + 4].add[p] = _mm256_shuffle_epi8(add_hi, index);
  if constexpr (p < 3) {
    out[i].limit[p] = _mm256_shuffle_epi8(limit_lo, index);
    out[i + 4].limit[p] = _mm256_shuffle_epi8(limit_hi, index);
  }
}

template <std::size_t... J>
KELVO_AVX2_INLINE void BuildKeyConstants(const uint32_t schedule[8], KeyConstants out[8],
                                         std::index_sequence<J...>) {
  // Byte 4i + p of the schedule is byte p of key word i (little-endian).
  const __m256i k = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(schedule));
  const __m256i add = _mm256_xor_si256(k, _mm256_set1_epi8(static_cast<char>(0x80)));
  const __m256i limit = _mm256_xor_si256(k, _mm256_set1_epi8(0x7F));
  // Words 0..3 in both lanes, and words 4..7 in both lanes.
  const __m256i add_lo = _mm256_permute2x128_si256(add, add, 0x00);
  const __m256i add_hi = _mm256_permute2x128_si256(add, add, 0x11);
  const __m256i limit_lo = _mm256_permute2x128_si256(limit, limit, 0x00);
  const __m256i limit_hi = _mm256_permute2x128_si256(limit, limit, 0x11);
  (SpreadKeyByte<J>(add_lo, add_hi, limit_lo, limit_hi, out), ...);
}

// Looks byte p of x up and XORs its parts into destination bytes p + 1 and
// p + 2.
template <std::size_t p>
KELVO_AVX2_INLINE void Substitute(__m256i x, const Tables& t, __m256i (&dst)[4]) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i lo = _mm256_and_si256(x, nibble);
  const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble);
  constexpr std::size_t q1 = (p + 1) % 4;
  constexpr std::size_t q2 = (p + 2) % 4;
  // Order measured fastest: the high nibble takes one step more than the low
  // one, so within byte p + 1 its part goes in last.
  dst[q2] = _mm256_xor_si256(dst[q2], _mm256_shuffle_epi8(t.hi1[p], hi));
  dst[q1] = _mm256_xor_si256(_mm256_xor_si256(dst[q1], _mm256_shuffle_epi8(t.lo3[p], lo)),
                             _mm256_shuffle_epi8(t.hi7[p], hi));
}

// One round on the slices: dst ^= f(src + k).
KELVO_AVX2_INLINE void Round(__m256i (&dst)[4], const __m256i (&src)[4], const KeyConstants& k,
                             const Tables& t) {
  // Masks, all ones where true: g<n> where byte n generates a carry by
  // itself, p<n> where it passes an incoming one on. Adding a carry is
  // subtracting its mask.
  const __m256i g0 = _mm256_cmpgt_epi8(src[0], k.limit[0]);
  const __m256i g1 = _mm256_cmpgt_epi8(src[1], k.limit[1]);
  const __m256i g2 = _mm256_cmpgt_epi8(src[2], k.limit[2]);
  const __m256i p1 = _mm256_cmpeq_epi8(src[1], k.limit[1]);
  const __m256i p2 = _mm256_cmpeq_epi8(src[2], k.limit[2]);
  // The carry into byte 1 is g0, the one into byte 2 g1 | (p1 & g0), the one
  // into byte 3 g2 | (p2 & g1) | (p2 & p1 & g0). The terms of each never hold
  // together, so they are subtracted one by one, the one that waits for g0
  // last.
  const __m256i p1g0 = _mm256_and_si256(p1, g0);
  const __m256i s3 = _mm256_sub_epi8(_mm256_sub_epi8(_mm256_add_epi8(src[3], k.add[3]), g2),
                                     _mm256_and_si256(p2, g1));
  // Byte 3 first: it ends the longest chain, and its parts go to destination
  // bytes 0 and 1, which start the next round's carries. The processor runs
  // ready instructions oldest first, so the order shortens each round.
  Substitute<3>(_mm256_sub_epi8(s3, _mm256_and_si256(_mm256_and_si256(p2, p1), g0)), t, dst);
  Substitute<2>(_mm256_sub_epi8(_mm256_sub_epi8(_mm256_add_epi8(src[2], k.add[2]), g1), p1g0), t,
                dst);
  Substitute<1>(_mm256_sub_epi8(_mm256_add_epi8(src[1], k.add[1]), g0), t, dst);
  Substitute<0>(_mm256_add_epi8(src[0], k.add[0]), t, dst);
}

// Transposes the 8 x 8 matrices of 16-bit words in each 128-bit lane of r:
// word j of r[i] goes to word i of r[j]. Its own inverse.
KELVO_AVX2_INLINE void Transpose16(__m256i (&r)[8]) {
  const __m256i t0 = _mm256_unpacklo_epi16(r[0], r[1]);
  const __m256i t1 = _mm256_unpackhi_epi16(r[0], r[1]);
  const __m256i t2 = _mm256_unpacklo_epi16(r[2], r[3]);
  const __m256i t3 = _mm256_unpackhi_epi16(r[2], r[3]);
  const __m256i t4 = _mm256_unpacklo_epi16(r[4], r[5]);
  const __m256i t5 = _mm256_unpackhi_epi16(r[4], r[5]);
  const __m256i t6 = _mm256_unpacklo_epi16(r[6], r[7]);
  const __m256i t7 = _mm256_unpackhi_epi16(r[6], r[7]);
  const __m256i u0 = _mm256_unpacklo_epi32(t0, t2);
  const __m256i u1 = _mm256_unpackhi_epi32(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi32(t1, t3);
  const __m256i u3 = _mm256_unpackhi_epi32(t1, t3);
  const __m256i u4 = _mm256_unpacklo_epi32(t4, t6);
  const __m256i u5 = _mm256_unpackhi_epi32(t4, t6);
  const __m256i u6 = _mm256_unpacklo_epi32(t5, t7);
  const __m256i u7 = _mm256_unpackhi_epi32(t5, t7);
  r[0] = _mm256_unpacklo_epi64(u0, u4);
  r[1] = _mm256_unpackhi_epi64(u0, u4);
  r[2] = _mm256_unpacklo_epi64(u1, u5);
  r[3] = _mm256_unpackhi_epi64(u1, u5);
  r[4] = _mm256_unpacklo_epi64(u2, u6);
  r[5] = _mm256_unpackhi_epi64(u2, u6);
  r[6] = _mm256_unpacklo_epi64(u3, u7);
  r[7] = _mm256_unpackhi_epi64(u3, u7);
}

// Loads the 32 blocks into slices: r[j] = byte j of every block, offset.
// Each 128-bit lane of a load holds two blocks; the shuffle gathers byte j of
// both into word j, and the transposition then collects word j of all loads.
template <std::size_t... I>
KELVO_AVX2_INLINE void LoadSlices(const uint8_t* blocks, __m256i (&r)[8],
                                  std::index_sequence<I...>) {
  const __m256i gather = _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15,  //
                                          0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
  ((r[I] = _mm256_shuffle_epi8(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blocks + 32 * I)), gather)),
   ...);
  Transpose16(r);
  const __m256i offset = _mm256_set1_epi8(static_cast<char>(0x80));
  ((r[I] = _mm256_xor_si256(r[I], offset)), ...);
}

// The inverse of LoadSlices.
template <std::size_t... I>
KELVO_AVX2_INLINE void StoreSlices(__m256i (&r)[8], uint8_t* blocks, std::index_sequence<I...>) {
  const __m256i offset = _mm256_set1_epi8(static_cast<char>(0x80));
  ((r[I] = _mm256_xor_si256(r[I], offset)), ...);
  Transpose16(r);
  const __m256i scatter = _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15,  //
                                           0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
  (_mm256_storeu_si256(reinterpret_cast<__m256i*>(blocks + 32 * I),
                       _mm256_shuffle_epi8(r[I], scatter)),
   ...);
}

}  // namespace

KELVO_AVX2 void EncipherGroupAvx2(const uint32_t schedule[8], const NibbleTables& tables,
                                  uint8_t* blocks) noexcept {
  Tables t;
  BuildTables(tables, t);
  KeyConstants keys[8];
  BuildKeyConstants(schedule, keys, std::make_index_sequence<16>{});

  __m256i r[8];
  LoadSlices(blocks, r, std::make_index_sequence<8>{});
  __m256i a[4] = {r[0], r[1], r[2], r[3]};
  __m256i b[4] = {r[4], r[5], r[6], r[7]};

  // Key words K0..K7 three times, then K7..K0; rounds alternate between
  // N2 ^= f(N1 + k) and N1 ^= f(N2 + k).
  for (std::size_t pass = 0; pass < 3; ++pass) {
    for (std::size_t i = 0; i < 8; i += 2) {
      Round(b, a, keys[i], t);
      Round(a, b, keys[i + 1], t);
    }
  }
  for (std::size_t i = 0; i < 8; i += 2) {
    Round(b, a, keys[7 - i], t);
    Round(a, b, keys[6 - i], t);
  }

  // The key constants are as secret as the key: overwrite them. Volatile
  // stores are kept by the compiler and are not turned into a string
  // instruction, whose start-up would cost more than the stores themselves.
  const __m256i zero = _mm256_setzero_si256();
  for (KeyConstants& k : keys) {
    for (__m256i& v : k.add) {
      *static_cast<volatile __m256i*>(&v) = zero;
    }
    for (__m256i& v : k.limit) {
      *static_cast<volatile __m256i*>(&v) = zero;
    }
  }

  // The result is N2 (bytes 0..3) followed by N1 (bytes 4..7).
  __m256i out[8] = {b[0], b[1], b[2], b[3], a[0], a[1], a[2], a[3]};
  StoreSlices(out, blocks, std::make_index_sequence<8>{});
}

#undef KELVO_AVX2_INLINE
#undef KELVO_AVX2

}  // namespace kelvo::gost

#endif
