/*
 * Builds a file beside its target and moves it into place with a rename, so that a reader of the
 * target sees the old content or the whole new one. Open, then Write as often as needed, then
 * Commit share the descriptor and the temporary name. Discard undoes whatever of the two is still
 * set, so it can be called in any state.
 */
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "signals.h"
#include "text_io.h"

namespace kelvo::cli {
namespace {

// The temporary file goes here because rename cannot cross file systems. "out.bin" gives ".",
// "/out.bin" gives "/" and "a/b/out.bin" gives "a/b".
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The mask can only be read by replacing it, so the second call puts it back.
mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

bool OutputFile::Open(const std::string& path, mode_t mode) {
  // A file still pending from an earlier Open is dropped before its name and descriptor are
  // overwritten.
  Discard();
  if (path.empty() || path.back() == '/') {
    std::fprintf(stderr, "Неверное имя выходного файла «%s».\n", path.c_str());
    return false;
  }
  struct stat existing;
  if (stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
    std::fprintf(stderr, "%s — это каталог.\n", path.c_str());
    return false;
  }
  path_ = path;
  mode_ = mode;
  std::string pattern = DirectoryOf(path) + "/." + NameOf(path) + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkstemp creates the file with mode 0600: nobody else reads it while it
  // is written.
  fd_ = mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) {
    std::fprintf(stderr, "Не удалось создать файл в %s: %s.\n", DirectoryOf(path).c_str(),
                 std::strerror(errno));
    return false;
  }
  temporary_ = name.data();
  SetFileToRemove(temporary_.c_str());
  return true;
}

bool OutputFile::Write(const void* data, std::size_t size) {
  if (fd_ < 0 || !WriteAll(fd_, data, size)) {
    std::fprintf(stderr, "Не удалось записать %s: %s.\n", path_.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

bool OutputFile::Commit() {
  if (fd_ < 0) {
    return false;
  }
  // The umask is applied by hand because fchmod ignores it: 0666 under a umask of 022 gives 0644.
  // The data are flushed before the rename, so the target's name does not get ahead of its
  // content.
  const bool written = fchmod(fd_, mode_ & ~CurrentUmask()) == 0 && fsync(fd_) == 0;
  // The close below may change errno, and the message needs the first failure.
  const int saved_errno = errno;
  const bool closed = close(fd_) == 0;
  // Cleared even when close failed, so that Discard does not close the number a second time.
  fd_ = -1;
  if (!written || !closed || rename(temporary_.c_str(), path_.c_str()) != 0) {
    std::fprintf(stderr, "Не удалось сохранить %s: %s.\n", path_.c_str(),
                 std::strerror(written ? errno : saved_errno));
    Discard();
    return false;
  }
  ClearFileToRemove();
  temporary_.clear();
  // The rename itself reaches the disk with the directory.
  const int directory = open(DirectoryOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    fsync(directory);
    close(directory);
  }
  return true;
}

void OutputFile::Discard() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  if (!temporary_.empty()) {
    unlink(temporary_.c_str());
    ClearFileToRemove();
    temporary_.clear();
  }
}

}  // namespace kelvo::cli
