// VERIFY, CHANGE REFERENCE DATA and RESET RETRY COUNTER.
//
// The PIN, PUK, wipe password and notepad password belong to the
// application; the administrative access code to the master file and so to
// the whole card. Each secret counts wrong attempts; at zero it is blocked.
// Verification lasts until the card is reset or powered off.
//
// No value is kept: a secret is a random salt (32 bytes) and the verifier
// DeriveKey(salt, "kelvo secret verifier", value, 32). A presented value is
// run through the same derivation and the verifiers compared in constant
// time; every new value gets a new salt.

#include <string_view>
#include <utility>

#include "card.h"
#include "crypto.h"

namespace kelvo::vtoken::card {
namespace {

uint16_t TriesLeft(uint8_t count) {
  return static_cast<uint16_t>(kSwNotRestorable | (count & 0x0F));
}

constexpr std::string_view kVerifierLabel = "kelvo secret verifier";

Bytes VerifierOf(const Bytes& salt, const Bytes& value) {
  return DeriveKey(salt, kVerifierLabel, value, kVerifierSize);
}

}  // namespace

Secret MakeSecret(const Bytes& value, uint8_t max_tries) {
  Secret secret;
  secret.salt = RandomBytes(kSaltSize);
  secret.verifier = VerifierOf(secret.salt, value);
  secret.tries_left = max_tries;
  secret.max_tries = max_tries;
  return secret;
}

bool SecretMatches(const Secret& secret, const Bytes& given) {
  if (secret.salt.size() != kSaltSize || secret.verifier.size() != kVerifierSize) {
    return false;
  }
  Bytes candidate = VerifierOf(secret.salt, given);
  const bool same = EqualTags(candidate.data(), secret.verifier.data(), kVerifierSize);
  Wipe(candidate);
  return same;
}

Reply Card::Verify(const Apdu& apdu) {
  if (apdu.p1 != 0x00) {
    return Status(kSwWrongP1P2);
  }
  const uint8_t ref = apdu.p2;
  const uint8_t bit = VerifiedBit(ref);
  if (bit == 0 || (ref != kRefAdmin && !session_.in_application)) {
    return Status(kSwNotFound);
  }
  const Secret& secret = state_.secrets.at(ref);
  if (!apdu.has_data) {
    // Without data VERIFY asks for the state: verified, blocked or the
    // number of tries left.
    if (secret.tries_left == 0) {
      return Status(kSwBlocked);
    }
    return Verified(ref) ? Status(kSwOk) : Status(TriesLeft(secret.tries_left));
  }
  const bool length_ok =
      ref == kRefAdmin ? apdu.data.size() == kAdminCodeSize : apdu.data.size() >= kMinSecret;
  if (!length_ok) {
    return Status(kSwWrongLength);
  }
  if (secret.tries_left == 0) {
    return Status(kSwBlocked);
  }
  if (SecretMatches(secret, apdu.data)) {
    if (secret.tries_left != secret.max_tries) {
      Secret& stored = Writable().secrets.at(ref);
      stored.tries_left = stored.max_tries;
    }
    session_.verified = static_cast<uint8_t>(session_.verified | bit);
    return Status(kSwOk);
  }
  session_.verified = static_cast<uint8_t>(session_.verified & ~bit);
  Secret& stored = Writable().secrets.at(ref);
  --stored.tries_left;
  return Status(TriesLeft(stored.tries_left));
}

Reply Card::ChangeReferenceData(const Apdu& apdu) {
  if (apdu.p1 != 0x01) {
    return Status(kSwWrongP1P2);  // only "new value after verification"
  }
  const uint8_t ref = apdu.p2;
  if (VerifiedBit(ref) == 0 || (ref != kRefAdmin && !session_.in_application)) {
    return Status(kSwNotFound);
  }
  if (ref == kRefAdmin) {
    return Status(kSwConditions);  // the family's code never changes
  }
  // The secret itself must be verified; the PIN and the notepad password
  // may also be given a new value under the PUK, which is how they are
  // unblocked with a new value.
  const bool under_puk = (ref == kRefPin || ref == kRefNotepad) && Verified(kRefPuk);
  if (!Verified(ref) && !under_puk) {
    return Status(kSwSecurity);
  }
  if (apdu.data.size() < kMinSecret) {
    return Status(kSwWrongLength);
  }
  // A new value gets a new salt, so equal values never share a verifier.
  Secret& stored = Writable().secrets.at(ref);
  Secret fresh = MakeSecret(apdu.data, stored.max_tries);
  Wipe(stored.salt);
  Wipe(stored.verifier);
  stored = std::move(fresh);
  return Status(kSwOk);
}

Reply Card::ResetRetryCounter(const Apdu& apdu) {
  if (apdu.p1 != 0x03) {
    return Status(kSwWrongP1P2);  // only "reset without new value"
  }
  const uint8_t ref = apdu.p2;
  if (VerifiedBit(ref) == 0 || (ref != kRefAdmin && !session_.in_application)) {
    return Status(kSwNotFound);
  }
  if (ref == kRefPuk || ref == kRefAdmin) {
    return Status(kSwConditions);  // nothing unblocks these
  }
  if (apdu.has_data) {
    return Status(kSwWrongLength);
  }
  if (!Verified(kRefPuk)) {
    return Status(kSwSecurity);
  }
  const Secret& secret = state_.secrets.at(ref);
  if (secret.tries_left != secret.max_tries) {
    Secret& stored = Writable().secrets.at(ref);
    stored.tries_left = stored.max_tries;
  }
  return Status(kSwOk);
}

}  // namespace kelvo::vtoken::card
