#include "output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "signals.h"
#include "text_io.h"
#include "texts.h"

namespace kelvo::cli {
namespace {

// Set only by the tests, to take the path of file systems that refuse
// O_TMPFILE on one that takes it.
constexpr char kNoUnnamedFileVariable[] = "KELVO_TEST_NO_TMPFILE";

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

// A hidden name in the target's folder: the target's name with a random
// suffix, or a short one when that would pass the longest name a folder
// takes. `suffix` is six characters.
std::string HiddenName(const std::string& path, const std::string& suffix) {
  const std::string name = NameOf(path);
  const std::string base = name.size() + 2 + suffix.size() <= NAME_MAX ? name : "kelvo";
  return DirectoryOf(path) + "/." + base + "." + suffix;
}

std::string RandomSuffix() {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  std::string suffix(6, 'x');
  for (char& c : suffix) {
    c = kLetters[random() % (sizeof kLetters - 1)];
  }
  return suffix;
}

// The mask can only be read by replacing it, so the second call puts it back.
mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// What stands at a path that is no regular file, for the refusal.
QString KindOf(mode_t mode) {
  if (S_ISCHR(mode) || S_ISBLK(mode)) {
    return Kelvo::tr("устройство");
  }
  if (S_ISFIFO(mode)) {
    return Kelvo::tr("именованный канал (FIFO)");
  }
  if (S_ISSOCK(mode)) {
    return Kelvo::tr("сокет");
  }
  return Kelvo::tr("не обычный файл");
}

}  // namespace

bool OutputFile::CheckDestination(const std::string& path, const struct stat* input) {
  if (path.empty() || path.back() == '/') {
    Say(Kelvo::tr("Неверное имя выходного файла «%1»."), {path});
    return false;
  }
  // Through a symbolic link: what it leads to is what would be written.
  struct stat existing;
  if (stat(path.c_str(), &existing) != 0) {
    return true;  // nothing there yet (or out of reach: the creation says why)
  }
  if (S_ISDIR(existing.st_mode)) {
    Say(Kelvo::tr("%1 — это каталог."), {path});
    return false;
  }
  if (!S_ISREG(existing.st_mode)) {
    Say(Kelvo::tr("%1 — это %2, а не обычный файл: результат туда не записывается."),
        {path, Fill(KindOf(existing.st_mode))});
    return false;
  }
  if (input != nullptr && existing.st_dev == input->st_dev && existing.st_ino == input->st_ino) {
    Say(Kelvo::tr("%1 — это входной файл: результат нельзя записать на его место. Укажите "
                  "другое имя выходного файла."),
        {path});
    return false;
  }
  return true;
}

bool OutputFile::Open(const std::string& path, mode_t mode, const struct stat* input) {
  Discard();
  if (!CheckDestination(path, input)) {
    return false;
  }
  path_ = path;
  mode_ = mode;
  has_input_ = input != nullptr;
  if (has_input_) {
    input_ = *input;
  }
  // Owner-only while it is written: nobody else reads a part of it.
  if (std::getenv(kNoUnnamedFileVariable) == nullptr) {
    fd_ = open(DirectoryOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      unnamed_ = true;
      return true;
    }
    // EOPNOTSUPP, EISDIR, EINVAL...: a file system (or kernel) without
    // unnamed files; a folder that cannot take a file fails below as well.
  }
  unnamed_ = false;
  std::string pattern = HiddenName(path, "XXXXXX");
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkstemp creates the file with mode 0600.
  fd_ = mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) {
    const std::string reason = Reason();
    Say(Kelvo::tr("Не удалось создать файл в %1: %2."), {DirectoryOf(path), reason});
    return false;
  }
  temporary_ = name.data();
  SetFileToRemove(temporary_.c_str());
  return true;
}

bool OutputFile::Write(const void* data, std::size_t size) {
  if (fd_ < 0 || !WriteAll(fd_, data, size)) {
    const std::string reason = Reason();
    Say(Kelvo::tr("Не удалось записать %1: %2."), {path_, reason});
    return false;
  }
  return true;
}

// Gives the unnamed file the name `name` (which must not exist). Through
// /proc, which needs no privilege; without /proc, by the descriptor itself.
bool OutputFile::LinkUnder(const std::string& name) const {
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd_);
  if (linkat(AT_FDCWD, link, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return true;
  }
  if (errno != ENOENT) {
    return false;
  }
  return linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
}

// Puts the finished data at the target: a rename of the hidden file; an
// unnamed file is linked straight to a target that does not exist, and
// otherwise linked to a hidden name and renamed over the target, so that
// an existing file is replaced in one step.
bool OutputFile::Place() {
  if (unnamed_) {
    struct stat existing;
    if (lstat(path_.c_str(), &existing) != 0 && errno == ENOENT) {
      if (LinkUnder(path_)) {
        return true;
      }
      if (errno != EEXIST) {
        return false;
      }
    }
    for (int tries = 0;; ++tries) {
      const std::string name = HiddenName(path_, RandomSuffix());
      SetFileToRemove(name.c_str());
      if (LinkUnder(name)) {
        temporary_ = name;
        break;
      }
      ClearFileToRemove();
      if (errno != EEXIST || tries == 100) {
        return false;
      }
    }
  }
  return rename(temporary_.c_str(), path_.c_str()) == 0;
}

bool OutputFile::Commit() {
  if (fd_ < 0) {
    return false;
  }
  if (fchmod(fd_, mode_ & ~CurrentUmask()) != 0 || fsync(fd_) != 0) {
    const std::string reason = Reason();
    Say(Kelvo::tr("Не удалось сохранить %1: %2."), {path_, reason});
    Discard();
    return false;
  }
  // What stands at the path may have changed while the data were written.
  if (!CheckDestination(path_, has_input_ ? &input_ : nullptr)) {
    Discard();
    return false;
  }
  if (!Place()) {
    const std::string reason = Reason();
    Say(Kelvo::tr("Не удалось сохранить %1: %2."), {path_, reason});
    Discard();
    return false;
  }
  ClearFileToRemove();
  temporary_.clear();
  const bool closed = close(fd_) == 0;
  fd_ = -1;
  if (!closed) {
    const std::string reason = Reason();
    Say(Kelvo::tr("Не удалось сохранить %1: %2."), {path_, reason});
    return false;
  }
  // The new name itself reaches the disk with the directory.
  const int directory = open(DirectoryOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    fsync(directory);
    close(directory);
  }
  return true;
}

void OutputFile::Discard() {
  if (fd_ >= 0) {
    close(fd_);  // an unnamed file goes with its last descriptor
    fd_ = -1;
  }
  if (!temporary_.empty()) {
    unlink(temporary_.c_str());
    ClearFileToRemove();
    temporary_.clear();
  }
}

}  // namespace kelvo::cli
