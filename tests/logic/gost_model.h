// A plain model of GOST 28147-89 and the table helpers the cipher's tests
// share: the textbook cipher nibble by nibble, CFB one step at a time, the
// expanded table layout, and a guard that restores the built-in table.
#ifndef TESTS_LOGIC_GOST_MODEL_H
#define TESTS_LOGIC_GOST_MODEL_H

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "card_wire/token_layer.h"
#include "gost_internal.h"

using Pi = std::array<std::array<uint8_t, 16>, 8>;
using Table = std::array<uint8_t, 1024>;
using Block = std::array<uint8_t, 8>;
using Register = std::array<uint8_t, 8>;

// pi0 .. pi7 of id-tc26-gost-28147-param-Z from RFC 7836 (pi0 substitutes the
// least significant nibble).
inline constexpr Pi kParamZ = {{
    {12, 4, 6, 2, 10, 5, 11, 9, 14, 8, 13, 7, 0, 3, 15, 1},
    {6, 8, 2, 3, 9, 10, 5, 12, 1, 14, 4, 7, 11, 13, 0, 15},
    {11, 3, 5, 8, 2, 15, 10, 13, 14, 1, 7, 4, 12, 9, 6, 0},
    {12, 8, 2, 1, 13, 4, 15, 6, 7, 0, 10, 5, 3, 14, 9, 11},
    {7, 15, 5, 10, 8, 1, 6, 13, 0, 9, 3, 14, 11, 4, 2, 12},
    {5, 13, 15, 6, 9, 2, 12, 10, 11, 7, 8, 1, 4, 3, 14, 0},
    {8, 14, 2, 5, 6, 9, 1, 12, 15, 4, 11, 0, 13, 10, 3, 7},
    {1, 7, 14, 13, 0, 5, 8, 3, 4, 15, 10, 6, 9, 12, 11, 2},
}};

// Another set of eight permutations of 0..15 (v -> (m v + c) mod 16 with m
// odd), to tell whether the cipher really uses the table it is given.
Pi OtherPi();

// The expanded table layout: table t serves byte position 3 - t of a word
// (table 0 the most significant byte); that byte's low nibble is nibble
// 2 (3 - t) of the word and its high nibble is nibble 2 (3 - t) + 1.
Table Expand(const Pi& pi);

// Whether the first 1024 bytes at `actual` are the expected table.
testing::AssertionResult SameTable(const uint8_t* actual, const Table& expected);

uint32_t LittleEndianWord(const uint8_t* p);
void PutLittleEndianWord(uint8_t* p, uint32_t v);

// The cipher as the textbook states it: the eight 4-bit substitutions applied
// nibble by nibble, rotation by 11, and a Feistel network whose halves swap
// after every round but the last. No tables, nothing shared with the code
// under test.
std::array<uint8_t, 8> ModelBlock(const Pi& pi, const uint8_t key[32], const uint8_t block[8],
                                  bool decrypt);

// CFB one step at a time, as the mode is defined, built on the layer's block
// function (itself checked against the model above).
void ModelCfb(const uint32_t schedule[8], uint8_t reg[8], uint8_t* data, std::size_t n,
              bool decrypt);

// One block through g2814789_encrypt.
Block Encrypted(const uint32_t schedule[8], Block block);

// Restores the built-in substitution when a test that replaced it ends,
// failed or not, so the other tests see the cipher as loaded.
class RestoreSubst {
 public:
  RestoreSubst() = default;
  RestoreSubst(const RestoreSubst&) = delete;
  RestoreSubst& operator=(const RestoreSubst&) = delete;
  ~RestoreSubst() { g2814789_set_subst(subst_TC26); }
};

#endif
