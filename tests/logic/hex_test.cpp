// The hexadecimal text form: upper-case writing, tolerant reading.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake_token.h"

namespace {

// max counts decoded bytes, not digits: "0A1B2C" with max 2 stops after 0A 1B, and max 0 yields
// nothing.
struct HexCase {
  const char* text;
  uint32_t max;
  const char* bytes;  // expected decoded bytes; empty for a 0 result
};

TEST(Hex2Data, DecodesAndRejects) {
  const HexCase cases[] = {
      {"0a 1B\t2c", 10, "0A 1B 2C"},
      {"0A1B2C", 2, "0A 1B"},
      {"  0A1B2C  ", 10, "0A 1B 2C"},
      {"ff00", 10, "FF 00"},
      {"0 a", 10, ""},     // a blank inside a pair
      {"0A1", 10, ""},     // odd number of digits
      {"0A\n1B", 10, ""},  // line feeds are not blanks
      {"0A\r1B", 10, ""},
      {"0G", 10, ""},
      {"  ", 10, ""},
      {"", 10, ""},
      {"0A1B", 0, ""},
  };
  for (const HexCase& c : cases) {
    SCOPED_TRACE(c.text);
    uint8_t out[16];
    const uint32_t count = Hex2Data(out, c.text, c.max);
    const Bytes expected = HexBytes(c.bytes);
    // Stops here on a wrong count, because the next line reads count bytes from out.
    ASSERT_EQ(count, expected.size());
    EXPECT_EQ(Bytes(out, out + count), expected);
  }
}

TEST(Hex2Byte, ReadsTwoDigitsOfEitherCase) {
  uint8_t byte = 0x77;
  EXPECT_TRUE(Hex2Byte(&byte, "aF"));
  EXPECT_EQ(byte, 0xAF);
  // These fail on a bad first character, a bad second one, or a terminator before two digits.
  // Unlike in Hex2Data, a leading blank is refused too.
  for (const char* bad : {"G0", "0G", "0", "", " 0", "-1"}) {
    SCOPED_TRACE(bad);
    byte = 0x77;
    EXPECT_FALSE(Hex2Byte(&byte, bad));
    EXPECT_EQ(byte, 0x77);  // a failure leaves the byte alone
  }
}

TEST(Data2Hex, WritesUpperCaseDigitsAndNul) {
  const uint8_t data[] = {0x00, 0x9F, 0xA0, 0xFF};
  char text[16];
  // With no zero byte beforehand, the string comparison below passes only if Data2Hex wrote the
  // terminator itself: 8 digits plus NUL give 9.
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(Data2Hex(text, data, 4), 9u);
  EXPECT_STREQ(text, "009FA0FF");
  EXPECT_EQ(Data2Hex(text, data, 0), 1u);
  EXPECT_STREQ(text, "");
  // Room for two digits and no terminator, so the string below is built with an explicit length.
  char pair[2];
  EXPECT_EQ(Byte2Hex(pair, 0x3c), pair);
  EXPECT_EQ(std::string(pair, 2), "3C");
}

TEST(TwoPassCodec, SizesThenFills) {
  const uint8_t data[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x01};
  // A null output only asks for the size: 5 bytes need 10 digits and a NUL, 11 in all.
  const uint32_t size = Bin2Mes(data, sizeof data, nullptr);
  ASSERT_EQ(size, 2 * sizeof data + 1);
  std::string text(size, 'x');
  EXPECT_EQ(Bin2Mes(data, sizeof data, text.data()), size);
  EXPECT_STREQ(text.c_str(), "DEADBEEF01");

  // Round trip through the reader, which also takes blanks and lower case.
  const char* pasted = "de ad\tbe ef 01";
  const uint32_t count = Mes2Bin(pasted, static_cast<uint32_t>(std::strlen(pasted)), nullptr);
  ASSERT_EQ(count, sizeof data);
  uint8_t back[sizeof data] = {};
  EXPECT_EQ(Mes2Bin(pasted, static_cast<uint32_t>(std::strlen(pasted)), back), count);
  EXPECT_EQ(Bytes(back, back + count), Bytes(data, data + sizeof data));
}

TEST(TwoPassCodec, InvalidTextLeavesOutputUntouched) {
  uint8_t out[4] = {1, 2, 3, 4};
  // Two good pairs precede the bad one, so decoding straight into out would leave 0A 1B there.
  EXPECT_EQ(Mes2Bin("0A1BZZ", 10, out), 0u);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(Mes2Bin("0A1B", 0, out), 0u);
  // Empty input still needs its terminator, hence 1.
  EXPECT_EQ(Bin2Mes(nullptr, 0, nullptr), 1u);
}

}  // namespace
