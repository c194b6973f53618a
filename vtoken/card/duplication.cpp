// Duplication: export of the token's keys and groups, and their import into
// a wiped token of the family.
//
// Content (plain):  02, flags (bit 0: mode 1 key follows, bit 1: mode 2 key
//                   follows), [mode 1 key (32)], [mode 2 key (32)], group
//                   count, then per group: administrator flag, name length,
//                   name, key (32), and for an administered group its pass
//                   phrase key (32). The pass phrase itself is nowhere on the
//                   token, so it is not in the blob either; the secrets (PIN
//                   and the others) are not carried: the duplicate keeps its
//                   own.
// Blob (exported):  "KVD" 01 || nonce (16) || CFB(e, content) ||
//                   Cmac(m, everything before)
//                   with e || m = DeriveKey(family key, "kelvo duplication",
//                   nonce, 64).
//
// The blob leaves the token in pieces of at most 255 bytes; an empty answer
// ends it. The notepad area is not part of it: the host copies the notepad
// through READ / UPDATE BINARY.

#include <algorithm>
#include <set>

#include "card.h"
#include "crypto.h"

namespace kelvo::vtoken::card {
namespace {

constexpr uint8_t kHeader[] = {'K', 'V', 'D', 0x01};
constexpr std::size_t kNonce = 16;
constexpr uint8_t kContentFormat = 0x02;
constexpr std::size_t kMaxPiece = 255;
constexpr std::size_t kMaxImport = 16384;

struct DuplicationKeys {
  Bytes cipher;
  Bytes check;
};

DuplicationKeys DeriveDuplicationKeys(const uint8_t* nonce) {
  Bytes both =
      DeriveKey(kFamilyKey.data(), "kelvo duplication", Bytes(nonce, nonce + kNonce), 2 * kKeySize);
  DuplicationKeys keys;
  keys.cipher.assign(both.begin(), both.begin() + kKeySize);
  keys.check.assign(both.begin() + kKeySize, both.end());
  Wipe(both);
  return keys;
}

// Reads the plain content; false on any inconsistency.
class Reader {
 public:
  explicit Reader(const Bytes& bytes) : bytes_(bytes) {}
  bool Byte(uint8_t* out) {
    if (at_ >= bytes_.size()) {
      return false;
    }
    *out = bytes_[at_++];
    return true;
  }
  bool Take(std::size_t count, Bytes* out) {
    if (bytes_.size() - at_ < count) {
      return false;
    }
    out->assign(bytes_.begin() + static_cast<long>(at_),
                bytes_.begin() + static_cast<long>(at_ + count));
    at_ += count;
    return true;
  }
  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  const Bytes& bytes_;
  std::size_t at_ = 0;
};

}  // namespace

Bytes Card::ExportContent() const {
  Bytes content = {kContentFormat, static_cast<uint8_t>((state_.mode1_key.empty() ? 0 : 1) |
                                                        (state_.mode2_key.empty() ? 0 : 2))};
  content.insert(content.end(), state_.mode1_key.begin(), state_.mode1_key.end());
  content.insert(content.end(), state_.mode2_key.begin(), state_.mode2_key.end());
  content.push_back(static_cast<uint8_t>(state_.groups.size()));
  for (const Group& group : state_.groups) {
    content.push_back(group.admin ? 1 : 0);
    content.push_back(static_cast<uint8_t>(group.name.size()));
    content.insert(content.end(), group.name.begin(), group.name.end());
    content.insert(content.end(), group.key.begin(), group.key.end());
    if (group.admin) {
      content.insert(content.end(), group.phrase_key.begin(), group.phrase_key.end());
    }
  }

  const Bytes nonce = RandomBytes(kNonce);
  DuplicationKeys keys = DeriveDuplicationKeys(nonce.data());
  Cfb(keys.cipher.data()).Encrypt(content.data(), content.size());
  Bytes blob(std::begin(kHeader), std::end(kHeader));
  blob.insert(blob.end(), nonce.begin(), nonce.end());
  blob.insert(blob.end(), content.begin(), content.end());
  const Block tag = Cmac(keys.check, blob);
  blob.insert(blob.end(), tag.begin(), tag.end());
  Wipe(keys.cipher);
  Wipe(keys.check);
  return blob;
}

bool Card::ImportContent(const Bytes& blob, CardState* into) const {
  const std::size_t fixed = sizeof kHeader + kNonce + kBlockSize;
  if (blob.size() <= fixed || !std::equal(std::begin(kHeader), std::end(kHeader), blob.begin())) {
    return false;
  }
  DuplicationKeys keys = DeriveDuplicationKeys(blob.data() + sizeof kHeader);
  const std::size_t signed_length = blob.size() - kBlockSize;
  const Block tag = Cmac(keys.check.data(), blob.data(), signed_length);
  Wipe(keys.check);
  if (!EqualTags(tag.data(), blob.data() + signed_length, kBlockSize)) {
    Wipe(keys.cipher);
    return false;
  }
  Bytes content(blob.begin() + static_cast<long>(sizeof kHeader + kNonce),
                blob.begin() + static_cast<long>(signed_length));
  Cfb(keys.cipher.data()).Decrypt(content.data(), content.size());
  Wipe(keys.cipher);

  Reader reader(content);
  uint8_t format = 0;
  uint8_t flags = 0;
  uint8_t count = 0;
  Bytes mode1;
  Bytes mode2;
  bool ok = reader.Byte(&format) && format == kContentFormat && reader.Byte(&flags) &&
            (flags & ~3) == 0 && ((flags & 1) == 0 || reader.Take(kKeySize, &mode1)) &&
            ((flags & 2) == 0 || reader.Take(kKeySize, &mode2)) && reader.Byte(&count) &&
            count <= into->group_limit;
  std::vector<Group> groups;
  std::set<Bytes> names;
  for (unsigned i = 0; ok && i < count; ++i) {
    Group group;
    uint8_t admin = 0;
    uint8_t length = 0;
    ok = reader.Byte(&admin) && admin <= 1 && reader.Byte(&length) && length >= 1 &&
         length <= kMaxGroupName && reader.Take(length, &group.name) &&
         std::find(group.name.begin(), group.name.end(), 0) == group.name.end() &&
         names.insert(group.name).second && reader.Take(kKeySize, &group.key) &&
         (admin == 0 || reader.Take(kPhraseKeySize, &group.phrase_key));
    group.admin = admin == 1;
    groups.push_back(std::move(group));
  }
  ok = ok && reader.AtEnd();
  Wipe(content);
  if (!ok) {
    // Keys read before the damage go no further.
    Wipe(mode1);
    Wipe(mode2);
    for (Group& group : groups) {
      Wipe(group.key);
      Wipe(group.phrase_key);
    }
    return false;
  }
  into->mode1_key = std::move(mode1);
  into->mode2_key = std::move(mode2);
  into->groups = std::move(groups);
  return true;
}

Reply Card::Duplication(const Apdu& apdu) {
  const bool data_class = apdu.cla == 0x90;
  const bool export_piece = data_class && apdu.p1 == 0x01;
  const bool import_piece = data_class && apdu.p1 == 0x02;
  const bool close_import = !data_class && apdu.p1 == 0x02;
  if (apdu.p2 != 0 || !(export_piece || import_piece || close_import)) {
    return Status(kSwWrongP1P2);
  }
  if (import_piece != apdu.has_data) {
    return Status(kSwWrongLength);
  }
  if (!Verified(kRefPuk)) {
    return Status(kSwSecurity);
  }

  if (export_piece) {
    if (!session_.exporting) {
      session_.export_blob = ExportContent();
      session_.export_position = 0;
      session_.exporting = true;
    }
    const Bytes& blob = session_.export_blob;
    const std::size_t count = std::min(kMaxPiece, blob.size() - session_.export_position);
    const auto from = blob.begin() + static_cast<long>(session_.export_position);
    Reply reply{Bytes(from, from + static_cast<long>(count)), kSwOk};
    session_.export_position += count;
    if (count == 0) {
      session_.exporting = false;
      Wipe(session_.export_blob);
    }
    return reply;
  }

  if (import_piece) {
    // Duplication data go only into a token that holds nothing to lose.
    if (!Wiped()) {
      return Status(kSwConditions);
    }
    if (session_.import_blob.size() + apdu.data.size() > kMaxImport) {
      Wipe(session_.import_blob);
      return Status(kSwNoRoom);
    }
    session_.import_blob.insert(session_.import_blob.end(), apdu.data.begin(), apdu.data.end());
    return Status(kSwOk);
  }

  // The closing command: nothing received is nothing to do.
  if (session_.import_blob.empty()) {
    return Status(kSwOk);
  }
  if (!Wiped()) {
    Wipe(session_.import_blob);
    return Status(kSwConditions);
  }
  CardState imported = state_;
  const bool ok = ImportContent(session_.import_blob, &imported);
  Wipe(session_.import_blob);
  if (!ok) {
    return Status(kSwWrongData);
  }
  CardState& state = Writable();
  state.mode1_key = imported.mode1_key;
  state.mode2_key = imported.mode2_key;
  state.groups = imported.groups;
  session_.list_position = 0;
  return Status(kSwOk);
}

}  // namespace kelvo::vtoken::card
