// GOST 28147-89 block cipher: key schedule, block transformation, ECB, CFB
// over byte streams, and the small arithmetic helpers of the module.
//
// Words are little-endian: key bytes 4i..4i+3 form key word Ki, and block
// bytes 0..3 and 4..7 form the halves N1 and N2.
//
// Speed matters for fast-mode file encryption, which runs CFB over whole
// files. Each round reads four 256-word tables (round_table, derived from
// curr_subst with the 11-bit rotation already applied), so a round is one
// addition, four lookups and four XORs. The 32 rounds are written out with
// the key words held in locals. CFB decipherment has no dependency between
// blocks (every keystream block is the encipherment of a ciphertext block
// that is already known), so it enciphers kDecryptLanes blocks side by side
// to keep the processor's execution units busy. CfbEncryptSerial here is the
// "serial" encryption path; gost_encrypt_cfb (gost_serial.cpp) chooses
// between it and the three-lookup paths.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "card_wire/token_layer.h"
#include "gost_cfb.h"
#include "gost_internal.h"

// The substitution tables (subst_TC26, curr_subst and the round tables
// derived from it) are defined in gost_a_subst.cpp.
extern "C" {
uint8_t iv[8] = {};
}

namespace kelvo::gost {

namespace {

// Blocks enciphered side by side by CFB decipherment.
constexpr std::size_t kDecryptLanes = 4;

#define KELVO_GOST_INLINE inline __attribute__((always_inline))

// The eight key words, copied out of the caller's schedule once per call.
struct Key {
  uint32_t k0, k1, k2, k3, k4, k5, k6, k7;
};

KELVO_GOST_INLINE Key LoadKey(const uint32_t* schedule) {
  return Key{schedule[0], schedule[1], schedule[2], schedule[3],
             schedule[4], schedule[5], schedule[6], schedule[7]};
}

// f(x) = S(x) <<< 11: one lookup per byte of x, table 0 for the top byte.
// Bytes are taken with casts rather than masks: with GCC the masks tie the
// second byte to the few registers that have an addressable second byte
// (%ah ...), which measured a little slower, more so with interleaving.
KELVO_GOST_INLINE uint32_t F(uint32_t x) {
  const auto& t = round_table;
  return (t[3][static_cast<uint8_t>(x)] ^ t[0][x >> 24]) ^
         (t[2][static_cast<uint8_t>(x >> 8)] ^ t[1][static_cast<uint8_t>(x >> 16)]);
}

// One round on each of L blocks: dst ^= f(src + k).
template <std::size_t... I>
KELVO_GOST_INLINE void Round(uint32_t* dst, const uint32_t* src, uint32_t k,
                             std::index_sequence<I...>) {
  ((dst[I] ^= F(src[I] + k)), ...);
}

// The 32 rounds of encipherment on L blocks at once. On return the
// enciphered block i is n2[i] (bytes 0..3) followed by n1[i] (bytes 4..7).
template <std::size_t L>
KELVO_GOST_INLINE void Encipher(const Key& key, uint32_t* n1, uint32_t* n2) {
  constexpr auto lanes = std::make_index_sequence<L>{};
  const uint32_t k0 = key.k0, k1 = key.k1, k2 = key.k2, k3 = key.k3;
  const uint32_t k4 = key.k4, k5 = key.k5, k6 = key.k6, k7 = key.k7;

  Round(n2, n1, k0, lanes);
  Round(n1, n2, k1, lanes);
  Round(n2, n1, k2, lanes);
  Round(n1, n2, k3, lanes);
  Round(n2, n1, k4, lanes);
  Round(n1, n2, k5, lanes);
  Round(n2, n1, k6, lanes);
  Round(n1, n2, k7, lanes);

  Round(n2, n1, k0, lanes);
  Round(n1, n2, k1, lanes);
  Round(n2, n1, k2, lanes);
  Round(n1, n2, k3, lanes);
  Round(n2, n1, k4, lanes);
  Round(n1, n2, k5, lanes);
  Round(n2, n1, k6, lanes);
  Round(n1, n2, k7, lanes);

  Round(n2, n1, k0, lanes);
  Round(n1, n2, k1, lanes);
  Round(n2, n1, k2, lanes);
  Round(n1, n2, k3, lanes);
  Round(n2, n1, k4, lanes);
  Round(n1, n2, k5, lanes);
  Round(n2, n1, k6, lanes);
  Round(n1, n2, k7, lanes);

  Round(n2, n1, k7, lanes);
  Round(n1, n2, k6, lanes);
  Round(n2, n1, k5, lanes);
  Round(n1, n2, k4, lanes);
  Round(n2, n1, k3, lanes);
  Round(n1, n2, k2, lanes);
  Round(n2, n1, k1, lanes);
  Round(n1, n2, k0, lanes);
}

// The 32 rounds of decipherment on one block; output order as Encipher.
KELVO_GOST_INLINE void Decipher(const Key& key, uint32_t* n1, uint32_t* n2) {
  constexpr auto lane = std::make_index_sequence<1>{};
  const uint32_t k0 = key.k0, k1 = key.k1, k2 = key.k2, k3 = key.k3;
  const uint32_t k4 = key.k4, k5 = key.k5, k6 = key.k6, k7 = key.k7;

  Round(n2, n1, k0, lane);
  Round(n1, n2, k1, lane);
  Round(n2, n1, k2, lane);
  Round(n1, n2, k3, lane);
  Round(n2, n1, k4, lane);
  Round(n1, n2, k5, lane);
  Round(n2, n1, k6, lane);
  Round(n1, n2, k7, lane);

  Round(n2, n1, k7, lane);
  Round(n1, n2, k6, lane);
  Round(n2, n1, k5, lane);
  Round(n1, n2, k4, lane);
  Round(n2, n1, k3, lane);
  Round(n1, n2, k2, lane);
  Round(n2, n1, k1, lane);
  Round(n1, n2, k0, lane);

  Round(n2, n1, k7, lane);
  Round(n1, n2, k6, lane);
  Round(n2, n1, k5, lane);
  Round(n1, n2, k4, lane);
  Round(n2, n1, k3, lane);
  Round(n1, n2, k2, lane);
  Round(n2, n1, k1, lane);
  Round(n1, n2, k0, lane);

  Round(n2, n1, k7, lane);
  Round(n1, n2, k6, lane);
  Round(n2, n1, k5, lane);
  Round(n1, n2, k4, lane);
  Round(n2, n1, k3, lane);
  Round(n1, n2, k2, lane);
  Round(n2, n1, k1, lane);
  Round(n1, n2, k0, lane);
}

#if defined(__x86_64__) && defined(__GNUC__)
// One round of the serial encipherment, B ^= f(A + K), in x86-64 assembly.
// Serial encipherment (CFB encipherment, single blocks) is bound by the
// latency of one round after the other, so the round is scheduled by hand:
// three of the four table indices come straight out of the sum (its low
// byte, its second byte, its top byte by one shift), the loads of the two
// earliest lookups are combined apart from B, and B takes the last lookup at
// the end, so that the next round's addition waits as little as possible.
// The key words are read from memory by offset (their loads do not depend on
// the data), which leaves the compiler registers to spare in every build.
#define KELVO_GOST_ROUND(A, B, K)         \
  "movl %k[" #A                           \
  "], %k[x]\n\t"                          \
  "addl 4*" #K                            \
  "(%q[k]), %k[x]\n\t"                    \
  "movzbl %b[x], %k[i0]\n\t"              \
  "movzbl %h[x], %k[i1]\n\t"              \
  "movl %k[x], %k[top]\n\t"               \
  "shrl $24, %k[top]\n\t"                 \
  "shrl $16, %k[x]\n\t"                   \
  "xorl 3072(%q[t],%q[i0],4), %k[" #B     \
  "]\n\t"                                 \
  "movl 2048(%q[t],%q[i1],4), %k[i1]\n\t" \
  "xorl (%q[t],%q[top],4), %k[i1]\n\t"    \
  "movzbl %b[x], %k[i0]\n\t"              \
  "xorl %k[i1], %k[" #B                   \
  "]\n\t"                                 \
  "xorl 1024(%q[t],%q[i0],4), %k[" #B "]\n\t"

#define KELVO_GOST_EIGHT_ROUNDS                                                       \
  KELVO_GOST_ROUND(n1, n2, 0)                                                         \
  KELVO_GOST_ROUND(n2, n1, 1)                                                         \
  KELVO_GOST_ROUND(n1, n2, 2)                                                         \
  KELVO_GOST_ROUND(n2, n1, 3) KELVO_GOST_ROUND(n1, n2, 4) KELVO_GOST_ROUND(n2, n1, 5) \
      KELVO_GOST_ROUND(n1, n2, 6) KELVO_GOST_ROUND(n2, n1, 7)

// The 32 rounds of encipherment on one block; output order as Encipher. The
// key words are read from the caller's schedule itself, so no copy of the key
// is left behind on the stack.
KELVO_GOST_INLINE void EncipherSerial(const uint32_t* schedule, uint32_t& n1, uint32_t& n2) {
  uint32_t x;    // the sum; one of a, b, c, d for its second byte
  uint32_t i0;   // table indices
  uint32_t i1;   // a register without a REX prefix, to take %h[x]
  uint32_t top;  // the sum's top byte
  // The four tables, one after the other (table 3, for the low byte, at
  // offset 3072).
  const auto* const table = reinterpret_cast<const uint32_t(*)[1024]>(&round_table[0][0]);
  const auto* const key = reinterpret_cast<const uint32_t(*)[8]>(schedule);
  // clang-format off
  __asm__(KELVO_GOST_EIGHT_ROUNDS KELVO_GOST_EIGHT_ROUNDS KELVO_GOST_EIGHT_ROUNDS
          KELVO_GOST_ROUND(n1, n2, 7) KELVO_GOST_ROUND(n2, n1, 6)
          KELVO_GOST_ROUND(n1, n2, 5) KELVO_GOST_ROUND(n2, n1, 4)
          KELVO_GOST_ROUND(n1, n2, 3) KELVO_GOST_ROUND(n2, n1, 2)
          KELVO_GOST_ROUND(n1, n2, 1) KELVO_GOST_ROUND(n2, n1, 0)
          : [n1] "+r"(n1), [n2] "+r"(n2), [x] "=&Q"(x), [i0] "=&r"(i0), [i1] "=&R"(i1),
            [top] "=&r"(top)
          : [t] "r"(table), [k] "r"(schedule), "m"(*table), "m"(*key)
          : "cc");
  // clang-format on
}

#undef KELVO_GOST_EIGHT_ROUNDS
#undef KELVO_GOST_ROUND
#else
KELVO_GOST_INLINE void EncipherSerial(const uint32_t* schedule, uint32_t& n1, uint32_t& n2) {
  Encipher<1>(LoadKey(schedule), &n1, &n2);
}
#endif

// Enciphers the 8 bytes at `block` in place.
KELVO_GOST_INLINE void EncipherBlock(const uint32_t* schedule, uint8_t* block) {
  uint32_t n1 = Load32(block);
  uint32_t n2 = Load32(block + 4);
  EncipherSerial(schedule, n1, n2);
  Store32(block, n2);
  Store32(block + 4, n1);
}

KELVO_GOST_INLINE void DecipherBlock(const Key& key, uint8_t* block) {
  uint32_t n1[1] = {Load32(block)};
  uint32_t n2[1] = {Load32(block + 4)};
  Decipher(key, n1, n2);
  Store32(block, n2[0]);
  Store32(block + 4, n1[0]);
}

// The final CFB step over m < 8 bytes: the register is enciphered, the m data
// bytes are combined with it, and the register keeps the m ciphertext bytes
// followed by the rest of its enciphered value.
void CfbFinalStep(const uint32_t* schedule, uint8_t reg[8], uint8_t* data, uint32_t m,
                  bool decipher) {
  EncipherBlock(schedule, reg);
  for (uint32_t i = 0; i < m; ++i) {
    if (decipher) {
      const uint8_t plain = static_cast<uint8_t>(data[i] ^ reg[i]);
      reg[i] = data[i];
      data[i] = plain;
    } else {
      reg[i] = static_cast<uint8_t>(reg[i] ^ data[i]);
      data[i] = reg[i];
    }
  }
}

// For one group of CFB decipherment: reads the group's L ciphertext blocks
// into c1, c2 and sets n1, n2 to the blocks whose encipherment is the
// group's keystream: the register r1, r2, then the first L - 1 ciphertext
// blocks.
template <std::size_t... I>
KELVO_GOST_INLINE void LoadGroup(const uint8_t* data, uint32_t r1, uint32_t r2, uint32_t* c1,
                                 uint32_t* c2, uint32_t* n1, uint32_t* n2,
                                 std::index_sequence<I...>) {
  ((c1[I] = Load32(data + 8 * I), c2[I] = Load32(data + 8 * I + 4)), ...);
  ((n1[I] = I == 0 ? r1 : c1[I == 0 ? 0 : I - 1]), ...);
  ((n2[I] = I == 0 ? r2 : c2[I == 0 ? 0 : I - 1]), ...);
}

// Writes plaintext = ciphertext XOR keystream for one group; the enciphered
// block i is n2[i] followed by n1[i].
template <std::size_t... I>
KELVO_GOST_INLINE void StoreGroup(uint8_t* data, const uint32_t* c1, const uint32_t* c2,
                                  const uint32_t* n1, const uint32_t* n2,
                                  std::index_sequence<I...>) {
  ((Store32(data + 8 * I, c1[I] ^ n2[I]), Store32(data + 8 * I + 4, c2[I] ^ n1[I])), ...);
}

// CFB decipherment of whole groups of L blocks. r1, r2 hold the register as
// two words and are advanced to the last ciphertext block processed. All L
// ciphertext blocks of a group are read before any plaintext is written, so
// the data may be deciphered in place.
template <std::size_t L>
KELVO_GOST_INLINE void CfbDecryptGroups(const Key& key, uint32_t& r1, uint32_t& r2, uint8_t*& data,
                                        uint32_t groups) {
  constexpr auto lanes = std::make_index_sequence<L>{};
  for (; groups != 0; --groups) {
    uint32_t c1[L], c2[L], n1[L], n2[L];
    LoadGroup(data, r1, r2, c1, c2, n1, n2, lanes);
    r1 = c1[L - 1];
    r2 = c2[L - 1];
    Encipher<L>(key, n1, n2);
    StoreGroup(data, c1, c2, n1, n2, lanes);
    data += 8 * L;
  }
}

#undef KELVO_GOST_INLINE

}  // namespace

void CfbDecryptBlocksPortable(const uint32_t schedule[8], uint8_t reg[8], uint8_t* data,
                              uint32_t blocks) noexcept {
  const Key key = LoadKey(schedule);
  uint32_t r1 = Load32(reg);
  uint32_t r2 = Load32(reg + 4);
  CfbDecryptGroups<kDecryptLanes>(key, r1, r2, data, static_cast<uint32_t>(blocks / kDecryptLanes));
  CfbDecryptGroups<1>(key, r1, r2, data, static_cast<uint32_t>(blocks % kDecryptLanes));
  Store32(reg, r1);
  Store32(reg + 4, r2);
}

void CfbDecryptFinal(const uint32_t schedule[8], uint8_t reg[8], uint8_t* data,
                     uint32_t length) noexcept {
  CfbFinalStep(schedule, reg, data, length, /*decipher=*/true);
}

void CfbEncryptSerial(const uint32_t schedule[8], uint8_t reg[8], uint8_t* data,
                      uint32_t length) noexcept {
  if (length == 0) {
    return;
  }
  // Each ciphertext block becomes the next register value, so the register
  // stays in two words between blocks.
  uint32_t n1 = Load32(reg);
  uint32_t n2 = Load32(reg + 4);
  for (const uint8_t* const end = data + (length & ~7u); data != end; data += 8) {
    EncipherSerial(schedule, n1, n2);
    const uint32_t c1 = n2 ^ Load32(data);
    const uint32_t c2 = n1 ^ Load32(data + 4);
    Store32(data, c1);
    Store32(data + 4, c2);
    n1 = c1;
    n2 = c2;
  }
  Store32(reg, n1);
  Store32(reg + 4, n2);
  if (length % 8 != 0) {
    CfbFinalStep(schedule, reg, data, length % 8, /*decipher=*/false);
  }
}

}  // namespace kelvo::gost

