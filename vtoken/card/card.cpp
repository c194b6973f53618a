// Provisioning, loading, power and the command path of the virtual token:
// fault injection, parsing, the T=0 and T=1 transport rules, dispatch by
// class and instruction, and the state file kept in step with every answer.

#include "card.h"

#include <algorithm>
#include <new>
#include <utility>

#include "crypto.h"

namespace kelvo::vtoken {

namespace card {
namespace {

constexpr uint8_t kClaInterindustry = 0x00;
constexpr uint8_t kClaChained = 0x10;
constexpr uint8_t kClaProprietary = 0x80;
constexpr uint8_t kClaProprietaryData = 0x90;
constexpr uint8_t kInsGetResponse = 0xC0;
constexpr uint8_t kInsPso = 0x2A;

struct TriesFor {
  uint8_t ref;
  uint8_t tries;
};
constexpr TriesFor kMaxTries[] = {
    {kRefPin, 3}, {kRefPuk, 10}, {kRefWipe, 3}, {kRefNotepad, 3}, {kRefAdmin, 5}};

bool ValidVersion(uint16_t version) {
  return version == 0 || (version >= 2 && version <= 6);
}

bool ValidSecret(const std::string& text) {
  return text.size() >= kMinSecret && text.size() <= kMaxSecret;
}

Bytes Encode(const Reply& reply) {
  Bytes out = reply.data;
  out.push_back(static_cast<uint8_t>(reply.sw >> 8));
  out.push_back(static_cast<uint8_t>(reply.sw & 0xFF));
  return out;
}

uint16_t MoreData(std::size_t count) {
  return static_cast<uint16_t>(0x6100 | (count & 0xFF));
}

uint16_t WrongLe(std::size_t count) {
  return static_cast<uint16_t>(0x6C00 | (count & 0xFF));
}

// Splits a command into header, data and expected length. A command of 5
// bytes carries P3 as Le; a longer one carries P3 as Lc, and on T=1 may end
// with one Le byte.
bool ParseCommand(const Bytes& command, Protocol protocol, Apdu* apdu) {
  if (command.size() < 4) {
    return false;
  }
  apdu->cla = command[0];
  apdu->ins = command[1];
  apdu->p1 = command[2];
  apdu->p2 = command[3];
  if (command.size() == 4) {
    return true;
  }
  const std::size_t p3 = command[4];
  if (command.size() == 5) {
    apdu->has_le = true;
    apdu->le = p3 == 0 ? 256 : p3;
    return true;
  }
  if (p3 == 0) {
    return false;  // extended lengths are not supported
  }
  const std::size_t with_le = 5 + p3 + 1;
  if (command.size() != 5 + p3 && !(protocol == Protocol::kT1 && command.size() == with_le)) {
    return false;
  }
  apdu->has_data = true;
  apdu->data.assign(command.begin() + 5, command.begin() + 5 + static_cast<long>(p3));
  return true;
}

}  // namespace

Card::Card(CardState state, std::string path) : state_(std::move(state)), path_(std::move(path)) {}

Bytes Card::Atr() const {
  // Historical bytes: "KELVO_VT", the model, and a reserved byte.
  const Bytes historical = {'K', 'E', 'L',
                            'V', 'O', '_',
                            'V', 'T', static_cast<uint8_t>(state_.model == Model::kST23L80 ? 1 : 2),
                            0x00};
  Bytes atr;
  if (state_.protocol == Protocol::kT0) {
    // No interface bytes: T=0 is the only protocol, and no check byte follows.
    atr = {0x3B, static_cast<uint8_t>(historical.size())};
    atr.insert(atr.end(), historical.begin(), historical.end());
    return atr;
  }
  // TD1 = 81 (T=1, TD2 follows), TD2 = 31 (T=1, TA3 and TB3 follow),
  // TA3 = FE (IFSC 254), TB3 = 45 (block and character waiting times).
  atr = {0x3B, static_cast<uint8_t>(0x80 | historical.size()), 0x81, 0x31, 0xFE, 0x45};
  atr.insert(atr.end(), historical.begin(), historical.end());
  uint8_t check = 0;
  for (std::size_t i = 1; i < atr.size(); ++i) {
    check ^= atr[i];
  }
  atr.push_back(check);
  return atr;
}

void Card::PowerOn() {
  powered_ = true;
  ClearSession();
}

void Card::PowerOff() {
  powered_ = false;
  ClearSession();
}

void Card::Reset() {
  powered_ = true;
  ClearSession();
}

void Card::SetFaults(const Faults& faults) {
  faults_ = faults;
  commands_ = 0;
  removed_ = false;
}

void Card::ClearSession() {
  session_ = Session{};
}

void Card::EndCryptoSession() {
  Wipe(session_.session_key);
  session_.session_selector = 0;
  session_.chain_open = false;
}

Bytes Card::Process(const Bytes& command) {
  if (removed_ || !powered_) {
    return {};
  }
  ++commands_;
  Bytes answer;
  if (faults_.status_at != 0 && commands_ == faults_.status_at) {
    answer = Encode(Status(faults_.status_word));
  } else {
    answer = Execute(command);
  }
  if (faults_.remove_after != 0 && commands_ >= faults_.remove_after) {
    removed_ = true;
    ClearSession();
  }
  return answer;
}

CardState& Card::Writable() {
  if (!state_before_) {
    state_before_ = state_;
  }
  return state_;
}

void Card::Rollback() {
  if (state_before_) {
    state_ = std::move(*state_before_);
    state_before_.reset();
  }
  session_ = session_before_;
}

Bytes Card::Execute(const Bytes& command) {
  session_before_ = session_;
  state_before_.reset();
  Reply reply;
  try {
    reply = Transport(command);
    if (state_before_) {
      std::string error;
      if (!WriteStateFile(path_, state_, /*create=*/false, &error)) {
        // Not written means not done: the chip's memory write failed.
        Rollback();
        reply = Status(kSwMemoryFailure);
      }
    }
  } catch (const std::bad_alloc&) {
    Rollback();
    reply = Status(kSwMemoryFailure);
  } catch (...) {
    // No command may take the token down; whatever it did is undone.
    Rollback();
    reply = Status(kSwNoPrecise);
  }
  state_before_.reset();
  return Encode(reply);
}

Reply Card::Transport(const Bytes& command) {
  Apdu apdu;
  // Command data may be a secret or a pass phrase: the copy is overwritten
  // once the command is done.
  const WipeOnExit wipe_data(apdu.data);
  if (!ParseCommand(command, state_.protocol, &apdu)) {
    session_.pending_response.clear();
    return Status(kSwWrongLength);
  }
  if (apdu.cla == kClaInterindustry && apdu.ins == kInsGetResponse) {
    return GetResponse(apdu);
  }
  session_.pending_response.clear();
  Reply reply = Dispatch(apdu);
  if (reply.sw != kSwOk || reply.data.empty()) {
    return reply;
  }
  if (apdu.has_data) {
    // Data in and data out: T=0 cannot carry both in one exchange, so the
    // answer waits for GET RESPONSE.
    if (state_.protocol == Protocol::kT0) {
      const std::size_t count = reply.data.size();
      session_.pending_response = std::move(reply.data);
      return Status(MoreData(count));
    }
    return reply;
  }
  if (apdu.has_le) {
    // T=0 sends exactly P3 bytes, so a different P3 is refused with the right
    // length; T=1 may send fewer than Le, never more. The refused command has
    // not happened.
    const bool wrong = state_.protocol == Protocol::kT0 ? apdu.le != reply.data.size()
                                                        : apdu.le < reply.data.size();
    if (wrong) {
      const std::size_t count = reply.data.size();
      Rollback();
      session_.pending_response.clear();
      return Status(WrongLe(count));
    }
  }
  return reply;
}

Reply Card::GetResponse(const Apdu& apdu) {
  if (apdu.p1 != 0 || apdu.p2 != 0) {
    session_.pending_response.clear();
    return Status(kSwWrongP1P2);
  }
  if (apdu.has_data || session_.pending_response.empty()) {
    session_.pending_response.clear();
    return Status(apdu.has_data ? kSwWrongLength : kSwConditions);
  }
  Bytes& pending = session_.pending_response;
  const std::size_t wanted = apdu.has_le ? apdu.le : pending.size();
  if (wanted > pending.size()) {
    return Status(WrongLe(pending.size()));
  }
  Reply reply;
  reply.data.assign(pending.begin(), pending.begin() + static_cast<long>(wanted));
  pending.erase(pending.begin(), pending.begin() + static_cast<long>(wanted));
  reply.sw = pending.empty() ? kSwOk : MoreData(pending.size());
  return reply;
}

Reply Card::Dispatch(const Apdu& apdu) {
  switch (apdu.cla) {
    case kClaInterindustry:
      return DispatchInterindustry(apdu);
    case kClaChained:
      if (apdu.ins != kInsPso) {
        return Status(kSwChainingUnsupported);
      }
      return session_.in_application ? PerformSecurityOperation(apdu) : Status(kSwInsUnsupported);
    case kClaProprietary:
    case kClaProprietaryData:
      return DispatchProprietary(apdu);
    default:
      return Status(kSwClaUnsupported);
  }
}

Reply Card::DispatchInterindustry(const Apdu& apdu) {
  switch (apdu.ins) {
    case 0xA4:
      return Select(apdu);
    case 0xB0:
    case 0xB1:
      return ReadBinary(apdu);
    case 0xD6:
    case 0xD7:
      return UpdateBinary(apdu);
    case 0xE0:
      return CreateFile(apdu);
    case 0x20:
      return Verify(apdu);
    case 0x24:
      return ChangeReferenceData(apdu);
    case 0x2C:
      return ResetRetryCounter(apdu);
    case 0x84:
      return GetChallenge(apdu);
    case 0x22:
      return session_.in_application ? ManageSecurityEnvironment(apdu) : Status(kSwInsUnsupported);
    case kInsPso:
      return session_.in_application ? PerformSecurityOperation(apdu) : Status(kSwInsUnsupported);
    default:
      return Status(kSwInsUnsupported);
  }
}

Reply Card::DispatchProprietary(const Apdu& apdu) {
  if (apdu.cla == kClaProprietary && apdu.ins == 0xFE) {
    return Identity(apdu);  // answered whatever is selected
  }
  const bool known = apdu.ins == 0x36 || apdu.ins == 0x34 || apdu.ins == 0x3A || apdu.ins == 0x3C ||
                     apdu.ins == 0x38 || apdu.ins == 0x32;
  if (!known || !session_.in_application) {
    return Status(kSwInsUnsupported);
  }
  if (apdu.cla == kClaProprietaryData) {
    // CLA 90: the group list and duplication data.
    if (apdu.ins == 0x3A) {
      return ListGroups(apdu);
    }
    if (apdu.ins == 0x34) {
      return Duplication(apdu);
    }
    return Status(kSwClaUnsupported);
  }
  switch (apdu.ins) {
    case 0x36:
      return SessionKey(apdu);
    case 0x34:
      return Duplication(apdu);
    case 0x3A:
      return GroupCommand(apdu);
    case 0x3C:
      return GroupExchange(apdu);
    case 0x38:
      return Clear(apdu);
    default:
      return NotePolicy(apdu);
  }
}

// ---- Access conditions ----------------------------------------------------

uint8_t Card::VerifiedBit(uint8_t ref) {
  switch (ref) {
    case kRefPin:
      return 0x01;
    case kRefPuk:
      return 0x02;
    case kRefWipe:
      return 0x04;
    case kRefNotepad:
      return 0x08;
    case kRefAdmin:
      return 0x10;
    default:
      return 0;
  }
}

bool Card::Verified(uint8_t ref) const {
  const uint8_t bit = VerifiedBit(ref);
  return bit != 0 && (session_.verified & bit) != 0;
}

bool Card::NotepadAccess() const {
  return Verified(kRefPin) &&
         (state_.note_policy != kPolicyPinAndPassword || Verified(kRefNotepad));
}

bool Card::CanRead(uint16_t file) const {
  return file == kFileNotepad ? NotepadAccess() : true;
}

bool Card::CanWrite(uint16_t file) const {
  switch (file) {
    case kFileVersion:
      return Verified(kRefAdmin);
    case kFilePukFlag:
      return Verified(kRefPuk);
    case kFileTrac:
      return true;
    case kFileNotepad:
      return NotepadAccess();
    default:
      return false;
  }
}

bool Card::Wiped() const {
  return state_.mode1_key.empty() && state_.mode2_key.empty() && state_.groups.empty();
}

Bytes FieldText(const uint8_t* field, std::size_t length) {
  const uint8_t* end = std::find(field, field + length, 0);
  return Bytes(field, end);
}

}  // namespace card

// ---- Provisioning and loading ---------------------------------------------

bool Token::Provision(const ProvisionOptions& options, const std::string& state_path,
                      std::string* error) {
  using namespace card;
  auto fail = [error](const char* why) {
    if (error != nullptr) {
      *error = why;
    }
    return false;
  };
  if (!ValidVersion(options.version)) {
    return fail("version must be 0 or 2 to 6");
  }
  if (!options.serial.empty() && options.serial.size() != kSerialSize) {
    return fail("the serial number has 7 bytes");
  }
  if (!ValidSecret(options.pin) || !ValidSecret(options.puk) ||
      !ValidSecret(options.wipe_password) || !ValidSecret(options.notepad_password)) {
    return fail("secrets have 4 to 255 bytes");
  }
  if (options.admin_code.size() != kAdminCodeSize) {
    return fail("the administrative access code has 8 bytes");
  }
  if (options.group_limit > kMaxGroupLimit) {
    return fail("the group limit is at most 64");
  }

  CardState state;
  state.model = options.model;
  state.protocol = options.protocol;
  state.serial = options.serial.empty() ? RandomBytes(kSerialSize) : options.serial;
  state.group_limit = options.group_limit;
  // Only the salted verifiers go into the state; the copies of the values
  // are overwritten as soon as their verifiers exist.
  std::pair<uint8_t, Bytes> secrets[] = {
      {kRefPin, Bytes(options.pin.begin(), options.pin.end())},
      {kRefPuk, Bytes(options.puk.begin(), options.puk.end())},
      {kRefWipe, Bytes(options.wipe_password.begin(), options.wipe_password.end())},
      {kRefNotepad, Bytes(options.notepad_password.begin(), options.notepad_password.end())},
      {kRefAdmin, options.admin_code}};
  for (auto& [ref, value] : secrets) {
    const auto tries = std::find_if(std::begin(kMaxTries), std::end(kMaxTries),
                                    [ref = ref](const TriesFor& t) { return t.ref == ref; });
    state.secrets[ref] = MakeSecret(value, tries->tries);
    Wipe(value);
  }
  state.mode1_key = RandomBytes(kKeySize);
  if (options.share_set_with.empty()) {
    state.mode2_key = RandomBytes(kKeySize);
  } else {
    CardState partner;
    std::string why;
    if (!ReadStateFile(options.share_set_with, &partner, &why)) {
      if (error != nullptr) {
        *error = "cannot read the token to share the set key with: " + why;
      }
      return false;
    }
    if (partner.mode2_key.empty()) {
      return fail("the token to share the set key with has none (wiped)");
    }
    state.mode2_key = partner.mode2_key;
  }

  const uint16_t version = options.version;
  if (version != 0) {
    state.files[kFileVersion] = {static_cast<uint8_t>(version >> 8),
                                 static_cast<uint8_t>(version & 0xFF)};
    state.files[kFilePukFlag] = {0x00};
  }
  // Tokens from version 3 on come with the trac buffer; older ones may lack
  // it, and the host then creates it with the administrative code. The
  // host writes it before verifying the PIN or the notepad password
  // whenever it is asked to, on any version.
  if (version >= 3) {
    state.files[kFileTrac] = Bytes(kTracSize, 0x00);
  }
  if (version >= 4) {
    state.files[kFileNotepad] = Bytes(NotepadCapacity(options.model), 0x00);
  }
  return WriteStateFile(state_path, state, /*create=*/true, error);
}

std::unique_ptr<Token> Token::Load(const std::string& state_path, std::string* error) {
  card::CardState state;
  if (!card::ReadStateFile(state_path, &state, error)) {
    return nullptr;
  }
  return std::make_unique<card::Card>(std::move(state), state_path);
}

}  // namespace kelvo::vtoken
