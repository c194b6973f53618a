// The token's group list as the texts the plug-in channel replies.
#ifndef PLUGIN_GROUP_LIST_H
#define PLUGIN_GROUP_LIST_H

#include <cstddef>
#include <cstdint>

#include "channel/value.h"

namespace kelvo::plugin {

// Each native entry is an attribute byte, the name and a zero byte; an entry
// with an empty name ends the list. Each text keeps the attribute as its
// first character: 1 for a group administered here, 2 otherwise (an
// attribute of 0 becomes 2). A name that is not well-formed UTF-8 has its
// ill-formed parts replaced by U+FFFD, so that the rest of the list still
// reaches the client.
channel::Value::List GroupListTexts(const std::uint8_t* list, std::size_t size);

}  // namespace kelvo::plugin

#endif
