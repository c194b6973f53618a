/*
 * Moves whole texts between file descriptors and strings for the commands, built on plain read and
 * write. The two public readers clear the target and share one loop, while output goes through
 * WriteAll, which leaves the message to its caller. Failures travel as false plus errno, so errno
 * must be reported before another system call can change it.
 */
#include "text_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kelvo::cli {
namespace {

// Appends until end of file. On failure the part already read stays in the text and errno holds
// the reason.
bool ReadAll(int fd, std::string* text) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) {
      return true;
    }
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    text->append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

bool ReadStandardInput(std::string* text) {
  text->clear();
  if (!ReadAll(STDIN_FILENO, text)) {
    std::fprintf(stderr, "Не удалось прочитать стандартный ввод: %s.\n", std::strerror(errno));
    return false;
  }
  return true;
}

bool ReadWholeFile(const std::string& path, std::string* text) {
  text->clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || !ReadAll(fd, text)) {
    // Printed before close, which could overwrite errno.
    std::fprintf(stderr, "Не удалось прочитать файл %s: %s.\n", path.c_str(),
                 std::strerror(errno));
    if (fd >= 0) {
      close(fd);
    }
    return false;
  }
  close(fd);
  return true;
}

// If write takes 4 of 10 bytes, the next round offers the remaining 6. A size of 0 succeeds
// without a write.
bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string PastedHexText(const std::string& text) {
  std::string joined;
  joined.reserve(text.size());
  for (char c : text) {
    if (c != '\n' && c != '\r' && c != ' ' && c != '\t') {
      joined += c;
    }
  }
  return joined;
}

bool PrintLine(const std::string& text) {
  std::string line = text + "\n";
  if (!WriteAll(STDOUT_FILENO, line.data(), line.size())) {
    std::fprintf(stderr, "Не удалось записать результат: %s.\n", std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace kelvo::cli
