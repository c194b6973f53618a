// Notepad storage on the token: the notepad area F210 of the card
// application, created on old tokens, read and written by offset in parts,
// described (size and access policy), its policy switched, and cleared.
// The area's content is the owner's notepad, so every host buffer that held
// part of it is wiped before it is released.

#include <cstdlib>
#include <cstring>

#include "admin_code.h"
#include "context.h"
#include "interface_notepad.h"
#include "reader_struct.h"
#include "result_codes.h"
#include "secure_wipe.h"
#include "token_ids.h"

using namespace kelvo;

namespace {

constexpr int32_t kReadPart = 256;
constexpr int32_t kWritePart = 247;
// Offsets travel as two bytes; no area reaches past them.
constexpr uint64_t kOffsetLimit = 0x10000;
constexpr uint16_t kSwOffsetBeyondEnd = 0x6B00;
constexpr uint16_t kSwFileNotFound = 0x6A82;
constexpr uint8_t kNoteHeaderLength = 30;
constexpr uint8_t kVersionAfterCreate[2] = {0x00, 0x04};
constexpr int32_t kFirstVersionWithNoteClear = 5;
constexpr int32_t kFirstVersionWithPolicy = 6;
constexpr uint8_t kPolicyRead = 1;
constexpr uint8_t kPolicySwitch = 2;
constexpr uint8_t kPolicyBytePin = 0x05;
constexpr uint8_t kPolicyBytePassword = 0x11;
constexpr uint32_t kPolicyPin = 1;
constexpr uint32_t kPolicyPassword = 2;
constexpr int32_t kFcpBufferSize = 256;
constexpr int32_t kFcpMinimum = 6;
constexpr std::size_t kFcpSizeOffset = 4;

// The reader a notepad operation works on: the current token, or the second
// one (duplication) when asked for.
ReaderStruct* Chosen(uint8_t second) {
  return second != 0 ? cur_context.second_reader : cur_context.reader;
}

// SELECT of the application, then of the notepad area.
uint32_t SelectNotepad(ReaderStruct* reader) {
  const uint32_t result = APDU_SelectApplication(reader);
  if (result != kOk) {
    return result;
  }
  return APDU_Select(reader, kFileNotepad, sizeof kFileNotepad);
}

// A heap buffer for notepad content, wiped and released with its scope.
class NoteBuffer {
 public:
  explicit NoteBuffer(std::size_t size)
      : data_(static_cast<uint8_t*>(std::malloc(size))), size_(size) {}
  ~NoteBuffer() {
    if (data_ != nullptr) {
      SecureWipe(data_, size_);
      std::free(data_);
    }
  }
  NoteBuffer(const NoteBuffer&) = delete;
  NoteBuffer& operator=(const NoteBuffer&) = delete;
  uint8_t* data() const { return data_; }

 private:
  uint8_t* data_;
  std::size_t size_;
};

}  // namespace

namespace kelvo {

uint32_t ClearNotepadArea(int32_t version, bool missing_is_empty) {
  ReaderStruct* reader = cur_context.reader;
  uint32_t result = APDU_SelectApplication(reader);
  if (result == kOk) {
    result = APDU_Select(reader, kFileNotepad, sizeof kFileNotepad);
    if (result == kStatusWord && missing_is_empty && GetSW(reader) == kSwFileNotFound) {
      return kOk;
    }
  }
  if (result == kOk) {
    if (version < kFirstVersionWithNoteClear) {
      // An empty header: the notepad reads as never written.
      const uint8_t zeros[kNoteHeaderLength] = {};
      result = APDU_UpdateBinary(reader, zeros, sizeof zeros, 0);
    } else {
      result = APDU_ClearNote(reader);
    }
  }
  return result == kOk ? kOk : SetError(result, reader);
}

}  // namespace kelvo

