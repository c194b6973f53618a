#include "channel/wipe.h"

#include <atomic>
#include <cstdint>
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
#if defined(__x86_64__)
  // One string store over the whole buffer, an asm statement the compiler
  // keeps although the memory is released without being read again. The
  // processor's fast string path fills whole lines at a time: about half
  // the time of word stores on a 10 MiB file block.
  void* at = data;
  std::size_t count = size;
  asm volatile("rep stosb" : "+D"(at), "+c"(count) : "a"(0) : "memory");
#else
  // Volatile stores, so the compiler keeps them although the memory is
  // released without being read again: whole words where aligned (a file
  // block is 10 MiB), single bytes at the edges. Ordinary stores leave the
  // lines in the cache, where the next call's buffers reuse them.
  auto* bytes = static_cast<unsigned char*>(data);
  std::size_t i = 0;
  for (; i < size && reinterpret_cast<std::uintptr_t>(bytes + i) % sizeof(std::uint64_t) != 0;
       ++i) {
    static_cast<volatile unsigned char*>(bytes)[i] = 0;
  }
  for (; i + sizeof(std::uint64_t) <= size; i += sizeof(std::uint64_t)) {
    *reinterpret_cast<volatile std::uint64_t*>(bytes + i) = 0;
  }
  for (; i < size; ++i) {
    static_cast<volatile unsigned char*>(bytes)[i] = 0;
  }
#endif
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
