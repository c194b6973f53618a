// Encrypted file layout and the state kept between the chunks of one file.
#ifndef LOGIC_FILE_FORMAT_H
#define LOGIC_FILE_FORMAT_H

#include <cstddef>
#include <cstdint>

namespace kelvo {

// FileEncHeader, 48 bytes at the start of every encrypted file.
inline constexpr std::size_t kFileHeaderSize = 48;
inline constexpr std::size_t kHeaderCrcOffset = 0;     // CRC of the older layout
inline constexpr std::size_t kHeaderModeOffset = 4;    // bit 0: fast mode
inline constexpr std::size_t kHeaderLayoutOffset = 5;  // 1: CRC trailer at the end
inline constexpr std::size_t kHeaderBlobOffset = 12;   // session key blob, 36 bytes
inline constexpr std::size_t kHeaderCrcStart = 4;      // first byte the CRC covers
inline constexpr std::size_t kBlobSize = 36;
inline constexpr std::size_t kSessionKeySize = 32;  // fast mode key, and its enciphered form
inline constexpr std::size_t kTrailerSize = 4;
inline constexpr uint8_t kModeFast = 0x01;
inline constexpr uint8_t kLayoutTrailer = 1;

// The CRC-32 of zlib (reflected 0xEDB88320): the standard table, and the
// running value of the file being processed (before its final complement).
extern const uint32_t crc32_table[256];
extern uint32_t crc32;

// Updates a CRC register (not complemented on entry or exit) with the bytes.
uint32_t Crc32Update(uint32_t reg, const uint8_t* data, std::size_t length) noexcept;

// The ways Crc32Update can compute (it takes the fastest this processor
// has), for tests that check each: tables only, folding with carry-less
// multiplication, and the same four 512-bit registers at a time.
enum class CrcMethod { kTables, kFold, kWideFold };
bool CrcMethodSupported(CrcMethod method) noexcept;
uint32_t Crc32UpdateWith(CrcMethod method, uint32_t reg, const uint8_t* data,
                         std::size_t length) noexcept;

// The header read from (decryption) or the key material of (encryption) the
// current file; in fast mode bytes 12 to 43 hold the 32-byte session key.
extern uint8_t _file_header[kFileHeaderSize];

}  // namespace kelvo

#endif
