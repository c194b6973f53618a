// CFB encipherment on every encryption path this processor offers (serial,
// serial3, serial3-bmi): each against the textbook cipher (nibble by nibble,
// no tables), against the RFC 8891 example and against the serial path, on
// every length and misalignment, on megabytes in pieces, on carry-edge keys
// and data, and with substitutions the three-lookup tables can and cannot
// take. ctest also runs the whole cipher suite once per path forced through
// KELVO_GOST_ENCRYPT_PATH (ForcedEncryptPathIsInUse checks that the force
// took).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "card_wire/token_layer.h"
#include "gost_cfb.h"
#include "gost_internal.h"
#include "gost_kernels.h"
#include "gost_model.h"
#include "test_bytes.h"

namespace {

using kelvo::gost::CfbEncryptWith;
using kelvo::gost::EncryptPath;
using kelvo::gost::EncryptPathName;
using kelvo::gost::EncryptPathSupported;

std::vector<EncryptPath> SupportedEncryptPaths() {
  std::vector<EncryptPath> paths;
  for (const EncryptPath path : kelvo::gost::kEncryptPaths) {
    if (EncryptPathSupported(path)) {
      paths.push_back(path);
    }
  }
  return paths;
}

// CFB encipherment one block at a time on the textbook cipher with the
// substitution `pi`: nothing shared with the tables under test.
void TextbookCfbEncrypt(const Pi& pi, const Bytes& key, Register& reg, uint8_t* data,
                        std::size_t n) {
  for (std::size_t pos = 0; pos < n; pos += 8) {
    const Block keystream = ModelBlock(pi, key.data(), reg.data(), false);
    const std::size_t m = std::min<std::size_t>(8, n - pos);
    for (std::size_t i = 0; i < 8; ++i) {
      reg[i] = i < m ? static_cast<uint8_t>(keystream[i] ^ data[pos + i]) : keystream[i];
      if (i < m) {
        data[pos + i] = reg[i];
      }
    }
  }
}

class GostEncryptPaths : public testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 rng(2601);
    key_ = RandomBytes(rng, 32);
    ASSERT_EQ(g2814789_set_key(schedule_, key_.data(), 32), 0u);
    std::copy_n(RandomBytes(rng, 8).begin(), 8, start_.begin());
  }

  // Enciphers `plain` on `path` at `offset` bytes into a larger buffer and
  // compares with the textbook cipher on `pi`; the bytes around the data
  // must stay untouched.
  testing::AssertionResult EncryptsLikeTheTextbook(EncryptPath path, const Pi& pi,
                                                   const Bytes& plain, std::size_t offset) {
    Bytes expected = plain;
    Register model_reg = start_;
    TextbookCfbEncrypt(pi, key_, model_reg, expected.data(), expected.size());

    Bytes buffer(offset + plain.size() + 16, 0xA5);
    std::copy(plain.begin(), plain.end(), buffer.begin() + static_cast<long>(offset));
    Register reg = start_;
    CfbEncryptWith(path, schedule_, reg.data(), buffer.data() + offset,
                   static_cast<uint32_t>(plain.size()));
    for (std::size_t i = 0; i < plain.size(); ++i) {
      if (buffer[offset + i] != expected[i]) {
        return testing::AssertionFailure() << "first wrong byte at " << i;
      }
    }
    if (reg != model_reg) {
      return testing::AssertionFailure() << "register differs";
    }
    for (std::size_t i = 0; i < buffer.size(); ++i) {
      if ((i < offset || i >= offset + plain.size()) && buffer[i] != 0xA5) {
        return testing::AssertionFailure() << "byte " << i << " outside the data changed";
      }
    }
    return testing::AssertionSuccess();
  }

  Bytes key_;
  uint32_t schedule_[8];
  Register start_;
};

TEST(GostEncryptPath, ForcedEncryptPathIsInUse) {
  const char* forced = std::getenv("KELVO_GOST_ENCRYPT_PATH");
  if (forced == nullptr) {
    GTEST_SKIP() << "KELVO_GOST_ENCRYPT_PATH is not set";
  }
  for (const EncryptPath path : kelvo::gost::kEncryptPaths) {
    if (std::string(forced) == EncryptPathName(path)) {
      if (!EncryptPathSupported(path)) {
        GTEST_SKIP() << "this processor has no " << forced << " path";
      }
      EXPECT_EQ(kelvo::gost::EncryptPathInUse(), path);
      return;
    }
  }
  FAIL() << "KELVO_GOST_ENCRYPT_PATH names no path: " << forced;
}

