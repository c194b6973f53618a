/*
 * Takes secrets one line at a time, from a descriptor or from /dev/tty with echo off, into a fixed
 * buffer. Both ways go through ReadSecretLine, whose LineResult SecretSource::ReadLine turns into
 * success or a printed message; Read adds the check for empty values and ReadNew the second
 * prompt. Several secrets can share one descriptor, so a read must stop exactly at its newline,
 * and the order of the calls decides which line each secret gets.
 */
#include "secret.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "signals.h"
#include "texts.h"

namespace kelvo::cli {
namespace {

// Reads one byte, retrying after interruptions: 1 a byte, 0 end, -1 error.
int ReadByte(int fd, char* c) {
  for (;;) {
    // One byte per call: a larger read could take bytes past the newline, which belong to the next
    // secret and would be lost to it.
    const ssize_t n = read(fd, c, 1);
    if (n >= 0 || errno != EINTR) {
      return n > 0 ? 1 : (n == 0 ? 0 : -1);
    }
  }
}

// Reads up to the end of the line into `out`; bytes beyond `max_length` are
// consumed and make the result false, so the next secret starts on the next
// line.
enum class LineResult { kOk, kTooLong, kEnd, kError };

LineResult ReadSecretLine(int fd, Secret* out, std::size_t max_length) {
  out->Wipe();
  bool any = false;
  bool too_long = false;
  char c = 0;
  for (;;) {
    const int got = ReadByte(fd, &c);
    if (got < 0) {
      c = 0;
      return LineResult::kError;
    }
    if (got == 0) {
      // kEnd means that not one byte came. A bare newline is an empty secret instead, and a last
      // line without a newline still counts as a line.
      if (!any) {
        return LineResult::kEnd;
      }
      break;
    }
    any = true;
    if (c == '\n') {
      break;
    }
    // One byte beyond the limit is kept for a CR of a CR LF ending.
    if (!too_long && (out->size() > max_length || !out->Append(c))) {
      too_long = true;
    }
  }
  c = 0;
  // A line ended by CR LF: the CR is not part of the secret.
  if (!too_long && out->size() > 0 && out->c_str()[out->size() - 1] == '\r') {
    out->DropLast();
  }
  // With a limit of 219, a line of 219 bytes and a CR was held as 220 and is back to 219 here, so
  // it passes; 220 bytes without a CR stay 220 and are refused.
  if (out->size() > max_length) {
    too_long = true;
  }
  if (too_long) {
    out->Wipe();
    return LineResult::kTooLong;
  }
  return LineResult::kOk;
}

// The controlling terminal, opened for one prompt.
class Terminal {
 public:
  Terminal() : fd_(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
  ~Terminal() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void Say(const char* text) const { (void)!write(fd_, text, std::strlen(text)); }

 private:
  int fd_;
};

// Reads a line from the terminal with echo off; the terminal's settings come
// back on every path, signals included (see signals.h).
LineResult ReadHidden(const Terminal& tty, const char* prompt, Secret* out,
                      std::size_t max_length) {
  tty.Say(prompt);
  termios saved;
  if (tcgetattr(tty.fd(), &saved) != 0) {
    return LineResult::kError;
  }
  termios quiet = saved;
  quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK));
  // With ECHO off, ECHONL still echoes the newline, so the output that follows the prompt starts
  // on its own line.
  quiet.c_lflag |= ECHONL;
  // Registered before echo goes off, so that a signal between the two calls already finds the
  // settings to put back; for the same reason it is cleared only after they are restored.
  SetTerminalToRestore(tty.fd(), saved, quiet);
  // TCSAFLUSH also discards input typed but not yet read, so keys pressed before the prompt do not
  // end up in the secret.
  if (tcsetattr(tty.fd(), TCSAFLUSH, &quiet) != 0) {
    ClearTerminalToRestore();
    return LineResult::kError;
  }
  const LineResult result = ReadSecretLine(tty.fd(), out, max_length);
  tcsetattr(tty.fd(), TCSAFLUSH, &saved);
  ClearTerminalToRestore();
  return result;
}

}  // namespace

void WipeBytes(void* data, std::size_t length) noexcept {
  if (data == nullptr) {
    return;
  }
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  for (std::size_t i = 0; i < length; ++i) {
    p[i] = 0;
  }
  // The empty asm takes the pointer and clobbers memory, so the compiler must assume the zeros are
  // read.
  __asm__ __volatile__("" : : "r"(data) : "memory");
}

