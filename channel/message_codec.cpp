#include "channel/message_codec.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "channel/utf8.h"

namespace kelvo::channel {
namespace {

enum Tag : std::uint8_t {
  kTagNull = 0x00,
  kTagTrue = 0x01,
  kTagFalse = 0x02,
  kTagInt32 = 0x03,
  kTagInt64 = 0x04,
  kTagFloat64 = 0x06,
  kTagString = 0x07,
  kTagBytes = 0x08,
  kTagInt32Array = 0x09,
  kTagInt64Array = 0x0A,
  kTagFloat64Array = 0x0B,
  kTagList = 0x0C,
  kTagMap = 0x0D,
  kTagFloat32Array = 0x0E,
};

// Sizes below this take one byte; the next two byte values announce a uint16
// and a uint32 size.
constexpr std::uint8_t kSize16 = 254;
constexpr std::uint8_t kSize32 = 255;

// The most slots a list or map reserves before its items have decoded.
constexpr std::size_t kReserveLimit = 256;

// ---- Writing ---------------------------------------------------------------

// The unsigned integer of the same width as T, for writing numbers and the
// bit patterns of floating-point numbers.
template <typename T>
using UnsignedOf = std::conditional_t<
    sizeof(T) == 1, std::uint8_t,
    std::conditional_t<sizeof(T) == 2, std::uint16_t,
                       std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;

template <typename T>
void PutLe(std::vector<std::uint8_t>& out, T value) {
  auto bits = std::bit_cast<UnsignedOf<T>>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  }
}

void PutSize(std::vector<std::uint8_t>& out, std::size_t size) {
  if (size < kSize16) {
    out.push_back(static_cast<std::uint8_t>(size));
  } else if (size <= std::numeric_limits<std::uint16_t>::max()) {
    out.push_back(kSize16);
    PutLe(out, static_cast<std::uint16_t>(size));
  } else if (size <= std::numeric_limits<std::uint32_t>::max()) {
    out.push_back(kSize32);
    PutLe(out, static_cast<std::uint32_t>(size));
  } else {
    // The format has no larger size; writing a truncated one would corrupt
    // the message silently.
    std::abort();
  }
}

void PutPadding(std::vector<std::uint8_t>& out, std::size_t alignment) {
  while (out.size() % alignment != 0) {
    out.push_back(0);
  }
}

template <typename T>
void PutArray(std::vector<std::uint8_t>& out, std::uint8_t tag, const std::vector<T>& items) {
  out.push_back(tag);
  PutSize(out, items.size());
  PutPadding(out, sizeof(T));
  out.reserve(out.size() + items.size() * sizeof(T));
  for (T item : items) {
    PutLe(out, item);
  }
}

void PutValue(std::vector<std::uint8_t>& out, const Value& value);

struct ValueWriter {
  std::vector<std::uint8_t>& out;

