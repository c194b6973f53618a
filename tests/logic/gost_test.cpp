// GOST 28147-89: substitution tables, block transformation, ECB, CFB, and the
// XOR and modulo 2^32 - 1 helpers. The table-driven cipher is checked against
// the RFC 8891 test vector and against a plain nibble-by-nibble model of the
// cipher written here; the fast CFB paths against a step-by-step model.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "card_wire/token_layer.h"
#include "gost_internal.h"
#include "gost_model.h"
#include "test_bytes.h"

namespace {

// Read while the program's static objects are initialised, before main and
// before any test can have called into the cipher: the state the cipher has
// at load time.
const bool kCurrSubstIsTc26AtLoad = std::memcmp(curr_subst, subst_TC26, sizeof curr_subst) == 0;
const bool kIvIsZeroAtLoad =
    std::all_of(std::begin(iv), std::end(iv), [](uint8_t b) { return b == 0; });

// Lengths for the CFB tests: every length up to 70 (all tails, one to eight
// full blocks, so every split between the interleaved path and the
// block-by-block remainder), and some large ones, odd and even.
std::vector<uint32_t> CfbLengths() {
  std::vector<uint32_t> lengths;
  for (uint32_t n = 0; n <= 70; ++n) {
    lengths.push_back(n);
  }
  for (uint32_t n : {255u, 256u, 1023u, 1024u, 1025u, 4096u + 3u, 65541u, 100000u}) {
    lengths.push_back(n);
  }
  return lengths;
}

// ---- Substitution tables ------------------------------------------------

TEST(GostSubst, BuiltInTableIsParamZExpanded) {
  EXPECT_TRUE(SameTable(subst_TC26, Expand(kParamZ)));
}

TEST(GostSubst, CurrentTableAndRegisterAreSetAtLoad) {
  EXPECT_TRUE(kCurrSubstIsTc26AtLoad);
  EXPECT_TRUE(kIvIsZeroAtLoad);
  EXPECT_TRUE(SameTable(curr_subst, Expand(kParamZ)));
}

TEST(GostSubst, SetSubstReplacesTheSubstitutionByCopy) {
  RestoreSubst restore;
  std::mt19937 rng(1101);
  const Bytes key = RandomBytes(rng, 32);
  uint32_t schedule[8];
  ASSERT_EQ(g2814789_set_key(schedule, key.data(), 32), 0u);
  Block block;
  std::copy_n(RandomBytes(rng, 8).begin(), 8, block.begin());
  const Block under_z = Encrypted(schedule, block);

  const Pi other = OtherPi();
  Table table = Expand(other);
  g2814789_set_subst(table.data());
  EXPECT_TRUE(SameTable(curr_subst, table));
  // The layer keeps its own copy: changing the caller's array afterwards
  // changes nothing.
  table.fill(0);

  const Block under_other = Encrypted(schedule, block);
  EXPECT_NE(under_other, under_z);
  EXPECT_EQ(under_other, ModelBlock(other, key.data(), block.data(), false));
  Block back = under_other;
  g2814789_decrypt(schedule, back.data());
  EXPECT_EQ(back, block);

  // The CFB paths use the replaced table as well.
  Bytes data = RandomBytes(rng, 77);
  Bytes expected = data;
  Register reg{}, model_reg{};
  ModelCfb(schedule, model_reg.data(), expected.data(), expected.size(), true);
  gost_decrypt_cfb(schedule, reg.data(), data.data(), static_cast<uint32_t>(data.size()));
  EXPECT_EQ(data, expected);
  EXPECT_EQ(reg, model_reg);

  g2814789_set_subst(subst_TC26);
  EXPECT_TRUE(SameTable(curr_subst, Expand(kParamZ)));
  EXPECT_EQ(Encrypted(schedule, block), under_z);
}

// ---- Key schedule -------------------------------------------------------

TEST(GostKey, ThirtyTwoBytesBecomeEightLittleEndianWords) {
  std::mt19937 rng(1201);
  const Bytes key = RandomBytes(rng, 32);
  uint32_t schedule[8] = {};
  EXPECT_EQ(g2814789_set_key(schedule, key.data(), 32), 0u);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(schedule[i], LittleEndianWord(key.data() + 4 * i)) << "word " << i;
  }
}

