// CFB decipherment on every path this processor offers (portable, AVX2,
// AVX-512 VBMI): each against the step-by-step model and against the others,
// on a known-answer stream, on every length and misalignment around the
// vector groups, on megabytes of random data, and with substitutions the
// vector kernels can and cannot take. ctest also runs the whole cipher suite
// once per path forced through KELVO_GOST_PATH (ForcedPathIsInUse checks
// that the force took).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "card_wire/token_layer.h"
#include "gost_cfb.h"
#include "gost_kernels.h"
#include "gost_model.h"
#include "test_bytes.h"

namespace {

using kelvo::gost::CfbDecryptWith;
using kelvo::gost::CfbPath;
using kelvo::gost::CfbPathName;
using kelvo::gost::CfbPathSupported;

std::vector<CfbPath> SupportedPaths() {
  std::vector<CfbPath> paths;
  for (const CfbPath path : kelvo::gost::kCfbPaths) {
    if (CfbPathSupported(path)) {
      paths.push_back(path);
    }
  }
  return paths;
}

// The most blocks any vector path takes at once.
constexpr std::size_t kWidestGroup = 96;
#if defined(__x86_64__)
static_assert(kelvo::gost::kAvx512Lanes <= kWidestGroup && kelvo::gost::kAvx2Lanes <= kWidestGroup);
#endif

class GostCfbPaths : public testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 rng(2401);
    const Bytes key = RandomBytes(rng, 32);
    ASSERT_EQ(g2814789_set_key(schedule_, key.data(), 32), 0u);
    std::copy_n(RandomBytes(rng, 8).begin(), 8, start_.begin());
  }

  // Deciphers `cipher` on `path` at `offset` bytes into a larger buffer (so
  // the data are misaligned as the offset says) and checks the bytes around
  // it stay untouched.
  testing::AssertionResult DecryptsLikeTheModel(CfbPath path, const Bytes& cipher,
                                                std::size_t offset) {
    Bytes expected = cipher;
    Register model_reg = start_;
    ModelCfb(schedule_, model_reg.data(), expected.data(), expected.size(), true);

    Bytes buffer(offset + cipher.size() + 16, 0xA5);
    std::copy(cipher.begin(), cipher.end(), buffer.begin() + static_cast<long>(offset));
    Register reg = start_;
    CfbDecryptWith(path, schedule_, reg.data(), buffer.data() + offset,
                   static_cast<uint32_t>(cipher.size()));
    const Bytes got(buffer.begin() + static_cast<long>(offset),
                    buffer.begin() + static_cast<long>(offset + cipher.size()));
    if (got != expected) {
      std::size_t at = 0;
      while (got[at] == expected[at]) {
        ++at;
      }
      return testing::AssertionFailure() << "first wrong byte at " << at;
    }
    if (reg != model_reg) {
      return testing::AssertionFailure() << "register differs";
    }
    for (std::size_t i = 0; i < buffer.size(); ++i) {
      if ((i < offset || i >= offset + cipher.size()) && buffer[i] != 0xA5) {
        return testing::AssertionFailure() << "byte " << i << " outside the data changed";
      }
    }
    return testing::AssertionSuccess();
  }

  uint32_t schedule_[8];
  Register start_;
};

TEST(GostPaths, ForcedPathIsInUse) {
  const char* forced = std::getenv("KELVO_GOST_PATH");
  if (forced == nullptr) {
    GTEST_SKIP() << "KELVO_GOST_PATH is not set";
  }
  for (const CfbPath path : kelvo::gost::kCfbPaths) {
    if (std::string(forced) == CfbPathName(path)) {
      if (!CfbPathSupported(path)) {
        GTEST_SKIP() << "this processor has no " << forced << " path";
      }
      EXPECT_EQ(kelvo::gost::CfbPathInUse(), path);
      return;
    }
  }
  FAIL() << "KELVO_GOST_PATH names no path: " << forced;
}

