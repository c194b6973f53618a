// Groups and invitations: listing, creating, renaming, re-keying and deleting
// the groups of the current token, and the request -> invitation ->
// acceptance exchange by which another token joins a group.
//
// Names and pass phrases travel to the token in 64-byte zero-padded fields;
// the fields that held a pass phrase are wiped before the operation returns,
// on every path. Requests and invitations travel between users as
// hexadecimal text.

#include <cstring>

#include "context.h"
#include "result_codes.h"
#include "secure_wipe.h"

using namespace kelvo;

namespace {

constexpr std::size_t kField = 64;
constexpr std::size_t kMaxText = kField - 1;
constexpr std::size_t kRecord = kField + 1;
constexpr std::size_t kListAnswer = 256;
// Room for 64 entries of the longest name: attribute, 63 bytes, zero.
constexpr std::size_t kMaxList = 64 * kRecord;
// The token answers a request or an invitation in at most 255 bytes.
constexpr std::size_t kMaxBlobAnswer = 255;
// Requests and invitations that a token accepts: their length travels in
// one byte, and the acceptance command carries the invitation with 128
// bytes of fields in at most 255 bytes of data.
constexpr std::size_t kMaxExchangeBlob = 127;

uint32_t Fail(uint32_t code) {
  return SetError(code, cur_context.reader);
}

// The name rule: present, not empty, at most 63 bytes.
bool ValidText(const char* text) {
  return text != nullptr && text[0] != '\0' && strnlen(text, kField) <= kMaxText;
}

// A text in its 64-byte field, wiped when it goes out of scope: the field
// may hold a pass phrase.
class Field {
 public:
  // Only for texts that passed ValidText.
  explicit Field(const char* text) { std::memcpy(bytes_, text, std::strlen(text)); }
  ~Field() { SecureWipe(bytes_, sizeof bytes_); }
  Field(const Field&) = delete;
  Field& operator=(const Field&) = delete;
  const uint8_t* data() const { return bytes_; }
  static constexpr uint8_t size() { return kField; }

 private:
  uint8_t bytes_[kField] = {};
};

// A request or an invitation in bytes, wiped when it goes out of scope.
struct Blob {
  Blob() = default;
  ~Blob() { SecureWipe(bytes, sizeof bytes); }
  Blob(const Blob&) = delete;
  Blob& operator=(const Blob&) = delete;
  uint8_t bytes[kMaxBlobAnswer] = {};
  uint8_t length = 0;
};

// Decodes a request or invitation text. False for a text that is missing,
// empty, not a run of hexadecimal pairs, or longer than a token accepts.
bool DecodeBlob(const char* text, Blob* blob) {
  if (text == nullptr || text[0] == '\0') {
    return false;
  }
  // One byte more than is accepted, so that a longer text shows as full.
  const uint32_t count = Hex2Data(blob->bytes, text, kMaxExchangeBlob + 1);
  if (count == 0 || count > kMaxExchangeBlob) {
    return false;
  }
  blob->length = static_cast<uint8_t>(count);
  return true;
}

// Hands the token's answer out as text: without a buffer only its size,
// with one the text when the capacity suffices.
uint32_t DeliverText(const Blob& blob, char* out, int32_t* size) {
  if (blob.length == 0) {
    return Fail(kBadStatus);  // an empty answer is no request or invitation
  }
  const auto needed = static_cast<int32_t>(2 * std::size_t{blob.length} + 1);
  if (out != nullptr) {
    if (*size < needed) {
      return Fail(kOutputTooSmall);
    }
    Data2Hex(out, blob.bytes, blob.length);
  }
  *size = needed;
  return kOk;
}

// Selects the application and sends one group command with two fields.
template <typename Command>
uint32_t TwoFields(const char* first, const char* second, Command command) {
  if (!ValidText(first) || !ValidText(second)) {
    return Fail(kBadInput);
  }
  const Field a(first);
  const Field b(second);
  uint32_t result = APDU_SelectApplication(cur_context.reader);
  if (result == kOk) {
    result = command(cur_context.reader, a.data(), Field::size(), b.data(), Field::size());
  }
  return result == kOk ? kOk : Fail(result);
}

// Appends the entries of one list answer: attribute byte, name, zero.
uint32_t AppendRecords(const uint8_t* answer, uint64_t length, uint8_t* list,
                       std::size_t* list_length) {
  if (length % kRecord != 0) {
    return kGroupListDamaged;  // only whole records make sense
  }
  for (uint64_t at = 0; at < length; at += kRecord) {
    const uint8_t* record = answer + at;
    const void* end = std::memchr(record, 0, kField);
    if (end == nullptr) {
      return kGroupListDamaged;  // a name without its zero byte
    }
    const auto name_length = static_cast<std::size_t>(static_cast<const uint8_t*>(end) - record);
    const std::size_t entry = name_length + 2;
    if (*list_length + entry > kMaxList) {
      return kGroupListDamaged;  // more than any token holds
    }
    list[*list_length] = record[kField];
    std::memcpy(list + *list_length + 1, record, name_length);
    list[*list_length + 1 + name_length] = 0;
    *list_length += entry;
  }
  return kOk;
}

}  // namespace

