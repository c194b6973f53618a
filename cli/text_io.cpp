/*
 * Moves whole texts and byte runs between descriptors and strings, with each failure either
 * returned to the caller or reported through Say(). Files pass through OpenRegularInput(), which
 * settles what kind of file it has before ReadAll() may block on it; standard input goes to
 * ReadAll() directly. The two raw loops, ReadAll() and WriteAll(), print nothing and leave errno
 * for the caller, which has to take Reason() before another call can change it.
 */
#include "text_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "texts.h"

namespace kelvo::cli {
namespace {

// Appends to `text` without clearing it, so the callers empty it first; after a failure it keeps
// what was read so far.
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
    const std::string reason = Reason();
    Say(Kelvo::tr("Не удалось прочитать стандартный ввод: %1."), {reason});
    return false;
  }
  return true;
}

int OpenRegularInput(const std::string& path, struct stat* info) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // The condition covers two states: open failed and there is nothing to close, or fstat failed
  // with the descriptor open.
  if (fd < 0 || fstat(fd, info) != 0) {
    const std::string reason = Reason();
    Say(Kelvo::tr("Не удалось прочитать файл %1: %2."), {path, reason});
    if (fd >= 0) {
      close(fd);
    }
    return -1;
  }
  if (!S_ISREG(info->st_mode)) {
    Say(Kelvo::tr("%1 — не обычный файл: читаются только обычные файлы."), {path});
    close(fd);
    return -1;
  }
  // Only O_NONBLOCK is taken away, the other flags go back as they were.
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const std::string reason = Reason();
    Say(Kelvo::tr("Не удалось прочитать файл %1: %2."), {path, reason});
    close(fd);
    return -1;
  }
  return fd;
}

bool ReadWholeFile(const std::string& path, std::string* text) {
  text->clear();
  struct stat info;
  const int fd = OpenRegularInput(path, &info);
  if (fd < 0) {
    return false;
  }
  const bool read = ReadAll(fd, text);
  if (!read) {
    // Taken before close(), which may set errno itself.
    const std::string reason = Reason();
    Say(Kelvo::tr("Не удалось прочитать файл %1: %2."), {path, reason});
  }
  close(fd);
  return read;
}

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
    // A short write moves on by what was accepted: 10 bytes with 4 taken leave 6 to write from p +
    // 4.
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
    const std::string reason = Reason();
    Say(Kelvo::tr("Не удалось записать результат: %1."), {reason});
    return false;
  }
  return true;
}

}  // namespace kelvo::cli
