// Counts the bytes held on the heap by the whole process, with a high-water
// mark, by standing in for malloc and its relatives in front of the C
// library's own allocator. A benchmark that links heap_counter.cpp measures
// what an operation keeps in memory at its worst moment, on every thread,
// whether C++ containers or C code allocated it.
#ifndef BENCH_HEAP_COUNTER_H
#define BENCH_HEAP_COUNTER_H

#include <cstddef>

namespace kelvo::bench {

// Bytes currently allocated (usable sizes, as the allocator granted them).
std::ptrdiff_t HeapLive();
// The highest HeapLive() since the last ResetHeapPeak().
std::ptrdiff_t HeapPeak();
// Starts a new high-water mark at the current level.
void ResetHeapPeak();

}  // namespace kelvo::bench

#endif