TEST(GostKey, OtherLengthsAreRejectedAndLeaveTheScheduleAlone) {
  std::mt19937 rng(1202);
  const Bytes key = RandomBytes(rng, 64);  // long enough for any length read
  for (int32_t length : {31, 33, 0, 1, 16, 64, -1, -32, std::numeric_limits<int32_t>::min()}) {
    SCOPED_TRACE(length);
    uint32_t schedule[8];
    for (uint32_t i = 0; i < 8; ++i) {
      schedule[i] = 0xA5A50000u + i;
    }
    EXPECT_EQ(g2814789_set_key(schedule, key.data(), length), 0xFFFFFFFFu);
    for (uint32_t i = 0; i < 8; ++i) {
      EXPECT_EQ(schedule[i], 0xA5A50000u + i) << "word " << i;
    }
  }
}

// ---- Block transformation -----------------------------------------------

// RFC 8891 (GOST R 34.12-2015 "Magma"), section A.3, written most significant
// byte first. This layer's order reverses each 4-byte group of the key and
// the whole 8-byte block.
TEST(GostBlock, Rfc8891TestVector) {
  const auto [key, plain, cipher] = Rfc8891Vector();

  uint32_t schedule[8];
  ASSERT_EQ(g2814789_set_key(schedule, key.data(), 32), 0u);

  Bytes block = plain;
  g2814789_encrypt(schedule, block.data());
  EXPECT_EQ(block, cipher);
  g2814789_decrypt(schedule, block.data());
  EXPECT_EQ(block, plain);

  block = plain;
  g2814789_encrypt_ecb(schedule, block.data(), 1);
  EXPECT_EQ(block, cipher);
  g2814789_decrypt_ecb(schedule, block.data(), 1);
  EXPECT_EQ(block, plain);

  // The model agrees, which vouches for it in the tests below.
  const Block model = ModelBlock(kParamZ, key.data(), plain.data(), false);
  EXPECT_EQ(Bytes(model.begin(), model.end()), cipher);
}

TEST(GostBlock, MatchesTheModelAndRoundTrips) {
  std::mt19937 rng(1301);
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(trial);
    const Bytes key = RandomBytes(rng, 32);
    Block plain;
    std::copy_n(RandomBytes(rng, 8).begin(), 8, plain.begin());
    uint32_t schedule[8];
    ASSERT_EQ(g2814789_set_key(schedule, key.data(), 32), 0u);

    Block block = plain;
    g2814789_encrypt(schedule, block.data());
    ASSERT_EQ(block, ModelBlock(kParamZ, key.data(), plain.data(), false));
    g2814789_decrypt(schedule, block.data());
    ASSERT_EQ(block, plain);

    block = plain;
    g2814789_decrypt(schedule, block.data());
    ASSERT_EQ(block, ModelBlock(kParamZ, key.data(), plain.data(), true));
    g2814789_encrypt(schedule, block.data());
    ASSERT_EQ(block, plain);
  }
}

// ---- ECB ----------------------------------------------------------------

TEST(GostEcb, EachBlockAsByTheBlockFunctionAndNothingBeyond) {
  std::mt19937 rng(1401);
  const Bytes key = RandomBytes(rng, 32);
  uint32_t schedule[8];
  ASSERT_EQ(g2814789_set_key(schedule, key.data(), 32), 0u);
  for (int32_t blocks : {1, 2, 3, 8, 33}) {
    SCOPED_TRACE(blocks);
    // One block more than processed: it must stay as it is.
    const Bytes plain = RandomBytes(rng, 8 * static_cast<std::size_t>(blocks + 1));
    Bytes data = plain;
    g2814789_encrypt_ecb(schedule, data.data(), blocks);
    for (int32_t i = 0; i < blocks; ++i) {
      Bytes one(plain.begin() + 8 * i, plain.begin() + 8 * i + 8);
      g2814789_encrypt(schedule, one.data());
      EXPECT_EQ(Bytes(data.begin() + 8 * i, data.begin() + 8 * i + 8), one) << "block " << i;
    }
    EXPECT_TRUE(std::equal(data.end() - 8, data.end(), plain.end() - 8));

    g2814789_decrypt_ecb(schedule, data.data(), blocks);
    EXPECT_EQ(data, plain);
  }
}

TEST(GostEcb, CountOfZeroOrLessDoesNothing) {
  std::mt19937 rng(1402);
  const Bytes key = RandomBytes(rng, 32);
  uint32_t schedule[8];
  ASSERT_EQ(g2814789_set_key(schedule, key.data(), 32), 0u);
  const Bytes plain = RandomBytes(rng, 64);
  for (int32_t blocks : {0, -1, -8, std::numeric_limits<int32_t>::min()}) {
    SCOPED_TRACE(blocks);
    Bytes data = plain;
    g2814789_encrypt_ecb(schedule, data.data(), blocks);
    EXPECT_EQ(data, plain);
    g2814789_decrypt_ecb(schedule, data.data(), blocks);
    EXPECT_EQ(data, plain);
  }
}