extern "C" {

uint32_t CreateNote(void) {
  ReaderStruct* reader = cur_context.reader;
  int32_t model = 0;
  uint32_t result = APDU_GetCardModel(reader, &model);
  if (result == kOk) {
    result = APDU_Select(reader, kFileMaster, sizeof kFileMaster);
  }
  if (result == kOk) {
    // The code is loaded only now, so it sits in memory for one command.
    uint8_t code[kAdminCodeLength];
    if (LoadAdminCode(code)) {
      result = APDU_VerifyPassword(reader, kKeyAdmin, code, sizeof code);
    } else {
      result = kAccessDenied;  // the token cannot be asked without the code
    }
    SecureWipe(code, sizeof code);
  }
  if (result == kOk) {
    result = APDU_SelectApplication(reader);
  }
  if (result == kOk) {
    result = APDU_CreateBFNote(reader, model);
  }
  if (result == kOk) {
    result = APDU_Select(reader, kFileVersion, sizeof kFileVersion);
  }
  if (result == kOk) {
    result = APDU_UpdateBinary(reader, kVersionAfterCreate, sizeof kVersionAfterCreate, 0);
  }
  return result == kOk ? kOk : SetError(result, reader);
}

uint32_t ReadNote(uint8_t* buffer, int32_t* size, uint32_t offset) {
  ReaderStruct* reader = cur_context.reader;
  if (buffer == nullptr || size == nullptr || *size <= 0) {
    return SetError(kBadInput, reader);
  }
  uint32_t result = SelectNotepad(reader);
  if (result != kOk) {
    return SetError(result, reader);
  }
  // No read can deliver more than the offsets reach, so the scratch buffer
  // (which keeps the caller's buffer untouched on failure) stays bounded.
  const int32_t wanted = *size;
  const std::size_t capacity = static_cast<std::size_t>(wanted) < kOffsetLimit
                                   ? static_cast<std::size_t>(wanted)
                                   : static_cast<std::size_t>(kOffsetLimit);
  NoteBuffer received_bytes(capacity);
  if (received_bytes.data() == nullptr) {
    return SetError(kOutOfMemory, reader);
  }
  std::size_t received = 0;
  uint64_t at = offset;
  while (received < capacity && at < kOffsetLimit) {
    const std::size_t left = capacity - received;
    int32_t part =
        left < static_cast<std::size_t>(kReadPart) ? static_cast<int32_t>(left) : kReadPart;
    result =
        APDU_ReadBinary(reader, received_bytes.data() + received, &part, static_cast<uint16_t>(at));
    if (result == kStatusWord && GetSW(reader) == kSwOffsetBeyondEnd) {
      break;  // the end of the area
    }
    if (result != kOk) {
      return SetError(result, reader);
    }
    if (part <= 0) {
      break;  // an empty answer would otherwise repeat the same read forever
    }
    received += static_cast<std::size_t>(part);
    at += static_cast<uint64_t>(part);
  }
  std::memcpy(buffer, received_bytes.data(), received);
  *size = static_cast<int32_t>(received);
  return kOk;
}

uint32_t WriteNote(const uint8_t* data, int32_t length, uint32_t offset, uint8_t second) {
  ReaderStruct* reader = Chosen(second);
  if (data == nullptr || length == 0) {
    return SetError(kBadInput, reader);
  }
  if (reader == nullptr) {
    return SetError(kInternal, nullptr);
  }
  // A part past the two-byte offsets would wrap to the start of the area
  // and overwrite the notepad header, so such a range is refused whole.
  if (length > 0 && uint64_t{offset} + static_cast<uint64_t>(length) > kOffsetLimit) {
    return SetError(kBadInput, reader);
  }
  uint32_t result = SelectNotepad(reader);
  if (result != kOk) {
    return SetError(result, reader);
  }
  int32_t left = length;
  uint32_t at = offset;
  while (left > 0) {
    const int32_t part = left < kWritePart ? left : kWritePart;
    result = APDU_UpdateBinary(reader, data, static_cast<uint8_t>(part), static_cast<uint16_t>(at));
    if (result != kOk) {
      return SetError(result, reader);
    }
    data += part;
    at += static_cast<uint32_t>(part);
    left -= part;
  }
  return kOk;
}

uint32_t GetNoteInf(uint32_t* area_size, uint32_t* policy, int32_t version, uint8_t second) {
  ReaderStruct* reader = Chosen(second);
  if (area_size == nullptr || policy == nullptr) {
    return SetError(kBadInput, reader);
  }
  if (reader == nullptr) {
    return SetError(kInternal, nullptr);
  }
  uint32_t result = APDU_SelectApplication(reader);
  if (result == kOk && second != 0) {
    // The caller's version is the current token's; the second token tells
    // its own.
    result = APDU_GetCardVer(reader, &version);
  }
  if (result != kOk) {
    return SetError(result, reader);
  }
  uint8_t fcp[kFcpBufferSize];
  int32_t fcp_length = sizeof fcp;
  result = APDU_Select_FCP(reader, kFileNotepad, sizeof kFileNotepad, fcp, &fcp_length);
  if (result != kOk) {
    return SetError(result, reader);
  }
  if (fcp_length < kFcpMinimum) {
    return kInternal;
  }
  const uint32_t size = static_cast<uint32_t>(fcp[kFcpSizeOffset] << 8 | fcp[kFcpSizeOffset + 1]);
  uint32_t found_policy = kPolicyPin;
  if (version >= kFirstVersionWithPolicy) {
    uint8_t answer[kFcpBufferSize];
    int32_t answer_length = sizeof answer;
    result = APDU_NotePolicy(reader, kPolicyRead, answer, &answer_length);
    if (result != kOk) {
      return SetError(result, reader);
    }
    if (answer_length != 1 || (answer[0] != kPolicyBytePin && answer[0] != kPolicyBytePassword)) {
      return kInternal;
    }
    found_policy = answer[0] == kPolicyBytePassword ? kPolicyPassword : kPolicyPin;
  }
  *area_size = size;
  *policy = found_policy;
  return kOk;
}

uint32_t ChangeNotePolicy(int32_t version) {
  if (version < kFirstVersionWithPolicy) {
    return kNeedsNewerToken;
  }
  ReaderStruct* reader = cur_context.reader;
  uint32_t result = APDU_SelectApplication(reader);
  if (result == kOk) {
    result = APDU_NotePolicy(reader, kPolicySwitch, nullptr, nullptr);
  }
  return result == kOk ? kOk : SetError(result, reader);
}

uint32_t ClearNote(int32_t version) {
  return ClearNotepadArea(version, false);
}

}  // extern "C"