using kelvo::gost::Key;

extern "C" {

uint32_t g2814789_set_key(uint32_t key_schedule[8], const uint8_t* key, int32_t key_length) {
  if (key_length != 32) {
    return 0xFFFFFFFFu;
  }
  for (int i = 0; i < 8; ++i) {
    key_schedule[i] = kelvo::gost::Load32(key + 4 * i);
  }
  // The first key set up derives the tables of the encryption path in use,
  // so that no encipherment pays for it.
  kelvo::gost::PrepareEncryptPath();
  return 0;
}

void g2814789_set_subst(const uint8_t subst[1024]) {
  std::memmove(curr_subst, subst, sizeof curr_subst);
  kelvo::gost::DeriveRoundTable();
  kelvo::gost::InvalidateWideTables();
  kelvo::gost::PrepareEncryptPath();
}

void g2814789_encrypt(const uint32_t key_schedule[8], uint8_t block[8]) {
  kelvo::gost::EncipherBlock(key_schedule, block);
}

void g2814789_decrypt(const uint32_t key_schedule[8], uint8_t block[8]) {
  kelvo::gost::DecipherBlock(kelvo::gost::LoadKey(key_schedule), block);
}

void g2814789_encrypt_ecb(const uint32_t key_schedule[8], uint8_t* data, int32_t blocks) {
  for (int32_t i = 0; i < blocks; ++i) {
    kelvo::gost::EncipherBlock(key_schedule, data + 8 * static_cast<std::size_t>(i));
  }
}

void g2814789_decrypt_ecb(const uint32_t key_schedule[8], uint8_t* data, int32_t blocks) {
  const Key key = kelvo::gost::LoadKey(key_schedule);
  for (int32_t i = 0; i < blocks; ++i) {
    kelvo::gost::DecipherBlock(key, data + 8 * static_cast<std::size_t>(i));
  }
}

void MemXor(uint8_t* destination, const uint8_t* source, int32_t length) {
  for (int32_t i = 0; i < length; ++i) {
    destination[i] = static_cast<uint8_t>(destination[i] ^ source[i]);
  }
}

uint32_t sum_mod32_1(uint32_t a, uint32_t b) {
  const uint32_t sum = a + b;
  // A carry out of bit 31 is worth 2^32 = 1 (mod 2^32 - 1): add it back in.
  return sum + (sum < a ? 1u : 0u);
}

uint32_t mul_mod32_1(uint32_t a, uint32_t b) {
  // 2^32 = 1 (mod 2^32 - 1), so the product hi * 2^32 + lo reduces to
  // hi + lo; 0xFFFFFFFF is another name for 0 and is dropped from each half.
  const uint64_t product = static_cast<uint64_t>(a) * b;
  uint32_t high = static_cast<uint32_t>(product >> 32);
  uint32_t low = static_cast<uint32_t>(product);
  if (high == 0xFFFFFFFFu) {
    high = 0;
  }
  if (low == 0xFFFFFFFFu) {
    low = 0;
  }
  return sum_mod32_1(high, low);
}

}  // extern "C"
