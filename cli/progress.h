// A progress line on standard error, shown only when it is a terminal (a
// script reading standard error gets no carriage returns).
#ifndef CLI_PROGRESS_H
#define CLI_PROGRESS_H

#include <cstdint>
#include <string>

namespace kelvo::cli {

class Progress {
 public:
  Progress(std::string label, uint64_t total);
  ~Progress() { End(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Update(uint64_t done);
  // Ends the line, so that a message that follows starts on its own.
  void End();

 private:
  std::string label_;
  uint64_t total_;
  int shown_ = -1;
  bool enabled_;
};

}  // namespace kelvo::cli

#endif
