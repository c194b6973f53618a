/*
 * Builds the token's stream cipher, keyed check, key derivation and random bytes, the first three
 * on one routine, g2814789_encrypt, which enciphers eight bytes in place under a schedule loaded
 * from a 32-byte key. The CFB stream and the check call it directly, while key derivation reaches
 * it through the check. A stream's position can be copied out and handed to a later Cfb object,
 * which is how a message continues across separate calls.
 */
#include "crypto.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "card_wire/token_layer.h"

namespace kelvo::vtoken::card {

const std::array<uint8_t, kKeySize> kFamilyKey = {
    0xA3, 0x48, 0x44, 0x8D, 0xD0, 0xEA, 0x65, 0x72, 0xD8, 0x0E, 0x8B, 0x13, 0xEB, 0x43, 0xD3, 0x0C,
    0x92, 0xE8, 0x72, 0x8B, 0x86, 0xB5, 0x49, 0x82, 0x87, 0x0D, 0x04, 0xD0, 0x91, 0xE7, 0xE7, 0x97};

namespace {

bool FillFromUrandom(uint8_t* out, std::size_t count) {
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = read(fd, out + done, count - done);
    // End of file counts as failure too; otherwise a read of zero bytes would repeat forever.
    if (n <= 0) {
      if (n < 0 && errno == EINTR) {
        continue;
      }
      close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  return true;
}

void LoadSchedule(uint32_t schedule[8], const uint8_t* key) {
  g2814789_set_key(schedule, key, static_cast<int32_t>(kKeySize));
}

// Doubling in GF(2^64) with the polynomial x^64 + x^4 + x^3 + x + 1, the
// block taken most significant byte first.
Block Double(const Block& in) {
  Block out{};
  // The top bit must be noted before the shift drops it. For example, 80 00 .. 00 shifts to all
  // zeros and then becomes 00 .. 00 1B.
  const bool carry = (in[0] & 0x80) != 0;
  for (std::size_t i = 0; i < kBlockSize; ++i) {
    out[i] = static_cast<uint8_t>(in[i] << 1);
    if (i + 1 < kBlockSize) {
      out[i] = static_cast<uint8_t>(out[i] | (in[i + 1] >> 7));
    }
  }
  if (carry) {
    out[kBlockSize - 1] ^= 0x1B;
  }
  return out;
}

}  // namespace

Bytes RandomBytes(std::size_t count) {
  Bytes out(count);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = getrandom(out.data() + done, count - done, 0);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      // Bytes already delivered stay; the fallback fills only the remainder.
      if (!FillFromUrandom(out.data() + done, count - done)) {
        std::fputs("vtoken: no random source\n", stderr);
        std::abort();
      }
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return out;
}

Cfb::Cfb(const uint8_t* key, const CfbPosition* from) {
  LoadSchedule(schedule_, key);
  if (from != nullptr) {
    // Copying the position whole resumes inside a block: with used at 3, the next byte takes
    // keystream[3] and nothing is enciphered again.
    position_ = *from;
  }
}

Cfb::~Cfb() {
  // Volatile keeps these writes from being dropped as dead stores to an object about to vanish.
  volatile uint8_t* p = reinterpret_cast<volatile uint8_t*>(schedule_);
  for (std::size_t i = 0; i < sizeof schedule_; ++i) {
    p[i] = 0;
  }
}

void Cfb::Run(uint8_t* data, std::size_t length, bool decipher) {
  CfbPosition& p = position_;
  for (std::size_t i = 0; i < length; ++i) {
    if (p.used == 0) {
      std::memcpy(p.keystream, p.reg, kBlockSize);
      g2814789_encrypt(schedule_, p.keystream);
    }
    // Saved first because data[i] is overwritten in place, and deciphering still needs the
    // ciphertext byte for the register.
    const uint8_t in = data[i];
    data[i] = static_cast<uint8_t>(in ^ p.keystream[p.used]);
    // The ciphertext byte feeds the next block's register.
    p.reg[p.used] = decipher ? in : data[i];
    p.used = static_cast<uint8_t>((p.used + 1) % kBlockSize);
  }
}

Block Cmac(const uint8_t* key, const uint8_t* data, std::size_t length) {
  uint32_t schedule[8];
  LoadSchedule(schedule, key);
  Block l{};
  g2814789_encrypt(schedule, l.data());
  const Block k1 = Double(l);
  const Block k2 = Double(k1);

  // The final block is held back even when whole: lengths 8, 9 and 16 give 0, 1 and 1 full blocks.
  // Zero is handled apart because length - 1 would wrap around.
  const std::size_t full_blocks = length == 0 ? 0 : (length - 1) / kBlockSize;
  Block x{};
  for (std::size_t b = 0; b < full_blocks; ++b) {
    for (std::size_t i = 0; i < kBlockSize; ++i) {
      x[i] ^= data[b * kBlockSize + i];
    }
    g2814789_encrypt(schedule, x.data());
  }
  // The last block: whole ones are masked with K1, padded ones (80 00 ..)
  // with K2, so no two messages share a final block.
  const std::size_t rest = length - full_blocks * kBlockSize;
  Block last{};
  std::memcpy(last.data(), data + full_blocks * kBlockSize, rest);
  const Block* mask = &k1;
  if (rest < kBlockSize) {
    last[rest] = 0x80;
    mask = &k2;
  }
  for (std::size_t i = 0; i < kBlockSize; ++i) {
    x[i] ^= last[i] ^ (*mask)[i];
  }
  g2814789_encrypt(schedule, x.data());
  std::memset(schedule, 0, sizeof schedule);
  return x;
}

Bytes DeriveKey(const uint8_t* key, std::string_view label, const Bytes& context,
                std::size_t length) {
  Bytes input;
  // Reserving the exact size keeps the buffer from moving, so the wipe at the end covers the
  // context bytes copied here.
  input.reserve(1 + label.size() + 1 + context.size() + 2);
  // Placeholder for the block counter, which the loop rewrites before each Cmac call.
  input.push_back(0);
  input.insert(input.end(), label.begin(), label.end());
  input.push_back(0);
  input.insert(input.end(), context.begin(), context.end());
  const std::size_t bits = length * 8;
  input.push_back(static_cast<uint8_t>(bits >> 8));
  input.push_back(static_cast<uint8_t>(bits & 0xFF));

  Bytes out;
  out.reserve(length + kBlockSize);
  for (uint8_t counter = 1; out.size() < length; ++counter) {
    input[0] = counter;
    const Block block = Cmac(key, input.data(), input.size());
    out.insert(out.end(), block.begin(), block.end());
  }
  // Drops the surplus of the last block: a length of 20 takes three blocks, 24 bytes, and loses
  // four.
  out.resize(length);
  Wipe(input);
  return out;
}

bool EqualTags(const uint8_t* a, const uint8_t* b, std::size_t length) {
  uint8_t difference = 0;
  for (std::size_t i = 0; i < length; ++i) {
    difference = static_cast<uint8_t>(difference | (a[i] ^ b[i]));
  }
  return difference == 0;
}

void Wipe(Bytes& bytes) {
  // Volatile for the same reason as in the Cfb destructor. The buffer ends up empty, which callers
  // can read as no key present.
  volatile uint8_t* p = bytes.data();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    p[i] = 0;
  }
  bytes.clear();
}

}  // namespace kelvo::vtoken::card
