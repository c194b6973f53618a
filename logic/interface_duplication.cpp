// Duplication: the token's protected content leaves it as an opaque blob,
// piece by piece, after its PUK is verified, and goes into another token of
// the family the same way. As text each piece is a record 01, length, piece
// in upper-case hexadecimal, the records joined without separators.
//
// The pieces are secret token data: every buffer that held one is wiped, and
// an export that fails half-way leaves no partial text in the caller's
// buffer.
//
// Whatever writes into a token proves its input whole first: an import
// walks the whole text before it sends anything, and a token-to-token copy
// reads the whole blob before it wipes the target. A token that received
// half a blob would be left without its content.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "context.h"
#include "result_codes.h"
#include "secure_wipe.h"
#include "token_ids.h"

using namespace kelvo;

namespace {

constexpr uint8_t kRecordMark = 0x01;
constexpr std::size_t kRecordHeader = 2;
// The export command is asked for up to 256 bytes; a piece's length must fit
// its one-byte length field, so a piece of 256 bytes is refused.
constexpr std::size_t kPieceRequest = 256;
constexpr std::size_t kMaxPiece = 255;
constexpr std::size_t kMaxSecret = 255;
// The most a token-to-token copy holds of the source's blob, as records
// (some 250 pieces): far more than a token exports.
constexpr std::size_t kMaxCopiedRecords = 64 * 1024;
// Text sizes are signed 32-bit.
constexpr int64_t kMaxTextSize = INT32_MAX;

uint32_t Fail(uint32_t code, const ReaderStruct* reader = cur_context.reader) {
  return SetError(code, reader);
}

bool ValidPuk(const char* puk) {
  return puk != nullptr && puk[0] != '\0' && strnlen(puk, kMaxSecret + 1) <= kMaxSecret;
}

// Selects the application on `reader` and verifies its PUK.
uint32_t OpenWithPuk(ReaderStruct* reader, const char* puk) {
  const uint32_t selected = APDU_SelectApplication(reader);
  if (selected != kOk) {
    return selected;
  }
  return APDU_VerifyPassword(reader, kKeyPuk, reinterpret_cast<const uint8_t*>(puk),
                             static_cast<uint8_t>(std::strlen(puk)));
}

// One piece of the blob, wiped when it goes out of scope.
struct Piece {
  Piece() = default;
  ~Piece() { SecureWipe(bytes, sizeof bytes); }
  Piece(const Piece&) = delete;
  Piece& operator=(const Piece&) = delete;

  // Asks `reader` for the next piece; an empty piece ends the blob.
  uint32_t Take(ReaderStruct* reader) {
    length = kPieceRequest;
    const uint32_t result = APDU_GetDublBlob(reader, bytes + kRecordHeader, &length);
    if (result != kOk) {
      return result;
    }
    if (length > kMaxPiece) {
      return kBadStatus;  // no record can carry it
    }
    bytes[0] = kRecordMark;
    bytes[1] = static_cast<uint8_t>(length);
    return kOk;
  }
  // The record: mark, length, piece.
  const uint8_t* record() const { return bytes; }
  std::size_t record_length() const { return kRecordHeader + static_cast<std::size_t>(length); }

  uint8_t bytes[kRecordHeader + kPieceRequest] = {};
  uint64_t length = 0;
};

// Overwrites the part of the caller's text written so far and leaves the
// empty text.
void DropText(char* text, int64_t written) {
  if (text != nullptr && written > 0) {
    SecureWipe(text, static_cast<std::size_t>(written));
    text[0] = '\0';
  }
}

// A heap buffer for secret bytes, wiped and freed when it goes out of scope.
class SecretBytes {
 public:
  SecretBytes() = default;
  ~SecretBytes() {
    if (bytes_ != nullptr) {
      SecureWipe(bytes_, capacity_);
      std::free(bytes_);
    }
  }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;

  bool Allocate(std::size_t capacity) {
    bytes_ = static_cast<uint8_t*>(std::malloc(capacity));
    capacity_ = bytes_ != nullptr ? capacity : 0;
    return bytes_ != nullptr;
  }
  uint8_t* data() const { return bytes_; }
  std::size_t capacity() const { return capacity_; }

 private:
  uint8_t* bytes_ = nullptr;
  std::size_t capacity_ = 0;
};

// Decodes a duplication text into `bytes`, `*count` of them. A text of
// nothing but blanks is the empty blob; anything else that decodes to no
// byte is not duplication data (closing an import with it would report
// success for a token left without its content): 102.
uint32_t DecodeText(const char* text, SecretBytes* bytes, std::size_t* count) {
  *count = 0;
  // Two digits make a byte, so half the text's length holds every byte.
  const std::size_t length = std::strlen(text);
  if (!bytes->Allocate(length / 2 + 1)) {
    return kOutOfMemory;
  }
  *count = Hex2Data(bytes->data(), text, static_cast<uint32_t>(bytes->capacity()));
  const bool blank = std::strspn(text, " \t") == length;
  return *count == 0 && !blank ? kBadInput : kOk;
}

// Walks the records 01, length (1..255), piece: kOk when the bytes are
// nothing but whole records, 102 at a lone trailing byte, a first byte
// other than 01, a length of 0 or a piece longer than the bytes left.
uint32_t WalkRecords(const uint8_t* bytes, std::size_t count) {
  std::size_t at = 0;
  while (at < count) {
    const std::size_t left = count - at;
    if (left < kRecordHeader || bytes[at] != kRecordMark) {
      return kBadInput;
    }
    const uint8_t piece_length = bytes[at + 1];
    if (piece_length == 0 || left - kRecordHeader < piece_length) {
      return kBadInput;
    }
    at += kRecordHeader + piece_length;
  }
  return kOk;
}

// Sends the pieces of well-formed records to `reader`, then the closing
// command.
uint32_t ImportRecords(ReaderStruct* reader, const uint8_t* bytes, std::size_t count) {
  for (std::size_t at = 0; at < count;) {
    const uint8_t piece_length = bytes[at + 1];
    const uint32_t result = APDU_SetDublBlob(reader, bytes + at + kRecordHeader, piece_length);
    if (result != kOk) {
      return result;
    }
    at += kRecordHeader + piece_length;
  }
  return APDU_SetDublBlob(reader, nullptr, 0);  // closes the import
}

}  // namespace

