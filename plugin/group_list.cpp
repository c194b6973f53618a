/*
 * Splits a packed byte list into channel texts, checking each read against the given size, so a
 * list cut short inside a name still yields that last text.
 */
#include "group_list.h"

#include <string>
#include <utility>

#include "channel/utf8.h"

namespace kelvo::plugin {

channel::Value::List GroupListTexts(const std::uint8_t* list, std::size_t size) {
  channel::Value::List texts;
  std::size_t position = 0;
  // Fewer than two bytes left also ends the list.
  while (position + 1 < size && list[position + 1] != 0) {
    std::string entry(1, static_cast<char>(list[position] == 0 ? 2 : list[position]));
    std::size_t end = position + 1;
    while (end < size && list[end] != 0) {
      entry.push_back(static_cast<char>(list[end]));
      ++end;
    }
    texts.emplace_back(channel::ToValidUtf8(entry));
    position = end + 1;
  }
  return texts;
}

}  // namespace kelvo::plugin
