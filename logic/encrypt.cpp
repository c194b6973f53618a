// Message and file encryption. The token prepares a session key for the work
// mode (bound to the pass phrase and, in mode 3, to the selected group); the
// data then go through the token's PERFORM SECURITY OPERATION in chained
// 232-byte commands, or, for files in fast mode, through the host's GOST
// 28147-89 CFB under a 32-byte session key the token issues.

#include <cstdlib>
#include <cstring>

#include "apdu_internal.h"
#include "context.h"
#include "file_format.h"
#include "gost_internal.h"
#include "result_codes.h"
#include "secure_wipe.h"

namespace kelvo {
uint8_t _file_header[kFileHeaderSize] = {};
}  // namespace kelvo

using namespace kelvo;

namespace {

constexpr uint32_t kPiece = 232;             // data bytes per cipher command
constexpr std::size_t kMaxPassPhrase = 219;  // with the blob, within 255 bytes
constexpr std::size_t kGroupField = 64;
constexpr std::size_t kMesMinText = 74;  // blob and one byte in hexadecimal
constexpr uint32_t kMesMinBytes = kBlobSize + 1;
constexpr uint8_t kFastSelector = 0x10;
constexpr uint8_t kMseKeyTag = 0x83;
constexpr int32_t kEncrypt = 1;
constexpr int32_t kDecrypt = 2;
constexpr int32_t kGroupMode = 3;
// The key answer of a fast-mode GEN SES KEY: blob and session key.
constexpr std::size_t kFastKeyAnswer = kBlobSize + kSessionKeySize;

// A token-mode command chain of the current file whose last command went out
// with CLA 10: it must still be ended with CLA 00.
bool chain_open = false;

// The file being processed: set by its first chunk, ended by its last chunk
// or by any failure.
struct FileState {
  bool active = false;
  int32_t operation = 0;
  bool fast = false;        // the mode of the file (from its first chunk or header)
  bool trailer = true;      // decryption: the CRC is the 4-byte trailer
  uint32_t stored_crc = 0;  // decryption, older layout: header bytes 0 to 3
};
FileState file;

uint32_t LoadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void StoreLe32(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

// Work mode 1 -> 0B, 2 -> 0D, 3 (with a group name of 1 to 64 bytes) -> 0F.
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

// Selects the application, sets the security environment for the work mode,
// checks the pass phrase length and selects the group in mode 3.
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
  const std::size_t length = pass_phrase == nullptr ? 0 : strnlen(pass_phrase, kMaxPassPhrase + 1);
  if (length > kMaxPassPhrase) {
    return kBadInput;
  }
  *phrase_length = static_cast<uint8_t>(length);
  if (mode == kGroupMode) {
    uint8_t field[kGroupField] = {};
    std::memcpy(field, group_name, strnlen(group_name, kGroupField));
    result = APDU_SelectGroup(reader, field, sizeof field);
  }
  return result;
}

const uint8_t* PhraseBytes(const char* pass_phrase) {
  return reinterpret_cast<const uint8_t*>(pass_phrase);
}

// Sends `size` bytes through the token's cipher in 232-byte commands. The
// final command ends the chain when `end_chain` is set. An empty call that
// must end a chain left open sends one throw-away byte with CLA 00: the
// token's stream past the data is never handed out.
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

// A new buffer of `size` bytes (at least one, so that an empty result is
// still a buffer the caller releases).
uint8_t* NewBuffer(uint32_t size) {
  return static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
}

// The chained cipher into a new buffer; on failure the buffer, which may hold
// deciphered bytes, is wiped and released.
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
    SecureWipe(buffer, size);
    std::free(buffer);
    return result;
  }
  *out = buffer;
  *out_size = size;
  return kOk;
}

// GOST 28147-89 CFB in place under a 32-byte key with the register `iv`.
void HostCipher(const uint8_t* key, uint8_t* data, uint32_t size, bool first, bool encipher) {
  if (first) {
    std::memset(iv, 0, sizeof iv);
  }
  uint32_t schedule[8];
  g2814789_set_key(schedule, key, static_cast<int32_t>(kSessionKeySize));
  if (encipher) {
    gost_encrypt_cfb(schedule, iv, data, size);
  } else {
    gost_decrypt_cfb(schedule, iv, data, size);
  }
  SecureWipe(schedule, sizeof schedule);
}

