// Bit-for-bit agreement with libgcrypt's GOST 28147-89 (GCRY_CIPHER_GOST28147,
// without key meshing) in ECB and CFB, with the substitution selected by OID.
//
// Byte order: libgcrypt reads the key words and the two block halves
// little-endian, exactly as this layer does, so keys, blocks and IVs go to
// both unchanged. Rfc8891VectorNeedsNoConversion pins that down.

#include <gcrypt.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "card_wire/token_layer.h"
#include "gost_internal.h"
#include "test_bytes.h"

namespace {

constexpr const char* kParamZOid = "1.2.643.7.1.2.5.1.1";
constexpr const char* kCryptoProAOid = "1.2.643.2.2.31.1";

// id-Gost28147-89-CryptoPro-A-ParamSet from RFC 4357 (K1 .. K8 there; row 0
// substitutes the least significant nibble).
constexpr uint8_t kCryptoProA[8][16] = {
    {0x9, 0x6, 0x3, 0x2, 0x8, 0xB, 0x1, 0x7, 0xA, 0x4, 0xE, 0xF, 0xC, 0x0, 0xD, 0x5},
    {0x3, 0x7, 0xE, 0x9, 0x8, 0xA, 0xF, 0x0, 0x5, 0x2, 0x6, 0xC, 0xB, 0x4, 0xD, 0x1},
    {0xE, 0x4, 0x6, 0x2, 0xB, 0x3, 0xD, 0x8, 0xC, 0xF, 0x5, 0xA, 0x0, 0x7, 0x1, 0x9},
    {0xE, 0x7, 0xA, 0xC, 0xD, 0x1, 0x3, 0x9, 0x0, 0x2, 0xB, 0x4, 0xF, 0x8, 0x5, 0x6},
    {0xB, 0x5, 0x1, 0x9, 0x8, 0xD, 0xF, 0x0, 0xE, 0x4, 0x2, 0x3, 0xC, 0x7, 0xA, 0x6},
    {0x3, 0xA, 0xD, 0xC, 0x1, 0x2, 0x0, 0xB, 0x7, 0x5, 0x9, 0x4, 0x8, 0xF, 0xE, 0x6},
    {0x1, 0xD, 0x2, 0x9, 0x7, 0xA, 0x6, 0x0, 0x8, 0xC, 0x4, 0x5, 0xF, 0x3, 0xB, 0xE},
    {0xB, 0xA, 0xF, 0x5, 0x0, 0xC, 0xE, 0x8, 0x6, 0x2, 0x3, 0x9, 0x1, 0x7, 0xD, 0x4},
};

// The layer's expanded layout: table t serves byte position 3 - t; high
// nibble from row 2 (3 - t) + 1, low nibble from row 2 (3 - t).
std::array<uint8_t, 1024> Expand(const uint8_t (&pi)[8][16]) {
  std::array<uint8_t, 1024> table{};
  for (int t = 0; t < 4; ++t) {
    const int low = 2 * (3 - t);
    for (int j = 0; j < 256; ++j) {
      table[256 * t + j] = static_cast<uint8_t>(pi[low + 1][j >> 4] << 4 | pi[low][j & 0x0F]);
    }
  }
  return table;
}

bool GcryptReady() {
  static const bool ready = [] {
    if (gcry_check_version(nullptr) == nullptr) {
      return false;
    }
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  return ready;
}

// A libgcrypt GOST28147 handle in one mode, with one S-box and key. Encrypt
// and Decrypt work out of place or in place (libgcrypt has separate code for
// the two); the IV, when given, is set before the call.
class Gcrypt {
 public:
  Gcrypt(int mode, const char* sbox_oid, const Bytes& key) {
    error_ = gcry_cipher_open(&handle_, GCRY_CIPHER_GOST28147, mode, 0);
    if (error_ == 0) {
      error_ = gcry_cipher_set_sbox(handle_, sbox_oid);
    }
    if (error_ == 0) {
      error_ = gcry_cipher_setkey(handle_, key.data(), key.size());
    }
  }
  ~Gcrypt() { gcry_cipher_close(handle_); }
  Gcrypt(const Gcrypt&) = delete;
  Gcrypt& operator=(const Gcrypt&) = delete;

  gcry_error_t error() const { return error_; }

  void SetIv(const Bytes& iv) { EXPECT_EQ(gcry_cipher_setiv(handle_, iv.data(), iv.size()), 0u); }

  Bytes Run(bool decrypt, const Bytes& in, bool in_place) {
    Bytes out = in;
    gcry_error_t err;
    if (in_place) {
      err = decrypt ? gcry_cipher_decrypt(handle_, out.data(), out.size(), nullptr, 0)
                    : gcry_cipher_encrypt(handle_, out.data(), out.size(), nullptr, 0);
    } else {
      std::fill(out.begin(), out.end(), 0);
      err = decrypt ? gcry_cipher_decrypt(handle_, out.data(), out.size(), in.data(), in.size())
                    : gcry_cipher_encrypt(handle_, out.data(), out.size(), in.data(), in.size());
    }
    EXPECT_EQ(err, 0u) << gcry_strerror(err);
    return out;
  }

 private:
  gcry_cipher_hd_t handle_ = nullptr;
  gcry_error_t error_ = 0;
};

class GostGcrypt : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(GcryptReady()); }

