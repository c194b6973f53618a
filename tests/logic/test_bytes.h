// Byte-string helpers shared by the token layer's tests.
#ifndef TESTS_LOGIC_TEST_BYTES_H
#define TESTS_LOGIC_TEST_BYTES_H

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// "00 A4 04 0c" -> bytes; blanks are ignored, digits of either case.
Bytes HexBytes(const std::string& hex);
// Bytes as upper-case pairs separated by spaces.
std::string ToHex(const Bytes& bytes);
Bytes RandomBytes(std::mt19937& rng, std::size_t n);

// The GOST 28147-89 example of RFC 8891 (section A.3) in this layer's byte
// order: each 4-byte group of the key and the whole block reversed from the
// RFC's most-significant-first notation.
struct GostVector {
  Bytes key;
  Bytes plain;
  Bytes cipher;
};
GostVector Rfc8891Vector();

#endif