  void operator()(std::monostate) { out.push_back(kTagNull); }
  void operator()(bool v) { out.push_back(v ? kTagTrue : kTagFalse); }
  void operator()(std::int32_t v) {
    out.push_back(kTagInt32);
    PutLe(out, v);
  }
  void operator()(std::int64_t v) {
    // An integer goes out as int32 whenever it fits.
    if (v >= std::numeric_limits<std::int32_t>::min() &&
        v <= std::numeric_limits<std::int32_t>::max()) {
      (*this)(static_cast<std::int32_t>(v));
      return;
    }
    out.push_back(kTagInt64);
    PutLe(out, v);
  }
  void operator()(double v) {
    out.push_back(kTagFloat64);
    PutPadding(out, sizeof(double));
    PutLe(out, v);
  }
  void operator()(const std::string& v) {
    out.push_back(kTagString);
    PutSize(out, v.size());
    out.insert(out.end(), v.begin(), v.end());
  }
  void operator()(const Value::Bytes& v) {
    out.push_back(kTagBytes);
    PutSize(out, v.size());
    out.insert(out.end(), v.begin(), v.end());
  }
  void operator()(const Value::Int32Array& v) { PutArray(out, kTagInt32Array, v); }
  void operator()(const Value::Int64Array& v) { PutArray(out, kTagInt64Array, v); }
  void operator()(const Value::Float32Array& v) { PutArray(out, kTagFloat32Array, v); }
  void operator()(const Value::Float64Array& v) { PutArray(out, kTagFloat64Array, v); }
  void operator()(const Value::List& v) {
    out.push_back(kTagList);
    PutSize(out, v.size());
    for (const Value& item : v) {
      PutValue(out, item);
    }
  }
  void operator()(const Value::Map& v) {
    out.push_back(kTagMap);
    PutSize(out, v.size());
    for (const auto& [key, item] : v) {
      PutValue(out, key);
      PutValue(out, item);
    }
  }
};

void PutValue(std::vector<std::uint8_t>& out, const Value& value) {
  std::visit(ValueWriter{out}, value.storage());
}

// ---- Sizing ----------------------------------------------------------------

// The position just after a value written at a given position, computed the
// way ValueWriter writes it; lets the encoders allocate a message once, at
// its exact size, instead of growing it (growing a 10 MiB block by doubling
// would hold three blocks' worth at once and keep a buffer twice the size).
std::size_t SizeFieldEnd(std::size_t position, std::size_t size) {
  if (size < kSize16) {
    return position + 1;
  }
  return position + (size <= std::numeric_limits<std::uint16_t>::max() ? 3 : 5);
}

std::size_t Padded(std::size_t position, std::size_t alignment) {
  return (position + alignment - 1) / alignment * alignment;
}

struct ValueSizer {
  std::size_t at;  // the position the value starts at

  std::size_t operator()(std::monostate) const { return at + 1; }
  std::size_t operator()(bool) const { return at + 1; }
  std::size_t operator()(std::int32_t) const { return at + 1 + 4; }
  std::size_t operator()(std::int64_t v) const {
    const bool fits = v >= std::numeric_limits<std::int32_t>::min() &&
                      v <= std::numeric_limits<std::int32_t>::max();
    return at + 1 + (fits ? 4 : 8);
  }
  std::size_t operator()(double) const { return Padded(at + 1, sizeof(double)) + sizeof(double); }
  std::size_t operator()(const std::string& v) const {
    return SizeFieldEnd(at + 1, v.size()) + v.size();
  }
  std::size_t operator()(const Value::Bytes& v) const {
    return SizeFieldEnd(at + 1, v.size()) + v.size();
  }
  template <typename T>
  std::size_t operator()(const std::vector<T>& v) const {
    return Padded(SizeFieldEnd(at + 1, v.size()), sizeof(T)) + v.size() * sizeof(T);
  }
  std::size_t operator()(const Value::List& v) const {
    std::size_t end = SizeFieldEnd(at + 1, v.size());
    for (const Value& item : v) {
      end = EncodedEnd(item, end);
    }
    return end;
  }
  std::size_t operator()(const Value::Map& v) const {
    std::size_t end = SizeFieldEnd(at + 1, v.size());
    for (const auto& [key, item] : v) {
      end = EncodedEnd(item, EncodedEnd(key, end));
    }
    return end;
  }
};

// ---- Reading ---------------------------------------------------------------

// Reads from `data` at `pos`, never past its end. Each read either succeeds
// and moves `pos`, or records why it failed in `error` and returns false.
class Parser {
 public:
  Parser(std::span<const std::uint8_t> data, std::size_t& pos) : data_(data), pos_(pos) {}

  DecodeError error() const { return error_; }