  static void SetKey(uint32_t schedule[8], const Bytes& key) {
    ASSERT_EQ(g2814789_set_key(schedule, key.data(), static_cast<int32_t>(key.size())), 0u);
  }
};

const std::size_t kCfbLengths[] = {0, 1, 7, 8, 9, 13, 1023, 1024, 1025, 65541};

TEST_F(GostGcrypt, Rfc8891VectorNeedsNoConversion) {
  // RFC 8891 writes key and block most significant byte first; this layer
  // and libgcrypt both take each key word and block half least significant
  // byte first.
  const auto [key, plain, cipher] = Rfc8891Vector();

  Gcrypt gcrypt(GCRY_CIPHER_MODE_ECB, kParamZOid, key);
  ASSERT_EQ(gcrypt.error(), 0u) << gcry_strerror(gcrypt.error());
  EXPECT_EQ(gcrypt.Run(false, plain, false), cipher);
  EXPECT_EQ(gcrypt.Run(true, cipher, false), plain);

  uint32_t schedule[8];
  SetKey(schedule, key);
  Bytes ours = plain;
  g2814789_encrypt(schedule, ours.data());
  EXPECT_EQ(ours, cipher);
}

TEST_F(GostGcrypt, EcbAgreesInBothDirections) {
  std::mt19937 rng(2101);
  for (std::size_t blocks : {0u, 1u, 2u, 3u, 127u, 128u, 8193u}) {
    for (int trial = 0; trial < 3; ++trial) {
      SCOPED_TRACE(testing::Message() << blocks << " blocks, key " << trial);
      const Bytes key = RandomBytes(rng, 32);
      const Bytes plain = RandomBytes(rng, 8 * blocks);
      Gcrypt gcrypt(GCRY_CIPHER_MODE_ECB, kParamZOid, key);
      ASSERT_EQ(gcrypt.error(), 0u) << gcry_strerror(gcrypt.error());
      uint32_t schedule[8];
      SetKey(schedule, key);

      Bytes ours = plain;
      g2814789_encrypt_ecb(schedule, ours.data(), static_cast<int32_t>(blocks));
      const Bytes theirs = gcrypt.Run(false, plain, false);
      ASSERT_EQ(ours, theirs);
      ASSERT_EQ(gcrypt.Run(false, plain, true), theirs);

      g2814789_decrypt_ecb(schedule, ours.data(), static_cast<int32_t>(blocks));
      ASSERT_EQ(ours, plain);
      // Deciphering data that was never enciphered exercises decryption on
      // its own.
      Bytes ours_dec = plain;
      g2814789_decrypt_ecb(schedule, ours_dec.data(), static_cast<int32_t>(blocks));
      ASSERT_EQ(ours_dec, gcrypt.Run(true, plain, false));
      ASSERT_EQ(ours_dec, gcrypt.Run(true, plain, true));
    }
  }
}

TEST_F(GostGcrypt, CfbAgreesInBothDirections) {
  std::mt19937 rng(2201);
  for (std::size_t n : kCfbLengths) {
    for (int trial = 0; trial < 3; ++trial) {
      SCOPED_TRACE(testing::Message() << n << " bytes, key " << trial);
      const Bytes key = RandomBytes(rng, 32);
      const Bytes iv_bytes = RandomBytes(rng, 8);
      const Bytes plain = RandomBytes(rng, n);
      Gcrypt gcrypt(GCRY_CIPHER_MODE_CFB, kParamZOid, key);
      ASSERT_EQ(gcrypt.error(), 0u) << gcry_strerror(gcrypt.error());
      uint32_t schedule[8];
      SetKey(schedule, key);

      Bytes ours = plain;
      Bytes reg = iv_bytes;
      gost_encrypt_cfb(schedule, reg.data(), ours.data(), static_cast<uint32_t>(n));
      gcrypt.SetIv(iv_bytes);
      const Bytes theirs = gcrypt.Run(false, plain, false);
      ASSERT_EQ(ours, theirs);
      gcrypt.SetIv(iv_bytes);
      ASSERT_EQ(gcrypt.Run(false, plain, true), theirs);

      // Decipher the ciphertext, and also data that is not a ciphertext of
      // anything here, in both libraries.
      for (const Bytes* input : {&theirs, &plain}) {
        Bytes ours_dec = *input;
        reg = iv_bytes;
        gost_decrypt_cfb(schedule, reg.data(), ours_dec.data(), static_cast<uint32_t>(n));
        gcrypt.SetIv(iv_bytes);
        const Bytes theirs_dec = gcrypt.Run(true, *input, false);
        ASSERT_EQ(ours_dec, theirs_dec);
        gcrypt.SetIv(iv_bytes);
        ASSERT_EQ(gcrypt.Run(true, *input, true), theirs_dec);
      }
    }
  }
}

