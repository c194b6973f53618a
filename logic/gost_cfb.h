// The ways CFB decipherment can run, and which one this process uses.
#ifndef LOGIC_GOST_CFB_H
#define LOGIC_GOST_CFB_H

#include <cstdint>

namespace kelvo::gost {

// Every path gives the same output; they differ only in speed.
enum class CfbPath {
  kPortable,    // plain C++, four blocks side by side
  kAvx2,        // x86-64 with AVX2
  kAvx512Vbmi,  // x86-64 with AVX-512 F, BW and VBMI
};

inline constexpr CfbPath kCfbPaths[] = {CfbPath::kPortable, CfbPath::kAvx2, CfbPath::kAvx512Vbmi};

// "portable", "avx2" or "avx512": also the values of KELVO_GOST_PATH.
const char* CfbPathName(CfbPath path) noexcept;

// Whether this processor (and operating system) can run the path.
bool CfbPathSupported(CfbPath path) noexcept;

// The path gost_decrypt_cfb uses, chosen on first use: the one named by the
// environment variable KELVO_GOST_PATH when this processor supports it, else
// the fastest supported one. A substitution set through g2814789_set_subst
// that is not made of 4-bit substitutions is deciphered on the portable path
// whatever this says.
CfbPath CfbPathInUse() noexcept;

// gost_decrypt_cfb on the given path, which must be supported.
void CfbDecryptWith(CfbPath path, const uint32_t schedule[8], uint8_t reg[8], uint8_t* data,
                    uint32_t length) noexcept;

// The same from `in` to `out`: the same buffer, or two that do not overlap.
void CfbDecryptWith(CfbPath path, const uint32_t schedule[8], uint8_t reg[8], const uint8_t* in,
                    uint8_t* out, uint32_t length) noexcept;

// CFB decipherment from `in` to `out` (the same buffer, or two that do not
// overlap) on the path in use: the vector paths write the plaintext straight
// into `out`, so a caller that wants the ciphertext kept needs no copy.
void CfbDecryptInto(const uint32_t schedule[8], uint8_t reg[8], const uint8_t* in, uint8_t* out,
                    uint32_t length) noexcept;

}  // namespace kelvo::gost

#endif
