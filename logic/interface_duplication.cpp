// Duplication: the token's protected content leaves it as an opaque blob,
// piece by piece, after its PUK is verified, and goes into another token of
// the family the same way. As text each piece is a record 01, length, piece
// in upper-case hexadecimal, the records joined without separators.
//
// The pieces are secret token data: every buffer that held one is wiped, and
// an export that fails half-way leaves no partial text in the caller's
// buffer.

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
  const uint8_t* data() const { return bytes + kRecordHeader; }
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

uint32_t SetDublData(const char* puk, const char* data) {
  if (!ValidPuk(puk) || data == nullptr) {
    return Fail(kBadInput);
  }
  ReaderStruct* reader = cur_context.reader;
  uint32_t result = OpenWithPuk(reader, puk);
  if (result != kOk) {
    return Fail(result);
  }
  // Two digits make a byte, so half the text's length holds every byte.
  const std::size_t capacity = std::strlen(data) / 2 + 1;
  auto* bytes = static_cast<uint8_t*>(std::malloc(capacity));
  if (bytes == nullptr) {
    return Fail(kOutOfMemory);
  }
  const uint32_t count = Hex2Data(bytes, data, static_cast<uint32_t>(capacity));
  // A text of nothing but blanks is the empty blob; anything else that
  // decodes to no byte is not duplication data, and closing an import with
  // it would report success for a token left without its content.
  const bool blank = std::strspn(data, " \t") == std::strlen(data);
  result = kOk;
  if (count == 0 && !blank) {
    result = kBadInput;
  }
  std::size_t at = 0;
  while (result == kOk) {
    const std::size_t left = count - at;
    if (left == 0) {
      result = APDU_SetDublBlob(reader, nullptr, 0);  // closes the import
      break;
    }
    if (left == 1 || bytes[at] != kRecordMark) {
      result = kBadInput;
      break;
    }
    const uint8_t piece_length = bytes[at + 1];
    if (piece_length == 0 || left - kRecordHeader < piece_length) {
      result = kBadInput;
      break;
    }
    result = APDU_SetDublBlob(reader, bytes + at + kRecordHeader, piece_length);
    at += kRecordHeader + piece_length;
  }
  SecureWipe(bytes, capacity);
  std::free(bytes);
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
  if (result == kOk) {
    result = APDU_ClearCard(target);
  }
  if (result != kOk) {
    return Fail(result, target);
  }
  Piece piece;
  for (;;) {
    result = piece.Take(source);
    if (result != kOk) {
      return Fail(result, source);
    }
    // The empty piece goes too: it closes the import.
    result = APDU_SetDublBlob(target, piece.data(), static_cast<uint8_t>(piece.length));
    if (result != kOk) {
      return Fail(result, target);
    }
    if (piece.length == 0) {
      return kOk;
    }
  }
}

}  // extern "C"