// A stream processed in pieces by one side and in one call by the other.
// This layer's pieces are whole blocks except the last (its rule for
// continuing a stream); libgcrypt keeps partial blocks between calls, so its
// pieces may be cut anywhere.
TEST_F(GostGcrypt, CfbStreamInPiecesAgrees) {
  std::mt19937 rng(2301);
  const Bytes key = RandomBytes(rng, 32);
  const Bytes iv_bytes = RandomBytes(rng, 8);
  uint32_t schedule[8];
  SetKey(schedule, key);
  const std::vector<std::size_t> our_pieces = {8, 64, 1024, 8, 16, 5};
  // libgcrypt's pieces; the rest of the stream follows as one more piece.
  const std::vector<std::size_t> their_pieces = {3, 61, 1, 1000, 7};
  std::size_t total = 0;
  for (std::size_t p : our_pieces) {
    total += p;
  }
  const Bytes plain = RandomBytes(rng, total);

  for (bool decrypt : {false, true}) {
    SCOPED_TRACE(decrypt ? "decrypt" : "encrypt");
    auto ours_run = decrypt ? gost_decrypt_cfb : gost_encrypt_cfb;
    Gcrypt gcrypt(GCRY_CIPHER_MODE_CFB, kParamZOid, key);
    ASSERT_EQ(gcrypt.error(), 0u) << gcry_strerror(gcrypt.error());

    Bytes ours_pieces = plain;
    Bytes reg = iv_bytes;
    std::size_t pos = 0;
    for (std::size_t p : our_pieces) {
      ours_run(schedule, reg.data(), ours_pieces.data() + pos, static_cast<uint32_t>(p));
      pos += p;
    }
    gcrypt.SetIv(iv_bytes);
    const Bytes theirs_whole = gcrypt.Run(decrypt, plain, false);
    EXPECT_EQ(ours_pieces, theirs_whole);

    Bytes ours_whole = plain;
    reg = iv_bytes;
    ours_run(schedule, reg.data(), ours_whole.data(), static_cast<uint32_t>(total));
    gcrypt.SetIv(iv_bytes);
    Bytes theirs_pieces;
    pos = 0;
    for (std::size_t i = 0; i <= their_pieces.size(); ++i) {
      const std::size_t p = i < their_pieces.size() ? their_pieces[i] : total - pos;
      ASSERT_LE(pos + p, total);
      const Bytes piece(plain.begin() + pos, plain.begin() + pos + p);
      const Bytes out = gcrypt.Run(decrypt, piece, false);
      theirs_pieces.insert(theirs_pieces.end(), out.begin(), out.end());
      pos += p;
    }
    EXPECT_EQ(ours_whole, theirs_pieces);
  }
}

// With a replaced table the cipher must agree with libgcrypt using the
// matching S-box: checks g2814789_set_subst and the expanded layout on a
// table other than the built-in one.
TEST_F(GostGcrypt, ReplacedSubstitutionAgreesWithTheMatchingSbox) {
  struct Restore {
    ~Restore() { g2814789_set_subst(subst_TC26); }
  } restore;
  const std::array<uint8_t, 1024> crypto_pro_a = Expand(kCryptoProA);
  g2814789_set_subst(crypto_pro_a.data());

  std::mt19937 rng(2401);
  for (std::size_t n : kCfbLengths) {
    SCOPED_TRACE(n);
    const Bytes key = RandomBytes(rng, 32);
    const Bytes iv_bytes = RandomBytes(rng, 8);
    uint32_t schedule[8];
    SetKey(schedule, key);

    const Bytes blocks = RandomBytes(rng, n / 8 * 8);
    Gcrypt ecb(GCRY_CIPHER_MODE_ECB, kCryptoProAOid, key);
    ASSERT_EQ(ecb.error(), 0u) << gcry_strerror(ecb.error());
    Bytes ours = blocks;
    g2814789_encrypt_ecb(schedule, ours.data(), static_cast<int32_t>(n / 8));
    EXPECT_EQ(ours, ecb.Run(false, blocks, false));
    ours = blocks;
    g2814789_decrypt_ecb(schedule, ours.data(), static_cast<int32_t>(n / 8));
    EXPECT_EQ(ours, ecb.Run(true, blocks, false));

    const Bytes data = RandomBytes(rng, n);
    Gcrypt cfb(GCRY_CIPHER_MODE_CFB, kCryptoProAOid, key);
    ASSERT_EQ(cfb.error(), 0u) << gcry_strerror(cfb.error());
    for (bool decrypt : {false, true}) {
      SCOPED_TRACE(decrypt ? "decrypt" : "encrypt");
      ours = data;
      Bytes reg = iv_bytes;
      (decrypt ? gost_decrypt_cfb : gost_encrypt_cfb)(schedule, reg.data(), ours.data(),
                                                      static_cast<uint32_t>(n));
      cfb.SetIv(iv_bytes);
      EXPECT_EQ(ours, cfb.Run(decrypt, data, false));
    }
  }
}

}  // namespace
