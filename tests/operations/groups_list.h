// The group list and the text outputs of the token layer as tests read
// them: GetGroupList's entries, and two-pass calls as the plug-in makes them.
#ifndef TESTS_OPERATIONS_GROUPS_LIST_H
#define TESTS_OPERATIONS_GROUPS_LIST_H

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "card_wire/token_layer.h"

namespace groups_list {

using ByteString = std::vector<uint8_t>;

// One entry of GetGroupList's output.
struct Entry {
  uint8_t attribute;
  std::string name;
  bool operator==(const Entry& other) const {
    return attribute == other.attribute && name == other.name;
  }
};

inline void PrintTo(const Entry& entry, std::ostream* os) {
  *os << "{" << int{entry.attribute} << ", \"" << entry.name << "\"}";
}

// Splits a group list into its entries; a list that does not end with a
// whole entry fails the test.
inline std::vector<Entry> Entries(const ByteString& list) {
  std::vector<Entry> entries;
  std::size_t at = 0;
  while (at < list.size()) {
    const uint8_t attribute = list[at++];
    std::string name;
    while (at < list.size() && list[at] != 0) {
      name += static_cast<char>(list[at++]);
    }
    EXPECT_LT(at, list.size()) << "entry without its zero byte";
    ++at;
    entries.push_back({attribute, name});
  }
  return entries;
}

// GetGroupList in two passes, as the plug-in calls it.
inline uint32_t ListGroups(std::vector<Entry>* entries) {
  uint64_t size = 0;
  uint32_t result = GetGroupList(nullptr, &size);
  if (result != 0) {
    return result;
  }
  ByteString list(size);
  const uint64_t needed = size;
  result = GetGroupList(list.data(), &size);
  EXPECT_EQ(size, needed);
  if (result == 0) {
    *entries = Entries(list);
  }
  return result;
}

// A text output (request, invitation, duplication data) in two passes.
template <typename Operation>
uint32_t TwoPassText(Operation operation, std::string* text) {
  int32_t size = 0;
  uint32_t result = operation(nullptr, &size);
  if (result != 0) {
    return result;
  }
  std::string buffer(static_cast<std::size_t>(size), '\x7F');
  const int32_t needed = size;
  result = operation(buffer.data(), &size);
  EXPECT_EQ(size, needed);
  if (result == 0) {
    EXPECT_EQ(buffer.back(), '\0');
    *text = buffer.c_str();
  }
  return result;
}

}  // namespace groups_list

#endif