uint32_t FastIntoNewBuffer(const uint8_t* key, const uint8_t* data, uint32_t size, uint8_t** out,
                           uint32_t* out_size, bool first, bool encipher) {
  if (key == nullptr || out == nullptr || out_size == nullptr || (data == nullptr && size != 0)) {
    return kInvalidArgument;
  }
  *out = nullptr;
  uint8_t* buffer = NewBuffer(size);
  if (buffer == nullptr) {
    return kOutOfMemory;
  }
  if (size != 0) {
    std::memcpy(buffer, data, size);
  }
  HostCipher(key, buffer, size, first, encipher);
  *out = buffer;
  *out_size = size;
  return kOk;
}

// ---- Messages ------------------------------------------------------------

uint32_t EncryptMessage(ReaderStruct* reader, const char* input, char* out, uint32_t* length,
                        int32_t mode, const char* pass_phrase, uint8_t phrase_length) {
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
  uint8_t* binary = NewBuffer(static_cast<uint32_t>(text_length));
  if (binary == nullptr) {
    return kOutOfMemory;
  }
  const uint32_t m = Mes2Bin(input, static_cast<uint32_t>(text_length), binary);
  if (m < kMesMinBytes) {
    std::free(binary);
    return kBadInput;
  }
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
  if (uint64_t{plaintext_size} + 1 > *length) {
    result = kOutputTooSmall;
  } else {
    std::memcpy(out, plaintext, plaintext_size);
    out[plaintext_size] = '\0';
    *length = plaintext_size + 1;
  }
  SecureWipe(plaintext, plaintext_size);
  std::free(plaintext);
  return result;
}

// ---- Files ---------------------------------------------------------------

// Ends the current file: the session key and the header leave memory.
void EndFile() {
  SecureWipe(_file_header, sizeof _file_header);
  file.active = false;
}

uint32_t FailFile(uint32_t code, const ReaderStruct* reader) {
  EndFile();
  return code == kOutputTooSmall ? code : SetError(code, reader);
}

// Size of the output of an encryption chunk.
uint64_t EncryptedSize(uint32_t size, int32_t mode, uint32_t flags) {
  uint64_t total = size;
  if ((flags & FLAG_FIRST) != 0) {
    total += kFileHeaderSize;
    if ((flags & FLAG_FAST) != 0 && mode == kGroupMode) {
      total += kSessionKeySize;
    }
  }
  if ((flags & FLAG_LAST) != 0) {
    total += kTrailerSize;
  }
  return total;
}

// Whether the file whose chunk this is ends in a CRC trailer: a first chunk
// says so in its header; later chunks follow the header of their file.
bool HasTrailer(const uint8_t* data, uint32_t size, uint32_t flags) {
  if ((flags & FLAG_FIRST) != 0) {
    return data == nullptr || size < kFileHeaderSize || data[kHeaderLayoutOffset] != 0;
  }
  return !file.active || file.operation != kDecrypt || file.trailer;
}

uint32_t EncryptFileFirst(ReaderStruct* reader, int32_t mode, bool fast, const char* pass_phrase,
                          uint8_t phrase_length, uint8_t* out) {
  const uint8_t selector =
      static_cast<uint8_t>(mode + (fast && mode != kGroupMode ? kFastSelector : 0));
  uint8_t header[kFileHeaderSize] = {};
  header[kHeaderModeOffset] = fast ? kModeFast : 0;
  header[kHeaderLayoutOffset] = kLayoutTrailer;

  uint8_t answer[kFastKeyAnswer];
  uint64_t answer_length = sizeof answer;
  uint32_t result = APDU_GenSesKey(reader, phrase_length == 0 ? nullptr : PhraseBytes(pass_phrase),
                                   phrase_length, selector, answer, &answer_length);
  const std::size_t expected = fast && mode != kGroupMode ? kFastKeyAnswer : kBlobSize;
  if (result == kBufferTooSmall || (result == kOk && answer_length != expected)) {
    result = kInternal;
  }
  if (result == kOk) {
    std::memcpy(header + kHeaderBlobOffset, answer, kBlobSize);
    if (expected == kFastKeyAnswer) {
      std::memcpy(_file_header + kHeaderBlobOffset, answer + kBlobSize, kSessionKeySize);
    }
  }
  SecureWipe(answer, sizeof answer);
  if (result != kOk) {
    return result;
  }
  crc32 = Crc32Update(0xFFFFFFFFu, header + kHeaderCrcStart, kFileHeaderSize - kHeaderCrcStart);
  std::memcpy(out, header, kFileHeaderSize);

  if (fast && mode == kGroupMode) {
    // The group's tokens cannot share a key answer, so the host draws the
    // session key from the token's random numbers and stores it enciphered
    // under the group's session key.
    uint8_t* key = _file_header + kHeaderBlobOffset;
    result = GetChallengeExact(reader, key, static_cast<uint8_t>(kSessionKeySize));
    uint8_t* enciphered = out + kFileHeaderSize;
    if (result == kOk) {
      result = APDU_PSO_Enc(reader, key, static_cast<uint8_t>(kSessionKeySize), enciphered, true);
    }
    if (result != kOk) {
      return result;
    }
    crc32 = Crc32Update(crc32, enciphered, kSessionKeySize);
  }
  return kOk;
}

