// Message encryption, and what file encryption (encrypt_file.cpp) shares
// with it: the token's preparation and the chained cipher. The token prepares
// a session key for the work mode (bound to the pass phrase and, in mode 3,
// to the selected group); the data then go through the token's PERFORM
// SECURITY OPERATION in chained 232-byte commands.

#include <cstdlib>
#include <cstring>

#include "context.h"
#include "encrypt_internal.h"
#include "file_format.h"
#include "result_codes.h"
#include "secure_wipe.h"

using namespace kelvo;

namespace kelvo::encryption {

// Carries the chain state between calls of StreamThroughToken: true after an accepted command that
// was not marked last, false after one that was. Only commands that return kOk change it.
bool chain_open = false;

// Settles mode and group name before any command reaches the token. The group name is looked at in
// group mode only, and the selector is written only when kOk is returned.
uint32_t SelectorFor(int32_t mode, const char* group_name, uint8_t* selector) {
  switch (mode) {
    case 1:
      *selector = 0x0B;
      return kOk;
    case 2:
      *selector = 0x0D;
      return kOk;
    case kGroupMode: {
      if (group_name == nullptr) {
        return kBadInput;
      }
      // The scan stops one character past the field, so an over-long name shows up as kGroupField
      // + 1 without being read to its end. A name that fills the field exactly is accepted.
      const std::size_t length = strnlen(group_name, kGroupField + 1);
      if (length == 0 || length > kGroupField) {
        return kBadInput;
      }
      *selector = 0x0F;
      return kOk;
    }
    default:
      return kBadInput;
  }
}

// Selects the application, resets the security environment and then sets the key selector,
// stopping at the first failure. The session key itself comes later, from EncryptMessage or
// DecryptMessage. In group mode the name must already have passed SelectorFor, since it is read
// here without a null check.
uint32_t PrepareToken(ReaderStruct* reader, int32_t mode, uint8_t selector, const char* pass_phrase,
                      const char* group_name, uint8_t* phrase_length) {
  uint32_t result = APDU_SelectApplication(reader);
  if (result == kOk) {
    result = APDU_MSEReset(reader);
  }
  if (result == kOk) {
    result = APDU_MSESetEnc(reader, kMseKeyTag, selector);
  }
  if (result != kOk) {
    return result;
  }
  // A null pass phrase counts as an empty one; both give length 0, for which the session key
  // commands later get a null pointer.
  const std::size_t length = pass_phrase == nullptr ? 0 : strnlen(pass_phrase, kMaxPassPhrase + 1);
  if (length > kMaxPassPhrase) {
    return kBadInput;
  }
  *phrase_length = static_cast<uint8_t>(length);
  if (mode == kGroupMode) {
    // The whole field is sent, so a shorter name is padded with zero bytes and a full-length one
    // has no terminator.
    uint8_t field[kGroupField] = {};
    std::memcpy(field, group_name, strnlen(group_name, kGroupField));
    result = APDU_SelectGroup(reader, field, sizeof field);
  }
  return result;
}

// Sends the data in pieces of at most kPiece bytes and writes each answer at the offset of its
// input, so `out` needs room for `size` bytes. With 232-byte pieces, 500 bytes go as 232, 232 and
// 36. With `end_chain` false even the final piece leaves the chain open, and a later call
// continues it. After a failure, `out` may already hold the earlier pieces.
uint32_t StreamThroughToken(ReaderStruct* reader, bool encipher, const uint8_t* data, uint32_t size,
                            uint8_t* out, bool end_chain) {
  const auto exchange = [&](const uint8_t* in, uint8_t length, uint8_t* answer, bool last) {
    const uint32_t result = encipher ? APDU_PSO_Enc(reader, in, length, answer, last)
                                     : APDU_PSO_Dec(reader, in, length, answer, last);
    if (result == kOk) {
      chain_open = !last;
    }
    return result;
  };
  // Without data there is normally nothing to send. If earlier calls left the chain open, though,
  // only a command marked last can close it, so one filler byte is sent and its answer is thrown
  // away, adding nothing to the output.
  if (size == 0) {
    if (!end_chain || !chain_open) {
      return kOk;
    }
    const uint8_t filler = 0;
    uint8_t discarded = 0;
    const uint32_t result = exchange(&filler, 1, &discarded, true);
    SecureWipe(&discarded, 1);
    return result;
  }
  for (uint32_t at = 0; at < size; at += kPiece) {
    const uint32_t length = size - at < kPiece ? size - at : kPiece;
    const bool last = end_chain && at + length == size;
    const uint32_t result = exchange(data + at, static_cast<uint8_t>(length), out + at, last);
    if (result != kOk) {
      return result;
    }
  }
  return kOk;
}

// malloc(0) may return null, so at least one byte is requested and null can only mean that memory
// ran out.
uint8_t* NewBuffer(uint32_t size) {
  return static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
}

// On success the caller owns `*out` and must release it with free, even for size 0, where it is
// still non-null. Output and input have the same length. Once the arguments are accepted, a
// failure leaves `*out` null and `*out_size` untouched.
uint32_t ThroughToken(ReaderStruct* reader, bool encipher, const uint8_t* data, uint32_t size,
                      uint8_t** out, uint32_t* out_size, bool end_chain) {
  if (out == nullptr || out_size == nullptr || (data == nullptr && size != 0)) {
    return kInvalidArgument;
  }
  *out = nullptr;
  uint8_t* buffer = NewBuffer(size);
  if (buffer == nullptr) {
    return kOutOfMemory;
  }
  const uint32_t result = StreamThroughToken(reader, encipher, data, size, buffer, end_chain);
  if (result != kOk) {
    // When deciphering, the pieces finished before the failure are plaintext, so they are wiped
    // before the memory is returned.
    SecureWipe(buffer, size);
    std::free(buffer);
    return result;
  }
  *out = buffer;
  *out_size = size;
  return kOk;
}

}  // namespace kelvo::encryption