// ---- CFB ----------------------------------------------------------------

class GostCfb : public testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 rng(1501);
    key_ = RandomBytes(rng, 32);
    ASSERT_EQ(g2814789_set_key(schedule_, key_.data(), 32), 0u);
    std::copy_n(RandomBytes(rng, 8).begin(), 8, start_.begin());
  }

  Bytes key_;
  uint32_t schedule_[8];
  Register start_;
};

TEST_F(GostCfb, ZeroLengthChangesNeitherDataNorRegister) {
  const Bytes original = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (bool decrypt : {false, true}) {
    SCOPED_TRACE(decrypt ? "decrypt" : "encrypt");
    Bytes data = original;
    Register reg = start_;
    if (decrypt) {
      gost_decrypt_cfb(schedule_, reg.data(), data.data(), 0);
    } else {
      gost_encrypt_cfb(schedule_, reg.data(), data.data(), 0);
    }
    EXPECT_EQ(data, original);
    EXPECT_EQ(reg, start_);
  }
}

TEST_F(GostCfb, BothDirectionsMatchTheStepByStepModel) {
  std::mt19937 rng(1502);
  for (uint32_t n : CfbLengths()) {
    SCOPED_TRACE(n);
    const Bytes plain = RandomBytes(rng, n);  // exact size, so overruns show under ASan

    Bytes expected = plain;
    Register model_reg = start_;
    ModelCfb(schedule_, model_reg.data(), expected.data(), n, false);
    Bytes data = plain;
    Register reg = start_;
    gost_encrypt_cfb(schedule_, reg.data(), data.data(), n);
    ASSERT_EQ(data, expected);
    ASSERT_EQ(reg, model_reg);

    const Bytes cipher = RandomBytes(rng, n);
    expected = cipher;
    model_reg = start_;
    ModelCfb(schedule_, model_reg.data(), expected.data(), n, true);
    data = cipher;
    reg = start_;
    gost_decrypt_cfb(schedule_, reg.data(), data.data(), n);
    ASSERT_EQ(data, expected);
    ASSERT_EQ(reg, model_reg);
  }
}

TEST_F(GostCfb, DecryptionRestoresDataAndEndsWithTheSameRegister) {
  std::mt19937 rng(1503);
  for (uint32_t n : CfbLengths()) {
    SCOPED_TRACE(n);
    const Bytes plain = RandomBytes(rng, n);
    Bytes data = plain;
    Register encrypt_reg = start_;
    gost_encrypt_cfb(schedule_, encrypt_reg.data(), data.data(), n);
    if (n >= 8) {
      EXPECT_NE(data, plain);
    }
    Register decrypt_reg = start_;
    gost_decrypt_cfb(schedule_, decrypt_reg.data(), data.data(), n);
    ASSERT_EQ(data, plain);
    ASSERT_EQ(decrypt_reg, encrypt_reg);
  }
}

// Pieces that are multiples of 8 (except the last) continue the stream
// exactly; any other cut restarts the keystream at the short piece's end.
TEST_F(GostCfb, PiecesEqualOneCallWhenAllButTheLastAreWholeBlocks) {
  struct SplitCase {
    std::vector<uint32_t> pieces;
    bool equal;
  };
  const SplitCase cases[] = {
      {{8, 5}, true},      {{5, 8}, false},  {{16, 16, 16, 3}, true},
      {{64, 40, 1}, true}, {{3, 10}, false}, {{32, 7, 25}, false},
      {{0, 13}, true},     {{13, 0}, true},  {{40, 24, 80, 9}, true},
  };
  std::mt19937 rng(1504);
  for (const SplitCase& c : cases) {
    std::string name;
    uint32_t total = 0;
    for (uint32_t p : c.pieces) {
      name += std::to_string(p) + " ";
      total += p;
    }
    SCOPED_TRACE(name);
    const Bytes plain = RandomBytes(rng, total);
    for (bool decrypt : {false, true}) {
      SCOPED_TRACE(decrypt ? "decrypt" : "encrypt");
      auto run = decrypt ? gost_decrypt_cfb : gost_encrypt_cfb;
      Bytes whole = plain;
      Register whole_reg = start_;
      run(schedule_, whole_reg.data(), whole.data(), total);

      Bytes pieces = plain;
      Register pieces_reg = start_;
      uint32_t pos = 0;
      for (uint32_t p : c.pieces) {
        run(schedule_, pieces_reg.data(), pieces.data() + pos, p);
        pos += p;
      }
      if (c.equal) {
        EXPECT_EQ(pieces, whole);
        EXPECT_EQ(pieces_reg, whole_reg);
      } else {
        EXPECT_NE(pieces, whole);
      }
    }
  }
}