TEST(GostPaths, InUseIsTheFastestSupportedWithoutForce) {
  if (std::getenv("KELVO_GOST_PATH") != nullptr) {
    GTEST_SKIP() << "a path is forced";
  }
  EXPECT_EQ(kelvo::gost::CfbPathInUse(), SupportedPaths().back());
}

// Every ciphertext block and the register equal to the RFC 8891 plaintext:
// every keystream block is then the RFC's ciphertext, so every plaintext
// block is plaintext XOR ciphertext of the RFC example. Enough blocks for
// whole groups on every path and a tail.
TEST_F(GostCfbPaths, KnownAnswer) {
  const auto [key, plain, cipher] = Rfc8891Vector();
  uint32_t schedule[8];
  ASSERT_EQ(g2814789_set_key(schedule, key.data(), 32), 0u);
  constexpr std::size_t kBlocks = 2 * kWidestGroup + 5;
  for (const CfbPath path : SupportedPaths()) {
    SCOPED_TRACE(CfbPathName(path));
    Bytes data;
    for (std::size_t i = 0; i < kBlocks; ++i) {
      data.insert(data.end(), plain.begin(), plain.end());
    }
    Register reg;
    std::copy_n(plain.begin(), 8, reg.begin());
    CfbDecryptWith(path, schedule, reg.data(), data.data(), static_cast<uint32_t>(data.size()));
    for (std::size_t i = 0; i < data.size(); ++i) {
      ASSERT_EQ(data[i], plain[i % 8] ^ cipher[i % 8]) << "byte " << i;
    }
    EXPECT_TRUE(std::equal(reg.begin(), reg.end(), plain.begin()));
  }
}

// Every length from 0 to three times the widest group (all tails, whole
// groups, groups plus remainders), at offsets 0 to 7 past an aligned start.
TEST_F(GostCfbPaths, EveryLengthAndOffsetMatchesTheModel) {
  std::mt19937 rng(2402);
  for (const CfbPath path : SupportedPaths()) {
    SCOPED_TRACE(CfbPathName(path));
    for (std::size_t n = 0; n <= 3 * 8 * kWidestGroup + 9; ++n) {
      const Bytes cipher = RandomBytes(rng, n);
      const std::size_t offset = n % 8;
      ASSERT_TRUE(DecryptsLikeTheModel(path, cipher, offset)) << "length " << n;
    }
  }
}

// Megabytes of random data, cut into pieces of random whole-block lengths
// (the register carried between them) and one ragged end: every path gives
// the portable path's bytes and register.
TEST_F(GostCfbPaths, PathsAgreeOnMegabytes) {
  std::mt19937 rng(2403);
  const Bytes cipher = RandomBytes(rng, (3 << 20) + 5);
  std::vector<uint32_t> pieces;
  for (std::size_t left = cipher.size(); left > 0;) {
    const std::size_t piece = left <= 8 * 70000 ? left : 8 * (1 + rng() % 70000);
    pieces.push_back(static_cast<uint32_t>(piece));
    left -= piece;
  }
  auto run = [&](CfbPath path, Register& reg) {
    Bytes data = cipher;
    reg = start_;
    std::size_t pos = 0;
    for (const uint32_t piece : pieces) {
      CfbDecryptWith(path, schedule_, reg.data(), data.data() + pos, piece);
      pos += piece;
    }
    return data;
  };
  Register portable_reg;
  const Bytes portable = run(CfbPath::kPortable, portable_reg);
  for (const CfbPath path : SupportedPaths()) {
    SCOPED_TRACE(CfbPathName(path));
    Register reg;
    EXPECT_TRUE(run(path, reg) == portable);
    EXPECT_EQ(reg, portable_reg);
  }
  // And the whole of it against the model once.
  EXPECT_TRUE(DecryptsLikeTheModel(SupportedPaths().back(), cipher, 3));
}

