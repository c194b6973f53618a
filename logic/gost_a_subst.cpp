// Substitution tables of the GOST 28147-89 cipher.
//
// The built-in parameter set is id-tc26-gost-28147-param-Z (RFC 7836), whose
// eight 4-bit substitutions are also those of the 64-bit block cipher of
// GOST R 34.12-2015. From those eight rows this file computes, at compile
// time, three tables:
//   subst_TC26   the expanded byte table, read-only;
//   curr_subst   the byte table the cipher uses, a copy of subst_TC26 until
//                g2814789_set_subst replaces it;
//   round_table  curr_subst widened to 32-bit words with the round's 11-bit
//                rotation folded in, which is what the cipher actually reads.
// All three are constant-initialized, so they hold their values from the
// moment the program is loaded, before any constructor of any translation
// unit runs. curr_subst and round_table live here rather than next to the
// cipher because constant initialization needs the table values in the same
// translation unit.
#include <cstddef>
#include <cstdint>

#include "gost_internal.h"
#include "gost_kernels.h"

namespace kelvo::gost {

namespace {

// The substitutions pi0 .. pi7 of id-tc26-gost-28147-param-Z (RFC 7836; the
// same rows appear as pi'0 .. pi'7 in RFC 8891): row r maps a 4-bit input v
// to kPi[r][v]; pi0 acts on the least significant nibble of a word, pi7 on
// the most significant one.
constexpr uint8_t kPi[8][16] = {
    {12, 4, 6, 2, 10, 5, 11, 9, 14, 8, 13, 7, 0, 3, 15, 1},  // pi0
    {6, 8, 2, 3, 9, 10, 5, 12, 1, 14, 4, 7, 11, 13, 0, 15},  // pi1
    {11, 3, 5, 8, 2, 15, 10, 13, 14, 1, 7, 4, 12, 9, 6, 0},  // pi2
    {12, 8, 2, 1, 13, 4, 15, 6, 7, 0, 10, 5, 3, 14, 9, 11},  // pi3
    {7, 15, 5, 10, 8, 1, 6, 13, 0, 9, 3, 14, 11, 4, 2, 12},  // pi4
    {5, 13, 15, 6, 9, 2, 12, 10, 11, 7, 8, 1, 4, 3, 14, 0},  // pi5
    {8, 14, 2, 5, 6, 9, 1, 12, 15, 4, 11, 0, 13, 10, 3, 7},  // pi6
    {1, 7, 14, 13, 0, 5, 8, 3, 4, 15, 10, 6, 9, 12, 11, 2},  // pi7
};

// Byte i of the expanded table: table t = i / 256 serves byte position 3 - t
// of a word (table 0 the most significant byte), so its entry j substitutes
// the low nibble of j with pi(2(3-t)) and the high nibble with pi(2(3-t)+1).
constexpr uint8_t SubstEntry(std::size_t i) {
  const std::size_t t = i / 256;
  const std::size_t j = i % 256;
  const std::size_t low_row = 2 * (3 - t);
  return static_cast<uint8_t>((kPi[low_row + 1][j >> 4] << 4) | kPi[low_row][j & 0x0F]);
}

// Word i of the round table for the expanded-table byte `value` at index i:
// the byte moved to its position in the word, then rotated left by 11 bits.
// The four round-table lookups of a word therefore XOR together to the
// complete round function S(x) <<< 11.
constexpr uint32_t RoundWord(std::size_t i, uint8_t value) {
  const unsigned shift = 8 * (3 - static_cast<unsigned>(i / 256));
  const uint32_t word = static_cast<uint32_t>(value) << shift;
  return (word << 11) | (word >> 21);
}

constexpr uint32_t RoundEntry(std::size_t i) {
  return RoundWord(i, SubstEntry(i));
}

// The first entries of table 3 (least significant byte: pi1 high, pi0 low)
// and table 0 (most significant byte: pi7 high, pi6 low) as read off the rows
// above, to catch a swapped row or table order at compile time.
static_assert(SubstEntry(768 + 0x00) == 0x6C && SubstEntry(768 + 0x01) == 0x64 &&
              SubstEntry(768 + 0x10) == 0x8C);
static_assert(SubstEntry(0x00) == 0x18 && SubstEntry(0x01) == 0x1E && SubstEntry(0xFF) == 0x27);
static_assert(RoundEntry(768 + 0x00) == (0x6Cu << 11));
static_assert(RoundEntry(0x00) == ((0x18u << 24 << 11) | (0x18u << 24 >> 21)));

}  // namespace

// Lists F(i), F(i + 1), ..., F(i + 1023): the initializer of a 1024-entry
// array whose entry i is F(i), evaluated by the compiler.
#define KELVO_GOST_LIST4(F, i) F(i), F(i + 1), F(i + 2), F(i + 3)
#define KELVO_GOST_LIST16(F, i)                                                   \
  KELVO_GOST_LIST4(F, i), KELVO_GOST_LIST4(F, i + 4), KELVO_GOST_LIST4(F, i + 8), \
      KELVO_GOST_LIST4(F, i + 12)
#define KELVO_GOST_LIST64(F, i)                                                        \
  KELVO_GOST_LIST16(F, i), KELVO_GOST_LIST16(F, i + 16), KELVO_GOST_LIST16(F, i + 32), \
      KELVO_GOST_LIST16(F, i + 48)
#define KELVO_GOST_LIST256(F, i)                                                        \
  KELVO_GOST_LIST64(F, i), KELVO_GOST_LIST64(F, i + 64), KELVO_GOST_LIST64(F, i + 128), \
      KELVO_GOST_LIST64(F, i + 192)
#define KELVO_GOST_LIST1024(F)                                                      \
  KELVO_GOST_LIST256(F, 0), KELVO_GOST_LIST256(F, 256), KELVO_GOST_LIST256(F, 512), \
      KELVO_GOST_LIST256(F, 768)

// round_table[t] is derived from table t of curr_subst.
constinit uint32_t round_table[4][256] = {
    {KELVO_GOST_LIST256(RoundEntry, 0)},
    {KELVO_GOST_LIST256(RoundEntry, 256)},
    {KELVO_GOST_LIST256(RoundEntry, 512)},
    {KELVO_GOST_LIST256(RoundEntry, 768)},
};

// The built-in table is made of 4-bit substitutions by construction.
constinit NibbleTables nibble_tables = [] {
  NibbleTables tables{};
  for (std::size_t p = 0; p < 4; ++p) {
    for (std::size_t v = 0; v < 16; ++v) {
      tables.low[p][v] = kPi[2 * p][v];
      tables.high[p][v] = kPi[2 * p + 1][v];
    }
  }
  tables.split = true;
  return tables;
}();

NibbleTables SplitSubst(const uint8_t subst[1024]) noexcept {
  NibbleTables tables{};
  tables.split = true;
  for (std::size_t p = 0; p < 4; ++p) {
    const uint8_t* table = subst + 256 * (3 - p);
    for (std::size_t v = 0; v < 16; ++v) {
      tables.low[p][v] = table[v] & 0x0F;
      tables.high[p][v] = table[v << 4] >> 4;
    }
    for (std::size_t j = 0; j < 256; ++j) {
      if (table[j] != ((tables.high[p][j >> 4] << 4) | tables.low[p][j & 0x0F])) {
        tables.split = false;
      }
    }
  }
  return tables;
}

void DeriveRoundTable() noexcept {
  for (std::size_t i = 0; i < 1024; ++i) {
    round_table[i / 256][i % 256] = RoundWord(i, curr_subst[i]);
  }
  nibble_tables = SplitSubst(curr_subst);
}

}  // namespace kelvo::gost

extern "C" {
const uint8_t subst_TC26[1024] = {KELVO_GOST_LIST1024(kelvo::gost::SubstEntry)};
constinit uint8_t curr_subst[1024] = {KELVO_GOST_LIST1024(kelvo::gost::SubstEntry)};
}

#undef KELVO_GOST_LIST1024
#undef KELVO_GOST_LIST256
#undef KELVO_GOST_LIST64
#undef KELVO_GOST_LIST16
#undef KELVO_GOST_LIST4