extern "C" {

uint32_t GetDublData(const char* puk, char* data, int32_t* size) {
  if (!ValidPuk(puk) || size == nullptr) {
    return Fail(kBadInput);
  }
  ReaderStruct* reader = cur_context.reader;
  uint32_t result = OpenWithPuk(reader, puk);
  if (result != kOk) {
    return Fail(result);
  }
  const int64_t capacity = *size;
  int64_t length = 0;  // characters of the text so far
  Piece piece;
  for (;;) {
    result = piece.Take(reader);
    if (result != kOk) {
      DropText(data, length);
      return Fail(result);
    }
    if (piece.length == 0) {
      break;
    }
    const auto record_text = static_cast<int64_t>(2 * piece.record_length());
    if (length + record_text + 1 > (data != nullptr ? capacity : kMaxTextSize)) {
      // Not recorded: the caller asked for less room than the data need.
      DropText(data, length);
      return kOutputTooSmall;
    }
    if (data != nullptr) {
      Data2Hex(data + length, piece.record(), static_cast<int32_t>(piece.record_length()));
    }
    length += record_text;
  }
  if (data != nullptr) {
    if (capacity < length + 1) {
      return kOutputTooSmall;  // the empty text needs its terminating zero too
    }
    data[length] = '\0';
  }
  *size = static_cast<int32_t>(length + 1);
  return kOk;
}

uint32_t CheckDublData(const char* data) {
  if (data == nullptr) {
    return kBadInput;
  }
  SecretBytes bytes;
  std::size_t count = 0;
  const uint32_t result = DecodeText(data, &bytes, &count);
  return result == kOk ? WalkRecords(bytes.data(), count) : result;
}

uint32_t SetDublData(const char* puk, const char* data) {
  if (!ValidPuk(puk) || data == nullptr) {
    return Fail(kBadInput);
  }
  // The whole text is decoded and walked before anything goes to the
  // token, so a malformed or cut text sends no piece (and no PUK).
  SecretBytes bytes;
  std::size_t count = 0;
  uint32_t result = DecodeText(data, &bytes, &count);
  if (result == kOk) {
    result = WalkRecords(bytes.data(), count);
  }
  if (result != kOk) {
    return Fail(result);
  }
  ReaderStruct* reader = cur_context.reader;
  result = OpenWithPuk(reader, puk);
  if (result == kOk) {
    result = ImportRecords(reader, bytes.data(), count);
  }
  return result == kOk ? kOk : Fail(result);
}

uint32_t MakeDublCard(const char* source_puk, const char* target_puk) {
  if (!ValidPuk(source_puk) || !ValidPuk(target_puk)) {
    return Fail(kBadInput);
  }
  ReaderStruct* source = cur_context.reader;
  ReaderStruct* target = cur_context.second_reader;
  if (target == nullptr) {
    return Fail(kInternal);  // ConnectToSecondKelvo has found no token
  }
  uint32_t result = OpenWithPuk(source, source_puk);
  if (result != kOk) {
    return Fail(result, source);
  }
  result = OpenWithPuk(target, target_puk);
  if (result != kOk) {
    return Fail(result, target);
  }
  // The whole blob is read from the source and checked before the target
  // is wiped: a source that fails half-way, or gives nothing, leaves the
  // target as it was.
  SecretBytes records;
  if (!records.Allocate(kMaxCopiedRecords)) {
    return Fail(kOutOfMemory, source);
  }
  std::size_t count = 0;
  Piece piece;
  for (;;) {
    result = piece.Take(source);
    if (result != kOk) {
      return Fail(result, source);
    }
    if (piece.length == 0) {
      break;
    }
    if (records.capacity() - count < piece.record_length()) {
      return Fail(kBadStatus, source);  // more than any token's blob
    }
    std::memcpy(records.data() + count, piece.record(), piece.record_length());
    count += piece.record_length();
  }
  if (count == 0 || WalkRecords(records.data(), count) != kOk) {
    return Fail(kBadStatus, source);
  }
  result = APDU_ClearCard(target);
  if (result == kOk) {
    result = ImportRecords(target, records.data(), count);
  }
  return result == kOk ? kOk : Fail(result, target);
}

}  // extern "C"
