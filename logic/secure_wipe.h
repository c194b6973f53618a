// Overwriting buffers that held a password or secret token data.
#ifndef LOGIC_SECURE_WIPE_H
#define LOGIC_SECURE_WIPE_H

#include <cstddef>
#include <cstdint>

namespace kelvo {

// The byte every wiped buffer is filled with.
inline constexpr uint8_t kWipeByte = 0x5A;

// Fills the buffer with kWipeByte through volatile stores followed by a
// compiler barrier, so the stores survive dead-store elimination even when
// the buffer is never read again.
void SecureWipe(void* data, std::size_t length) noexcept;

// Test seam: when set, called with every buffer right after it was wiped.
using WipeObserver = void (*)(const uint8_t* data, std::size_t length);
void SetWipeObserver(WipeObserver observer) noexcept;

}  // namespace kelvo

#endif
