// Wiping of buffers that held secrets.

#include <gtest/gtest.h>

#include <vector>

#include "secure_wipe.h"

namespace {

// Global because the observer is a lambda without captures.
std::vector<std::pair<const uint8_t*, std::size_t>> g_wiped;

TEST(SecureWipe, FillsWithTheWipeByteAndReports) {
  g_wiped.clear();
  kelvo::SetWipeObserver(
      [](const uint8_t* data, std::size_t length) { g_wiped.emplace_back(data, length); });
  uint8_t secret[13] = {'1', '2', '3', '4', '5', '6', '7', '8', 0, 0xFF, 0x5A, 0xA5, 1};
  kelvo::SecureWipe(secret, sizeof secret);
  for (uint8_t b : secret) {
    EXPECT_EQ(b, 0x5A);
  }
  kelvo::SecureWipe(nullptr, 10);  // ignored
  // Removed before the assertion, which returns from the test when it fails and would leave the
  // observer installed.
  kelvo::SetWipeObserver(nullptr);
  // One entry: the null call was not reported.
  ASSERT_EQ(g_wiped.size(), 1u);
  EXPECT_EQ(g_wiped[0].first, secret);
  EXPECT_EQ(g_wiped[0].second, sizeof secret);
}

}  // namespace
