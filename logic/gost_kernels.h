// Vector kernels of the GOST 28147-89 encipherment, used by CFB decipherment,
// where the blocks to encipher are all known in advance (each keystream block
// is the encipherment of the previous ciphertext block).
//
// Each kernel enciphers a fixed group of blocks in place, with the same
// result as g2814789_encrypt on every block. The kernels look the cipher's
// substitution up with byte shuffles on 4-bit indices, which take the same
// time whatever the index, so they read no memory at secret-dependent
// addresses.
#ifndef LOGIC_GOST_KERNELS_H
#define LOGIC_GOST_KERNELS_H

#include <cstddef>
#include <cstdint>

namespace kelvo::gost {

// curr_subst split into its 4-bit substitutions. For byte position p of a
// word (0 = least significant byte), low[p][v] is the low nibble the byte's
// low nibble v becomes, and high[p][v] the high nibble (as a value 0..15)
// its high nibble v becomes. `split` is false when curr_subst cannot be
// written this way (a table set through g2814789_set_subst may be any
// byte map); the kernels are then not used.
struct NibbleTables {
  uint8_t low[4][16];
  uint8_t high[4][16];
  bool split;
};

// Kept up to date with curr_subst by DeriveRoundTable.
extern NibbleTables nibble_tables;

// Splits a 1024-byte expanded table (table 0 for the most significant byte)
// into nibble tables; `split` tells whether that was possible.
NibbleTables SplitSubst(const uint8_t subst[1024]) noexcept;

#if defined(__x86_64__)
// AVX2: kAvx2Lanes blocks at a time.
inline constexpr std::size_t kAvx2Lanes = 32;
void EncipherGroupAvx2(const uint32_t schedule[8], const NibbleTables& tables,
                       uint8_t* blocks) noexcept;

// AVX-512 with VBMI: kAvx512Lanes blocks at a time.
inline constexpr std::size_t kAvx512Lanes = 96;
void EncipherGroupAvx512(const uint32_t schedule[8], const NibbleTables& tables,
                         uint8_t* blocks) noexcept;
#endif

}  // namespace kelvo::gost

#endif
