// The notepad clearing shared by ClearNote and the token wipe.
#ifndef LOGIC_INTERFACE_NOTEPAD_H
#define LOGIC_INTERFACE_NOTEPAD_H

#include <cstdint>

namespace kelvo {

// Clears the notepad area of the current token: below version 5 its 30-byte
// header is zeroed, from version 5 the token's clear command empties it.
// With `missing_is_empty`, an area the token does not have (SELECT F210
// answered 6A82) counts as cleared and 0 is returned. Every other failure is
// recorded and returned.
uint32_t ClearNotepadArea(int32_t version, bool missing_is_empty);

}  // namespace kelvo

#endif
