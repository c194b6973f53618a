// What decoding a hostile message may allocate: lists nested to the depth
// limit, each announcing as many items as bytes remain, must cost memory in
// proportion to the bytes actually read, not a slot per announced item at
// every level. Counts every operator new of this program, so it runs in a
// program of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "channel/message_codec.h"

namespace {
std::atomic<std::size_t> allocated{0};
}  // namespace

void* operator new(std::size_t size) {
  allocated += size;
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    return p;
  }
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace kelvo::channel {
namespace {

TEST(DecodeMemoryTest, NestedCountsDoNotAllocateAheadOfTheBytes) {
  constexpr std::size_t kFiller = 16 * 1024;
  std::vector<std::uint8_t> message;
  for (int level = 0; level < kMaxNesting; ++level) {
    message.push_back(0x0C);  // list
    message.push_back(0xFF);  // uint32 count follows
    const std::size_t header_left = 6 * static_cast<std::size_t>(kMaxNesting - level - 1);
    const auto count = static_cast<std::uint32_t>(header_left + kFiller);
    for (int i = 0; i < 4; ++i) {
      message.push_back(static_cast<std::uint8_t>(count >> (8 * i)));
    }
  }
  message.resize(message.size() + kFiller, 0x00);  // nulls: valid items

  const std::size_t before = allocated.load();
  const Decoded<Value> decoded = DecodeMessage(message);
  const std::size_t used = allocated.load() - before;

  EXPECT_FALSE(decoded.ok());
  EXPECT_EQ(decoded.error, DecodeError::kTruncated);
  // A slot per announced item at each level would be about 2,500 bytes per
  // input byte; growing with what was read stays well under 200.
  EXPECT_LT(used, 200 * message.size()) << used << " bytes for " << message.size();
}

}  // namespace
}  // namespace kelvo::channel