uint32_t EncryptFileChunk(ReaderStruct* reader, const uint8_t* data, uint32_t size, uint8_t* out,
                          int32_t* out_size, int32_t mode, const char* pass_phrase,
                          uint8_t phrase_length, uint32_t flags) {
  const bool first = (flags & FLAG_FIRST) != 0;
  const bool last = (flags & FLAG_LAST) != 0;
  const uint64_t total = EncryptedSize(size, mode, flags);
  if (*out_size < 0 || total > static_cast<uint64_t>(*out_size)) {
    return kOutputTooSmall;
  }
  std::size_t at = 0;
  if (first) {
    file.fast = (flags & FLAG_FAST) != 0;
    const uint32_t result =
        EncryptFileFirst(reader, mode, file.fast, pass_phrase, phrase_length, out);
    if (result != kOk) {
      return result;
    }
    at = kFileHeaderSize + (file.fast && mode == kGroupMode ? kSessionKeySize : 0);
  }
  uint8_t* ciphertext = out + at;
  if (file.fast) {
    if (size != 0) {
      std::memcpy(ciphertext, data, size);
    }
    HostCipher(_file_header + kHeaderBlobOffset, ciphertext, size, first, true);
  } else {
    const uint32_t result = StreamThroughToken(reader, true, data, size, ciphertext, last);
    if (result != kOk) {
      return result;
    }
  }
  crc32 = Crc32Update(crc32, ciphertext, size);
  if (last) {
    StoreLe32(ciphertext + size, ~crc32);
  }
  *out_size = static_cast<int32_t>(total);
  return kOk;
}

uint32_t DecryptFileFirst(ReaderStruct* reader, const uint8_t* data, uint32_t size, int32_t mode,
                          const char* pass_phrase, uint8_t phrase_length, std::size_t* at) {
  std::memcpy(_file_header, data, kFileHeaderSize);
  crc32 =
      Crc32Update(0xFFFFFFFFu, _file_header + kHeaderCrcStart, kFileHeaderSize - kHeaderCrcStart);
  file.fast = (_file_header[kHeaderModeOffset] & kModeFast) != 0;
  file.trailer = _file_header[kHeaderLayoutOffset] != 0;
  file.stored_crc = LoadLe32(_file_header + kHeaderCrcOffset);
  *at = kFileHeaderSize;
  const uint8_t* phrase = phrase_length == 0 ? nullptr : PhraseBytes(pass_phrase);
  const uint8_t* blob = _file_header + kHeaderBlobOffset;
  uint8_t* key_slot = _file_header + kHeaderBlobOffset;

  if (!file.fast) {
    return APDU_SetSesKey(reader, phrase, phrase_length, blob, kBlobSize,
                          static_cast<uint8_t>(mode), nullptr, nullptr);
  }
  uint8_t key[kSessionKeySize];
  uint32_t result = kOk;
  if (mode == kGroupMode) {
    if (size - kFileHeaderSize < kSessionKeySize) {
      return kFileDamaged;
    }
    result = APDU_SetSesKey(reader, phrase, phrase_length, blob, kBlobSize,
                            static_cast<uint8_t>(mode), nullptr, nullptr);
    const uint8_t* enciphered = data + kFileHeaderSize;
    if (result == kOk) {
      crc32 = Crc32Update(crc32, enciphered, kSessionKeySize);
      result = APDU_PSO_Dec(reader, enciphered, static_cast<uint8_t>(kSessionKeySize), key, true);
    }
    *at += kSessionKeySize;
  } else {
    uint8_t answer[2 * kSessionKeySize];
    uint64_t answer_length = sizeof answer;
    result = APDU_SetSesKey(reader, phrase, phrase_length, blob, kBlobSize,
                            static_cast<uint8_t>(mode + kFastSelector), answer, &answer_length);
    if (result == kBufferTooSmall || (result == kOk && answer_length != kSessionKeySize)) {
      result = kInternal;
    }
    if (result == kOk) {
      std::memcpy(key, answer, kSessionKeySize);
    }
    SecureWipe(answer, sizeof answer);
  }
  if (result == kOk) {
    std::memcpy(key_slot, key, kSessionKeySize);
  }
  SecureWipe(key, sizeof key);
  return result;
}

