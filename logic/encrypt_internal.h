// What message and file encryption share: the work-mode constants, the
// token's preparation for an operation and the chained cipher through the
// token. Defined in encrypt.cpp; the file operations live in
// encrypt_file.cpp.
#ifndef LOGIC_ENCRYPT_INTERNAL_H
#define LOGIC_ENCRYPT_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "card_wire/token_layer.h"
#include "file_format.h"

namespace kelvo::encryption {

inline constexpr uint32_t kPiece = 232;             // data bytes per cipher command
inline constexpr std::size_t kMaxPassPhrase = 219;  // with the blob, within 255 bytes
inline constexpr std::size_t kGroupField = 64;
inline constexpr uint8_t kFastSelector = 0x10;
inline constexpr uint8_t kMseKeyTag = 0x83;
inline constexpr int32_t kEncrypt = 1;
inline constexpr int32_t kDecrypt = 2;
inline constexpr int32_t kGroupMode = 3;
// The key answer of a fast-mode GEN SES KEY: blob and session key.
inline constexpr std::size_t kFastKeyAnswer = kBlobSize + kSessionKeySize;

// A token-mode command chain of the current file whose last command went out
// with CLA 10: it must still be ended with CLA 00.
extern bool chain_open;

inline const uint8_t* PhraseBytes(const char* pass_phrase) {
  return reinterpret_cast<const uint8_t*>(pass_phrase);
}

// Work mode 1 -> 0B, 2 -> 0D, 3 (with a group name of 1 to 64 bytes) -> 0F.
uint32_t SelectorFor(int32_t mode, const char* group_name, uint8_t* selector);

// Selects the application, sets the security environment for the work mode,
// checks the pass phrase length and selects the group in mode 3.
uint32_t PrepareToken(ReaderStruct* reader, int32_t mode, uint8_t selector, const char* pass_phrase,
                      const char* group_name, uint8_t* phrase_length);

// Sends `size` bytes through the token's cipher in 232-byte commands. The
// final command ends the chain when `end_chain` is set. An empty call that
// must end a chain left open sends one throw-away byte with CLA 00: the
// token's stream past the data is never handed out.
uint32_t StreamThroughToken(ReaderStruct* reader, bool encipher, const uint8_t* data, uint32_t size,
                            uint8_t* out, bool end_chain);

// A new buffer of `size` bytes (at least one, so that an empty result is
// still a buffer the caller releases).
uint8_t* NewBuffer(uint32_t size);

// The chained cipher into a new buffer; on failure the buffer, which may hold
// deciphered bytes, is wiped and released.
uint32_t ThroughToken(ReaderStruct* reader, bool encipher, const uint8_t* data, uint32_t size,
                      uint8_t** out, uint32_t* out_size, bool end_chain);

}  // namespace kelvo::encryption

#endif