// ---- MemXor and arithmetic modulo 2^32 - 1 ------------------------------

TEST(GostMemXor, XorsTheFirstLengthBytesOnly) {
  std::mt19937 rng(1601);
  const Bytes source = RandomBytes(rng, 40);
  const Bytes original = RandomBytes(rng, 40);
  for (int32_t length : {-5, -1, 0, 1, 7, 8, 33, 40}) {
    SCOPED_TRACE(length);
    Bytes destination = original;
    MemXor(destination.data(), source.data(), length);
    for (int32_t i = 0; i < 40; ++i) {
      const uint8_t expected =
          i < length ? static_cast<uint8_t>(original[i] ^ source[i]) : original[i];
      EXPECT_EQ(destination[i], expected) << "byte " << i;
    }
  }
}

// The end-around-carry sum, computed independently in 64 bits.
uint32_t EndAroundSum(uint32_t a, uint32_t b) {
  const uint64_t sum = uint64_t{a} + b;
  return static_cast<uint32_t>((sum & 0xFFFFFFFFu) + (sum >> 32));
}

TEST(GostModulo, SumAddsTheCarryBackIn) {
  struct SumCase {
    uint32_t a, b, expected;
  };
  const SumCase cases[] = {
      {0xFFFFFFFFu, 1, 1},
      {2, 3, 5},
      {0, 0, 0},
      {0x80000000u, 0x80000000u, 1},
      {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {0xFFFFFFFEu, 1, 0xFFFFFFFFu},  // no carry: 0 keeps its all-ones name
  };
  for (const SumCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.a << " + " << c.b);
    EXPECT_EQ(sum_mod32_1(c.a, c.b), c.expected);
    EXPECT_EQ(sum_mod32_1(c.b, c.a), c.expected);
  }
  std::mt19937 rng(1701);
  for (int i = 0; i < 10000; ++i) {
    const uint32_t a = rng(), b = rng();
    ASSERT_EQ(sum_mod32_1(a, b), EndAroundSum(a, b)) << std::hex << a << " + " << b;
  }
}

// The product must be congruent to a * b modulo 2^32 - 1. The residue 0 has
// two names, 0 and 0xFFFFFFFF; every other residue has exactly one.
testing::AssertionResult ProductIsRight(uint32_t a, uint32_t b, uint32_t product) {
  const uint64_t residue = uint64_t{a} * b % 0xFFFFFFFFu;
  const bool right = residue == 0 ? (product == 0 || product == 0xFFFFFFFFu) : product == residue;
  if (right) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure()
         << std::hex << a << " * " << b << " gave " << product << ", residue " << residue;
}

TEST(GostModulo, ProductIsCongruentModuloTwoToTheThirtyTwoMinusOne) {
  const uint32_t edges[] = {0,           1,           2,           3,           0x10000u,
                            0x55555555u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
  for (uint32_t a : edges) {
    for (uint32_t b : edges) {
      EXPECT_TRUE(ProductIsRight(a, b, mul_mod32_1(a, b)));
    }
  }
  std::mt19937 rng(1702);
  for (int i = 0; i < 10000; ++i) {
    const uint32_t a = rng(), b = rng();
    ASSERT_TRUE(ProductIsRight(a, b, mul_mod32_1(a, b)));
  }
}

// Which name of 0 comes out follows from the rule: halves equal to
// 0xFFFFFFFF count as 0, then the halves are added with end-around carry.
TEST(GostModulo, ProductNamesZeroAsTheRuleSays) {
  struct MulCase {
    uint32_t a, b, expected;
    const char* why;
  };
  const MulCase cases[] = {
      {0xFFFFFFFFu, 1, 0, "product 0x00000000'FFFFFFFF: the low half counts as 0"},
      {3, 0x55555555u, 0, "product 0x00000000'FFFFFFFF as well"},
      {2, 0xFFFFFFFFu, 0xFFFFFFFFu, "product 0x00000001'FFFFFFFE: 1 + 0xFFFFFFFE, no carry"},
      {0xFFFFFFFEu, 0xFFFFFFFEu, 1, "(-1) * (-1): 0xFFFFFFFC + 4 carries to 1"},
      {0x10000u, 0x10000u, 1, "2^32 = 1"},
  };
  for (const MulCase& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(mul_mod32_1(c.a, c.b), c.expected);
    EXPECT_TRUE(ProductIsRight(c.a, c.b, c.expected));  // the expectation itself is sound
  }
}

}  // namespace
