// Overwriting what the channel carried once it is done with it. Texts carry
// PINs, PUKs and pass phrases, and every encoded message may hold such a
// text, so both are overwritten before their memory goes back to the heap.
#ifndef CHANNEL_WIPE_H
#define CHANNEL_WIPE_H

#include <cstddef>

#include "channel/binary_messenger.h"
#include "channel/value.h"

namespace kelvo::channel {

// Overwrites `size` bytes at `data` with zeros in a way the compiler keeps.
void WipeBytes(void* data, std::size_t size) noexcept;

// Overwrites the message and releases its memory; it is empty afterwards.
void WipeMessage(Message& message) noexcept;

// Overwrites every text inside `value` (map keys included), keeping its
// length; numbers and byte arrays are left as they are.
void WipeTexts(Value& value) noexcept;

// Test seam: called after each region is overwritten, with its address and
// size. Null (the default) turns it off.
using WipeObserver = void (*)(const void* data, std::size_t size);
void SetWipeObserver(WipeObserver observer) noexcept;

}  // namespace kelvo::channel

#endif