// Keys and data made of the byte values at the edges of the additions'
// carries (0x00, 0x01, 0x7F, 0x80, 0x81, 0xFE, 0xFF): sums that carry
// through several bytes at once are rare in random data, and a vector
// kernel that adds byte by byte must get every one of them right.
TEST_F(GostCfbPaths, CarryEdgesAgreeWithThePortablePath) {
  constexpr uint8_t kEdges[] = {0x00, 0x01, 0x7F, 0x80, 0x81, 0xFE, 0xFF};
  std::mt19937 rng(2405);
  auto edge_bytes = [&](std::size_t n) {
    Bytes bytes(n);
    for (auto& b : bytes) {
      b = kEdges[rng() % std::size(kEdges)];
    }
    return bytes;
  };
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    const Bytes key = edge_bytes(32);
    uint32_t schedule[8];
    ASSERT_EQ(g2814789_set_key(schedule, key.data(), 32), 0u);
    const Bytes cipher = edge_bytes(8 * 2 * kWidestGroup);
    Register start;
    std::copy_n(edge_bytes(8).begin(), 8, start.begin());
    Bytes expected = cipher;
    Register expected_reg = start;
    CfbDecryptWith(CfbPath::kPortable, schedule, expected_reg.data(), expected.data(),
                   static_cast<uint32_t>(expected.size()));
    for (const CfbPath path : SupportedPaths()) {
      SCOPED_TRACE(CfbPathName(path));
      Bytes data = cipher;
      Register reg = start;
      CfbDecryptWith(path, schedule, reg.data(), data.data(), static_cast<uint32_t>(data.size()));
      ASSERT_TRUE(data == expected);
      ASSERT_EQ(reg, expected_reg);
    }
  }
}

// Deciphering into a second buffer gives the bytes of deciphering in place
// and leaves the ciphertext as it was.
TEST_F(GostCfbPaths, IntoASecondBufferKeepsTheCiphertext) {
  std::mt19937 rng(2406);
  for (const CfbPath path : SupportedPaths()) {
    SCOPED_TRACE(CfbPathName(path));
    for (const std::size_t n : {std::size_t{5}, std::size_t{77}, 8 * kWidestGroup * 3 + 21}) {
      const Bytes cipher = RandomBytes(rng, n);
      Bytes in_place = cipher;
      Register reg_in_place = start_;
      CfbDecryptWith(path, schedule_, reg_in_place.data(), in_place.data(),
                     static_cast<uint32_t>(n));
      const Bytes source = cipher;
      Bytes out(n, 0x5C);
      Register reg = start_;
      CfbDecryptWith(path, schedule_, reg.data(), source.data(), out.data(),
                     static_cast<uint32_t>(n));
      EXPECT_TRUE(out == in_place) << "length " << n;
      EXPECT_EQ(reg, reg_in_place);
      EXPECT_TRUE(source == cipher);
    }
  }
}

// A substitution made of other 4-bit permutations is taken by the vector
// kernels too; a byte map that is not made of 4-bit substitutions cannot be,
// and every path still gives the table-driven result.
TEST_F(GostCfbPaths, ReplacedSubstitutions) {
  RestoreSubst restore;
  std::mt19937 rng(2404);
  Table split = Expand(OtherPi());
  Table unsplit = split;
  std::swap(unsplit[5], unsplit[6]);  // one byte position no longer splits into nibbles
  struct Case {
    const char* name;
    const Table* table;
    bool splits;
  };
  for (const Case& c : {Case{"other 4-bit", &split, true}, Case{"byte map", &unsplit, false}}) {
    SCOPED_TRACE(c.name);
    g2814789_set_subst(c.table->data());
    EXPECT_EQ(kelvo::gost::nibble_tables.split, c.splits);
    for (const CfbPath path : SupportedPaths()) {
      SCOPED_TRACE(CfbPathName(path));
      for (const std::size_t n : {8 * kWidestGroup * 2 + 13, std::size_t{77}}) {
        ASSERT_TRUE(DecryptsLikeTheModel(path, RandomBytes(rng, n), 1));
      }
    }
  }
  // Back to the built-in table, the kernels take it again.
  g2814789_set_subst(subst_TC26);
  EXPECT_TRUE(kelvo::gost::nibble_tables.split);
}

}  // namespace
