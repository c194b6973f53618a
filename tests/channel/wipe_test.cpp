// Overwriting texts inside values: every text at any depth, map keys
// included, keeps its length and holds only zeros; nothing else changes.
#include "channel/wipe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvo::channel {
namespace {

TEST(WipeTest, EveryTextInsideAValueIsOverwrittenAndNothingElse) {
  const std::string pin = "kvPIN-1234";
  const std::string phrase = "kvPHRASE-фраза";  // its letters take two bytes each
  Value value(Value::List{
      Value(pin),
      Value(Value::Map{{Value("pas_phr"), Value(phrase)},
                       {Value(std::int32_t{7}), Value(Value::List{Value("deep")})}}),
      Value(Value::Bytes{1, 2, 3}),
      Value(std::int64_t{1} << 40),
  });
  WipeTexts(value);
  const Value expected(Value::List{
      Value(std::string(pin.size(), '\0')),
      Value(Value::Map{{Value(std::string(7, '\0')), Value(std::string(phrase.size(), '\0'))},
                       {Value(std::int32_t{7}), Value(Value::List{Value(std::string(4, '\0'))})}}),
      Value(Value::Bytes{1, 2, 3}),
      Value(std::int64_t{1} << 40),
  });
  EXPECT_EQ(value, expected);
}

// Exactly the bytes asked for become zero, whatever their alignment and
// length: the ones on either side, here 0xAB, stay as they were.
TEST(WipeTest, WipeBytesZeroesExactlyItsRange) {
  struct Case {
    std::size_t offset;
    std::size_t length;
  };
  for (const Case c :
       {Case{0, 1}, Case{3, 5}, Case{8, 64}, Case{1, 4099}, Case{5, (std::size_t{1} << 20) + 3}}) {
    std::vector<std::uint8_t> buffer(c.offset + c.length + 16, 0xAB);
    WipeBytes(buffer.data() + c.offset, c.length);
    const auto zeros = static_cast<std::size_t>(std::count(
        buffer.begin() + static_cast<std::ptrdiff_t>(c.offset),
        buffer.begin() + static_cast<std::ptrdiff_t>(c.offset + c.length), std::uint8_t{0}));
    EXPECT_EQ(zeros, c.length) << "offset " << c.offset << ", length " << c.length;
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), std::uint8_t{0xAB}),
              static_cast<std::ptrdiff_t>(buffer.size() - c.length))
        << "offset " << c.offset << ", length " << c.length;
  }
}

TEST(WipeTest, AWipedMessageIsEmptyAndReleased) {
  Message message(100, 0xAB);
  WipeMessage(message);
  EXPECT_TRUE(message.empty());
  EXPECT_EQ(message.capacity(), 0u);
}

}  // namespace
}  // namespace kelvo::channel
