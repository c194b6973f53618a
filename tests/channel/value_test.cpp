// Tests of the channel's value type: which kind each constructor makes, typed
// access that reports a mismatch, lookup by text key, and equality.
#include <gtest/gtest.h>

#include <type_traits>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "channel/value.h"
#include "test_hex.h"

namespace kelvo::channel {
namespace {

using Kind = Value::Kind;

// One value of every kind, built the way application code builds them.
struct KindCase {
  const char* name;
  Value value;
  Kind kind;
};

// Integer types are spelled out because the width picks the kind. A new kind needs a row here and
// one in AnsweringAccessors, since neither list is derived from the enum.
std::vector<KindCase> EveryKind() {
  return {
      {"null", Value(), Kind::kNull},
      {"nullptr", Value(nullptr), Kind::kNull},
      {"bool", Value(false), Kind::kBool},
      {"int32", Value(std::int32_t{-7}), Kind::kInt32},
      {"int64", Value(std::int64_t{-7}), Kind::kInt64},
      {"double", Value(0.5), Kind::kFloat64},
      {"literal", Value("text"), Kind::kString},
      {"std::string", Value(std::string("text")), Kind::kString},
      {"string_view", Value(std::string_view("text")), Kind::kString},
      {"bytes", Value(Value::Bytes{1, 2}), Kind::kBytes},
      {"int32 array", Value(Value::Int32Array{1}), Kind::kInt32Array},
      {"int64 array", Value(Value::Int64Array{1}), Kind::kInt64Array},
      {"float32 array", Value(Value::Float32Array{1.0F}), Kind::kFloat32Array},
      {"float64 array", Value(Value::Float64Array{1.0}), Kind::kFloat64Array},
      {"list", Value(Value::List{Value()}), Kind::kList},
      {"map", Value(Value::Map{{Value("k"), Value()}}), Kind::kMap},
  };
}

// Which typed accessors answer: exactly the one of the value's own kind.
std::vector<Kind> AnsweringAccessors(const Value& v) {
  // The accessors return null for a value of another kind. Null has no content to point to, so
  // is_null takes that place.
  const std::pair<Kind, bool> answers[] = {
      {Kind::kNull, v.is_null()},
      {Kind::kBool, v.as_bool() != nullptr},
      {Kind::kInt32, v.as_int32() != nullptr},
      {Kind::kInt64, v.as_int64() != nullptr},
      {Kind::kFloat64, v.as_float64() != nullptr},
      {Kind::kString, v.as_string() != nullptr},
      {Kind::kBytes, v.as_bytes() != nullptr},
      {Kind::kInt32Array, v.as_int32_array() != nullptr},
      {Kind::kInt64Array, v.as_int64_array() != nullptr},
      {Kind::kFloat32Array, v.as_float32_array() != nullptr},
      {Kind::kFloat64Array, v.as_float64_array() != nullptr},
      {Kind::kList, v.as_list() != nullptr},
      {Kind::kMap, v.as_map() != nullptr},
  };
  std::vector<Kind> kinds;
  for (const auto& [kind, answers_it] : answers) {
    if (answers_it) {
      kinds.push_back(kind);
    }
  }
  return kinds;
}

// A pointer other than a C string must not turn into a bool value.
static_assert(std::is_constructible_v<Value, const char*>);
// C++ converts pointers to bool implicitly, so a bool constructor could accept these; checking at
// compile time is the way to show that such a call does not build.
static_assert(!std::is_constructible_v<Value, const std::uint8_t*>);
static_assert(!std::is_constructible_v<Value, const Value*>);

TEST(ValueTest, EachConstructorMakesItsKindAndOnlyItsAccessorAnswers) {
  for (const KindCase& c : EveryKind()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value.kind(), c.kind);
    // Comparing with a list of one kind checks both sides: the value's own accessor answers, and
    // the other accessors stay null.
    EXPECT_EQ(AnsweringAccessors(c.value), std::vector<Kind>{c.kind});
    EXPECT_NE(KindName(c.value.kind()), "unknown");
  }
}

TEST(ValueTest, AccessorsHandBackTheHeldContent) {
  EXPECT_TRUE(*Value(true).as_bool());
  EXPECT_EQ(*Value(std::int32_t{-5}).as_int32(), -5);
  // 1 << 40 does not fit in 32 bits, so a value narrowed on the way would come back as 0.
  EXPECT_EQ(*Value(std::int64_t{1} << 40).as_int64(), std::int64_t{1} << 40);
  EXPECT_EQ(*Value(-2.25).as_float64(), -2.25);
  EXPECT_EQ(*Value("абв").as_string(), "абв");
  EXPECT_EQ(*Value(Value::Bytes{0xBA, 0x5E}).as_bytes(), (Value::Bytes{0xBA, 0x5E}));

  Value list(Value::List{Value(1), Value("x")});
  // The accessor points into the value, so the push changes the list itself; on a copy the size
  // would stay 2.
  list.as_list()->push_back(Value(true));
  ASSERT_EQ(list.as_list()->size(), 3U);
  EXPECT_EQ(*(*list.as_list())[1].as_string(), "x");
  EXPECT_TRUE(*(*list.as_list())[2].as_bool());
}

// as_integer widens an int32 and passes an int64 through, but the other kinds tried are not
// converted: 3.0, "3" and true give no number although each could be read as one.
TEST(ValueTest, IntegerOfEitherWidth) {
  EXPECT_EQ(Value(std::int32_t{-3}).as_integer(), std::int64_t{-3});
  EXPECT_EQ(Value(std::numeric_limits<std::int64_t>::min()).as_integer(),
            std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(Value(3.0).as_integer(), std::nullopt);
  EXPECT_EQ(Value("3").as_integer(), std::nullopt);
  EXPECT_EQ(Value(true).as_integer(), std::nullopt);
}

TEST(ValueTest, FindLooksUpTheFirstEntryWithThatTextKey) {
  // The two entries before the text keys test the kind of the key: bytes spelling pin and the
  // int32 1 must not match find("pin") and find("1"). Duplicate keys are kept in order, so the
  // first one wins. "pi" and "pin2" rule out a match on part of the key.
  const Value map(Value::Map{
      {Value(std::int32_t{1}), Value("int key")},
      {Value(Value::Bytes{'p', 'i', 'n'}), Value("bytes key")},
      {Value("pin"), Value("first")},
      {Value("pin"), Value("second")},
      {Value(""), Value("empty key")},
  });
  ASSERT_NE(map.find("pin"), nullptr);
  EXPECT_EQ(*map.find("pin"), Value("first"));
  // The empty text is a key like the others: it is found when present, and gives null on the empty
  // map below.
  ASSERT_NE(map.find(""), nullptr);
  EXPECT_EQ(*map.find(""), Value("empty key"));
  EXPECT_EQ(map.find("1"), nullptr);
  EXPECT_EQ(map.find("pi"), nullptr);
  EXPECT_EQ(map.find("pin2"), nullptr);

  // A value that is not a map answers null instead of failing, even if it contains the text.
  EXPECT_EQ(Value(Value::List{Value("pin"), Value("x")}).find("pin"), nullptr);
  EXPECT_EQ(Value("pin").find("pin"), nullptr);
  EXPECT_EQ(Value(Value::Map{}).find(""), nullptr);
}

TEST(ValueTest, Equality) {
  // By C++ comparison NaN differs from itself and 0.0 equals -0.0. Value compares the bits, so
  // both results turn around.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const float nan32 = std::numeric_limits<float>::quiet_NaN();
  // The two differ in one number, 1 against 2, inside a list in a map in a list, so comparing just
  // the outer levels would call them equal.
  const Value nested_a(Value::List{Value(Value::Map{{Value("k"), Value(Value::List{Value(1)})}})});
  const Value nested_b(Value::List{Value(Value::Map{{Value("k"), Value(Value::List{Value(2)})}})});
  // Integers compare by number across widths: int32 5 equals int64 5, but not 2^32 + 5, whose low
  // 32 bits are also 5 and would match if it were cut down. Arrays of int32 and int64 stay
  // different kinds. Maps with the same entries in another order are unequal.
  struct Case {
    const char* name;
    Value a;
    Value b;
    bool equal;
  } cases[] = {
      {"null", Value(), Value(nullptr), true},
      {"null and false", Value(), Value(false), false},
      {"true and 1", Value(true), Value(1), false},
      {"int32 and int64 of one number", Value(5), Value(std::int64_t{5}), true},
      {"int32 and int64 of two numbers", Value(5), Value((std::int64_t{1} << 32) + 5), false},
      {"int64 by number", Value(std::int64_t{-1} << 40), Value(std::int64_t{-1} << 40), true},
      {"int and double", Value(5), Value(5.0), false},
      {"NaN equals itself", Value(nan), Value(nan), true},
      {"zero and negative zero", Value(0.0), Value(-0.0), false},
      {"float64 arrays by bits", Value(Value::Float64Array{nan, 1.0}),
       Value(Value::Float64Array{nan, 1.0}), true},
      {"float64 arrays with signed zeros", Value(Value::Float64Array{0.0}),
       Value(Value::Float64Array{-0.0}), false},
      {"float32 arrays by bits", Value(Value::Float32Array{nan32}),
       Value(Value::Float32Array{nan32}), true},
      {"float32 arrays of different length", Value(Value::Float32Array{1.0F}),
       Value(Value::Float32Array{1.0F, 1.0F}), false},
      {"string and bytes of the same octets", Value("ab"), Value(Value::Bytes{'a', 'b'}), false},
      {"int32 and int64 arrays", Value(Value::Int32Array{1}), Value(Value::Int64Array{1}), false},
      {"empty list and empty map", Value(Value::List{}), Value(Value::Map{}), false},
      {"list order", Value(Value::List{Value(1), Value(2)}), Value(Value::List{Value(2), Value(1)}),
       false},
      {"list items compare as values", Value(Value::List{Value(1)}),
       Value(Value::List{Value(std::int64_t{1})}), true},
      {"map order", Value(Value::Map{{Value("a"), Value()}, {Value("b"), Value()}}),
       Value(Value::Map{{Value("b"), Value()}, {Value("a"), Value()}}), false},
      {"map values", Value(Value::Map{{Value("a"), Value(1)}}),
       Value(Value::Map{{Value("a"), Value(2)}}), false},
      {"deep difference", nested_a, nested_b, false},
      {"deep equality", nested_a, nested_a, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a == c.b, c.equal);
    // The swapped order matters for pairs of two kinds, where a comparison may handle the sides
    // differently.
    EXPECT_EQ(c.b == c.a, c.equal);
    EXPECT_EQ(c.a != c.b, !c.equal);
  }
}

}  // namespace
}  // namespace kelvo::channel
