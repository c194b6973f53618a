// The token layer's CRC-32 against zlib's: whole buffers of every length
// around the sixteen-byte steps, unaligned starts, pieces through the
// running value, resuming from a finished value, and the file CRC.

#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "card_wire/token_layer.h"
#include "file_format.h"
#include "file_token_support.h"

namespace {

using crypto_test::Data;
using crypto_test::Pattern;

uint32_t Zlib(const uint8_t* data, std::size_t n) {
  return static_cast<uint32_t>(::crc32(0L, data, static_cast<uInt>(n)));
}

TEST(Crc32, StandardTableIsZlibs) {
  const z_crc_t* table = get_crc_table();
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(kelvo::crc32_table[i], static_cast<uint32_t>(table[i])) << i;
  }
}

TEST(Crc32, WholeBuffersMatchZlibAtEveryLengthAndAlignment) {
  const Data data = Pattern(70000, 1);
  for (std::size_t offset : {0, 1, 3, 7}) {
    for (std::size_t n :
         {1,  2,   3,   4,   7,   8,   15,  16,  17,  31,  32,   33,   47,   48,    63,   64,
          65, 255, 256, 257, 271, 272, 319, 320, 335, 511, 1000, 4097, 1024, 65536, 69990}) {
      ASSERT_EQ(CalcCRC32Compat(data.data() + offset, static_cast<uint32_t>(n)),
                Zlib(data.data() + offset, n))
          << "offset " << offset << ", " << n << " bytes";
    }
  }
  // The check value of CRC-32/ISO-HDLC.
  const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(CalcCRC32Compat(digits, 9), 0xCBF43926u);
  EXPECT_EQ(CalcCRC32Compat(digits, 0), 0u);
  EXPECT_EQ(CalcCRC32Compat(nullptr, 5), 0u);
}

// Every way of computing this processor has, on lengths around the fold
// steps (16, 64, 256 bytes) and unaligned starts.
TEST(Crc32, EveryMethodMatchesZlib) {
  const Data data = Pattern(70000, 3);
  for (const auto method :
       {kelvo::CrcMethod::kTables, kelvo::CrcMethod::kFold, kelvo::CrcMethod::kWideFold}) {
    if (!kelvo::CrcMethodSupported(method)) {
      continue;
    }
    SCOPED_TRACE(static_cast<int>(method));
    for (std::size_t offset : {0, 5}) {
      for (std::size_t n :
           {0, 15, 255, 256, 271, 320, 511, 512, 767, 768, 1023, 1040, 4096 + 77, 65536, 69990}) {
        const uint32_t reg =
            kelvo::Crc32UpdateWith(method, 0xFFFFFFFFu, data.data() + offset, n) ^ 0xFFFFFFFFu;
        ASSERT_EQ(reg, Zlib(data.data() + offset, n)) << "offset " << offset << ", " << n;
      }
    }
  }
}

TEST(Crc32, PiecesThroughTheRunningValueAndResuming) {
  const Data data = Pattern(5000, 2);
  const std::vector<std::vector<std::size_t>> cuts = {
      {5000}, {1, 4999}, {17, 16, 15, 4952}, {0, 2500, 0, 2500}, {4999, 1}};
  for (const auto& pieces : cuts) {
    StartCRC32Compat();
    std::size_t at = 0;
    for (std::size_t n : pieces) {
      AppendCRC32Compat(data.data() + at, static_cast<uint32_t>(n));
      at += n;
    }
    EXPECT_EQ(FinalizeCRC32Compat(), Zlib(data.data(), data.size())) << pieces.size();
  }
  // A finished value of the first half, resumed with the second.
  ContinueCRC32Compat(Zlib(data.data(), 1234));
  AppendCRC32Compat(data.data() + 1234, 5000 - 1234);
  EXPECT_EQ(FinalizeCRC32Compat(), Zlib(data.data(), data.size()));
}

TEST(Crc32, FileCrcCoversHeaderBytesFourToTheEndThenTheData) {
  Data header = Pattern(48, 3);
  const Data body = Pattern(300, 4);
  Data covered(header.begin() + 4, header.end());
  covered.insert(covered.end(), body.begin(), body.end());
  const uint32_t expected = Zlib(covered.data(), covered.size());
  EXPECT_EQ(CalcFileCRC(header.data(), body.data(), 300), expected);
  header[0] ^= 0xFF;  // bytes 0-3 are not covered
  EXPECT_EQ(CalcFileCRC(header.data(), body.data(), 300), expected);
  header[4] ^= 0x01;
  EXPECT_NE(CalcFileCRC(header.data(), body.data(), 300), expected);
}

}  // namespace
