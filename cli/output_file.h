// An output file that appears only when complete: the data go to a
// temporary file in the target's directory, which is renamed over the
// target on Commit. Without Commit (a failure) the temporary file is
// removed, also when a signal ends the process, so no file is left that
// looks like a finished result.
#ifndef CLI_OUTPUT_FILE_H
#define CLI_OUTPUT_FILE_H

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace kelvo::cli {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { Discard(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file for `path`. `mode` is the final file's mode
  // before the umask (0600 for data that must stay private). Prints the
  // reason on failure.
  bool Open(const std::string& path, mode_t mode);
  bool Write(const void* data, std::size_t size);
  // Flushes the data to disk and renames the file over the target.
  bool Commit();
  // Removes the temporary file (nothing after Commit).
  void Discard();

 private:
  std::string path_;
  std::string temporary_;
  mode_t mode_ = 0600;
  int fd_ = -1;
};

}  // namespace kelvo::cli

#endif
