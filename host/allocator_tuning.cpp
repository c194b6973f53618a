#include "allocator_tuning.h"

#include <malloc.h>

namespace kelvo::host {

bool TuneAllocatorForFileBlocks() {
  constexpr int kMapThreshold = 64 * 1024 * 1024;    // above any single block
  constexpr int kTrimThreshold = 256 * 1024 * 1024;  // a few blocks' worth stays mapped
  const bool mapped = mallopt(M_MMAP_THRESHOLD, kMapThreshold) == 1;
  const bool trimmed = mallopt(M_TRIM_THRESHOLD, kTrimThreshold) == 1;
  return mapped && trimmed;
}

}  // namespace kelvo::host
