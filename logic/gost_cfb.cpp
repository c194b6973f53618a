// CFB decipherment over the fastest path this processor offers.
//
// Every keystream block of CFB decipherment is the encipherment of the
// previous ciphertext block, which is already known, so whole groups of
// blocks are enciphered at once by a vector kernel (gost_kernels.h). The
// group's input (the register, then all but the last ciphertext block of the
// group) is gathered into a buffer first, since the data are deciphered in
// place; the keystream is then XORed onto the data. What is left after the
// last whole group goes through the portable code.
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "card_wire/token_layer.h"
#include "gost_cfb.h"
#include "gost_internal.h"
#include "gost_kernels.h"
#include "secure_wipe.h"

namespace kelvo::gost {

namespace {

using GroupKernel = void (*)(const uint32_t*, const NibbleTables&, uint8_t*) noexcept;

// A tail of at least this many whole blocks still goes through the kernel,
// padded to a whole group; below it the portable code is faster.
constexpr uint32_t kKernelTailMin = 8;

// The largest group any kernel takes.
#if defined(__x86_64__)
constexpr std::size_t kMaxLanes = kAvx512Lanes > kAvx2Lanes ? kAvx512Lanes : kAvx2Lanes;
#else
constexpr std::size_t kMaxLanes = 1;
#endif

// Deciphers whole groups (and a tail of at least kKernelTailMin blocks,
// padded) from `in` to `out`, which may be the same buffer.
void DecryptGroups(GroupKernel kernel, std::size_t lanes, const uint32_t schedule[8],
                   uint8_t reg[8], const uint8_t*& in, uint8_t*& out, uint32_t& blocks) noexcept {
  alignas(64) uint8_t keystream[8 * kMaxLanes];
  const std::size_t group_bytes = 8 * lanes;
  while (blocks >= kKernelTailMin) {
    const std::size_t count = blocks < lanes ? blocks : lanes;
    const std::size_t bytes = 8 * count;
    std::memcpy(keystream, reg, 8);
    std::memcpy(keystream + 8, in, bytes - 8);
    if (count < lanes) {
      std::memset(keystream + bytes, 0, group_bytes - bytes);
    }
    std::memcpy(reg, in + bytes - 8, 8);
    kernel(schedule, nibble_tables, keystream);
    for (std::size_t i = 0; i < bytes; i += 8) {
      uint64_t word;
      uint64_t key_word;
      std::memcpy(&word, in + i, 8);
      std::memcpy(&key_word, keystream + i, 8);
      word ^= key_word;
      std::memcpy(out + i, &word, 8);
    }
    in += bytes;
    out += bytes;
    blocks -= static_cast<uint32_t>(count);
  }
  // The keystream is as secret as the plaintext it uncovers.
  SecureWipe(keystream, sizeof keystream);
}

GroupKernel KernelOf(CfbPath path, std::size_t& lanes) noexcept {
  switch (path) {
#if defined(__x86_64__)
    case CfbPath::kAvx2:
      lanes = kAvx2Lanes;
      return EncipherGroupAvx2;
    case CfbPath::kAvx512Vbmi:
      lanes = kAvx512Lanes;
      return EncipherGroupAvx512;
#endif
    default:
      lanes = 0;
      return nullptr;
  }
}

CfbPath ChoosePath() noexcept {
  if (const char* forced = std::getenv("KELVO_GOST_PATH")) {
    for (const CfbPath path : kCfbPaths) {
      if (std::string_view(forced) == CfbPathName(path) && CfbPathSupported(path)) {
        return path;
      }
    }
  }
  CfbPath best = CfbPath::kPortable;
  for (const CfbPath path : kCfbPaths) {
    if (CfbPathSupported(path)) {
      best = path;
    }
  }
  return best;
}

}  // namespace

const char* CfbPathName(CfbPath path) noexcept {
  switch (path) {
    case CfbPath::kAvx2:
      return "avx2";
    case CfbPath::kAvx512Vbmi:
      return "avx512";
    case CfbPath::kPortable:
      break;
  }
  return "portable";
}

bool CfbPathSupported(CfbPath path) noexcept {
  switch (path) {
    case CfbPath::kPortable:
      return true;
#if defined(__x86_64__)
    // The compiler's run-time check also asks the operating system whether
    // it saves the vector registers.
    case CfbPath::kAvx2:
      return __builtin_cpu_supports("avx2");
    case CfbPath::kAvx512Vbmi:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vbmi");
#endif
    default:
      return false;
  }
}

CfbPath CfbPathInUse() noexcept {
  static const CfbPath path = ChoosePath();
  return path;
}

void CfbDecryptWith(CfbPath path, const uint32_t schedule[8], uint8_t reg[8], const uint8_t* in,
                    uint8_t* out, uint32_t length) noexcept {
  if (length == 0) {
    return;
  }
  uint32_t blocks = length / 8;
  std::size_t lanes = 0;
  const GroupKernel kernel = KernelOf(path, lanes);
  if (kernel != nullptr && nibble_tables.split) {
    DecryptGroups(kernel, lanes, schedule, reg, in, out, blocks);
  }
  // The rest in place, on the portable path.
  if (out != in) {
    std::memcpy(out, in, 8 * std::size_t{blocks} + length % 8);
  }
  CfbDecryptBlocksPortable(schedule, reg, out, blocks);
  if (length % 8 != 0) {
    CfbDecryptFinal(schedule, reg, out + 8 * blocks, length % 8);
  }
}

void CfbDecryptWith(CfbPath path, const uint32_t schedule[8], uint8_t reg[8], uint8_t* data,
                    uint32_t length) noexcept {
  CfbDecryptWith(path, schedule, reg, data, data, length);
}

void CfbDecryptInto(const uint32_t schedule[8], uint8_t reg[8], const uint8_t* in, uint8_t* out,
                    uint32_t length) noexcept {
  CfbDecryptWith(CfbPathInUse(), schedule, reg, in, out, length);
}

}  // namespace kelvo::gost

extern "C" void gost_decrypt_cfb(const uint32_t key_schedule[8], uint8_t reg[8], uint8_t* data,
                                 uint32_t length) {
  kelvo::gost::CfbDecryptWith(kelvo::gost::CfbPathInUse(), key_schedule, reg, data, length);
}
