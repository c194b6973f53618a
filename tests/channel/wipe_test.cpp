// Overwriting texts inside values: every text at any depth, map keys
// included, keeps its length and holds only zeros; nothing else changes.
#include "channel/wipe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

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

TEST(WipeTest, AWipedMessageIsEmptyAndReleased) {
  Message message(100, 0xAB);
  WipeMessage(message);
  EXPECT_TRUE(message.empty());
  EXPECT_EQ(message.capacity(), 0u);
}

}  // namespace
}  // namespace kelvo::channel
