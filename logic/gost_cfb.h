// The ways CFB decipherment and encipherment can run, and which ones this
// process uses.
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

// CFB encipherment is serial (every block needs the previous ciphertext), so
// its paths differ in the latency of one round. Every path gives the same
// output.
enum class EncryptPath {
  kSerial,      // four lookups per round in 1 KiB tables (x86-64 assembly, else C++)
  kSerial3,     // three lookups in 12/12/8-bit tables, indices by shift and mask
  kSerial3Bmi,  // the same, indices by BMI1 bextr (x86-64 assembly)
};

inline constexpr EncryptPath kEncryptPaths[] = {EncryptPath::kSerial, EncryptPath::kSerial3,
                                                EncryptPath::kSerial3Bmi};

// "serial", "serial3" or "serial3-bmi": also the values of
// KELVO_GOST_ENCRYPT_PATH.
const char* EncryptPathName(EncryptPath path) noexcept;

// Whether this processor can run the path.
bool EncryptPathSupported(EncryptPath path) noexcept;

// Whether the path reads the three-lookup tables (about 33 KiB).
bool EncryptPathIsWide(EncryptPath path) noexcept;

// Whether the three-lookup tables fit this processor's first-level data
// cache with room to spare for the data and the stack; where they do not,
// their lookups miss the cache and the wide paths are slower than "serial".
bool WideTablesFitCache() noexcept;

// The path gost_encrypt_cfb uses, chosen on first use: the one named by the
// environment variable KELVO_GOST_ENCRYPT_PATH when this processor supports
// it, else "serial3-bmi" where BMI1 exists and the tables fit the cache, else
// "serial". A substitution set through g2814789_set_subst that is not made
// of 4-bit substitutions is enciphered on the serial path whatever this says.
EncryptPath EncryptPathInUse() noexcept;

// Derives the tables of the path in use for the current substitution, if it
// needs any and they are not there yet (key and substitution set-up call it).
void PrepareEncryptPath() noexcept;

// gost_encrypt_cfb on the given path, which must be supported.
void CfbEncryptWith(EncryptPath path, const uint32_t schedule[8], uint8_t reg[8], uint8_t* data,
                    uint32_t length) noexcept;

}  // namespace kelvo::gost

#endif
