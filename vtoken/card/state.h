// What the virtual token keeps across power cycles, like the memory of a
// chip, and the state file that holds it: versioned text lines of
// "key=value" with hexadecimal byte strings, written atomically.
#ifndef VTOKEN_CARD_STATE_H
#define VTOKEN_CARD_STATE_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "token.h"

namespace kelvo::vtoken::card {

// Secret references.
inline constexpr uint8_t kRefPin = 0x05;
inline constexpr uint8_t kRefPuk = 0x07;
inline constexpr uint8_t kRefWipe = 0x09;
inline constexpr uint8_t kRefNotepad = 0x11;
inline constexpr uint8_t kRefAdmin = 0x73;

// Files.
inline constexpr uint16_t kFileMaster = 0x3F00;
inline constexpr uint16_t kFileVersion = 0xF140;
inline constexpr uint16_t kFilePukFlag = 0xF141;
inline constexpr uint16_t kFileTrac = 0xF190;
inline constexpr uint16_t kFileNotepad = 0xF210;

inline constexpr std::size_t kTracSize = 256;
inline constexpr std::size_t kNotepadSmall = 12448;  // ST23L80
inline constexpr std::size_t kNotepadLarge = 65280;  // every other model
inline constexpr std::size_t kAdminCodeSize = 8;
inline constexpr std::size_t kSerialSize = 7;
inline constexpr std::size_t kMinSecret = 4;
inline constexpr std::size_t kMaxSecret = 255;
inline constexpr std::size_t kMaxGroupName = 63;
inline constexpr unsigned kMaxGroupLimit = 64;

// Policy byte values of the notepad area: the PIN alone, or the PIN and the
// notepad password.
inline constexpr uint8_t kPolicyPin = 1;
inline constexpr uint8_t kPolicyPinAndPassword = 2;

inline constexpr std::size_t kSaltSize = 32;
inline constexpr std::size_t kVerifierSize = 32;
inline constexpr std::size_t kPhraseKeySize = 32;

// A secret is kept as a salted one-way verifier, never as its value (see
// MakeSecret and SecretMatches in card.h).
struct Secret {
  Bytes salt;      // 32 random bytes, new with every value
  Bytes verifier;  // 32 bytes derived from the salt and the value
  uint8_t tries_left = 0;
  uint8_t max_tries = 0;
};

struct Group {
  Bytes name;          // 1..63 bytes, no zero byte
  bool admin = false;  // this token created the group
  Bytes key;           // 32 bytes
  // 32 bytes derived one way from the group's pass phrase, on the
  // administrator's token; empty on member tokens.
  Bytes phrase_key;
};

struct CardState {
  Model model = Model::kOther;
  Protocol protocol = Protocol::kT1;
  Bytes serial;  // 7 bytes
  unsigned group_limit = 16;
  uint8_t note_policy = kPolicyPin;
  std::map<uint8_t, Secret> secrets;  // by reference
  Bytes mode1_key;                    // 32 bytes; empty once wiped
  Bytes mode2_key;                    // 32 bytes; empty once wiped
  std::vector<Group> groups;          // in creation order
  std::vector<Bytes> requests;        // nonces of outstanding group requests, oldest first
  std::map<uint16_t, Bytes> files;    // transparent files by identifier

  // The version as the version file holds it; 0 without one.
  uint16_t Version() const;
};

inline constexpr std::size_t kMaxRequests = 4;

// Notepad area size of a model.
std::size_t NotepadCapacity(Model model);

std::string Serialize(const CardState& state);
bool Parse(const std::string& text, CardState* state, std::string* error);

// Writes the state to a temporary file beside `path` (mode 0600), flushes it
// to disk and renames it over `path`, so the file always holds either the
// old or the new state. With `create`, fails when `path` exists.
bool WriteStateFile(const std::string& path, const CardState& state, bool create,
                    std::string* error);
bool ReadStateFile(const std::string& path, CardState* state, std::string* error);

}  // namespace kelvo::vtoken::card

#endif
