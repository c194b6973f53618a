// Identity, the file system (SELECT, READ BINARY, UPDATE BINARY, CREATE
// FILE), the notepad access policy and the wipe commands.
//
// Layout: the master file 3F00 holds the trac buffer F190 and the
// application "KELVO_PSCH"; the application holds the version file F140, the
// PUK flag F141 and the notepad area F210. SELECT by identifier finds 3F00
// and the files of the current directory.

#include <algorithm>
#include <cstring>

#include "card.h"
#include "crypto.h"

namespace kelvo::vtoken::card {
namespace {

constexpr uint8_t kAid[] = {'K', 'E', 'L', 'V', 'O', '_', 'P', 'S', 'C', 'H'};
constexpr uint8_t kTagOffset = 0x54;
constexpr uint8_t kTagData = 0x53;
constexpr uint8_t kLengthFollows = 0x81;
// The largest read answer is 256 bytes: 53 81 L and 253 data bytes.
constexpr std::size_t kMaxReadData = 253;
constexpr uint8_t kPolicyBytePin = 0x05;
constexpr uint8_t kPolicyBytePassword = 0x11;

bool InMasterFile(uint16_t file) {
  return file == kFileTrac;
}

uint16_t Fid(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

// Reads the offset object 54 02 OH OL at `data[at]`.
bool ParseOffset(const Bytes& data, std::size_t at, std::size_t* offset) {
  if (data.size() < at + 4 || data[at] != kTagOffset || data[at + 1] != 2) {
    return false;
  }
  *offset = static_cast<std::size_t>(data[at + 2] << 8 | data[at + 3]);
  return true;
}

}  // namespace

Reply Card::Identity(const Apdu& apdu) {
  if (apdu.has_data) {
    return Status(kSwWrongLength);
  }
  if (apdu.p2 != 0) {
    return Status(kSwWrongP1P2);
  }
  if (apdu.p1 == 0x06) {
    return Reply{state_.serial, kSwOk};
  }
  if (apdu.p1 != 0x00) {
    return Status(kSwWrongP1P2);
  }
  // Tag 80 with the chip name, then tag 81 with the mask revision.
  static const Bytes kSt23l80 = {0x80, 0x07, 'S', 'T', '2', '3', 'L', '8', '0', 0x81, 0x01, 0x02};
  static const Bytes kOther = {0x80, 0x07, 'V', 'T', 'K', '-', 'G', 'E', 'N', 0x81, 0x01, 0x01};
  return Reply{state_.model == Model::kST23L80 ? kSt23l80 : kOther, kSwOk};
}

Bytes Card::FileControlParameters(uint16_t file) const {
  if (file == kFileMaster) {
    return {0x62, 0x07, 0x82, 0x01, 0x38, 0x83, 0x02, 0x3F, 0x00};
  }
  const std::size_t size = state_.files.at(file).size();
  Bytes fcp = {0x62,
               0x13,
               0x80,
               0x02,
               static_cast<uint8_t>(size >> 8),
               static_cast<uint8_t>(size & 0xFF),
               0x82,
               0x01,
               0x01,
               0x83,
               0x02,
               static_cast<uint8_t>(file >> 8),
               static_cast<uint8_t>(file & 0xFF),
               0x86,
               0x06};
  // Security attributes as the files are created: F210 under the PIN (05),
  // the trac buffer free, the others readable by all.
  const Bytes attributes = file == kFileNotepad ? Bytes{0x00, 0xFF, 0xFF, 0x05, 0x05, 0x05}
                           : file == kFileTrac  ? Bytes{0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00}
                                                : Bytes{0x00, 0xFF, 0xFF, 0x00, 0xFF, 0xFF};
  fcp.insert(fcp.end(), attributes.begin(), attributes.end());
  return fcp;
}

Reply Card::Select(const Apdu& apdu) {
  if (apdu.p2 != 0x0C && apdu.p2 != 0x00) {
    return Status(kSwWrongP1P2);
  }
  const bool answer_fcp = apdu.p2 == 0x00;
  if (apdu.p1 == 0x04) {
    if (apdu.data.size() != sizeof kAid || !std::equal(apdu.data.begin(), apdu.data.end(), kAid)) {
      return Status(kSwFileNotFound);
    }
    // Entering the application starts its work afresh: no listing, export,
    // import, security environment, group or session key survives.
    const uint8_t verified = session_.verified;
    Wipe(session_.session_key);
    session_ = Session{};
    session_.verified = verified;
    session_.in_application = true;
    if (!answer_fcp) {
      return Status(kSwOk);
    }
    Bytes fci = {0x6F, static_cast<uint8_t>(2 + sizeof kAid), 0x84, sizeof kAid};
    fci.insert(fci.end(), std::begin(kAid), std::end(kAid));
    return Reply{fci, kSwOk};
  }
  if (apdu.p1 != 0x00) {
    return Status(kSwWrongP1P2);
  }
  if (apdu.data.size() != 2) {
    return Status(kSwWrongLength);
  }
  const uint16_t file = Fid(apdu.data.data());
  if (file == kFileMaster) {
    session_.in_application = false;
    session_.current_file.reset();
  } else if (HasFile(file) && InMasterFile(file) == !session_.in_application) {
    session_.current_file = file;
  } else {
    return Status(kSwFileNotFound);
  }
  return answer_fcp ? Reply{FileControlParameters(file), kSwOk} : Status(kSwOk);
}

Reply Card::ReadBinary(const Apdu& apdu) {
  const bool with_offset_object = apdu.ins == 0xB1;
  std::size_t offset = 0;
  if (with_offset_object) {
    if (apdu.p1 != 0 || apdu.p2 != 0) {
      return Status(kSwWrongP1P2);
    }
    if (apdu.data.size() != 4 || !ParseOffset(apdu.data, 0, &offset)) {
      return Status(apdu.data.size() != 4 ? kSwWrongLength : kSwWrongData);
    }
  } else {
    if ((apdu.p1 & 0x80) != 0) {
      return Status(kSwWrongP1P2);  // short file identifiers are not supported
    }
    if (apdu.has_data) {
      return Status(kSwWrongLength);
    }
    offset = static_cast<std::size_t>(apdu.p1 << 8 | apdu.p2);
  }
  if (!session_.current_file) {
    return Status(kSwNoCurrentFile);
  }
  const uint16_t file = *session_.current_file;
  if (!CanRead(file)) {
    return Status(kSwSecurity);
  }
  const Bytes& content = state_.files.at(file);
  if (offset >= content.size()) {
    return Status(kSwOutOfRange);
  }
  const auto from = content.begin() + static_cast<long>(offset);
  if (!with_offset_object) {
    const std::size_t count = std::min<std::size_t>(256, content.size() - offset);
    return Reply{Bytes(from, from + static_cast<long>(count)), kSwOk};
  }
  const std::size_t count = std::min(kMaxReadData, content.size() - offset);
  Reply reply;
  reply.data.push_back(kTagData);
  if (count >= 128) {
    reply.data.push_back(kLengthFollows);
  }
  reply.data.push_back(static_cast<uint8_t>(count));
  reply.data.insert(reply.data.end(), from, from + static_cast<long>(count));
  return reply;
}

Reply Card::UpdateBinary(const Apdu& apdu) {
  std::size_t offset = 0;
  Bytes payload;
  if (apdu.ins == 0xD7) {
    // 54 02 OH OL, then 53 L data or 53 81 L data.
    if (apdu.p1 != 0 || apdu.p2 != 0) {
      return Status(kSwWrongP1P2);
    }
    const Bytes& d = apdu.data;
    if (!ParseOffset(d, 0, &offset) || d.size() < 7 || d[4] != kTagData) {
      return Status(kSwWrongData);
    }
    std::size_t start = 6;
    std::size_t length = d[5];
    if (d[5] == kLengthFollows) {
      start = 7;
      length = d[6];
    } else if (d[5] > 0x7F) {
      return Status(kSwWrongData);
    }
    if (length == 0 || start + length != d.size()) {
      return Status(kSwWrongLength);
    }
    payload.assign(d.begin() + static_cast<long>(start), d.end());
  } else {
    if ((apdu.p1 & 0x80) != 0) {
      return Status(kSwWrongP1P2);
    }
    if (apdu.data.empty()) {
      return Status(kSwWrongLength);
    }
    offset = static_cast<std::size_t>(apdu.p1 << 8 | apdu.p2);
    payload = apdu.data;
  }
  if (!session_.current_file) {
    return Status(kSwNoCurrentFile);
  }
  const uint16_t file = *session_.current_file;
  if (!CanWrite(file)) {
    return Status(kSwSecurity);
  }
  const std::size_t size = state_.files.at(file).size();
  if (offset >= size || payload.size() > size - offset) {
    return Status(kSwOutOfRange);
  }
  Bytes& content = Writable().files.at(file);
  std::copy(payload.begin(), payload.end(), content.begin() + static_cast<long>(offset));
  return Status(kSwOk);
}

Reply Card::CreateFile(const Apdu& apdu) {
  if (apdu.p1 != 0 || apdu.p2 != 0) {
    return Status(kSwWrongP1P2);
  }
  if (!Verified(kRefAdmin)) {
    return Status(kSwSecurity);
  }
  // 62 L { 80 02 size, 82 01 01, 83 02 fid, 86 06 attributes }.
  const Bytes& d = apdu.data;
  if (d.size() < 2 || d[0] != 0x62 || d[1] != d.size() - 2) {
    return Status(kSwWrongData);
  }
  std::size_t size = 0;
  uint16_t file = 0;
  bool has_size = false;
  bool has_fid = false;
  for (std::size_t at = 2; at < d.size();) {
    if (at + 2 > d.size() || at + 2 + d[at + 1] > d.size()) {
      return Status(kSwWrongData);
    }
    const uint8_t tag = d[at];
    const uint8_t length = d[at + 1];
    const uint8_t* value = d.data() + at + 2;
    if (tag == 0x80 && length == 2) {
      size = static_cast<std::size_t>(value[0] << 8 | value[1]);
      has_size = true;
    } else if (tag == 0x83 && length == 2) {
      file = Fid(value);
      has_fid = true;
    } else if (tag == 0x82 && !(length == 1 && value[0] == 0x01)) {
      return Status(kSwWrongData);  // only transparent files
    }
    at += 2 + length;
  }
  if (!has_size || !has_fid || size == 0) {
    return Status(kSwWrongData);
  }
  // Only the trac buffer (in the master file) and the notepad area (in the
  // application) are ever made on tokens in use.
  const bool allowed = session_.in_application ? file == kFileNotepad : file == kFileTrac;
  if (!allowed) {
    return Status(kSwWrongData);
  }
  if (HasFile(file)) {
    return Status(kSwFileExists);
  }
  const std::size_t capacity = file == kFileNotepad ? NotepadCapacity(state_.model) : 4 * kTracSize;
  if (size > capacity) {
    return Status(kSwNoRoom);
  }
  CardState& state = Writable();
  state.files[file] = Bytes(size, 0x00);
  if (file == kFileNotepad && state.Version() < 4) {
    // A token with a notepad area is a version 4 token.
    state.files[kFileVersion] = {0x00, 0x04};
  }
  session_.current_file = file;
  return Status(kSwOk);
}

Reply Card::NotePolicy(const Apdu& apdu) {
  if (state_.Version() < 6) {
    return Status(kSwInsUnsupported);
  }
  if (apdu.p2 != 0 || (apdu.p1 != 0x01 && apdu.p1 != 0x02)) {
    return Status(kSwWrongP1P2);
  }
  if (apdu.has_data) {
    return Status(kSwWrongLength);
  }
  if (apdu.p1 == 0x01) {
    const uint8_t value =
        state_.note_policy == kPolicyPinAndPassword ? kPolicyBytePassword : kPolicyBytePin;
    return Reply{{value}, kSwOk};
  }
  if (!Verified(kRefPuk)) {
    return Status(kSwSecurity);
  }
  CardState& state = Writable();
  state.note_policy = state.note_policy == kPolicyPin ? kPolicyPinAndPassword : kPolicyPin;
  return Status(kSwOk);
}

Reply Card::Clear(const Apdu& apdu) {
  if (apdu.p2 != 0) {
    return Status(kSwWrongP1P2);
  }
  if (apdu.has_data) {
    return Status(kSwWrongLength);
  }
  const bool wipe_notepad = apdu.p1 == 0x02;
  if (apdu.p1 != 0x00 && !(wipe_notepad && state_.Version() >= 5)) {
    return Status(kSwWrongP1P2);
  }
  if (wipe_notepad) {
    // The wipe password, or the right to write the area anyway.
    if (!Verified(kRefWipe) && !NotepadAccess()) {
      return Status(kSwSecurity);
    }
    if (!HasFile(kFileNotepad)) {
      return Status(kSwFileNotFound);
    }
    Bytes& area = Writable().files.at(kFileNotepad);
    std::fill(area.begin(), area.end(), 0x00);
    return Status(kSwOk);
  }
  if (!Verified(kRefWipe) && !Verified(kRefPuk)) {
    return Status(kSwSecurity);
  }
  CardState& state = Writable();
  Wipe(state.mode1_key);
  Wipe(state.mode2_key);
  for (Group& group : state.groups) {
    Wipe(group.key);
    Wipe(group.phrase_key);
  }
  state.groups.clear();
  state.requests.clear();
  state.note_policy = kPolicyPin;
  // From version 5 the wipe takes the notepad with it; older tokens leave
  // that to the host, which overwrites the notepad header.
  if (state.Version() >= 5 && HasFile(kFileNotepad)) {
    Bytes& area = state.files.at(kFileNotepad);
    std::fill(area.begin(), area.end(), 0x00);
  }
  EndCryptoSession();
  session_.security_mode = 0;
  session_.selected_group.reset();
  session_.list_position = 0;
  session_.exporting = false;
  session_.export_blob.clear();
  session_.import_blob.clear();
  return Status(kSwOk);
}

}  // namespace kelvo::vtoken::card
