#include "write_to_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string_view>
#include <system_error>
#include <vector>

namespace kelvo::plugin {
namespace {

// Writes all of `data`, resuming after short writes and interruptions: at
// the descriptor's position, or from `offset` on when one is given (>= 0).
bool WriteAll(int fd, std::span<const std::uint8_t> data, off_t offset = -1) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t written =
        offset < 0 ? ::write(fd, data.data() + done, data.size() - done)
                   : ::pwrite(fd, data.data() + done, data.size() - done,
                              offset + static_cast<off_t>(done));
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    done += static_cast<std::size_t>(written);
  }
  return true;
}

// The folder that holds `path`, for the temporary file and the folder sync.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The name pattern of the temporary file for `path`: the target's name with
// a random suffix, or, when that would pass the longest name a folder
// allows, a short hidden name in the same folder.
std::string TemporaryPattern(const std::string& path) {
  constexpr char kSuffix[] = ".XXXXXX";
  const std::size_t slash = path.find_last_of('/');
  const std::size_t name_length =
      slash == std::string::npos ? path.size() : path.size() - slash - 1;
  if (name_length + sizeof(kSuffix) - 1 <= NAME_MAX) {
    return path + kSuffix;
  }
  return FolderOf(path) + "/.kelvo-XXXXXX";
}

int ReplaceWith(std::span<const std::uint8_t> data, const std::string& path) {
  // mkstemp makes the temporary file with mode 0600 in the target's folder,
  // so that the rename below stays on one file system.
  std::string temporary = TemporaryPattern(path);
  std::vector<char> pattern(temporary.begin(), temporary.end());
  pattern.push_back('\0');
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    return 1;
  }
  temporary.assign(pattern.data());

  bool ok = WriteAll(fd, data);
  struct stat existing {};
  if (ok && ::stat(path.c_str(), &existing) == 0) {
    ok = S_ISREG(existing.st_mode) && ::fchmod(fd, existing.st_mode & 07777) == 0;
  }
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temporary.c_str());
    return 1;
  }
  // Makes the rename itself durable; a folder that cannot be synced does not
  // undo a write that has already taken place.
  const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return 0;
}

// A path that reaches a file through an open descriptor of this process:
// the application hands over its unnamed output file that way.
bool ThroughDescriptor(const std::string& path) {
  return path.starts_with("/proc/self/fd/");
}

// Whether a file found at `path` may take output blocks: a regular file,
// and, reached through a descriptor, an unnamed one (a descriptor number
// that has come to name some other file is never written to).
bool Writable(const struct stat& file, const std::string& path) {
  return S_ISREG(file.st_mode) && (!ThroughDescriptor(path) || file.st_nlink == 0);
}

// Opens an existing file at `path` for writing, without waiting (a FIFO
// without a reader fails at once instead of blocking the handler), and
// keeps it only when it may take the blocks. -1 otherwise.
int OpenExisting(const std::string& path, int flags, struct stat& file) {
  // No O_CREAT: a later block without its first one must not start a file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags);
  if (fd < 0) {
    return -1;
  }
  if (::fstat(fd, &file) != 0 || !Writable(file, path)) {
    ::close(fd);
    return -1;
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The first block into a file that has no name (link count 0): nobody can
// see it before its owner links it into place, so it is written where it
// is, without a temporary file and a rename.
int WriteInPlace(std::span<const std::uint8_t> data, const std::string& path) {
  struct stat file {};
  const int fd = OpenExisting(path, 0, file);
  if (fd < 0 || file.st_nlink != 0) {
    if (fd >= 0) {
      ::close(fd);
    }
    return 1;
  }
  bool ok = ::ftruncate(fd, 0) == 0 && WriteAll(fd, data);
  ok = (::close(fd) == 0) && ok;
  return ok ? 0 : 1;
}

// The descriptor number of a path /proc/self/fd/N, or -1 for any other
// path.
int DescriptorOf(const std::string& path) {
  constexpr std::string_view kPrefix = "/proc/self/fd/";
  if (!ThroughDescriptor(path) || path.size() == kPrefix.size() ||
      path.size() - kPrefix.size() > 9) {
    return -1;
  }
  int number = 0;
  for (std::size_t i = kPrefix.size(); i < path.size(); ++i) {
    if (path[i] < '0' || path[i] > '9') {
      return -1;
    }
    number = number * 10 + (path[i] - '0');
  }
  return number;
}

int Append(std::span<const std::uint8_t> data, const std::string& path) {
  // The application's unnamed output goes through the descriptor that names
  // it, when that is open for writing: opening the file again by its path
  // for every block took some 15 us a block here, and a token-mode file has
  // a thousand blocks a megabyte. The same checks apply.
  // The descriptor's access mode is not asked first (a system call more per
  // block): a descriptor open only for reading refuses the first write with
  // EBADF before anything is written, and the file is then opened by its
  // path, as when the descriptor is not open at all.
  if (const int named = DescriptorOf(path); named >= 0) {
    struct stat file {};
    if (::fstat(named, &file) == 0) {
      if (!Writable(file, path)) {
        return 1;
      }
      if (data.empty()) {
        const int access = ::fcntl(named, F_GETFL);
        if (access >= 0 && (access & O_ACCMODE) != O_RDONLY) {
          return 0;
        }
      } else if (WriteAll(named, data, file.st_size)) {
        return 0;
      } else if (errno != EBADF) {
        return 1;
      }
    }
  }
  struct stat file {};
  const int fd = OpenExisting(path, O_APPEND, file);
  if (fd < 0) {
    return 1;
  }
  bool ok = WriteAll(fd, data);
  ok = (::close(fd) == 0) && ok;
  return ok ? 0 : 1;
}

int WriteFirst(std::span<const std::uint8_t> data, const std::string& path) {
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0) {
    // A folder, device, FIFO or socket is never replaced by a file.
    if (!Writable(existing, path)) {
      return 1;
    }
    if (existing.st_nlink == 0) {
      return WriteInPlace(data, path);
    }
  } else if (ThroughDescriptor(path)) {
    return 1;
  }
  return ReplaceWith(data, path);
}

}  // namespace

