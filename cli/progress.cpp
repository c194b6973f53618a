/*
 * Redraws one line in place with a carriage return, only when the whole percentage changes.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

namespace kelvo::cli {

Progress::Progress(std::string label, uint64_t total)
    : label_(std::move(label)), total_(total), enabled_(isatty(STDERR_FILENO) == 1) {}

void Progress::Update(uint64_t done) {
  if (!enabled_ || total_ == 0) {
    return;
  }
  // Of 200, 199 gives 19900 / 200 = 99; 100 shows only once done reaches the total.
  const int percent = static_cast<int>(done >= total_ ? 100 : done * 100 / total_);
  if (percent != shown_) {
    shown_ = percent;
    std::fprintf(stderr, "\r%s: %3d%%", label_.c_str(), percent);
    std::fflush(stderr);
  }
}

void Progress::End() {
  // -1 means no open line, so the destructor's End after an explicit one prints nothing.
  if (shown_ >= 0) {
    std::fputc('\n', stderr);
    shown_ = -1;
  }
}

}  // namespace kelvo::cli
