// Process-wide state of the GOST 28147-89 cipher.
#ifndef LOGIC_GOST_INTERNAL_H
#define LOGIC_GOST_INTERNAL_H

#include <cstdint>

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
}  // namespace kelvo::gost

#endif