int WriteBlockToFile(std::span<const std::uint8_t> data, const std::string& path, bool first) {
  if (path.empty() || path.find('\0') != std::string::npos) {
    return 1;
  }
  return first ? WriteFirst(data, path) : Append(data, path);
}

PieceAppender::~PieceAppender() {
  if (fd_ >= 0) {
    Abandon();
  }
}

bool PieceAppender::Open(const std::string& path, bool overlap) {
  if (fd_ >= 0 || path.empty() || path.find('\0') != std::string::npos) {
    return false;
  }
  struct stat existing {};
  const int fd = OpenExisting(path, O_APPEND, existing);
  if (fd < 0) {
    return false;
  }
  fd_ = fd;
  length_before_ = existing.st_size;
  ok_ = true;
  overlap_ = overlap;
  if (overlap_) {
    // One writer for all the pieces of the block: a thread per piece cost
    // some 20 us of the caller's time each (a 10 MiB block has 40 pieces
    // when decrypting).
    try {
      stopping_ = false;
      writing_ = false;
      written_ok_ = true;
      writer_ = std::thread([this] { WritePieces(); });
    } catch (const std::system_error&) {
      overlap_ = false;  // no thread to spare: each piece is written in Append
    }
  }
  return true;
}

void PieceAppender::WritePieces() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return writing_ || stopping_; });
    if (!writing_) {
      return;
    }
    const std::span<const std::uint8_t> piece = piece_;
    lock.unlock();
    const bool written = WriteAll(fd_, piece);
    lock.lock();
    written_ok_ = written_ok_ && written;
    writing_ = false;
    changed_.notify_all();
  }
}

bool PieceAppender::WaitForPiece() {
  if (writer_.joinable()) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !writing_; });
    ok_ = written_ok_ && ok_;
  }
  return ok_;
}

void PieceAppender::StopWriter() {
  if (writer_.joinable()) {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    writer_.join();
  }
}

void PieceAppender::Append(std::span<const std::uint8_t> piece) {
  if (fd_ < 0 || !WaitForPiece()) {
    return;  // a failed piece ends the block: the rest is not written
  }
  if (!overlap_) {
    ok_ = WriteAll(fd_, piece);
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    piece_ = piece;
    writing_ = true;
  }
  changed_.notify_all();
}

int PieceAppender::Commit() {
  if (fd_ < 0) {
    return 1;
  }
  if (!WaitForPiece()) {
    Abandon();
    return 1;
  }
  StopWriter();
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  return closed ? 0 : 1;
}

void PieceAppender::Abandon() {
  if (fd_ < 0) {
    return;
  }
  WaitForPiece();
  StopWriter();
  // The pieces already written go again; a file that cannot be cut back
  // keeps them, as a failed single write would.
  while (::ftruncate(fd_, static_cast<off_t>(length_before_)) != 0 && errno == EINTR) {
  }
  Close();
}

void PieceAppender::Close() {
  ::close(fd_);
  fd_ = -1;
}

}  // namespace kelvo::plugin
