/*
 * Converts test data between hex text and byte vectors, draws vectors from the caller's generator,
 * and builds a cipher example in the byte order the layer uses. That example starts as hex text
 * decoded by HexBytes and is then reversed in place.
 */
#include "test_bytes.h"

#include <algorithm>
#include <cctype>

Bytes HexBytes(const std::string& hex) {
  Bytes out;
  std::string digits;
  for (char c : hex) {
    if (!std::isspace(static_cast<unsigned char>(c))) {
      digits += c;
    }
  }
  // Stops before a lone last digit, which is dropped: "ABC" gives only AB.
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::string ToHex(const Bytes& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) {
      out += ' ';
    }
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0x0F];
  }
  return out;
}

Bytes RandomBytes(std::mt19937& rng, std::size_t n) {
  Bytes out(n);
  for (uint8_t& b : out) {
    b = static_cast<uint8_t>(rng());
  }
  return out;
}

GostVector Rfc8891Vector() {
  GostVector v{HexBytes("ffeeddccbbaa99887766554433221100f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"),
               HexBytes("fedcba9876543210"), HexBytes("4ee901e5c2d8ca3d")};
  // The first group ffeeddcc becomes ccddeeff. The key's 32 bytes divide evenly by 4, so no group
  // runs past the end.
  for (std::size_t i = 0; i < v.key.size(); i += 4) {
    std::reverse(v.key.begin() + static_cast<long>(i), v.key.begin() + static_cast<long>(i) + 4);
  }
  std::reverse(v.plain.begin(), v.plain.end());
  std::reverse(v.cipher.begin(), v.cipher.end());
  return v;
}