// Without a force: bextr's three-lookup round where the tables fit the
// first-level cache, else the serial round (never the three-lookup round
// without bextr, which is no shorter).
TEST(GostEncryptPath, InUseWithoutForceFollowsBmiAndCache) {
  if (std::getenv("KELVO_GOST_ENCRYPT_PATH") != nullptr) {
    GTEST_SKIP() << "a path is forced";
  }
  const bool wide =
      EncryptPathSupported(EncryptPath::kSerial3Bmi) && kelvo::gost::WideTablesFitCache();
  EXPECT_EQ(kelvo::gost::EncryptPathInUse(),
            wide ? EncryptPath::kSerial3Bmi : EncryptPath::kSerial);
}

// The RFC 8891 example as a CFB stream: the register starts at the RFC's
// plaintext P and every data block is P XOR C (C the RFC's ciphertext), so
// every keystream block is C and every ciphertext block is P again, block
// after block; the 5-byte tail is the first 5 bytes of P, and the register
// ends as those followed by the last 3 bytes of C.
TEST_F(GostEncryptPaths, KnownAnswerStream) {
  const auto [key, plain, cipher] = Rfc8891Vector();
  uint32_t schedule[8];
  ASSERT_EQ(g2814789_set_key(schedule, key.data(), 32), 0u);
  constexpr std::size_t kBlocks = 300;
  for (const EncryptPath path : SupportedEncryptPaths()) {
    SCOPED_TRACE(EncryptPathName(path));
    Bytes data(8 * kBlocks + 5);
    for (std::size_t i = 0; i < data.size(); ++i) {
      data[i] = static_cast<uint8_t>(plain[i % 8] ^ cipher[i % 8]);
    }
    Register reg;
    std::copy_n(plain.begin(), 8, reg.begin());
    CfbEncryptWith(path, schedule, reg.data(), data.data(), static_cast<uint32_t>(data.size()));
    for (std::size_t i = 0; i < data.size(); ++i) {
      ASSERT_EQ(data[i], plain[i % 8]) << "byte " << i;
    }
    for (std::size_t i = 0; i < 8; ++i) {
      EXPECT_EQ(reg[i], i < 5 ? plain[i] : cipher[i]) << "register byte " << i;
    }
  }
}

// Every length from 0 to 520 (no block, one, many, with every tail) at
// offsets 0 to 7 past an aligned start.
TEST_F(GostEncryptPaths, EveryLengthAndOffsetMatchesTheTextbook) {
  std::mt19937 rng(2602);
  for (const EncryptPath path : SupportedEncryptPaths()) {
    SCOPED_TRACE(EncryptPathName(path));
    for (std::size_t n = 0; n <= 520; ++n) {
      ASSERT_TRUE(EncryptsLikeTheTextbook(path, kParamZ, RandomBytes(rng, n), (n * 5) % 8))
          << "length " << n;
    }
  }
}

// Megabytes in pieces of random whole-block lengths and one ragged end: every
// path gives the serial path's bytes and register, and the pieces give what
// one call gives.
TEST_F(GostEncryptPaths, PathsAgreeOnMegabytesInPieces) {
  std::mt19937 rng(2603);
  const Bytes plain = RandomBytes(rng, (3 << 20) + 5);
  std::vector<uint32_t> pieces;
  for (std::size_t left = plain.size(); left > 0;) {
    const std::size_t piece = left <= 8 * 70000 ? left : 8 * (1 + rng() % 70000);
    pieces.push_back(static_cast<uint32_t>(piece));
    left -= piece;
  }
  Bytes serial = plain;
  Register serial_reg = start_;
  CfbEncryptWith(EncryptPath::kSerial, schedule_, serial_reg.data(), serial.data(),
                 static_cast<uint32_t>(serial.size()));
  for (const EncryptPath path : SupportedEncryptPaths()) {
    SCOPED_TRACE(EncryptPathName(path));
    Bytes data = plain;
    Register reg = start_;
    std::size_t pos = 0;
    for (const uint32_t piece : pieces) {
      CfbEncryptWith(path, schedule_, reg.data(), data.data() + pos, piece);
      pos += piece;
    }
    EXPECT_TRUE(data == serial);
    EXPECT_EQ(reg, serial_reg);
  }
}

// Keys, registers and data made of the byte values at the edges of the
// additions' carries (0x00, 0x01, 0x7F, 0x80, 0x81, 0xFE, 0xFF): sums whose
// carries cross the 12-bit chunk borders of the three-lookup tables are
// frequent here. Every path against the serial one, and the first trials
// against the textbook too.
TEST_F(GostEncryptPaths, CarryEdgesAgreeWithTheSerialPath) {
  constexpr uint8_t kEdges[] = {0x00, 0x01, 0x7F, 0x80, 0x81, 0xFE, 0xFF};
  std::mt19937 rng(2604);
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
    const Bytes plain = edge_bytes(8 * 64 + 3);
    Register start;
    std::copy_n(edge_bytes(8).begin(), 8, start.begin());
    Bytes expected = plain;
    Register expected_reg = start;
    if (trial < 20) {
      TextbookCfbEncrypt(kParamZ, key, expected_reg, expected.data(), expected.size());
    } else {
      CfbEncryptWith(EncryptPath::kSerial, schedule, expected_reg.data(), expected.data(),
                     static_cast<uint32_t>(expected.size()));
    }
    for (const EncryptPath path : SupportedEncryptPaths()) {
      SCOPED_TRACE(EncryptPathName(path));
      Bytes data = plain;
      Register reg = start;
      CfbEncryptWith(path, schedule, reg.data(), data.data(), static_cast<uint32_t>(data.size()));
      ASSERT_TRUE(data == expected);
      ASSERT_EQ(reg, expected_reg);
    }
  }
}

