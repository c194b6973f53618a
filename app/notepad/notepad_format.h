// The notepad as the application keeps it in memory and as it lies in the
// token's notepad area: the 30-byte area header with its CRC-32, the stored
// block (tag 0xF1, a 16-bit length, one bzip2 stream) and the binary image of
// the tables, records and fields inside that stream. Standard C++ only (with
// zlib's CRC-32 and libbz2), so the fuzz target and the benchmarks use it as
// the application does.
//
// Every integer is unsigned and big-endian; every text is UTF-8 without a
// terminator and is checked strictly on reading. The readers answer every
// input: they never throw and never read outside the bytes they are given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvo::notepad {

using Bytes = std::vector<uint8_t>;

// Stored as the type code 1, 2 or 3.
enum class NotepadColumnType : uint8_t { TypeText = 1, TypeURL = 2, TypeSecret = 3 };
// ModePolicyPIN: the PIN alone opens the notepad; ModePolicyNote: the
// notepad password is needed as well.
enum class NotepadPolicyMode { ModePolicyPIN, ModePolicyNote };
enum class NotepadRecordMode { ModeRecCreate, ModeRecEdit };

inline constexpr size_t kHeaderSize = 30;
inline constexpr uint8_t kBlockTag = 0xF1;
inline constexpr uint8_t kNotepadTag = 0xF2;
inline constexpr uint8_t kTableTag = 0xF3;
inline constexpr uint8_t kRecordTag = 0xF5;
// Every length of the image and of the block is a 16-bit field.
inline constexpr size_t kMaxLength = 0xFFFF;

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool isStrictUtf8(const uint8_t* data, size_t size);

// The standard CRC-32 (IEEE 802.3, zlib).
uint32_t crc32Of(const uint8_t* data, size_t size);

struct NotepadHeader {
  uint8_t activeCopy = 0;  // 0 nothing stored, 1 or 2 the current copy
  uint16_t copy1Offset = 0;
  uint16_t copy2Offset = 0;
  uint32_t crc = 0;

  // The CRC-32 of the first five header bytes as the fields give them.
  uint32_t computeCrc() const;
  // The 30 header bytes; stores the recomputed CRC in `crc` first.
  Bytes toArrayInt();
  // Fills all four fields from offsets 0, 1, 3 and 5 without checking;
  // false (fields untouched) when fewer than 9 bytes are given.
  bool fromArray(const uint8_t* data, size_t size);
  bool checkCrc() const { return computeCrc() == crc; }
};

struct NotepadRecordField {
  std::string name;   // UTF-8
  std::string value;  // UTF-8
  NotepadColumnType columnType = NotepadColumnType::TypeText;

  bool isNotEmpty() const { return !name.empty() || !value.empty(); }
  bool operator==(const NotepadRecordField&) const = default;

  // The field element: type code, 16-bit name length, name, 16-bit value
  // length, value. Appended to `out`.
  void toArrayInt(Bytes& out) const;
  // Reads exactly one element of `size` bytes: the element's length on
  // success, 0 on failure (name and value then empty).
  size_t fromArrayInt(const uint8_t* data, size_t size);
  // Bytes the element takes: 5 + name + value.
  size_t elementSize() const { return 5 + name.size() + value.size(); }
};

struct NotepadRecord {
  std::vector<NotepadRecordField> fields;  // the first one names the record

  // No fields, or every field with empty name and value.
  bool isEmpty() const;
  bool operator==(const NotepadRecord&) const = default;

  void toArrayInt(Bytes& out) const;
  // Reads a record element from the start of `data` (which may run on):
  // the element's length on success, 0 on failure (fields then cleared).
  size_t fromArrayInt(const uint8_t* data, size_t size);
  // Bytes after the element's first three: each field with its 16-bit length.
  size_t bodySize() const;
};

struct NotepadTable {
  std::string name;  // UTF-8
  std::vector<NotepadRecord> records;

  bool isEmpty() const { return records.empty(); }
  bool operator==(const NotepadTable&) const = default;

  void toArrayInt(Bytes& out) const;
  // As NotepadRecord::fromArrayInt; on failure name empty, records cleared.
  size_t fromArrayInt(const uint8_t* data, size_t size);
  // Bytes after the element's first three: the name with its length and the
  // record elements.
  size_t bodySize() const;
};

// The first part of a notepad that the 16-bit lengths cannot hold, as
// indexes into the tables (-1 where a level does not apply).
struct TooLong {
  enum class What { FieldName, FieldValue, Field, Record, TableName, Table, Notepad };
  What what = What::Notepad;
  int table = -1;
  int record = -1;
  int field = -1;
};

struct Notepad {
  NotepadHeader header;
  std::vector<NotepadTable> tables;
  bool changed = false;
  NotepadPolicyMode policy = NotepadPolicyMode::ModePolicyPIN;
  int cardVer = 0;
  int copySize = 0;

  bool isEmpty() const { return tables.empty(); }

  // The first element whose length does not fit its 16-bit field, looking at
  // fields, records and tables in order; nothing when the image can be
  // written as it is.
  std::optional<TooLong> findTooLong() const;
  // The notepad image. Nothing when findTooLong finds something: a length
  // is never written cut to 16 bits.
  std::optional<Bytes> toArrayInt() const;
  // Clears the tables, then reads them from the image; false on any fault
  // (the tables are then empty). Bytes after the notepad element are
  // ignored.
  bool fromArrayInt(const uint8_t* data, size_t size);
};

// The image compressed as one bzip2 stream (block size 9); nothing only when
// libbz2 fails (out of memory).
std::optional<Bytes> compressImage(const Bytes& image);
// The stream decompressed; nothing when it is not one complete valid bzip2
// stream of exactly `size` bytes or would decompress beyond `limit` bytes.
std::optional<Bytes> decompressImage(const uint8_t* data, size_t size,
                                     size_t limit = size_t{4} << 20);

// The stored block for an image: 0xF1, the stream's 16-bit length, the
// stream. Nothing when the stream is longer than 65,535 bytes or libbz2
// fails.
std::optional<Bytes> makeStoredBlock(const Bytes& image);

// Outcome of reading a stored block into a notepad.
enum class BlockRead { Ok, Damaged };
// Reads the block at the start of `data` (the copy's bytes as read from the
// token; more may follow): tag, length (the block must fit `copySize`),
// bzip2 stream, image. On Ok the notepad's tables hold the image's tables.
BlockRead readStoredBlock(const uint8_t* data, size_t size, size_t copySize, Notepad& notepad);

}  // namespace kelvo::notepad
