// File encryption. Each file goes in chunks: the first starts it (the token
// issues or restores the session key, the header is written or read), the
// last ends it with the CRC-32 trailer. In token mode the chunks go through
// the token's PERFORM SECURITY OPERATION in chained 232-byte commands; in
// fast mode through the host's GOST 28147-89 CFB under a 32-byte session key
// the token issues.

#include <cstdlib>
#include <cstring>

#include "apdu_internal.h"
#include "context.h"
#include "encrypt_internal.h"
#include "file_format.h"
#include "gost_cfb.h"
#include "gost_internal.h"
#include "result_codes.h"
#include "secure_wipe.h"

namespace kelvo {
uint8_t _file_header[kFileHeaderSize] = {};
}  // namespace kelvo

using namespace kelvo;
using namespace kelvo::encryption;

namespace {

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

// The bytes the host cipher takes at a time: small enough that a piece is
// still in the cache when the cipher and the checksum read it after the
// copy, a multiple of the 8-byte cipher block so that the CFB register
// carries on between pieces exactly as over the whole.
constexpr uint32_t kHostPiece = 128 * 1024;

// GOST 28147-89 CFB of `size` bytes from `in` into `out` under a 32-byte key
// with the register `iv`. The copy, the cipher and the checksum go piece by
// piece, so the data are read from memory once instead of once per pass.
// `crc` (the file's running CRC, or null for none) takes the ciphertext:
// each piece before it is deciphered, or after it is enciphered.
void HostCipher(const uint8_t* key, const uint8_t* in, uint8_t* out, uint32_t size, bool first,
                bool encipher, uint32_t* crc) {
  if (first) {
    std::memset(iv, 0, sizeof iv);
  }
  uint32_t schedule[8];
  g2814789_set_key(schedule, key, static_cast<int32_t>(kSessionKeySize));
  for (uint32_t at = 0; at < size; at += kHostPiece) {
    const uint32_t length = size - at < kHostPiece ? size - at : kHostPiece;
    uint8_t* piece = out + at;
    if (encipher) {
      std::memcpy(piece, in + at, length);
      gost_encrypt_cfb(schedule, iv, piece, length);
      if (crc != nullptr) {
        *crc = Crc32Update(*crc, piece, length);
      }
    } else {
      if (crc != nullptr) {
        *crc = Crc32Update(*crc, in + at, length);
      }
      gost::CfbDecryptInto(schedule, iv, in + at, piece, length);
    }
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
  HostCipher(key, data, buffer, size, first, encipher, nullptr);
  *out = buffer;
  *out_size = size;
  return kOk;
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
    HostCipher(_file_header + kHeaderBlobOffset, data, ciphertext, size, first, true, &crc32);
  } else {
    const uint32_t result = StreamThroughToken(reader, true, data, size, ciphertext, last);
    if (result != kOk) {
      return result;
    }
    crc32 = Crc32Update(crc32, ciphertext, size);
  }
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
  const uint8_t* key = _file_header + kHeaderBlobOffset;
  if (file.fast && !last) {
    // Nothing to check yet: the checksum goes along with the cipher.
    HostCipher(key, ciphertext, out, length, first, false, &crc32);
    *out_size = static_cast<int32_t>(length);
    return kOk;
  }
  crc32 = Crc32Update(crc32, ciphertext, length);
  // The checksum covers the ciphertext, so a damaged file is refused before
  // anything of its last chunk is deciphered.
  if (last && ~crc32 != stored) {
    return kChecksumMismatch;
  }
  if (file.fast) {
    HostCipher(key, ciphertext, out, length, first, false, nullptr);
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
