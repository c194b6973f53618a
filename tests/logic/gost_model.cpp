#include "gost_model.h"

#include <algorithm>

// Another set of eight permutations of 0..15 (v -> (m v + c) mod 16 with m
// odd), to tell whether the cipher really uses the table it is given.
Pi OtherPi() {
  Pi pi{};
  for (int r = 0; r < 8; ++r) {
    for (int v = 0; v < 16; ++v) {
      pi[r][v] = static_cast<uint8_t>(((2 * r + 3) * v + 5 * r + 1) & 0x0F);
    }
  }
  return pi;
}

// The expanded table layout: table t serves byte position 3 - t of a word
// (table 0 the most significant byte); that byte's low nibble is nibble
// 2 (3 - t) of the word and its high nibble is nibble 2 (3 - t) + 1.
Table Expand(const Pi& pi) {
  Table table{};
  for (int t = 0; t < 4; ++t) {
    const int low_nibble = 2 * (3 - t);
    for (int j = 0; j < 256; ++j) {
      table[256 * t + j] =
          static_cast<uint8_t>(pi[low_nibble + 1][j >> 4] << 4 | pi[low_nibble][j & 0x0F]);
    }
  }
  return table;
}

testing::AssertionResult SameTable(const uint8_t* actual, const Table& expected) {
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (actual[i] != expected[i]) {
      return testing::AssertionFailure() << "first difference at entry " << i << ": "
                                         << int{actual[i]} << " instead of " << int{expected[i]};
    }
  }
  return testing::AssertionSuccess();
}

uint32_t LittleEndianWord(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void PutLittleEndianWord(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

// The cipher as the textbook states it: the eight 4-bit substitutions applied
// nibble by nibble, rotation by 11, and a Feistel network whose halves swap
// after every round but the last. No tables, nothing shared with the code
// under test.
std::array<uint8_t, 8> ModelBlock(const Pi& pi, const uint8_t key[32], const uint8_t block[8],
                                  bool decrypt) {
  uint32_t k[8];
  for (int i = 0; i < 8; ++i) {
    k[i] = LittleEndianWord(key + 4 * i);
  }
  auto f = [&pi](uint32_t x) {
    uint32_t s = 0;
    for (int r = 0; r < 8; ++r) {
      s |= uint32_t{pi[r][(x >> (4 * r)) & 0x0F]} << (4 * r);
    }
    return s << 11 | s >> 21;
  };
  // a goes into the round function; (a, b) -> (b ^ f(a + k), a).
  uint32_t a = LittleEndianWord(block);
  uint32_t b = LittleEndianWord(block + 4);
  for (int round = 0; round < 32; ++round) {
    const int index =
        decrypt ? (round < 8 ? round : 7 - round % 8) : (round < 24 ? round % 8 : 7 - round % 8);
    const uint32_t next = b ^ f(a + k[index]);
    b = a;
    a = next;
  }
  std::array<uint8_t, 8> out;
  PutLittleEndianWord(out.data(), b);  // the last round does not swap
  PutLittleEndianWord(out.data() + 4, a);
  return out;
}

// CFB one step at a time, as the mode is defined, built on the layer's block
// function (itself checked against the model above).
void ModelCfb(const uint32_t schedule[8], uint8_t reg[8], uint8_t* data, std::size_t n,
              bool decrypt) {
  for (std::size_t pos = 0; pos < n; pos += 8) {
    g2814789_encrypt(schedule, reg);
    const std::size_t m = std::min<std::size_t>(8, n - pos);
    for (std::size_t i = 0; i < m; ++i) {
      if (decrypt) {
        const uint8_t cipher = data[pos + i];
        data[pos + i] = static_cast<uint8_t>(data[pos + i] ^ reg[i]);
        reg[i] = cipher;
      } else {
        reg[i] = static_cast<uint8_t>(reg[i] ^ data[pos + i]);
        data[pos + i] = reg[i];
      }
    }
  }
}

Block Encrypted(const uint32_t schedule[8], Block block) {
  g2814789_encrypt(schedule, block.data());
  return block;
}
