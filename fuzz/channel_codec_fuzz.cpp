// Feeds arbitrary bytes to every channel decoder: as a message, a method call
// and a method reply. Whatever decodes must encode again, decode to an equal
// value, and encode to the same bytes a second time (the first encoding may
// differ from the input, which can use long size forms or int64 for small
// numbers), in a buffer allocated at exactly its size.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "channel/message_codec.h"
#include "channel/method_codec.h"

namespace {

using kelvo::channel::Decoded;

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "channel codec fuzz: %s\n", what);
    std::abort();
  }
}

// Decodes `input`, and for anything that decodes checks the round trip
// through `encode`.
template <typename T, typename Decode, typename Encode>
void check(std::span<const std::uint8_t> input, Decode decode, Encode encode, const char* what) {
  const Decoded<T> first = decode(input);
  if (!first.ok()) {
    return;
  }
  const std::vector<std::uint8_t> encoded = encode(*first.value);
  // The encoders work the size out beforehand and allocate it exactly once.
  require(encoded.capacity() == encoded.size(), what);
  const Decoded<T> second = decode(encoded);
  require(second.ok(), what);
  require(*second.value == *first.value, what);
  require(encode(*second.value) == encoded, what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvo::channel;
  const std::span<const std::uint8_t> input(data, size);
  check<Value>(
      input, [](auto bytes) { return DecodeMessage(bytes); },
      [](const Value& v) { return EncodeMessage(v); }, "message round trip");
  check<MethodCall>(
      input, [](auto bytes) { return DecodeMethodCall(bytes); },
      [](const MethodCall& c) { return EncodeMethodCall(c); }, "method call round trip");
  check<MethodReply>(
      input, [](auto bytes) { return DecodeReply(bytes); },
      [](const MethodReply& r) { return EncodeReply(r); }, "method reply round trip");
  return 0;
}
