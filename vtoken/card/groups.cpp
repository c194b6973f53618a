// Groups: the list, create, delete, rename, select and re-key commands, and
// the request / invitation / acceptance exchange by which a token joins.
//
// Joining (B joins the group that A administers; P is the group's pass
// phrase, typed by B's user; K = DeriveKey(family, "kelvo group pass
// phrase", P, 32) is what A's token keeps of P since creation, and what B's
// token derives from the P it is given):
//
//   request    = 01 || n (16 random bytes, kept by B) || B's serial (7)
//                || Cmac(DeriveKey(family, "kelvo request", K), first 24 bytes)
//   invitation = CFB(e, group key) (32 bytes) || first 4 bytes of Cmac(m, ...)
//                where e || m = DeriveKey(family, "kelvo invitation",
//                K || n || B's serial, 64)
//
// A refuses a request made with another pass phrase (63C0). B accepts only
// an invitation made for one of its outstanding requests under the pass
// phrase its user gives again (63C0 otherwise). The invitation is useless to
// any other token: it lacks n.

#include <algorithm>

#include "card.h"
#include "crypto.h"

namespace kelvo::vtoken::card {
namespace {

constexpr std::size_t kField = 64;
constexpr std::size_t kRecord = kField + 1;
constexpr std::size_t kRecordsPerAnswer = 256 / kRecord;
constexpr std::size_t kNonce = 16;
constexpr uint8_t kRequestFormat = 0x01;
constexpr std::size_t kRequestSigned = 1 + kNonce + kSerialSize;
constexpr std::size_t kRequestSize = kRequestSigned + kBlockSize;
constexpr std::size_t kInvitationTag = 4;
constexpr std::size_t kInvitationSize = kKeySize + kInvitationTag;
constexpr std::size_t kMaxExchangeBlob = 127;

bool ValidText(const Bytes& text) {
  return !text.empty() && text.size() <= kMaxGroupName;
}

// The key a token keeps of a group's pass phrase instead of the phrase. The
// derivation runs one way only, so the state file does not give the phrase
// away, and all that the exchange needs of the phrase is this key.
Bytes PhraseKey(const Bytes& pass_phrase) {
  return DeriveKey(kFamilyKey.data(), "kelvo group pass phrase", pass_phrase, kPhraseKeySize);
}

Bytes RequestTag(const Bytes& phrase_key, const uint8_t* signed_part) {
  Bytes key = DeriveKey(kFamilyKey.data(), "kelvo request", phrase_key, kKeySize);
  const Block tag = Cmac(key.data(), signed_part, kRequestSigned);
  Wipe(key);
  return Bytes(tag.begin(), tag.end());
}

struct InvitationKeys {
  Bytes cipher;
  Bytes check;
};

InvitationKeys DeriveInvitationKeys(const Bytes& phrase_key, const uint8_t* nonce,
                                    const uint8_t* serial) {
  Bytes context = phrase_key;
  context.insert(context.end(), nonce, nonce + kNonce);
  context.insert(context.end(), serial, serial + kSerialSize);
  Bytes both = DeriveKey(kFamilyKey.data(), "kelvo invitation", context, 2 * kKeySize);
  Wipe(context);
  InvitationKeys keys;
  keys.cipher.assign(both.begin(), both.begin() + kKeySize);
  keys.check.assign(both.begin() + kKeySize, both.end());
  Wipe(both);
  return keys;
}

Bytes InvitationTag(const Bytes& check_key, const uint8_t* ciphertext) {
  const Block tag = Cmac(check_key.data(), ciphertext, kKeySize);
  return Bytes(tag.begin(), tag.begin() + kInvitationTag);
}

}  // namespace

const Group* Card::FindGroup(const Bytes& name) const {
  const auto it = std::find_if(state_.groups.begin(), state_.groups.end(),
                               [&name](const Group& g) { return g.name == name; });
  return it == state_.groups.end() ? nullptr : &*it;
}

Reply Card::ListGroups(const Apdu& apdu) {
  // Tokens up to version 2 know the list as P1 = 05, later ones as 06.
  const uint8_t form = state_.Version() <= 2 ? 0x05 : 0x06;
  if (apdu.p1 != form || apdu.p2 != 0) {
    return Status(kSwWrongP1P2);
  }
  if (apdu.has_data) {
    return Status(kSwWrongLength);
  }
  if (!Verified(kRefPin)) {
    return Status(kSwSecurity);
  }
  Reply reply;
  std::size_t& position = session_.list_position;
  // Whole records only; an empty answer ends the listing and the next one
  // starts from the beginning.
  for (std::size_t n = 0; n < kRecordsPerAnswer && position < state_.groups.size(); ++n) {
    const Group& group = state_.groups[position++];
    Bytes record(kRecord, 0x00);
    std::copy(group.name.begin(), group.name.end(), record.begin());
    record[kField] = group.admin ? 1 : 0;
    reply.data.insert(reply.data.end(), record.begin(), record.end());
  }
  if (reply.data.empty()) {
    position = 0;
  }
  return reply;
}

Reply Card::GroupCommand(const Apdu& apdu) {
  if (apdu.p2 != 0 || apdu.p1 < 0x01 || apdu.p1 > 0x05) {
    return Status(kSwWrongP1P2);
  }
  const bool one_field = apdu.p1 == 0x02 || apdu.p1 == 0x04;
  if (apdu.data.size() != (one_field ? kField : 2 * kField)) {
    return Status(kSwWrongLength);
  }
  if (!Verified(kRefPin)) {
    return Status(kSwSecurity);
  }
  const Bytes name = FieldText(apdu.data.data(), kField);
  // The second field is a new name or a pass phrase: overwritten on return.
  Bytes second = one_field ? Bytes{} : FieldText(apdu.data.data() + kField, kField);
  const WipeOnExit wipe_second(second);
  const Group* group = FindGroup(name);

  switch (apdu.p1) {
    case 0x01: {  // create: name, pass phrase
      if (!ValidText(name) || !ValidText(second)) {
        return Status(kSwWrongData);
      }
      if (group != nullptr) {
        return Status(kSwExists);
      }
      if (state_.groups.size() >= state_.group_limit) {
        return Status(kSwNoRoom);
      }
      Writable().groups.push_back(Group{name, true, RandomBytes(kKeySize), PhraseKey(second)});
      break;
    }
    case 0x02: {  // delete; a member may leave a group too
      if (group == nullptr) {
        return Status(kSwNotFound);
      }
      CardState& state = Writable();
      state.groups.erase(state.groups.begin() + (group - state.groups.data()));
      if (session_.selected_group == name) {
        session_.selected_group.reset();
      }
      break;
    }
    case 0x03: {  // rename: the name is this token's own
      if (group == nullptr) {
        return Status(kSwNotFound);
      }
      if (!ValidText(second)) {
        return Status(kSwWrongData);
      }
      if (second != name && FindGroup(second) != nullptr) {
        return Status(kSwExists);
      }
      const std::size_t index = static_cast<std::size_t>(group - state_.groups.data());
      Writable().groups[index].name = second;
      if (session_.selected_group == name) {
        session_.selected_group = second;
      }
      break;
    }
    case 0x04:  // select
      if (group == nullptr) {
        return Status(kSwNotFound);
      }
      session_.selected_group = name;
      return Status(kSwOk);
    default: {  // re-key with a new pass phrase: the administrator's
      if (group == nullptr) {
        return Status(kSwNotFound);
      }
      if (!group->admin) {
        return Status(kSwConditions);
      }
      if (!ValidText(second)) {
        return Status(kSwWrongData);
      }
      const std::size_t index = static_cast<std::size_t>(group - state_.groups.data());
      Group& stored = Writable().groups[index];
      Wipe(stored.key);
      Wipe(stored.phrase_key);
      stored.key = RandomBytes(kKeySize);
      stored.phrase_key = PhraseKey(second);
      break;
    }
  }
  session_.list_position = 0;
  return Status(kSwOk);
}

Reply Card::GroupExchange(const Apdu& apdu) {
  if (apdu.p2 != 0 || apdu.p1 < 0x01 || apdu.p1 > 0x03) {
    return Status(kSwWrongP1P2);
  }
  if (!apdu.has_data) {
    return Status(kSwWrongLength);
  }
  if (!Verified(kRefPin)) {
    return Status(kSwSecurity);
  }
  switch (apdu.p1) {
    case 0x01:
      return MakeRequest(apdu);
    case 0x02:
      return MakeInvitation(apdu);
    default:
      return AcceptInvitation(apdu);
  }
}

Reply Card::MakeRequest(const Apdu& apdu) {
  if (apdu.data.size() != kField) {
    return Status(kSwWrongLength);
  }
  Bytes pass_phrase = FieldText(apdu.data.data(), kField);
  const WipeOnExit wipe_phrase(pass_phrase);
  if (!ValidText(pass_phrase)) {
    return Status(kSwWrongData);
  }
  const Bytes nonce = RandomBytes(kNonce);
  Bytes request = {kRequestFormat};
  request.insert(request.end(), nonce.begin(), nonce.end());
  request.insert(request.end(), state_.serial.begin(), state_.serial.end());
  Bytes phrase_key = PhraseKey(pass_phrase);
  const Bytes tag = RequestTag(phrase_key, request.data());
  Wipe(phrase_key);
  request.insert(request.end(), tag.begin(), tag.end());

  CardState& state = Writable();
  state.requests.push_back(nonce);
  if (state.requests.size() > kMaxRequests) {
    state.requests.erase(state.requests.begin());
  }
  return Reply{request, kSwOk};
}

Reply Card::MakeInvitation(const Apdu& apdu) {
  const Bytes& request = apdu.data;
  if (request.size() > kMaxExchangeBlob) {
    return Status(kSwWrongLength);
  }
  if (!session_.selected_group) {
    return Status(kSwNotFound);
  }
  const Group* group = FindGroup(*session_.selected_group);
  if (group == nullptr) {
    return Status(kSwNotFound);
  }
  if (!group->admin) {
    return Status(kSwConditions);
  }
  if (request.size() != kRequestSize || request[0] != kRequestFormat) {
    return Status(kSwWrongData);
  }
  const Bytes tag = RequestTag(group->phrase_key, request.data());
  if (!EqualTags(tag.data(), request.data() + kRequestSigned, tag.size())) {
    return Status(kSwNotRestorable);  // made with another pass phrase
  }
  const uint8_t* nonce = request.data() + 1;
  const uint8_t* serial = nonce + kNonce;
  InvitationKeys keys = DeriveInvitationKeys(group->phrase_key, nonce, serial);
  Bytes invitation = group->key;
  Cfb(keys.cipher.data()).Encrypt(invitation.data(), invitation.size());
  const Bytes check = InvitationTag(keys.check, invitation.data());
  invitation.insert(invitation.end(), check.begin(), check.end());
  Wipe(keys.cipher);
  Wipe(keys.check);
  return Reply{invitation, kSwOk};
}

Reply Card::AcceptInvitation(const Apdu& apdu) {
  // invitation (36) || name field (64) || pass phrase field (64)
  if (apdu.data.size() != kInvitationSize + 2 * kField) {
    return Status(kSwWrongLength);
  }
  const uint8_t* invitation = apdu.data.data();
  const Bytes name = FieldText(invitation + kInvitationSize, kField);
  Bytes pass_phrase = FieldText(invitation + kInvitationSize + kField, kField);
  const WipeOnExit wipe_phrase(pass_phrase);
  if (!ValidText(name) || !ValidText(pass_phrase)) {
    return Status(kSwWrongData);
  }
  if (FindGroup(name) != nullptr) {
    return Status(kSwExists);
  }
  if (state_.groups.size() >= state_.group_limit) {
    return Status(kSwNoRoom);
  }
  Bytes phrase_key = PhraseKey(pass_phrase);
  const WipeOnExit wipe_phrase_key(phrase_key);
  for (std::size_t i = state_.requests.size(); i-- > 0;) {
    InvitationKeys keys =
        DeriveInvitationKeys(phrase_key, state_.requests[i].data(), state_.serial.data());
    const Bytes check = InvitationTag(keys.check, invitation);
    Wipe(keys.check);
    if (!EqualTags(check.data(), invitation + kKeySize, kInvitationTag)) {
      Wipe(keys.cipher);
      continue;
    }
    Bytes key(invitation, invitation + kKeySize);
    Cfb(keys.cipher.data()).Decrypt(key.data(), key.size());
    Wipe(keys.cipher);
    CardState& state = Writable();
    state.requests.erase(state.requests.begin() + static_cast<long>(i));
    state.groups.push_back(Group{name, false, key, {}});
    Wipe(key);
    session_.list_position = 0;
    return Status(kSwOk);
  }
  return Status(kSwNotRestorable);
}

}  // namespace kelvo::vtoken::card
