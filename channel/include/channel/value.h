// The value carried over the method channel between the user interface and
// the native handlers: one of a fixed set of kinds, held in a std::variant
// whose alternative order matches `Value::Kind`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kelvo::channel {

class Value {
 public:
  using Bytes = std::vector<std::uint8_t>;
  using Int32Array = std::vector<std::int32_t>;
  using Int64Array = std::vector<std::int64_t>;
  using Float32Array = std::vector<float>;
  using Float64Array = std::vector<double>;
  using List = std::vector<Value>;
  // Entries in the order they were added or received. Any value may be a key,
  // as the wire format allows; the application itself uses text keys and
  // looks them up with `find`. Duplicate keys are kept as they came.
  using Map = std::vector<std::pair<Value, Value>>;

  // The alternatives, in the order of `Kind`.
  using Storage =
      std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string, Bytes,
                   Int32Array, Int64Array, Float32Array, Float64Array, List, Map>;

  enum class Kind : std::uint8_t {
    kNull,
    kBool,
    kInt32,
    kInt64,
    kFloat64,
    kString,
    kBytes,
    kInt32Array,
    kInt64Array,
    kFloat32Array,
    kFloat64Array,
    kList,
    kMap,
  };

  // Null.
  Value() = default;
  explicit Value(std::nullptr_t) {}
  explicit Value(bool value) : storage_(value) {}
  explicit Value(std::int32_t value) : storage_(value) {}
  explicit Value(std::int64_t value) : storage_(value) {}
  explicit Value(double value) : storage_(value) {}
  // Text is UTF-8. The const char* overload keeps a literal from becoming a
  // bool.
  explicit Value(std::string value) : storage_(std::move(value)) {}
  explicit Value(std::string_view value) : storage_(std::string(value)) {}
  explicit Value(const char* value) : storage_(std::string(value)) {}
  // Any other pointer would otherwise become a bool silently.
  template <typename T>
  explicit Value(const T*) = delete;
  explicit Value(Bytes value) : storage_(std::move(value)) {}
  explicit Value(Int32Array value) : storage_(std::move(value)) {}
  explicit Value(Int64Array value) : storage_(std::move(value)) {}
  explicit Value(Float32Array value) : storage_(std::move(value)) {}
  explicit Value(Float64Array value) : storage_(std::move(value)) {}
  explicit Value(List value) : storage_(std::move(value)) {}
  explicit Value(Map value) : storage_(std::move(value)) {}

  Kind kind() const { return static_cast<Kind>(storage_.index()); }
  bool is_null() const { return kind() == Kind::kNull; }
  const Storage& storage() const { return storage_; }

  // Typed access: the held value, or nullptr when the value is of another
  // kind.
  const bool* as_bool() const { return std::get_if<bool>(&storage_); }
  const std::int32_t* as_int32() const { return std::get_if<std::int32_t>(&storage_); }
  const std::int64_t* as_int64() const { return std::get_if<std::int64_t>(&storage_); }
  const double* as_float64() const { return std::get_if<double>(&storage_); }
  const std::string* as_string() const { return std::get_if<std::string>(&storage_); }
  const Bytes* as_bytes() const { return std::get_if<Bytes>(&storage_); }
  const Int32Array* as_int32_array() const { return std::get_if<Int32Array>(&storage_); }
  const Int64Array* as_int64_array() const { return std::get_if<Int64Array>(&storage_); }
  const Float32Array* as_float32_array() const { return std::get_if<Float32Array>(&storage_); }
  const Float64Array* as_float64_array() const { return std::get_if<Float64Array>(&storage_); }
  const List* as_list() const { return std::get_if<List>(&storage_); }
  const Map* as_map() const { return std::get_if<Map>(&storage_); }
  std::string* as_string() { return std::get_if<std::string>(&storage_); }
  List* as_list() { return std::get_if<List>(&storage_); }
  Map* as_map() { return std::get_if<Map>(&storage_); }

  // An integer of either width: the wire format picks the width by magnitude,
  // so a reader should not care which one arrived.
  std::optional<std::int64_t> as_integer() const;

  // The value of the first map entry whose key is the text `key`; nullptr
  // when this is not a map or has no such entry.
  const Value* find(std::string_view key) const;

  // Same kind and same content, with two exceptions that make equality
  // follow what the wire carries: integers compare by number whatever their
  // width, and floating-point numbers compare by bit pattern (a NaN equals
  // the same NaN, 0.0 differs from -0.0). Maps compare entry by entry in
  // order.
  friend bool operator==(const Value& a, const Value& b);

 private:
  Storage storage_;
};

// A short English name of a kind, for logs and error messages.
std::string_view KindName(Value::Kind kind);

}  // namespace kelvo::channel