uint32_t DecryptFileChunk(ReaderStruct* reader, const uint8_t* data, uint32_t size, uint8_t* out,
                          int32_t* out_size, int32_t mode, const char* pass_phrase,
                          uint8_t phrase_length, uint32_t flags) {
  const bool first = (flags & FLAG_FIRST) != 0;
  const bool last = (flags & FLAG_LAST) != 0;
  std::size_t at = 0;
  if (first) {
    const uint32_t result =
        DecryptFileFirst(reader, data, size, mode, pass_phrase, phrase_length, &at);
    if (result != kOk) {
      return result;
    }
  }
  uint32_t length = static_cast<uint32_t>(size - at);
  uint32_t stored = file.stored_crc;
  if (last && file.trailer) {
    if (length < kTrailerSize) {
      return kFileDamaged;
    }
    length -= static_cast<uint32_t>(kTrailerSize);
    stored = LoadLe32(data + at + length);
  }
  if (*out_size < 0 || length > static_cast<uint64_t>(*out_size)) {
    return kOutputTooSmall;
  }
  const uint8_t* ciphertext = data + at;
  crc32 = Crc32Update(crc32, ciphertext, length);
  // The checksum covers the ciphertext, so a damaged file is refused before
  // anything of its last chunk is deciphered.
  if (last && ~crc32 != stored) {
    return kChecksumMismatch;
  }
  if (file.fast) {
    if (length != 0) {
      std::memcpy(out, ciphertext, length);
    }
    HostCipher(_file_header + kHeaderBlobOffset, out, length, first, false);
  } else {
    uint8_t* plaintext = NewBuffer(length);
    if (plaintext == nullptr) {
      return kOutOfMemory;
    }
    const uint32_t result = StreamThroughToken(reader, false, ciphertext, length, plaintext, last);
    if (result == kOk && length != 0) {
      std::memcpy(out, plaintext, length);
    }
    SecureWipe(plaintext, length);
    std::free(plaintext);
    if (result != kOk) {
      return result;
    }
  }
  *out_size = static_cast<int32_t>(length);
  return kOk;
}

}  // namespace