using namespace kelvo::encryption;

namespace {

constexpr std::size_t kMesMinText = 74;  // blob and one byte in hexadecimal
constexpr uint32_t kMesMinBytes = kBlobSize + 1;

// ---- Messages ------------------------------------------------------------

uint32_t EncryptMessage(ReaderStruct* reader, const char* input, char* out, uint32_t* length,
                        int32_t mode, const char* pass_phrase, uint8_t phrase_length) {
  // The finished text is the blob in hexadecimal followed by the ciphertext in hexadecimal, which
  // is the order DecryptMessage relies on.
  uint8_t blob[kBlobSize];
  uint64_t blob_length = sizeof blob;
  uint32_t result = APDU_GenSesKey(reader, phrase_length == 0 ? nullptr : PhraseBytes(pass_phrase),
                                   phrase_length, static_cast<uint8_t>(mode), blob, &blob_length);
  if (result != kOk) {
    return result;
  }
  // Decryption takes the first 36 bytes as the blob: any other length would
  // give a text no token can read.
  if (blob_length != kBlobSize) {
    return kInternal;
  }
  const std::size_t n = std::strlen(input);
  uint8_t* ciphertext = nullptr;
  uint32_t ciphertext_size = 0;
  result = EncryptData(reader, reinterpret_cast<const uint8_t*>(input), static_cast<uint32_t>(n),
                       &ciphertext, &ciphertext_size);
  if (result != kOk) {
    return result;
  }
  // Computed in 64 bits so that doubling cannot wrap. A 5-byte message needs 2 * (36 + 5) + 1 = 83
  // characters, terminator included. `*length` is the capacity on entry and is replaced only on
  // success.
  const uint64_t text_length = 2 * (uint64_t{kBlobSize} + ciphertext_size) + 1;
  if (text_length > *length) {
    std::free(ciphertext);
    return kOutputTooSmall;
  }
  Data2Hex(out, blob, static_cast<int32_t>(kBlobSize));
  Data2Hex(out + 2 * kBlobSize, ciphertext, static_cast<int32_t>(ciphertext_size));
  std::free(ciphertext);
  *length = static_cast<uint32_t>(text_length);
  return kOk;
}

uint32_t DecryptMessage(ReaderStruct* reader, const char* input, char* out, uint32_t* length,
                        int32_t mode, const char* pass_phrase, uint8_t phrase_length) {
  const std::size_t text_length = std::strlen(input);
  if (text_length > UINT32_MAX) {
    return kBadInput;
  }
  // One byte per character is twice what pairs of hexadecimal digits decode to.
  uint8_t* binary = NewBuffer(static_cast<uint32_t>(text_length));
  if (binary == nullptr) {
    return kOutOfMemory;
  }
  const uint32_t m = Mes2Bin(input, static_cast<uint32_t>(text_length), binary);
  if (m < kMesMinBytes) {
    std::free(binary);
    return kBadInput;
  }
  // The session key has to be restored from the leading blob before the bytes behind it can be
  // deciphered.
  uint32_t result =
      APDU_SetSesKey(reader, phrase_length == 0 ? nullptr : PhraseBytes(pass_phrase), phrase_length,
                     binary, kBlobSize, static_cast<uint8_t>(mode), nullptr, nullptr);
  uint8_t* plaintext = nullptr;
  uint32_t plaintext_size = 0;
  if (result == kOk) {
    result = DecryptData(reader, binary + kBlobSize, m - static_cast<uint32_t>(kBlobSize),
                         &plaintext, &plaintext_size);
  }
  std::free(binary);
  if (result != kOk) {
    return result;
  }
  // The terminator needs one byte more than the plaintext; the sum is 64-bit so that it cannot
  // wrap to 0.
  if (uint64_t{plaintext_size} + 1 > *length) {
    result = kOutputTooSmall;
  } else {
    std::memcpy(out, plaintext, plaintext_size);
    out[plaintext_size] = '\0';
    *length = plaintext_size + 1;
  }
  // Reached both after the copy and when the output was too small, so the plaintext is wiped
  // either way.
  SecureWipe(plaintext, plaintext_size);
  std::free(plaintext);
  return result;
}

}  // namespace