  bool ReadValue(Value& out, int depth) {
    std::uint8_t tag = 0;
    if (!ReadByte(tag)) {
      return false;
    }
    switch (tag) {
      case kTagNull:
        out = Value();
        return true;
      case kTagTrue:
        out = Value(true);
        return true;
      case kTagFalse:
        out = Value(false);
        return true;
      case kTagInt32:
        return ReadScalar<std::int32_t>(out, 1);
      case kTagInt64:
        return ReadScalar<std::int64_t>(out, 1);
      case kTagFloat64:
        return ReadScalar<double>(out, sizeof(double));
      case kTagString:
        return ReadString(out);
      case kTagBytes:
        return ReadArray<std::uint8_t>(out, 1);
      case kTagInt32Array:
        return ReadArray<std::int32_t>(out, sizeof(std::int32_t));
      case kTagInt64Array:
        return ReadArray<std::int64_t>(out, sizeof(std::int64_t));
      case kTagFloat32Array:
        return ReadArray<float>(out, sizeof(float));
      case kTagFloat64Array:
        return ReadArray<double>(out, sizeof(double));
      case kTagList:
        return ReadList(out, depth + 1);
      case kTagMap:
        return ReadMap(out, depth + 1);
      default:
        return fail(DecodeError::kUnknownTag);
    }
  }

  bool ReadByte(std::uint8_t& out) {
    if (remaining() < 1) {
      return fail(DecodeError::kTruncated);
    }
    out = data_[pos_++];
    return true;
  }

 private:
  std::size_t remaining() const { return data_.size() - pos_; }

  bool fail(DecodeError why) {
    error_ = why;
    return false;
  }

  template <typename T>
  bool ReadLe(T& out) {
    if (remaining() < sizeof(T)) {
      return fail(DecodeError::kTruncated);
    }
    UnsignedOf<T> bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      bits |= static_cast<UnsignedOf<T>>(static_cast<UnsignedOf<T>>(data_[pos_ + i]) << (8 * i));
    }
    pos_ += sizeof(T);
    out = std::bit_cast<T>(bits);
    return true;
  }

  bool ReadSize(std::size_t& out) {
    std::uint8_t first = 0;
    if (!ReadByte(first)) {
      return false;
    }
    if (first < kSize16) {
      out = first;
    } else if (first == kSize16) {
      std::uint16_t size = 0;
      if (!ReadLe(size)) {
        return false;
      }
      out = size;
    } else {
      std::uint32_t size = 0;
      if (!ReadLe(size)) {
        return false;
      }
      out = size;
    }
    return true;
  }

  // Skips to the next multiple of `alignment` from the start of the message.
  // Padding is always zero when written; anything else means the message was
  // not written by this format's rules, or was cut at the wrong place.
  bool SkipPadding(std::size_t alignment) {
    while (pos_ % alignment != 0) {
      if (remaining() < 1) {
        return fail(DecodeError::kTruncated);
      }
      if (data_[pos_] != 0) {
        return fail(DecodeError::kNonZeroPadding);
      }
      ++pos_;
    }
    return true;
  }

  template <typename T>
  bool ReadScalar(Value& out, std::size_t alignment) {
    if (!SkipPadding(alignment)) {
      return false;
    }
    T v{};
    if (!ReadLe(v)) {
      return false;
    }
    out = Value(v);
    return true;
  }

  bool ReadString(Value& out) {
    std::size_t size = 0;
    if (!ReadSize(size)) {
      return false;
    }
    if (size > remaining()) {
      return fail(DecodeError::kSizeExceedsInput);
    }
    std::string_view text(reinterpret_cast<const char*>(data_.data() + pos_), size);
    if (!IsValidUtf8(text)) {
      return fail(DecodeError::kInvalidUtf8);
    }
    out = Value(text);
    pos_ += size;
    return true;
  }

  template <typename T>
  bool ReadArray(Value& out, std::size_t alignment) {
    std::size_t count = 0;
    if (!ReadSize(count) || !SkipPadding(alignment)) {
      return false;
    }
    // count < 2^32, so this cannot overflow a 64-bit size_t; checked before
    // anything is allocated.
    if (count > remaining() / sizeof(T)) {
      return fail(DecodeError::kSizeExceedsInput);
    }
    const std::uint8_t* first = data_.data() + pos_;
    std::vector<T> items;
    if constexpr (sizeof(T) == 1) {
      items.assign(first, first + count);  // one copy, no zero-fill first
      pos_ += count;
    } else if constexpr (std::endian::native == std::endian::little) {
      items.resize(count);
      if (count != 0) {  // an empty vector's data() may be null
        std::memcpy(items.data(), first, count * sizeof(T));
      }
      pos_ += count * sizeof(T);
    } else {
      items.resize(count);
      for (T& item : items) {
        ReadLe(item);  // cannot fail: the whole array was checked above
      }
    }
    out = Value(std::move(items));
    return true;
  }

