// Serial CFB encipherment with three table lookups per round, and the choice
// of the encryption path.
//
// CFB encipherment cannot run blocks side by side (every block's input is the
// previous ciphertext), so its speed is the latency of 32 dependent rounds.
// With the four byte tables of round_table a round is an addition, four
// loads and three levels of XOR after them. Here the round function is split
// into three lookups instead: the sum's bits 0-11, 12-23 and 24-31 each index
// a table whose entry is the substitution of those three (or two) nibbles,
// moved into place and rotated by 11. The three entries XOR to f(x), so a
// round is an addition, three independent index extractions (one cycle each
// with BMI1's bextr), three loads and two levels of XOR.
//
// The tables (4096 + 4096 + 256 words, 33 KiB) depend on the substitution
// only, which is public: one set for the process, in static storage, derived
// from nibble_tables when first needed and again after g2814789_set_subst.
// A substitution that is not made of 4-bit substitutions cannot be split by
// nibbles; it is enciphered on the serial path.
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "card_wire/token_layer.h"
#include "gost_cfb.h"
#include "gost_internal.h"
#include "gost_kernels.h"

namespace kelvo::gost {

namespace {

#define KELVO_GOST_INLINE inline __attribute__((always_inline))

struct WideTables {
  uint32_t low[4096];  // bits 0-11 of the sum: nibbles 0, 1, 2
  uint32_t mid[4096];  // bits 12-23: nibbles 3, 4, 5
  uint32_t top[256];   // bits 24-31: nibbles 6, 7
};
// The assembly below reads the tables by these offsets from one base.
static_assert(offsetof(WideTables, mid) == 16384 && offsetof(WideTables, top) == 32768);

constexpr std::size_t kWideTablesBytes = sizeof(WideTables);

alignas(64) WideTables wide_tables;
// Whether wide_tables hold the current substitution.
std::atomic<bool> wide_tables_current{false};
std::mutex wide_tables_mutex;

// The table entry for `count` nibbles starting at nibble `first` of a word
// (0 = least significant) with the values in `value`: those nibbles
// substituted, in their place, the word rotated left by 11.
uint32_t WideEntry(const NibbleTables& tables, unsigned first, unsigned count, uint32_t value) {
  uint32_t word = 0;
  for (unsigned j = 0; j < count; ++j) {
    const unsigned nibble = first + j;
    const unsigned v = (value >> (4 * j)) & 0x0F;
    const unsigned byte = nibble / 2;
    const uint8_t out = nibble % 2 == 0 ? tables.low[byte][v] : tables.high[byte][v];
    word |= uint32_t{out} << (4 * nibble);
  }
  return std::rotl(word, 11);
}

void DeriveWideTables(const NibbleTables& tables) noexcept {
  for (uint32_t i = 0; i < 4096; ++i) {
    wide_tables.low[i] = WideEntry(tables, 0, 3, i);
    wide_tables.mid[i] = WideEntry(tables, 3, 3, i);
  }
  for (uint32_t i = 0; i < 256; ++i) {
    wide_tables.top[i] = WideEntry(tables, 6, 2, i);
  }
}

// The key words of the 32 rounds of encipherment: K0..K7 three times, then
// K7..K0.
// clang-format off
#define KELVO_GOST_ALL_ROUNDS(R)                                                        \
  R(n1, n2, 0) R(n2, n1, 1) R(n1, n2, 2) R(n2, n1, 3) R(n1, n2, 4) R(n2, n1, 5)        \
  R(n1, n2, 6) R(n2, n1, 7) R(n1, n2, 0) R(n2, n1, 1) R(n1, n2, 2) R(n2, n1, 3)        \
  R(n1, n2, 4) R(n2, n1, 5) R(n1, n2, 6) R(n2, n1, 7) R(n1, n2, 0) R(n2, n1, 1)        \
  R(n1, n2, 2) R(n2, n1, 3) R(n1, n2, 4) R(n2, n1, 5) R(n1, n2, 6) R(n2, n1, 7)        \
  R(n1, n2, 7) R(n2, n1, 6) R(n1, n2, 5) R(n2, n1, 4) R(n1, n2, 3) R(n2, n1, 2)        \
  R(n1, n2, 1) R(n2, n1, 0)
// clang-format on

// "serial3": the round in C++, the compiler extracting the indices with
// shifts and masks (on x86-64 without BMI1 the middle one takes two steps).
// On return the enciphered block is n2 (bytes 0..3) followed by n1.
KELVO_GOST_INLINE void Encipher3(const uint32_t* schedule, uint32_t& n1, uint32_t& n2) {
  const WideTables& t = wide_tables;
#define KELVO_GOST_ROUND3(A, B, K)                                       \
  {                                                                      \
    const uint32_t x = A + schedule[K];                                  \
    B ^= t.low[x & 0xFFF] ^ (t.mid[(x >> 12) & 0xFFF] ^ t.top[x >> 24]); \
  }
  KELVO_GOST_ALL_ROUNDS(KELVO_GOST_ROUND3)
#undef KELVO_GOST_ROUND3
}

#if defined(__x86_64__) && defined(__GNUC__)
// "serial3-bmi": one round, B ^= f(A + K), in x86-64 assembly. The low and
// middle indices come out of the sum by bextr (one instruction each, which
// leaves the sum as it is), the top one by a shift; the low lookup goes into
// B at once while the other two are combined apart, so the next round's
// addition waits for two XORs after the loads. Key words are read from the
// caller's schedule by offset, as in the serial path.
#define KELVO_GOST_ROUND3_BMI(A, B, K)     \
  "movl %k[" #A                            \
  "], %k[x]\n\t"                           \
  "addl 4*" #K                             \
  "(%q[k]), %k[x]\n\t"                     \
  "bextrl %k[low], %k[x], %k[i0]\n\t"      \
  "bextrl %k[mid], %k[x], %k[i1]\n\t"      \
  "shrl $24, %k[x]\n\t"                    \
  "xorl (%q[t],%q[i0],4), %k[" #B          \
  "]\n\t"                                  \
  "movl 16384(%q[t],%q[i1],4), %k[i1]\n\t" \
  "xorl 32768(%q[t],%q[x],4), %k[i1]\n\t"  \
  "xorl %k[i1], %k[" #B "]\n\t"

KELVO_GOST_INLINE void Encipher3Bmi(const uint32_t* schedule, uint32_t& n1, uint32_t& n2) {
  uint32_t x;   // the sum, then its top byte
  uint32_t i0;  // index of the low table
  uint32_t i1;  // index of the middle table, then the XOR of two entries
  // bextr controls: start bit in bits 0-7, length in bits 8-15.
  const uint32_t low = 0x0C00;  // bits 0-11
  const uint32_t mid = 0x0C0C;  // bits 12-23
  const auto* const key = reinterpret_cast<const uint32_t(*)[8]>(schedule);
  __asm__(KELVO_GOST_ALL_ROUNDS(KELVO_GOST_ROUND3_BMI)
          : [n1] "+r"(n1), [n2] "+r"(n2), [x] "=&r"(x), [i0] "=&r"(i0), [i1] "=&r"(i1)
          : [t] "r"(&wide_tables), [k] "r"(schedule), [low] "r"(low), [mid] "r"(mid),
            "m"(wide_tables), "m"(*key)
          : "cc");
}
#undef KELVO_GOST_ROUND3_BMI
#endif

#undef KELVO_GOST_ALL_ROUNDS

using Encipher = void (*)(const uint32_t*, uint32_t&, uint32_t&);

// CFB encipherment in place with a three-lookup encipher; the same steps as
// CfbEncryptSerial, the final partial block included.
template <Encipher E>
void CfbEncryptWide(const uint32_t schedule[8], uint8_t reg[8], uint8_t* data,
                    uint32_t length) noexcept {
  uint32_t n1 = Load32(reg);
  uint32_t n2 = Load32(reg + 4);
  for (const uint8_t* const end = data + (length & ~7u); data != end; data += 8) {
    E(schedule, n1, n2);
    const uint32_t c1 = n2 ^ Load32(data);
    const uint32_t c2 = n1 ^ Load32(data + 4);
    Store32(data, c1);
    Store32(data + 4, c2);
    n1 = c1;
    n2 = c2;
  }
  const uint32_t m = length % 8;
  if (m != 0) {
    // The register becomes the m ciphertext bytes followed by the rest of
    // its enciphered value.
    E(schedule, n1, n2);
    Store32(reg, n2);
    Store32(reg + 4, n1);
    for (uint32_t i = 0; i < m; ++i) {
      reg[i] = static_cast<uint8_t>(reg[i] ^ data[i]);
      data[i] = reg[i];
    }
  } else {
    Store32(reg, n1);
    Store32(reg + 4, n2);
  }
}

EncryptPath ChooseEncryptPath() noexcept {
  if (const char* forced = std::getenv("KELVO_GOST_ENCRYPT_PATH")) {
    for (const EncryptPath path : kEncryptPaths) {
      if (std::string_view(forced) == EncryptPathName(path) && EncryptPathSupported(path)) {
        return path;
      }
    }
  }
  // Without bextr the middle index takes two steps, and the round is no
  // shorter than the serial one; without room in the cache the lookups miss.
  if (EncryptPathSupported(EncryptPath::kSerial3Bmi) && WideTablesFitCache()) {
    return EncryptPath::kSerial3Bmi;
  }
  return EncryptPath::kSerial;
}

#undef KELVO_GOST_INLINE

}  // namespace

void InvalidateWideTables() noexcept {
  wide_tables_current.store(false, std::memory_order_release);
}

bool EnsureWideTables() noexcept {
  if (!nibble_tables.split) {
    return false;
  }
  if (!wide_tables_current.load(std::memory_order_acquire)) {
    const std::lock_guard<std::mutex> lock(wide_tables_mutex);
    if (!wide_tables_current.load(std::memory_order_relaxed)) {
      DeriveWideTables(nibble_tables);
      wide_tables_current.store(true, std::memory_order_release);
    }
  }
  return true;
}

const char* EncryptPathName(EncryptPath path) noexcept {
  switch (path) {
    case EncryptPath::kSerial3:
      return "serial3";
    case EncryptPath::kSerial3Bmi:
      return "serial3-bmi";
    case EncryptPath::kSerial:
      break;
  }
  return "serial";
}

bool EncryptPathSupported(EncryptPath path) noexcept {
  switch (path) {
    case EncryptPath::kSerial:
    case EncryptPath::kSerial3:
      return true;
#if defined(__x86_64__) && defined(__GNUC__)
    case EncryptPath::kSerial3Bmi:
      return __builtin_cpu_supports("bmi");
#endif
    default:
      return false;
  }
}

bool EncryptPathIsWide(EncryptPath path) noexcept {
  return path == EncryptPath::kSerial3 || path == EncryptPath::kSerial3Bmi;
}

bool WideTablesFitCache() noexcept {
  // A quarter of the tables' size to spare, for the data passing through,
  // the stack and the key: a 48 KiB cache qualifies, a 32 KiB one does not.
  static const bool fit = [] {
#if defined(_SC_LEVEL1_DCACHE_SIZE)
    const long size = sysconf(_SC_LEVEL1_DCACHE_SIZE);
    return size > 0 && static_cast<unsigned long>(size) >= kWideTablesBytes + kWideTablesBytes / 4;
#else
    return false;
#endif
  }();
  return fit;
}

EncryptPath EncryptPathInUse() noexcept {
  static const EncryptPath path = ChooseEncryptPath();
  return path;
}

void PrepareEncryptPath() noexcept {
  if (EncryptPathIsWide(EncryptPathInUse())) {
    EnsureWideTables();
  }
}

void CfbEncryptWith(EncryptPath path, const uint32_t schedule[8], uint8_t reg[8], uint8_t* data,
                    uint32_t length) noexcept {
  if (length == 0) {
    return;
  }
  if (EncryptPathIsWide(path) && EnsureWideTables()) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (path == EncryptPath::kSerial3Bmi) {
      CfbEncryptWide<Encipher3Bmi>(schedule, reg, data, length);
      return;
    }
#endif
    CfbEncryptWide<Encipher3>(schedule, reg, data, length);
    return;
  }
  CfbEncryptSerial(schedule, reg, data, length);
}

}  // namespace kelvo::gost

extern "C" void gost_encrypt_cfb(const uint32_t key_schedule[8], uint8_t reg[8], uint8_t* data,
                                 uint32_t length) {
  kelvo::gost::CfbEncryptWith(kelvo::gost::EncryptPathInUse(), key_schedule, reg, data, length);
}
