// Process-wide state of the GOST 28147-89 cipher.
#ifndef LOGIC_GOST_INTERNAL_H
#define LOGIC_GOST_INTERNAL_H

#include <bit>
#include <cstdint>
#include <cstring>

extern "C" {
// Built-in expanded substitution of id-tc26-gost-28147-param-Z: four 256-byte
// tables, table 0 for the most significant byte of a word.
extern const uint8_t subst_TC26[1024];
// The substitution the cipher uses; equal to subst_TC26 from load time on.
extern uint8_t curr_subst[1024];
// CFB register of fast-mode file encryption, kept between a file's chunks.
extern uint8_t iv[8];
}

namespace kelvo::gost {
// Little-endian words at any alignment.
inline __attribute__((always_inline)) uint32_t Load32(const uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  } else {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  }
}

inline __attribute__((always_inline)) void Store32(uint8_t* p, uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, sizeof v);
  } else {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
  }
}

// curr_subst widened to 32-bit words with the round's 11-bit rotation folded
// in: the tables every cipher round reads.
extern uint32_t round_table[4][256];
// Rebuilds round_table (and the vector kernels' nibble_tables) after
// curr_subst has changed.
void DeriveRoundTable() noexcept;

// CFB decipherment of whole blocks in place with the portable code; `reg`
// is the register, advanced to the last ciphertext block.
void CfbDecryptBlocksPortable(const uint32_t schedule[8], uint8_t reg[8], uint8_t* data,
                              uint32_t blocks) noexcept;

// The final CFB decipherment step over 1 to 7 bytes.
void CfbDecryptFinal(const uint32_t schedule[8], uint8_t reg[8], uint8_t* data,
                     uint32_t length) noexcept;

// CFB encipherment in place with four byte-indexed lookups of round_table
// per round: the "serial" encryption path, which takes any substitution.
void CfbEncryptSerial(const uint32_t schedule[8], uint8_t reg[8], uint8_t* data,
                      uint32_t length) noexcept;

// The three-lookup round tables of the serial encryption paths
// (gost_serial.cpp), derived from nibble_tables on first use. Called after
// curr_subst has changed: the tables are derived again before their next use.
void InvalidateWideTables() noexcept;
// Derives the three-lookup tables from the current substitution unless they
// already hold it; false when the substitution is not made of 4-bit
// substitutions, so the tables cannot express it.
bool EnsureWideTables() noexcept;
}  // namespace kelvo::gost

#endif
