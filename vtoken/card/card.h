// The card application "KELVO_PSCH" of the virtual token: command parsing,
// the transport rules of T=0 and T=1, the command handlers, and the session
// state that a real chip keeps in RAM.
#ifndef VTOKEN_CARD_CARD_H
#define VTOKEN_CARD_CARD_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "crypto.h"
#include "state.h"
#include "token.h"

namespace kelvo::vtoken::card {

// Status words.
inline constexpr uint16_t kSwOk = 0x9000;
inline constexpr uint16_t kSwMemoryFailure = 0x6581;
inline constexpr uint16_t kSwWrongLength = 0x6700;
inline constexpr uint16_t kSwChainingUnsupported = 0x6884;
inline constexpr uint16_t kSwSecurity = 0x6982;
inline constexpr uint16_t kSwBlocked = 0x6983;
inline constexpr uint16_t kSwExists = 0x6984;
inline constexpr uint16_t kSwConditions = 0x6985;
inline constexpr uint16_t kSwNoCurrentFile = 0x6986;
inline constexpr uint16_t kSwWrongData = 0x6A80;
inline constexpr uint16_t kSwFileNotFound = 0x6A82;
inline constexpr uint16_t kSwKeyMissing = 0x6A83;
inline constexpr uint16_t kSwNoRoom = 0x6A84;
inline constexpr uint16_t kSwWrongP1P2 = 0x6A86;
inline constexpr uint16_t kSwNotFound = 0x6A88;
inline constexpr uint16_t kSwFileExists = 0x6A89;
inline constexpr uint16_t kSwOutOfRange = 0x6B00;
inline constexpr uint16_t kSwInsUnsupported = 0x6D00;
inline constexpr uint16_t kSwClaUnsupported = 0x6E00;
inline constexpr uint16_t kSwNoPrecise = 0x6F00;
inline constexpr uint16_t kSwNotRestorable = 0x63C0;

// One command APDU, split into its parts.
struct Apdu {
  uint8_t cla = 0;
  uint8_t ins = 0;
  uint8_t p1 = 0;
  uint8_t p2 = 0;
  Bytes data;  // command data (Lc bytes)
  bool has_data = false;
  // A 5-byte command carries P3 as the expected length; 0 means 256.
  bool has_le = false;
  std::size_t le = 0;
};

struct Reply {
  Bytes data;
  uint16_t sw = kSwOk;
};

inline Reply Status(uint16_t sw) {
  return Reply{{}, sw};
}

// RAM of the chip: lost on power-off and reset.
struct Session {
  bool in_application = false;           // current DF: the application, else the master file
  std::optional<uint16_t> current_file;  // current transparent file
  uint8_t verified = 0;                  // bit per secret, see VerifiedBit()
  int security_mode = 0;                 // work mode set by MANAGE SECURITY ENVIRONMENT, 0 none
  std::optional<Bytes> selected_group;   // name of the selected group
  Bytes session_key;                     // empty without a session key
  uint8_t session_selector = 0;          // the selector the session key was made for
  bool chain_open = false;               // a PSO chain is running
  bool chain_encipher = false;
  CfbPosition chain;              // where the chain's cipher stream stands
  std::size_t list_position = 0;  // next group record of a listing
  Bytes export_blob;              // duplication data being exported
  std::size_t export_position = 0;
  bool exporting = false;
  Bytes import_blob;       // duplication data being imported
  Bytes pending_response;  // T=0: data waiting for GET RESPONSE
};

class Card final : public Token {
 public:
  Card(CardState state, std::string path);

  Bytes Atr() const override;
  void PowerOn() override;
  void PowerOff() override;
  void Reset() override;
  Bytes Process(const Bytes& command) override;
  bool Removed() const override { return removed_; }
  void SetFaults(const Faults& faults) override;

 private:
  // Runs one command and keeps the state file in step with what is answered.
  Bytes Execute(const Bytes& command);
  // Parsing and the transport rules of the protocol (61xx, 6Cxx).
  Reply Transport(const Bytes& command);
  Reply GetResponse(const Apdu& apdu);
  Reply Dispatch(const Apdu& apdu);
  Reply DispatchInterindustry(const Apdu& apdu);
  Reply DispatchProprietary(const Apdu& apdu);

  // The persistent state, for changing: remembers the state as it was before
  // the command so a failed write (or a refused answer) can restore it.
  CardState& Writable();
  void Rollback();

  void ClearSession();
  void EndCryptoSession();

  // Access conditions.
  static uint8_t VerifiedBit(uint8_t ref);
  bool Verified(uint8_t ref) const;
  bool NotepadAccess() const;
  bool CanRead(uint16_t file) const;
  bool CanWrite(uint16_t file) const;
  bool Wiped() const;
  bool HasFile(uint16_t file) const { return state_.files.count(file) != 0; }

  // Identity and files (files.cpp).
  Reply Identity(const Apdu& apdu);
  Reply Select(const Apdu& apdu);
  Reply ReadBinary(const Apdu& apdu);
  Reply UpdateBinary(const Apdu& apdu);
  Reply CreateFile(const Apdu& apdu);
  Reply NotePolicy(const Apdu& apdu);
  Reply Clear(const Apdu& apdu);
  Bytes FileControlParameters(uint16_t file) const;

  // Secrets (secrets.cpp).
  Reply Verify(const Apdu& apdu);
  Reply ChangeReferenceData(const Apdu& apdu);
  Reply ResetRetryCounter(const Apdu& apdu);

  // Session keys and ciphering (session.cpp).
  Reply GetChallenge(const Apdu& apdu);
  Reply ManageSecurityEnvironment(const Apdu& apdu);
  Reply SessionKey(const Apdu& apdu);
  Reply PerformSecurityOperation(const Apdu& apdu);
  const Bytes* WorkModeKey(int mode) const;

  // Groups (groups.cpp).
  Reply GroupCommand(const Apdu& apdu);
  Reply ListGroups(const Apdu& apdu);
  Reply GroupExchange(const Apdu& apdu);
  Reply MakeRequest(const Apdu& apdu);
  Reply MakeInvitation(const Apdu& apdu);
  Reply AcceptInvitation(const Apdu& apdu);
  const Group* FindGroup(const Bytes& name) const;

  // Duplication (duplication.cpp).
  Reply Duplication(const Apdu& apdu);
  Bytes ExportContent() const;
  bool ImportContent(const Bytes& blob, CardState* into) const;

  CardState state_;
  std::string path_;
  Session session_;
  Session session_before_;
  std::optional<CardState> state_before_;
  bool powered_ = true;
  bool removed_ = false;
  Faults faults_;
  uint64_t commands_ = 0;
};

// A secret holding `value` under a fresh random salt, with all its tries
// (secrets.cpp). The value itself is not kept.
Secret MakeSecret(const Bytes& value, uint8_t max_tries);
// Whether `given` is the value the secret was made from; compares verifiers
// in constant time.
bool SecretMatches(const Secret& secret, const Bytes& given);

// Group names and pass phrases travel in 64-byte fields padded with zeros;
// the text is what comes before the first zero.
Bytes FieldText(const uint8_t* field, std::size_t length);

}  // namespace kelvo::vtoken::card

#endif
