/*
 * Wraps the C library's allocator and keeps a running total of usable bytes and its peak.
 * Allocations reach Added() once the block exists; releases reach Removed() while its size can
 * still be read. Relaxed atomics suffice because no other data is published through the counters.
 */
#include "heap_counter.h"

#include <errno.h>
#include <malloc.h>

#include <atomic>
#include <cstddef>

// The C library's allocator under its internal names.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

namespace {

// Constant-initialised, so allocations made by early static constructors are counted too.
std::atomic<std::ptrdiff_t> live{0};
std::atomic<std::ptrdiff_t> peak{0};

void Added(void* pointer) {
  if (pointer == nullptr) {
    return;
  }
  const auto size = static_cast<std::ptrdiff_t>(malloc_usable_size(pointer));
  const std::ptrdiff_t now = live.fetch_add(size, std::memory_order_relaxed) + size;
  std::ptrdiff_t high = peak.load(std::memory_order_relaxed);
  // A failed exchange reloads high: with now 100 and high 80, another thread storing 120 ends the
  // loop.
  while (now > high && !peak.compare_exchange_weak(high, now, std::memory_order_relaxed)) {
  }
}

void Removed(void* pointer) {
  if (pointer != nullptr) {
    live.fetch_sub(static_cast<std::ptrdiff_t>(malloc_usable_size(pointer)),
                   std::memory_order_relaxed);
  }
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
  void* pointer = __libc_malloc(size);
  Added(pointer);
  return pointer;
}

void* calloc(std::size_t count, std::size_t size) {
  void* pointer = __libc_calloc(count, size);
  Added(pointer);
  return pointer;
}

void* realloc(void* pointer, std::size_t size) {
  // Must come before the realloc, which may free the old block and make its size unreadable.
  Removed(pointer);
  void* moved = __libc_realloc(pointer, size);
  // A failed realloc leaves the old block in place.
  Added(moved != nullptr || size == 0 ? moved : pointer);
  return moved;
}

void free(void* pointer) {
  Removed(pointer);
  __libc_free(pointer);
}

void* memalign(std::size_t alignment, std::size_t size) {
  void* pointer = __libc_memalign(alignment, size);
  Added(pointer);
  return pointer;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
  // The memalign above does the counting; adding here would count the block twice.
  return memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  // Zero fails the first test; 24 is refused because 24 & 23 is 16, while 16 & 15 is 0.
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) {
    return EINVAL;
  }
  void* pointer = memalign(alignment, size);
  if (pointer == nullptr) {
    return ENOMEM;
  }
  *out = pointer;
  return 0;
}

}  // extern "C"

namespace kelvo::bench {

std::ptrdiff_t HeapLive() {
  return live.load(std::memory_order_relaxed);
}

std::ptrdiff_t HeapPeak() {
  return peak.load(std::memory_order_relaxed);
}

void ResetHeapPeak() {
  // Starting from zero would leave the peak below the live level until the next allocation.
  peak.store(live.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

}  // namespace kelvo::bench
