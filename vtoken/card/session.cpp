// GET CHALLENGE, MANAGE SECURITY ENVIRONMENT, GENERATE / RESTORE SESSION KEY
// and PERFORM SECURITY OPERATION.
//
// A session key lives only in RAM. It is derived from the key of the work
// mode (mode 1: the token's own key; mode 2: the key of the token set; mode
// 3: the selected group's key), a fresh nonce and the pass phrase. The token
// hands the host a 36-byte blob from which it can derive the same key again:
//
//   byte 0      format (01)
//   byte 1      key selector the blob was made for (01 02 03 11 12)
//   bytes 2-3   00 00
//   bytes 4-27  nonce, 24 random bytes
//   bytes 28-35 check: Cmac(check key, bytes 0-27)
//
// where session key || check key = DeriveKey(mode key, "kelvo session",
// bytes 0-27 || pass phrase, 64). A blob restored under another mode key,
// another group, another pass phrase or another selector fails the check
// and is answered 63C0.

#include <cstring>

#include "card.h"
#include "crypto.h"

namespace kelvo::vtoken::card {
namespace {

constexpr std::size_t kBlobSize = 36;
constexpr std::size_t kBlobHeader = 4;
constexpr std::size_t kNonceSize = 24;
constexpr std::size_t kSignedPart = kBlobHeader + kNonceSize;
constexpr uint8_t kBlobFormat = 0x01;
constexpr uint8_t kFastSelector = 0x10;
constexpr uint8_t kNoPadding = 0x02;

// MANAGE SECURITY ENVIRONMENT key references of the work modes. The host
// sends 0B, 0D and 0F; the fast-mode variants 1B, 1D and 1F name the same
// keys.
int ModeOfReference(uint8_t reference) {
  switch (reference & 0xEF) {
    case 0x0B:
      return 1;
    case 0x0D:
      return 2;
    case 0x0F:
      return 3;
    default:
      return 0;
  }
}

bool ValidSelector(uint8_t selector) {
  return selector == 0x01 || selector == 0x02 || selector == 0x03 || selector == 0x11 ||
         selector == 0x12;
}

struct SessionSecrets {
  Bytes key;    // 32 bytes
  Bytes check;  // 32 bytes
};

SessionSecrets Derive(const Bytes& mode_key, const uint8_t* signed_part, const Bytes& pass_phrase) {
  Bytes context(signed_part, signed_part + kSignedPart);
  context.insert(context.end(), pass_phrase.begin(), pass_phrase.end());
  Bytes both = DeriveKey(mode_key, "kelvo session", context, 2 * kKeySize);
  Wipe(context);
  SessionSecrets out;
  out.key.assign(both.begin(), both.begin() + kKeySize);
  out.check.assign(both.begin() + kKeySize, both.end());
  Wipe(both);
  return out;
}

}  // namespace

const Bytes* Card::WorkModeKey(int mode) const {
  if (mode == 1) {
    return state_.mode1_key.empty() ? nullptr : &state_.mode1_key;
  }
  if (mode == 2) {
    return state_.mode2_key.empty() ? nullptr : &state_.mode2_key;
  }
  if (mode == 3 && session_.selected_group) {
    const Group* group = FindGroup(*session_.selected_group);
    return group == nullptr ? nullptr : &group->key;
  }
  return nullptr;
}

Reply Card::GetChallenge(const Apdu& apdu) {
  if (apdu.p1 != 0 || apdu.p2 != 0) {
    return Status(kSwWrongP1P2);
  }
  if (apdu.has_data) {
    return Status(kSwWrongLength);
  }
  return Reply{RandomBytes(apdu.has_le ? apdu.le : 8), kSwOk};
}

Reply Card::ManageSecurityEnvironment(const Apdu& apdu) {
  if (apdu.p1 == 0xF3 && apdu.p2 == 0x00) {
    // Restore the empty environment: no work mode, no session key.
    if (apdu.has_data) {
      return Status(kSwWrongLength);
    }
    EndCryptoSession();
    session_.security_mode = 0;
    return Status(kSwOk);
  }
  if (apdu.p1 != 0xC1 || apdu.p2 != 0xB8) {
    return Status(kSwWrongP1P2);
  }
  // 83 01 key reference, optionally 8C 01 03 (the mechanism: GOST 28147-89).
  const Bytes& d = apdu.data;
  int mode = 0;
  for (std::size_t at = 0; at < d.size();) {
    if (at + 2 > d.size() || d[at + 1] != 1 || at + 3 > d.size()) {
      return Status(kSwWrongData);
    }
    const uint8_t tag = d[at];
    const uint8_t value = d[at + 2];
    if (tag == 0x83) {
      mode = ModeOfReference(value);
      if (mode == 0) {
        return Status(kSwNotFound);
      }
    } else if (tag != 0x8C || value != 0x03) {
      return Status(kSwWrongData);
    }
    at += 3;
  }
  if (mode == 0) {
    return Status(kSwWrongData);
  }
  EndCryptoSession();
  session_.security_mode = mode;
  return Status(kSwOk);
}

Reply Card::SessionKey(const Apdu& apdu) {
  const bool generate = apdu.p1 == 0x01;
  const uint8_t selector = apdu.p2;
  if ((apdu.p1 != 0x01 && apdu.p1 != 0x02) || !ValidSelector(selector)) {
    return Status(kSwWrongP1P2);
  }
  if (!Verified(kRefPin)) {
    return Status(kSwSecurity);
  }
  const int mode = selector & 0x0F;
  if (session_.security_mode != mode || (mode == 3 && !session_.selected_group)) {
    return Status(kSwConditions);
  }
  const Bytes* mode_key = WorkModeKey(mode);
  if (mode_key == nullptr) {
    return Status(kSwKeyMissing);
  }
  const bool fast = (selector & kFastSelector) != 0;
  Bytes pass_phrase;
  Bytes blob;
  if (generate) {
    pass_phrase = apdu.data;
    blob = {kBlobFormat, selector, 0x00, 0x00};
    const Bytes nonce = RandomBytes(kNonceSize);
    blob.insert(blob.end(), nonce.begin(), nonce.end());
  } else {
    if (apdu.data.size() < kBlobSize) {
      return Status(kSwWrongLength);
    }
    const std::size_t phrase_length = apdu.data.size() - kBlobSize;
    pass_phrase.assign(apdu.data.begin(), apdu.data.begin() + static_cast<long>(phrase_length));
    blob.assign(apdu.data.begin() + static_cast<long>(phrase_length), apdu.data.end());
    if (blob[0] != kBlobFormat || blob[1] != selector || blob[2] != 0 || blob[3] != 0) {
      Wipe(pass_phrase);
      return Status(kSwNotRestorable);
    }
  }
  SessionSecrets secrets = Derive(*mode_key, blob.data(), pass_phrase);
  Wipe(pass_phrase);
  const Block check = Cmac(secrets.check.data(), blob.data(), kSignedPart);
  Wipe(secrets.check);
  if (generate) {
    blob.resize(kSignedPart);
    blob.insert(blob.end(), check.begin(), check.end());
  } else if (!EqualTags(check.data(), blob.data() + kSignedPart, check.size())) {
    Wipe(secrets.key);
    return Status(kSwNotRestorable);
  }
  EndCryptoSession();
  session_.session_key = secrets.key;
  session_.session_selector = selector;

  Reply reply;
  if (generate) {
    reply.data = blob;
  }
  if (fast) {
    // Fast mode: the host enciphers the data itself with this key.
    reply.data.insert(reply.data.end(), secrets.key.begin(), secrets.key.end());
  }
  Wipe(secrets.key);
  return reply;
}

Reply Card::PerformSecurityOperation(const Apdu& apdu) {
  const bool encipher = apdu.p1 == 0x86 && apdu.p2 == 0x80;
  const bool decipher = apdu.p1 == 0x80 && apdu.p2 == 0x86;
  if (!encipher && !decipher) {
    return Status(kSwWrongP1P2);
  }
  if (!Verified(kRefPin)) {
    return Status(kSwSecurity);
  }
  if (session_.session_key.empty()) {
    return Status(kSwConditions);
  }
  const std::size_t skip = decipher ? 1 : 0;  // the padding indicator
  if (apdu.data.size() <= skip) {
    return Status(kSwWrongLength);
  }
  if (decipher && apdu.data[0] != kNoPadding) {
    return Status(kSwWrongData);
  }
  if (session_.chain_open && session_.chain_encipher != encipher) {
    session_.chain_open = false;  // a chain runs in one direction
    return Status(kSwConditions);
  }
  if (!session_.chain_open) {
    // A new chain starts from a zero register; every session key is fresh.
    session_.chain = CfbPosition{};
    session_.chain_open = true;
    session_.chain_encipher = encipher;
  }
  Cfb cfb(session_.session_key.data(), &session_.chain);
  Bytes data(apdu.data.begin() + static_cast<long>(skip), apdu.data.end());
  if (encipher) {
    cfb.Encrypt(data.data(), data.size());
  } else {
    cfb.Decrypt(data.data(), data.size());
  }
  session_.chain = cfb.position();
  if (apdu.cla != 0x10) {
    session_.chain_open = false;  // the last command of the chain
  }
  Reply reply;
  if (encipher) {
    reply.data.push_back(kNoPadding);
  }
  reply.data.insert(reply.data.end(), data.begin(), data.end());
  return reply;
}

}  // namespace kelvo::vtoken::card
