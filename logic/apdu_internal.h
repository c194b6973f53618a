// Command functions the operations use beyond the public command set.
#ifndef LOGIC_APDU_INTERNAL_H
#define LOGIC_APDU_INTERNAL_H

#include <cstdint>

#include "card_wire/token_layer.h"

namespace kelvo {

// GET CHALLENGE that succeeds only when exactly `length` random bytes came
// back (101 otherwise): a short answer must not leave part of a key unset.
uint32_t GetChallengeExact(ReaderStruct* reader, uint8_t* out, uint8_t length);

}  // namespace kelvo

#endif
