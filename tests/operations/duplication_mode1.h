// Mode-1 ciphertext made and read with the token's own commands: a session
// key from the token's mode-1 key and a pass phrase, and the data run through
// PERFORM SECURITY OPERATION. A duplicate holds the same mode-1 key, so it
// reads what the original wrote.
#ifndef TESTS_OPERATIONS_DUPLICATION_MODE1_H
#define TESTS_OPERATIONS_DUPLICATION_MODE1_H

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "card_wire/token_layer.h"

namespace duplication_mode1 {

using ByteString = std::vector<uint8_t>;

// Encrypt and Decrypt both start with Prepare, which logs in and then selects the mode-1 key. They
// go on to set up the session key in the token and end in Stream, which moves the data. The order
// matters because the token carries its state from one command to the next. Each step runs only
// while the result is 0, so the first failing status is what the caller gets; 0xBAD marks a length
// rejected here and not by the token.
inline constexpr uint8_t kPinRef = 0x05;
inline constexpr uint8_t kMode1Selector = 0x01;
inline constexpr uint8_t kMode1Key = 0x0B;
inline constexpr std::size_t kSessionBlob = 36;
// The command functions take the length as one byte, so a chunk must stay at or below 255 or the
// cast in Stream would cut it.
inline constexpr std::size_t kChunk = 232;

inline uint32_t Login(ReaderStruct* reader, const std::string& pin) {
  uint32_t result = APDU_SelectApplication(reader);
  if (result == 0) {
    result = APDU_VerifyPassword(reader, kPinRef, reinterpret_cast<const uint8_t*>(pin.data()),
                                 static_cast<uint8_t>(pin.size()));
  }
  return result;
}

inline uint32_t Prepare(ReaderStruct* reader, const std::string& pin) {
  uint32_t result = Login(reader, pin);
  if (result == 0) {
    result = APDU_MSEReset(reader);
  }
  if (result == 0) {
    result = APDU_MSESetEnc(reader, 0x83, kMode1Key);
  }
  return result;
}

// Streams `in` through one chain of PSO commands.
inline uint32_t Stream(ReaderStruct* reader, bool encipher, const ByteString& in, ByteString* out) {
  out->assign(in.size(), 0);
  for (std::size_t at = 0; at < in.size(); at += kChunk) {
    const std::size_t n = std::min(kChunk, in.size() - at);
    // The chunk that reaches the end of the input closes the chain: 700 bytes go out as 232, 232,
    // 232 and 4, with `last` true only for the 4. Empty input sends no command and returns 0.
    const bool last = at + n == in.size();
    const uint32_t result =
        encipher
            ? APDU_PSO_Enc(reader, in.data() + at, static_cast<uint8_t>(n), out->data() + at, last)
            : APDU_PSO_Dec(reader, in.data() + at, static_cast<uint8_t>(n), out->data() + at, last);
    if (result != 0) {
      return result;
    }
  }
  return 0;
}

// The session-key blob followed by the ciphertext.
inline uint32_t Encrypt(ReaderStruct* reader, const std::string& pin, const std::string& phrase,
                        const ByteString& message, ByteString* sealed) {
  uint32_t result = Prepare(reader, pin);
  uint8_t blob[kSessionBlob];
  uint64_t blob_length = sizeof blob;
  if (result == 0) {
    result =
        APDU_GenSesKey(reader, reinterpret_cast<const uint8_t*>(phrase.data()),
                       static_cast<uint8_t>(phrase.size()), kMode1Selector, blob, &blob_length);
  }
  if (result == 0 && blob_length != kSessionBlob) {
    result = 0xBAD;
  }
  ByteString ciphertext;
  if (result == 0) {
    result = Stream(reader, true, message, &ciphertext);
  }
  if (result == 0) {
    sealed->assign(blob, blob + kSessionBlob);
    sealed->insert(sealed->end(), ciphertext.begin(), ciphertext.end());
  }
  return result;
}

inline uint32_t Decrypt(ReaderStruct* reader, const std::string& pin, const std::string& phrase,
                        const ByteString& sealed, ByteString* message) {
  // At least one byte of ciphertext must follow the blob: 36 bytes are rejected before any command
  // is sent, 37 are accepted. The check also keeps the iterator offset below within range.
  if (sealed.size() <= kSessionBlob) {
    return 0xBAD;
  }
  uint32_t result = Prepare(reader, pin);
  if (result == 0) {
    result = APDU_SetSesKey(reader, reinterpret_cast<const uint8_t*>(phrase.data()),
                            static_cast<uint8_t>(phrase.size()), sealed.data(), kSessionBlob,
                            kMode1Selector, nullptr, nullptr);
  }
  if (result == 0) {
    result =
        Stream(reader, false, ByteString(sealed.begin() + kSessionBlob, sealed.end()), message);
  }
  return result;
}

}  // namespace duplication_mode1

#endif
