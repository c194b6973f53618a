#include "secure_wipe.h"

namespace kelvo {
namespace {
WipeObserver wipe_observer = nullptr;
}

void SecureWipe(void* data, std::size_t length) noexcept {
  if (data == nullptr) {
    return;
  }
  volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
  for (std::size_t i = 0; i < length; ++i) {
    p[i] = kWipeByte;
  }
  // The barrier tells the compiler the memory may be read, so neither the
  // stores above nor the buffer itself can be optimised away.
  __asm__ __volatile__("" : : "r"(data) : "memory");
  if (wipe_observer != nullptr) {
    wipe_observer(static_cast<const uint8_t*>(data), length);
  }
}

void SetWipeObserver(WipeObserver observer) noexcept {
  wipe_observer = observer;
}

}  // namespace kelvo