extern "C" {

// Works with the session key already set on the token and closes the chain, so each call is a
// complete message.
uint32_t EncryptData(ReaderStruct* reader, const uint8_t* data, uint32_t size, uint8_t** out,
                     uint32_t* out_size) {
  return ThroughToken(reader, true, data, size, out, out_size, true);
}

uint32_t DecryptData(ReaderStruct* reader, const uint8_t* data, uint32_t size, uint8_t** out,
                     uint32_t* out_size) {
  return ThroughToken(reader, false, data, size, out, out_size, true);
}

// Arguments are checked before the reader, so a bad mode gives kBadInput even with no token
// connected. Failures of the helpers are recorded once, at the end.
uint32_t PerformOp(ReaderStruct* reader, const char* input, char* out, uint32_t* length,
                   int32_t mode, int32_t operation, const char* pass_phrase,
                   const char* group_name) {
  if (input == nullptr || out == nullptr || length == nullptr ||
      (operation != kEncrypt && operation != kDecrypt)) {
    return SetError(kBadInput, reader);
  }
  uint8_t selector = 0;
  if (SelectorFor(mode, group_name, &selector) != kOk) {
    return SetError(kBadInput, reader);
  }
  if (reader == nullptr) {
    return SetError(kInternal, reader);
  }
  uint8_t phrase_length = 0;
  uint32_t result = PrepareToken(reader, mode, selector, pass_phrase, group_name, &phrase_length);
  if (result == kOk) {
    result = operation == kEncrypt
                 ? EncryptMessage(reader, input, out, length, mode, pass_phrase, phrase_length)
                 : DecryptMessage(reader, input, out, length, mode, pass_phrase, phrase_length);
  }
  return result == kOk ? kOk : SetError(result, reader);
}

// With a null `out` only the required size is returned, without using the token or checking mode,
// pass phrase or group.
uint32_t EncryptMes(const char* message, char* out, uint32_t* length, int32_t mode,
                    const char* pass_phrase, const char* group_name) {
  if (message == nullptr || message[0] == '\0' || length == nullptr) {
    return SetError(kBadInput, cur_context.reader);
  }
  const std::size_t n = std::strlen(message);
  // The largest accepted n is 2147483611, for which 2 * n + 73 is exactly UINT32_MAX.
  if (n > (UINT32_MAX - 2 * kBlobSize - 1) / 2) {
    return SetError(kBadInput, cur_context.reader);  // the text length would not fit
  }
  if (out == nullptr) {
    *length = static_cast<uint32_t>(2 * n + 2 * kBlobSize + 1);
    return kOk;
  }
  return PerformOp(cur_context.reader, message, out, length, mode, kEncrypt, pass_phrase,
                   group_name);
}

uint32_t DecryptMes(const char* text, char* out, uint32_t* length, int32_t mode,
                    const char* pass_phrase, const char* group_name) {
  if (text == nullptr || length == nullptr) {
    return SetError(kBadInput, cur_context.reader);
  }
  const std::size_t t = std::strlen(text);
  // Each byte takes two digits, so an odd length cannot be valid.
  if (t < kMesMinText || t % 2 != 0 || t > UINT32_MAX) {
    return SetError(kBadInput, cur_context.reader);
  }
  // The size follows from the text length alone: 82 digits are 41 bytes, less the 36-byte blob
  // leaves 5, plus the terminator makes 6.
  if (out == nullptr) {
    *length = static_cast<uint32_t>(t / 2 - kBlobSize + 1);
    return kOk;
  }
  return PerformOp(cur_context.reader, text, out, length, mode, kDecrypt, pass_phrase, group_name);
}

}  // extern "C"
