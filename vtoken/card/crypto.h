// Cryptographic building blocks of the virtual token, all made from the
// GOST 28147-89 cipher of the token layer: CFB with a register that carries
// on, a CMAC-style keyed check (OMAC1 over the 64-bit block), a counter-mode
// key derivation on top of it, and the system's random source.
#ifndef VTOKEN_CARD_CRYPTO_H
#define VTOKEN_CARD_CRYPTO_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "token.h"

namespace kelvo::vtoken::card {

inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kBlockSize = 8;

using Block = std::array<uint8_t, kBlockSize>;

// The key every token of the family holds. It protects duplication data and
// group invitations in transit between tokens. A demonstration value fixed at
// build time; DESIGN.md says what a real family would do instead.
extern const std::array<uint8_t, kKeySize> kFamilyKey;

// `count` bytes from getrandom(2), falling back to /dev/urandom. A token
// without randomness cannot work at all, so total failure aborts.
Bytes RandomBytes(std::size_t count);

// Where a CFB stream stands: the register (the ciphertext block being
// formed), its encipherment, and how many bytes of that block are done.
struct CfbPosition {
  uint8_t reg[kBlockSize] = {};
  uint8_t keystream[kBlockSize] = {};
  uint8_t used = 0;  // 0: the next byte starts a new block
};

// GOST 28147-89 in CFB mode (64-bit feedback) under one key, as a stream:
// pieces of any length give the same bytes as the whole message in one
// piece, so a command chain may be cut anywhere.
class Cfb {
 public:
  // `key` holds kKeySize bytes; the stream starts at `from` (a zero register
  // when null).
  explicit Cfb(const uint8_t* key, const CfbPosition* from = nullptr);
  ~Cfb();
  Cfb(const Cfb&) = delete;
  Cfb& operator=(const Cfb&) = delete;

  void Encrypt(uint8_t* data, std::size_t length) { Run(data, length, false); }
  void Decrypt(uint8_t* data, std::size_t length) { Run(data, length, true); }
  const CfbPosition& position() const { return position_; }

 private:
  void Run(uint8_t* data, std::size_t length, bool decipher);

  uint32_t schedule_[8];
  CfbPosition position_;
};

// OMAC1 (CMAC) with GOST 28147-89 as the 64-bit block cipher.
Block Cmac(const uint8_t* key, const uint8_t* data, std::size_t length);
inline Block Cmac(const Bytes& key, const Bytes& data) {
  return Cmac(key.data(), data.data(), data.size());
}

// Counter-mode key derivation with Cmac as the pseudo-random function:
// block i = Cmac(key, i || label || 00 || context || bit length (2 bytes)).
Bytes DeriveKey(const uint8_t* key, std::string_view label, const Bytes& context,
                std::size_t length);
inline Bytes DeriveKey(const Bytes& key, std::string_view label, const Bytes& context,
                       std::size_t length) {
  return DeriveKey(key.data(), label, context, length);
}

// Compares without an early exit, so the time taken says nothing about where
// two tags differ.
bool EqualTags(const uint8_t* a, const uint8_t* b, std::size_t length);

// Overwrites key material that is no longer needed.
void Wipe(Bytes& bytes);

// Wipes a buffer when the scope ends, by whichever return or exception.
class WipeOnExit {
 public:
  explicit WipeOnExit(Bytes& bytes) : bytes_(bytes) {}
  ~WipeOnExit() { Wipe(bytes_); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  Bytes& bytes_;
};

}  // namespace kelvo::vtoken::card

#endif
