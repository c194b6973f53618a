// An output file that appears only when complete. Where the file system
// allows it the data go to an unnamed file (O_TMPFILE) in the target's
// folder, which gets its name only on Commit, so a run that is killed
// leaves nothing behind. Elsewhere they go to a hidden temporary file in
// that folder, renamed over the target on Commit and removed on a failure
// or a fatal signal. Either way no file is left that looks like a finished
// result, and an existing target is replaced in one step.
//
// Only a regular file is ever replaced: an existing folder, device, FIFO or
// socket at the path is refused, as is the input file itself (the same
// file by device and inode, whatever path or link names it).
#ifndef CLI_OUTPUT_FILE_H
#define CLI_OUTPUT_FILE_H

#include <sys/stat.h>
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

  // Whether `path` may take the output: no folder, device, FIFO or socket
  // stands there, and it is not the file `input` describes (nullptr: no
  // input to compare). Prints the reason when not.
  static bool CheckDestination(const std::string& path, const struct stat* input);

  // Checks the destination and creates the temporary file for `path`.
  // `mode` is the final file's mode before the umask (0600 for data that
  // must stay private). Prints the reason on failure.
  bool Open(const std::string& path, mode_t mode, const struct stat* input = nullptr);
  bool Write(const void* data, std::size_t size);
  // Flushes the data to disk, checks the destination again and puts the
  // file in its place.
  bool Commit();
  // Drops the temporary file (nothing after Commit).
  void Discard();

 private:
  bool Place();
  bool LinkUnder(const std::string& name) const;

  std::string path_;
  std::string temporary_;  // a name of the data in the folder while it has one
  struct stat input_ {};
  bool has_input_ = false;
  bool unnamed_ = false;
  mode_t mode_ = 0600;
  int fd_ = -1;
};

}  // namespace kelvo::cli

#endif