  bool ReadList(Value& out, int depth) {
    if (depth > kMaxNesting) {
      return fail(DecodeError::kTooDeep);
    }
    std::size_t count = 0;
    if (!ReadSize(count)) {
      return false;
    }
    // Every item takes at least its tag byte.
    if (count > remaining()) {
      return fail(DecodeError::kSizeExceedsInput);
    }
    // Slots are added as items decode, never all at once for the count
    // announced: otherwise each nesting level would allocate a slot for
    // every remaining byte before reading any, thousands of bytes of memory
    // per byte of a hostile message.
    Value::List items;
    items.reserve(std::min(count, kReserveLimit));
    for (std::size_t i = 0; i < count; ++i) {
      Value item;
      if (!ReadValue(item, depth)) {
        return false;
      }
      items.push_back(std::move(item));
    }
    out = Value(std::move(items));
    return true;
  }

  bool ReadMap(Value& out, int depth) {
    if (depth > kMaxNesting) {
      return fail(DecodeError::kTooDeep);
    }
    std::size_t count = 0;
    if (!ReadSize(count)) {
      return false;
    }
    // Every entry takes at least a key tag and a value tag.
    if (count > remaining() / 2) {
      return fail(DecodeError::kSizeExceedsInput);
    }
    // Entries are added as they decode (see ReadList).
    Value::Map entries;
    entries.reserve(std::min(count, kReserveLimit));
    for (std::size_t i = 0; i < count; ++i) {
      Value key;
      Value item;
      if (!ReadValue(key, depth) || !ReadValue(item, depth)) {
        return false;
      }
      entries.emplace_back(std::move(key), std::move(item));
    }
    out = Value(std::move(entries));
    return true;
  }

  std::span<const std::uint8_t> data_;
  std::size_t& pos_;
  DecodeError error_ = DecodeError::kTruncated;
};

}  // namespace

std::size_t EncodedEnd(const Value& value, std::size_t position) {
  return std::visit(ValueSizer{position}, value.storage());
}

std::vector<std::uint8_t> EncodeMessage(const Value& value) {
  std::vector<std::uint8_t> out;
  out.reserve(EncodedEnd(value, 0));
  PutValue(out, value);
  return out;
}

void AppendValue(std::vector<std::uint8_t>& out, const Value& value) {
  const std::size_t end = EncodedEnd(value, out.size());
  if (end > out.capacity()) {
    out.reserve(end);
  }
  PutValue(out, value);
}

Decoded<Value> DecodeMessage(std::span<const std::uint8_t> message) {
  ValueReader reader(message);
  Decoded<Value> decoded = reader.Next();
  if (decoded.ok() && !reader.AtEnd()) {
    return DecodeError::kTrailingBytes;
  }
  return decoded;
}

Decoded<Value> ValueReader::Next() {
  Parser parser(data_, pos_);
  Value value;
  if (!parser.ReadValue(value, 0)) {
    return parser.error();
  }
  return value;
}

std::optional<std::uint8_t> ValueReader::NextByte() {
  if (AtEnd()) {
    return std::nullopt;
  }
  return data_[pos_++];
}

std::string_view Describe(DecodeError error) {
  switch (error) {
    case DecodeError::kTruncated:
      return "the message ends inside a value";
    case DecodeError::kSizeExceedsInput:
      return "a size is larger than the rest of the message";
    case DecodeError::kUnknownTag:
      return "unknown value tag";
    case DecodeError::kNonZeroPadding:
      return "non-zero alignment padding";
    case DecodeError::kInvalidUtf8:
      return "a string is not valid UTF-8";
    case DecodeError::kTooDeep:
      return "lists and maps nested too deeply";
    case DecodeError::kTrailingBytes:
      return "bytes after the end of the message";
    case DecodeError::kBadEnvelope:
      return "not a method call or reply";
  }
  return "unknown decoding error";
}

}  // namespace kelvo::channel
