#include "plugin_arguments.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "channel/utf8.h"
#include "channel/wipe.h"

namespace kelvo::plugin {

NativeText::NativeText(std::string_view text) : bytes_(text.size() + 1, '\0') {
  std::memcpy(bytes_.data(), text.data(), text.size());
}

NativeText::NativeText(NativeText&& other) noexcept : bytes_(std::move(other.bytes_)) {
  other.bytes_.clear();
}

NativeText::~NativeText() {
  channel::WipeBytes(bytes_.data(), bytes_.size());
}

// A size of 0 still gives one zero byte, so the buffer always has an address to pass on and Text()
// then yields an empty text.
NativeBuffer::NativeBuffer(std::size_t size) : bytes_(std::max<std::size_t>(size, 1), 0) {}

NativeBuffer::~NativeBuffer() {
  channel::WipeBytes(bytes_.data(), bytes_.size());
}

std::string NativeBuffer::Text() const {
  // If an operation fills the buffer without a zero byte, the search ends at the buffer's end and
  // the whole content is taken.
  const auto end = std::find(bytes_.begin(), bytes_.end(), std::uint8_t{0});
  return channel::ToValidUtf8(std::string_view(reinterpret_cast<const char*>(bytes_.data()),
                                               static_cast<std::size_t>(end - bytes_.begin())));
}

const channel::Value* Arguments::Find(std::string_view key) {
  return value_.find(key);
}

void Arguments::Fail(std::string_view key, std::string_view why) {
  // The first problem is kept; later ones do not replace it.
  if (!problem_) {
    problem_.emplace(std::string(why) + std::string(key));
  }
}

NativeText Arguments::Text(std::string_view key) {
  const channel::Value* value = Find(key);
  const std::string* text = value != nullptr ? value->as_string() : nullptr;
  if (text == nullptr) {
    Fail(key);
    return NativeText("");
  }
  // The token layer takes zero-terminated texts: one with a zero character
  // inside would silently lose everything after it (half a message
  // encrypted, another PIN tried, another file written), so it is refused.
  if (text->find('\0') != std::string::npos) {
    Fail(key, "zero character in text: ");
    return NativeText("");
  }
  return NativeText(*text);
}

std::int32_t Arguments::Int(std::string_view key) {
  const channel::Value* value = Find(key);
  const std::optional<std::int64_t> number =
      value != nullptr ? value->as_integer() : std::optional<std::int64_t>();
  // The range is checked on the 64-bit number, so 2147483648 is refused instead of wrapping to a
  // negative value.
  if (!number || *number < std::numeric_limits<std::int32_t>::min() ||
      *number > std::numeric_limits<std::int32_t>::max()) {
    Fail(key);
    return 0;
  }
  return static_cast<std::int32_t>(*number);
}

bool Arguments::Flag(std::string_view key) {
  const channel::Value* value = Find(key);
  const bool* flag = value != nullptr ? value->as_bool() : nullptr;
  if (flag == nullptr) {
    Fail(key);
    return false;
  }
  return *flag;
}

const std::vector<std::uint8_t>& Arguments::Bytes(std::string_view key) {
  // Static, because the function returns a reference that must stay valid after a failed lookup.
  static const std::vector<std::uint8_t> kNone;
  const channel::Value* value = Find(key);
  const std::vector<std::uint8_t>* bytes = value != nullptr ? value->as_bytes() : nullptr;
  if (bytes == nullptr) {
    Fail(key);
    return kNone;
  }
  return *bytes;
}

}  // namespace kelvo::plugin