bool Secret::Equals(const Secret& other) const {
  if (size_ != other.size_) {
    return false;
  }
  // Differences are gathered over the whole length instead of stopping at the first one, so the
  // time does not tell where two values of equal length differ.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < size_; ++i) {
    diff |= static_cast<unsigned char>(text_[i] ^ other.text_[i]);
  }
  return diff == 0;
}

bool Secret::Append(char c) {
  if (size_ >= kMaxLength) {
    return false;
  }
  text_[size_++] = c;
  // The array has one byte more than kMaxLength: the 255th character goes to index 254 and its NUL
  // to index 255, the last one.
  text_[size_] = '\0';
  return true;
}

void Secret::DropLast() noexcept {
  if (size_ > 0) {
    --size_;
    WipeBytes(text_ + size_, 1);
  }
}

void Secret::Wipe() noexcept {
  // The whole array is cleared, not just size_ bytes, which also leaves c_str() an empty string.
  WipeBytes(text_, sizeof text_);
  size_ = 0;
}

bool SecretSource::ReadLine(const std::string& label, Secret* out, std::size_t max_length) {
  // Clamped to what a Secret can hold; the message for a line that is too long gives this clamped
  // limit.
  max_length = std::min(max_length, Secret::kMaxLength);
  LineResult result;
  if (fd_ >= 0) {
    result = ReadSecretLine(fd_, out, max_length);
  } else {
    Terminal tty;
    if (!tty.ok()) {
      Say(Kelvo::tr("Нет терминала, чтобы спросить «%1». Передайте секреты через --secrets-fd N."),
          {label});
      return false;
    }
    const std::string prompt = label + ": ";
    result = ReadHidden(tty, prompt.c_str(), out, max_length);
  }
  switch (result) {
    case LineResult::kOk:
      return true;
    case LineResult::kTooLong:
      Say(Kelvo::tr("«%1»: длиннее %2 байт."), {label, std::to_string(max_length)});
      return false;
    case LineResult::kEnd:
      Say(Kelvo::tr("Секреты закончились: не передан «%1»."), {label});
      return false;
    case LineResult::kError:
      break;
  }
  const std::string reason = Reason();
  Say(Kelvo::tr("Не удалось прочитать «%1»: %2."), {label, reason});
  return false;
}

bool SecretSource::Read(const std::string& label, Secret* out, bool may_be_empty,
                        std::size_t max_length) {
  if (!ReadLine(label, out, max_length)) {
    return false;
  }
  if (out->empty() && !may_be_empty) {
    Say(Kelvo::tr("«%1» не может быть пустым."), {label});
    return false;
  }
  return true;
}

bool SecretSource::ReadNew(const std::string& label, Secret* out, bool may_be_empty,
                           std::size_t max_length) {
  if (!Read(label, out, may_be_empty, max_length)) {
    return false;
  }
  // An empty value is not asked for again; the caller decides whether it needs a confirmation, as
  // ReadPassPhrase does.
  if (!interactive() || out->empty()) {
    return true;
  }
  Secret repeated;
  if (!ReadLine(Fill(Kelvo::tr("Повторите для проверки")), &repeated, max_length)) {
    out->Wipe();
    return false;
  }
  if (!repeated.Equals(*out)) {
    out->Wipe();
    Say(Kelvo::tr("Ошибка: введённые значения не совпадают."));
    return false;
  }
  return true;
}

bool ConfirmOnTerminal(const std::string& question) {
  Terminal tty;
  if (!tty.ok()) {
    return false;
  }
  tty.Say(question.c_str());
  tty.Say(Fill(Kelvo::tr(" [да/нет]: ")).c_str());
  char answer[16] = {};
  std::size_t n = 0;
  char c = 0;
  // The rest of a long answer is read and dropped up to the newline. At most 15 bytes are kept, so
  // the zeroed array stays terminated, and a cut answer is longer than any accepted word. End of
  // input with nothing typed compares as empty, which means no.
  while (ReadByte(tty.fd(), &c) == 1 && c != '\n') {
    if (n + 1 < sizeof answer) {
      answer[n++] = c;
    }
  }
  return std::strcmp(answer, "да") == 0 || std::strcmp(answer, "д") == 0 ||
         std::strcmp(answer, "y") == 0 || std::strcmp(answer, "yes") == 0;
}

}  // namespace kelvo::cli
