// A secret (PIN, PUK, password, pass phrase) held in one fixed buffer that
// is overwritten when the secret is no longer needed, and the places a
// secret is read from: the terminal without echo, or a file descriptor.
#ifndef CLI_SECRET_H
#define CLI_SECRET_H

#include <cstddef>
#include <string>

namespace kelvo::cli {

// Overwrites the bytes through volatile stores, which the compiler keeps
// even when the buffer is never read again.
void WipeBytes(void* data, std::size_t length) noexcept;

// At most 255 bytes (the token's limit of one command) and a NUL. Never
// copied: the value lives in this buffer only and is wiped on destruction.
class Secret {
 public:
  static constexpr std::size_t kMaxLength = 255;

  Secret() = default;
  ~Secret() { Wipe(); }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  const char* c_str() const { return text_; }
  // The text, or null when empty (the token layer's "no text").
  const char* c_str_or_null() const { return size_ == 0 ? nullptr : text_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool Equals(const Secret& other) const;
  // Appends one byte; false when the secret would grow beyond kMaxLength.
  bool Append(char c);
  // Removes (and wipes) the last byte.
  void DropLast() noexcept;
  void Wipe() noexcept;

 private:
  char text_[kMaxLength + 1] = {};
  std::size_t size_ = 0;
};

// Where the secrets of one command come from: fd < 0 asks on the terminal
// (/dev/tty, without echo), fd >= 0 reads one secret per line from that
// descriptor, in the order the command asks for them.
class SecretSource {
 public:
  explicit SecretSource(int fd) : fd_(fd) {}

  bool interactive() const { return fd_ < 0; }
  // Reads one secret. `label` names it in prompts and messages (never the
  // value). An empty line is allowed only when `may_be_empty`; a line longer
  // than `max_length` bytes (at most Secret::kMaxLength) is refused. On
  // failure a message is printed and false returned.
  bool Read(const std::string& label, Secret* out, bool may_be_empty = false,
            std::size_t max_length = Secret::kMaxLength);
  // A new value: asked twice on the terminal (both must match), read once
  // from a descriptor.
  bool ReadNew(const std::string& label, Secret* out, bool may_be_empty = false,
               std::size_t max_length = Secret::kMaxLength);

 private:
  bool ReadLine(const std::string& label, Secret* out, std::size_t max_length);
  int fd_;
};

// Asks a yes/no question on the terminal; false without a terminal. "да",
// "д", "yes" and "y" say yes, whatever the language.
bool ConfirmOnTerminal(const std::string& question);

}  // namespace kelvo::cli

#endif
