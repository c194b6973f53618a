#include "channel/wipe.h"

#include <atomic>
#include <string>
#include <variant>

namespace kelvo::channel {
namespace {

std::atomic<WipeObserver> observer{nullptr};

}  // namespace

void WipeBytes(void* data, std::size_t size) noexcept {
  if (data == nullptr || size == 0) {
    return;
  }
  // Volatile stores and a compiler barrier: the stores survive even though
  // the memory is released without being read again.
  volatile auto* bytes = static_cast<volatile unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = 0;
  }
  __asm__ __volatile__("" : : "r"(data) : "memory");
  if (const WipeObserver observe = observer.load(std::memory_order_relaxed)) {
    observe(data, size);
  }
}

void WipeMessage(Message& message) noexcept {
  WipeBytes(message.data(), message.size());
  Message().swap(message);
}

void WipeTexts(Value& value) noexcept {
  if (Value::List* list = value.as_list()) {
    for (Value& item : *list) {
      WipeTexts(item);
    }
  } else if (Value::Map* map = value.as_map()) {
    for (auto& [key, item] : *map) {
      WipeTexts(key);
      WipeTexts(item);
    }
  } else if (std::string* text = value.as_string()) {
    WipeBytes(text->data(), text->size());
  }
}

void SetWipeObserver(WipeObserver new_observer) noexcept {
  observer.store(new_observer, std::memory_order_relaxed);
}

}  // namespace kelvo::channel