extern "C" {

uint32_t GetGroupList(uint8_t* list, uint64_t* size) {
  ClearError();
  if (size == nullptr) {
    return Fail(kBadInput);
  }
  ReaderStruct* reader = cur_context.reader;
  uint32_t result = APDU_SelectApplication(reader);
  int32_t version = 0;
  if (result == kOk) {
    result = APDU_GetCardVer(reader, &version);
  }
  if (result != kOk) {
    return Fail(result);
  }
  uint8_t built[kMaxList];
  std::size_t built_length = 0;
  for (;;) {
    uint8_t answer[kListAnswer];
    uint64_t answer_length = sizeof answer;
    result = APDU_GetGroupNameList(reader, answer, &answer_length, static_cast<uint32_t>(version));
    if (result != kOk) {
      return Fail(result);
    }
    if (answer_length == 0) {
      break;
    }
    result = AppendRecords(answer, answer_length, built, &built_length);
    if (result != kOk) {
      return Fail(result);
    }
  }
  if (list != nullptr) {
    if (*size < built_length) {
      return Fail(kOutputTooSmall);
    }
    std::memcpy(list, built, built_length);
  }
  *size = built_length;
  return kOk;
}

uint32_t CreateGroup(const char* group_name, const char* pass_phrase) {
  return TwoFields(group_name, pass_phrase, APDU_CreateGroup);
}

uint32_t RenameGroup(const char* group_name, const char* new_group_name) {
  return TwoFields(group_name, new_group_name, APDU_RenameGroup);
}

uint32_t ChangePasPhrGroup(const char* group_name, const char* pass_phrase) {
  return TwoFields(group_name, pass_phrase, APDU_ChangePasPhrGroup);
}

uint32_t DeleteGroup(const char* group_name) {
  if (!ValidText(group_name)) {
    return Fail(kBadInput);
  }
  const Field name(group_name);
  uint32_t result = APDU_SelectApplication(cur_context.reader);
  if (result == kOk) {
    result = APDU_DeleteGroup(cur_context.reader, name.data(), Field::size());
  }
  return result == kOk ? kOk : Fail(result);
}

uint32_t CreateRequestForGroup(const char* pass_phrase, char* request, int32_t* size) {
  if (!ValidText(pass_phrase) || size == nullptr) {
    return Fail(kBadInput);
  }
  const Field phrase(pass_phrase);
  uint32_t result = APDU_SelectApplication(cur_context.reader);
  Blob answer;
  if (result == kOk) {
    answer.length = sizeof answer.bytes;
    result = APDU_CreateRequestGroup(cur_context.reader, phrase.data(), Field::size(), answer.bytes,
                                     &answer.length);
  }
  if (result != kOk) {
    return Fail(result);
  }
  return DeliverText(answer, request, size);
}

uint32_t CreateInviteForGroup(const char* group_name, const char* request, char* invitation,
                              int32_t* size) {
  Blob request_bytes;
  if (request == nullptr || request[0] == '\0' || !ValidText(group_name) || size == nullptr ||
      !DecodeBlob(request, &request_bytes)) {
    return Fail(kBadInput);
  }
  const Field name(group_name);
  ReaderStruct* reader = cur_context.reader;
  uint32_t result = APDU_SelectApplication(reader);
  if (result == kOk) {
    result = APDU_SelectGroup(reader, name.data(), Field::size());
  }
  Blob answer;
  if (result == kOk) {
    answer.length = sizeof answer.bytes;
    result = APDU_CreateInviteGroup(reader, request_bytes.bytes, request_bytes.length, answer.bytes,
                                    &answer.length);
  }
  if (result != kOk) {
    return Fail(result);
  }
  return DeliverText(answer, invitation, size);
}

uint32_t AcceptInviteForGroup(const char* invitation, const char* group_name,
                              const char* pass_phrase) {
  Blob invitation_bytes;
  if (invitation == nullptr || invitation[0] == '\0' || !ValidText(group_name) ||
      !ValidText(pass_phrase) || !DecodeBlob(invitation, &invitation_bytes)) {
    return Fail(kBadInput);
  }
  const Field name(group_name);
  const Field phrase(pass_phrase);
  uint32_t result = APDU_SelectApplication(cur_context.reader);
  if (result == kOk) {
    result =
        APDU_AcceptInviteGroup(cur_context.reader, invitation_bytes.bytes, invitation_bytes.length,
                               name.data(), Field::size(), phrase.data(), Field::size());
  }
  return result == kOk ? kOk : Fail(result);
}

}  // extern "C"