// A substitution replaced after the three-lookup tables were derived: one made
// of other 4-bit permutations is enciphered with tables derived from it (the
// textbook cipher on those permutations agrees), a byte map that is not made
// of 4-bit substitutions goes through the serial path on every path (the
// block function, which reads the byte tables, agrees), and after the
// built-in table is back every path follows it again.
TEST_F(GostEncryptPaths, ReplacedSubstitutions) {
  RestoreSubst restore;
  std::mt19937 rng(2605);
  const Bytes warm_up = RandomBytes(rng, 64);
  for (const EncryptPath path : SupportedEncryptPaths()) {
    SCOPED_TRACE(EncryptPathName(path));
    ASSERT_TRUE(EncryptsLikeTheTextbook(path, kParamZ, warm_up, 0));
  }

  const Table split = Expand(OtherPi());
  g2814789_set_subst(split.data());
  ASSERT_TRUE(kelvo::gost::nibble_tables.split);
  for (const EncryptPath path : SupportedEncryptPaths()) {
    SCOPED_TRACE(EncryptPathName(path));
    for (const std::size_t n : {std::size_t{8 * 100 + 3}, std::size_t{77}}) {
      ASSERT_TRUE(EncryptsLikeTheTextbook(path, OtherPi(), RandomBytes(rng, n), 1));
    }
  }

  Table unsplit = split;
  std::swap(unsplit[5], unsplit[6]);  // one byte position no longer splits into nibbles
  g2814789_set_subst(unsplit.data());
  ASSERT_FALSE(kelvo::gost::nibble_tables.split);
  const Bytes plain = RandomBytes(rng, 8 * 100 + 3);
  Bytes expected = plain;
  Register expected_reg = start_;
  ModelCfb(schedule_, expected_reg.data(), expected.data(), expected.size(), false);
  for (const EncryptPath path : SupportedEncryptPaths()) {
    SCOPED_TRACE(EncryptPathName(path));
    Bytes data = plain;
    Register reg = start_;
    CfbEncryptWith(path, schedule_, reg.data(), data.data(), static_cast<uint32_t>(data.size()));
    EXPECT_TRUE(data == expected);
    EXPECT_EQ(reg, expected_reg);
  }

  g2814789_set_subst(subst_TC26);
  for (const EncryptPath path : SupportedEncryptPaths()) {
    SCOPED_TRACE(EncryptPathName(path));
    ASSERT_TRUE(EncryptsLikeTheTextbook(path, kParamZ, RandomBytes(rng, 8 * 50 + 6), 2));
  }
}

// Threads that encipher at once while the three-lookup tables are still to
// be derived (as after a substitution change) all wait for complete tables:
// every thread gets the serial path's bytes.
TEST_F(GostEncryptPaths, ConcurrentFirstUseAgrees) {
  std::mt19937 rng(2606);
  const Bytes plain = RandomBytes(rng, 8 * 512);
  Bytes expected = plain;
  Register expected_reg = start_;
  CfbEncryptWith(EncryptPath::kSerial, schedule_, expected_reg.data(), expected.data(),
                 static_cast<uint32_t>(expected.size()));
  for (const EncryptPath path : SupportedEncryptPaths()) {
    if (!kelvo::gost::EncryptPathIsWide(path)) {
      continue;
    }
    SCOPED_TRACE(EncryptPathName(path));
    for (int trial = 0; trial < 20; ++trial) {
      kelvo::gost::InvalidateWideTables();
      constexpr int kThreads = 4;
      std::vector<Bytes> results(kThreads, plain);
      std::atomic<int> ready{0};
      std::vector<std::thread> threads;
      for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
          ready.fetch_add(1);
          while (ready.load() < kThreads) {
          }
          Register reg = start_;
          CfbEncryptWith(path, schedule_, reg.data(), results[i].data(),
                         static_cast<uint32_t>(results[i].size()));
        });
      }
      for (std::thread& thread : threads) {
        thread.join();
      }
      for (int i = 0; i < kThreads; ++i) {
        ASSERT_TRUE(results[i] == expected) << "trial " << trial << ", thread " << i;
      }
    }
  }
}

}  // namespace