extern "C" {

uint32_t EncryptData(ReaderStruct* reader, const uint8_t* data, uint32_t size, uint8_t** out,
                     uint32_t* out_size) {
  return ThroughToken(reader, true, data, size, out, out_size, true);
}

uint32_t DecryptData(ReaderStruct* reader, const uint8_t* data, uint32_t size, uint8_t** out,
                     uint32_t* out_size) {
  return ThroughToken(reader, false, data, size, out, out_size, true);
}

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

uint32_t EncryptMes(const char* message, char* out, uint32_t* length, int32_t mode,
                    const char* pass_phrase, const char* group_name) {
  if (message == nullptr || message[0] == '\0' || length == nullptr) {
    return SetError(kBadInput, cur_context.reader);
  }
  const std::size_t n = std::strlen(message);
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
  if (t < kMesMinText || t % 2 != 0 || t > UINT32_MAX) {
    return SetError(kBadInput, cur_context.reader);
  }
  if (out == nullptr) {
    *length = static_cast<uint32_t>(t / 2 - kBlobSize + 1);
    return kOk;
  }
  return PerformOp(cur_context.reader, text, out, length, mode, kDecrypt, pass_phrase, group_name);
}

uint32_t EncryptDataFile(ReaderStruct* reader, const uint8_t* data, uint32_t size, uint8_t** out,
                         uint32_t* out_size, bool last) {
  return ThroughToken(reader, true, data, size, out, out_size, last);
}

uint32_t DecryptDataFile(ReaderStruct* reader, const uint8_t* data, uint32_t size, uint8_t** out,
                         uint32_t* out_size, bool last) {
  return ThroughToken(reader, false, data, size, out, out_size, last);
}

uint32_t FastEncryptDataFile(const uint8_t* key, const uint8_t* data, uint32_t size, uint8_t** out,
                             uint32_t* out_size, bool first) {
  return FastIntoNewBuffer(key, data, size, out, out_size, first, true);
}

uint32_t FastDecryptDataFile(const uint8_t* key, const uint8_t* data, uint32_t size, uint8_t** out,
                             uint32_t* out_size, bool first) {
  return FastIntoNewBuffer(key, data, size, out, out_size, first, false);
}

uint32_t PerformFileOp(ReaderStruct* reader, const uint8_t* data, uint32_t size, uint8_t* out,
                       int32_t* out_size, int32_t mode, int32_t operation, const char* pass_phrase,
                       const char* group_name, uint32_t flags) {
  const bool first = (flags & FLAG_FIRST) != 0;
  uint8_t selector = 0;
  if ((data == nullptr && size != 0) || out == nullptr || out_size == nullptr ||
      (operation != kEncrypt && operation != kDecrypt) ||
      SelectorFor(mode, group_name, &selector) != kOk) {
    return FailFile(kBadInput, reader);
  }
  // A later chunk needs the state its file's first chunk set up: without it
  // (no file begun, or the file ended by its last chunk or a failure) it
  // would be enciphered under a stale key.
  if (!first && (!file.active || file.operation != operation)) {
    return FailFile(kBadInput, reader);
  }
  if (reader == nullptr) {
    return FailFile(kInternal, reader);
  }
  if (first && operation == kDecrypt && size < kFileHeaderSize) {
    return FailFile(kFileDamaged, reader);
  }
  uint8_t phrase_length = 0;
  if (first) {
    std::memset(_file_header, 0, sizeof _file_header);
    file = FileState{};
    chain_open = false;
    const uint32_t result =
        PrepareToken(reader, mode, selector, pass_phrase, group_name, &phrase_length);
    if (result != kOk) {
      return FailFile(result, reader);
    }
    file.active = true;
    file.operation = operation;
  }
  const uint32_t result = operation == kEncrypt
                              ? EncryptFileChunk(reader, data, size, out, out_size, mode,
                                                 pass_phrase, phrase_length, flags)
                              : DecryptFileChunk(reader, data, size, out, out_size, mode,
                                                 pass_phrase, phrase_length, flags);
  if (result != kOk) {
    return FailFile(result, reader);
  }
  if ((flags & FLAG_LAST) != 0) {
    EndFile();
  }
  return kOk;
}

uint32_t EncryptFileData(const uint8_t* data, uint32_t size, uint8_t* out, int32_t* out_size,
                         int32_t mode, const char* pass_phrase, const char* group_name,
                         uint32_t flags) {
  if (out_size == nullptr) {
    return SetError(kBadInput, cur_context.reader);
  }
  if (out == nullptr) {
    const uint64_t total = EncryptedSize(size, mode, flags);
    if (total > INT32_MAX) {
      return SetError(kBadInput, cur_context.reader);  // the size would not fit
    }
    *out_size = static_cast<int32_t>(total);
    return kOk;
  }
  const uint32_t result = PerformFileOp(cur_context.reader, data, size, out, out_size, mode,
                                        kEncrypt, pass_phrase, group_name, flags);
  return result == kOutputTooSmall ? SetError(result, cur_context.reader) : result;
}

uint32_t DecryptFileData(const uint8_t* data, uint32_t size, uint8_t* out, int32_t* out_size,
                         int32_t mode, const char* pass_phrase, const char* group_name,
                         uint32_t flags) {
  if (out_size == nullptr) {
    return SetError(kBadInput, cur_context.reader);
  }
  if (out == nullptr) {
    int64_t remaining = size;
    if ((flags & FLAG_FIRST) != 0) {
      remaining -= static_cast<int64_t>(kFileHeaderSize);
    }
    // A file of the older layout has no trailer to subtract.
    if ((flags & FLAG_LAST) != 0 && HasTrailer(data, size, flags)) {
      remaining -= static_cast<int64_t>(kTrailerSize);
    }
    if (remaining < 0 || remaining > INT32_MAX) {
      return SetError(kFileDamaged, cur_context.reader);
    }
    *out_size = static_cast<int32_t>(remaining);
    return kOk;
  }
  const uint32_t result = PerformFileOp(cur_context.reader, data, size, out, out_size, mode,
                                        kDecrypt, pass_phrase, group_name, flags);
  return result == kOutputTooSmall ? SetError(result, cur_context.reader) : result;
}

}  // extern "C"
