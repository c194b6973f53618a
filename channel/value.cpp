/*
 * Reads and compares the variant that holds one channel value. Equality first compares kinds: two
 * integers of different widths match by number, any other mixed pair is unequal, and values of one
 * kind are compared through the alternative they hold, floating-point ones by their bits.
 */
#include "channel/value.h"

#include <bit>
#include <cstring>

namespace kelvo::channel {
namespace {

// Floating-point numbers compare as bits, so that equality is an equivalence
// (a NaN equals itself) and tells apart what the wire tells apart.
bool SameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Arrays of floating-point numbers compare element by element as bits.
template <typename T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
  // The size test comes first so that memcmp stays inside both buffers, and the empty test spares
  // it the null pointer that data() may return for an empty vector.
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

}  // namespace

std::optional<std::int64_t> Value::as_integer() const {
  if (const std::int32_t* v = as_int32()) {
    return *v;
  }
  if (const std::int64_t* v = as_int64()) {
    return *v;
  }
  return std::nullopt;
}

const Value* Value::find(std::string_view key) const {
  const Map* map = as_map();
  if (map == nullptr) {
    return nullptr;
  }
  // A linear scan in which keys of other kinds are skipped. The result points into the map itself,
  // so it lasts only as long as that entry.
  for (const auto& [entry_key, entry_value] : *map) {
    const std::string* text = entry_key.as_string();
    if (text != nullptr && *text == key) {
      return &entry_value;
    }
  }
  return nullptr;
}

bool operator==(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) {
    // An int32 5 equals an int64 5, but not a float64 5.0, for which as_integer() gives nullopt.
    const std::optional<std::int64_t> ia = a.as_integer();
    const std::optional<std::int64_t> ib = b.as_integer();
    return ia && ib && *ia == *ib;
  }
  return std::visit(
      [&b](const auto& held) -> bool {
        using T = std::decay_t<decltype(held)>;
        // The dereference relies on equal kinds meaning the same held alternative; for another one
        // get_if would return null.
        const T& other = *std::get_if<T>(&b.storage());
        if constexpr (std::is_same_v<T, double> || std::is_same_v<T, Value::Float32Array> ||
                      std::is_same_v<T, Value::Float64Array>) {
          return SameBits(held, other);
        } else {
          return held == other;
        }
      },
      a.storage());
}

std::string_view KindName(Value::Kind kind) {
  switch (kind) {
    case Value::Kind::kNull:
      return "null";
    case Value::Kind::kBool:
      return "bool";
    case Value::Kind::kInt32:
      return "int32";
    case Value::Kind::kInt64:
      return "int64";
    case Value::Kind::kFloat64:
      return "float64";
    case Value::Kind::kString:
      return "string";
    case Value::Kind::kBytes:
      return "bytes";
    case Value::Kind::kInt32Array:
      return "int32 array";
    case Value::Kind::kInt64Array:
      return "int64 array";
    case Value::Kind::kFloat32Array:
      return "float32 array";
    case Value::Kind::kFloat64Array:
      return "float64 array";
    case Value::Kind::kList:
      return "list";
    case Value::Kind::kMap:
      return "map";
  }
  // Reached only by a number outside the listed enumerators.
  return "unknown";
}

}  // namespace kelvo::channel
