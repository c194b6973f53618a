// Reading the arguments of a plug-in method call: one map with text keys.
#ifndef PLUGIN_PLUGIN_ARGUMENTS_H
#define PLUGIN_PLUGIN_ARGUMENTS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channel/value.h"

namespace kelvo::plugin {

// A text argument as the zero-terminated byte string the token layer takes.
// The bytes are overwritten when it goes away: many of these texts are PINs,
// passwords or pass phrases, and the rest cost little to wipe.
class NativeText {
 public:
  explicit NativeText(std::string_view text);
  ~NativeText();
  NativeText(const NativeText&) = delete;
  NativeText& operator=(const NativeText&) = delete;
  NativeText(NativeText&& other) noexcept;
  NativeText& operator=(NativeText&&) = delete;

  const char* c_str() const { return bytes_.data(); }
  // Null for the empty text, for operations that read null as "no text".
  const char* or_null() const { return empty() ? nullptr : c_str(); }
  bool empty() const { return bytes_.size() <= 1; }

 private:
  std::vector<char> bytes_;
};

// A buffer the handler lends a native operation for its output. Its content
// may be a decrypted message or duplication data, so it is overwritten
// before it is released.
class NativeBuffer {
 public:
  explicit NativeBuffer(std::size_t size);
  ~NativeBuffer();
  NativeBuffer(const NativeBuffer&) = delete;
  NativeBuffer& operator=(const NativeBuffer&) = delete;

  std::uint8_t* data() { return bytes_.data(); }
  char* chars() { return reinterpret_cast<char*>(bytes_.data()); }
  std::size_t size() const { return bytes_.size(); }
  // The text up to the first zero byte (or the whole buffer without one),
  // as well-formed UTF-8: ill-formed parts (text that was not UTF-8 when
  // encrypted, say) become U+FFFD, since the channel refuses to carry them.
  std::string Text() const;

 private:
  std::vector<std::uint8_t> bytes_;
};

// Looks the keys up in a call's argument value. The first key that is
// missing, holds another kind or holds a text with a zero character inside
// is remembered; the caller checks ok() once after reading all its keys and
// answers with problem(), which names that key.
class Arguments {
 public:
  explicit Arguments(const channel::Value& value) : value_(value) {}

  NativeText Text(std::string_view key);
  // An integer of either width that fits in 32 signed bits.
  std::int32_t Int(std::string_view key);
  bool Flag(std::string_view key);
  const std::vector<std::uint8_t>& Bytes(std::string_view key);

  bool ok() const { return !problem_.has_value(); }
  // What is wrong with the first bad key, naming it.
  const std::string& problem() const { return *problem_; }

 private:
  const channel::Value* Find(std::string_view key);
  void Fail(std::string_view key, std::string_view why = "missing or wrong kind: ");

  const channel::Value& value_;
  std::optional<std::string> problem_;
};

}  // namespace kelvo::plugin

#endif
