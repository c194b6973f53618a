// The group list conversion: native entries to the texts of the reply.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "group_list.h"

namespace {

using kelvo::channel::Value;

// The size is passed separately, so zero bytes inside the native text reach the conversion. A
// value that is not a text fails the expectation but still adds a placeholder, which avoids a null
// dereference and keeps later texts at their positions.
std::vector<std::string> Texts(const std::string& native) {
  const Value::List list = kelvo::plugin::GroupListTexts(
      reinterpret_cast<const std::uint8_t*>(native.data()), native.size());
  std::vector<std::string> texts;
  for (const Value& value : list) {
    EXPECT_NE(value.as_string(), nullptr);
    texts.push_back(value.as_string() != nullptr ? *value.as_string() : "<not a text>");
  }
  return texts;
}

struct GroupListCase {
  const char* what;
  std::string native;
  std::vector<std::string> texts;
};

TEST(GroupListTexts, TurnsEachEntryIntoOneTextWithItsAttribute) {
  using namespace std::string_literals;
  // The s suffix takes the length from the literal, so bytes after an embedded zero are kept.
  // Literals are split after a hex escape because \x takes every hex digit that follows:
  // "\x01alpha" would read 01a as one number. In the row where an empty name ends the list,
  // attribute 1 is followed directly by a zero, so "hidden" must not appear although it is well
  // formed.
  const GroupListCase cases[] = {
      {"nothing", ""s, {}},
      {"one administered",
       "\x01"
       "alpha\0"s,
       {"\x01"
        "alpha"s}},
      {"member keeps 2",
       "\x02"
       "beta\0"s,
       {"\x02"
        "beta"s}},
      {"attribute 0 becomes 2",
       "\x00"
       "gamma\0"s,
       {"\x02"
        "gamma"s}},
      {"several in order",
       "\x01"
       "a\0\x00"
       "bb\0\x02"
       "ccc\0"s,
       {"\x01"
        "a"s,
        "\x02"
        "bb"s,
        "\x02"
        "ccc"s}},
      {"empty name ends the list",
       "\x01"
       "a\0\x01\0\x01"
       "hidden\0"s,
       {"\x01"
        "a"s}},
      {"lone attribute byte at the end",
       "\x01"
       "a\0\x01"s,
       {"\x01"
        "a"s}},
      {"last name without its zero",
       "\x01"
       "a\0\x02"
       "tail"s,
       {"\x01"
        "a"s,
        "\x02"
        "tail"s}},
      {"UTF-8 name kept",
       "\x02"
       "\xD0\x93\xD1\x80\0"s,
       {"\x02"
        "\xD0\x93\xD1\x80"s}},
      // A name in Windows-1251 would make the whole reply undecodable: its
      // bytes are repaired, the rest of the list stays as it is.
      {"name that is not UTF-8 repaired",
       "\x02"
       "\xCF\xF0\xE8\0\x01"
       "ok\0"s,
       {"\x02\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"s,
        "\x01"
        "ok"s}},
  };
  for (const GroupListCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Texts(c.native), c.texts);
  }
}

}  // namespace
