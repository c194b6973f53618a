// The token layer's readers of outside data: the hexadecimal decoders
// (Hex2Byte, Hex2Data, Mes2Bin) with their encoders (Data2Hex, Bin2Mes), and
// the encrypted file reader (header, chunks, CRC trailer) of DecryptFileData.
//
// Input: byte 0 the work mode and the number of chunks, bytes 1-2 the chunk
// sizes, the rest the text (for the hexadecimal decoders) and the encrypted
// file. The token behind the file reader is a transparent stand-in: its
// cipher leaves data as they are and its session keys are fixed, so that a
// file that reads without error can be checked byte for byte, encrypted
// again and read back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "card_wire/token_layer.h"

namespace {

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "decoders fuzz: %s\n", what);
    std::abort();
  }
}

constexpr std::uint8_t kFastKey[32] = {
    0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
    0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00};

void Answer(std::uint8_t* response, std::uint32_t* length, const std::uint8_t* data,
            std::size_t size) {
  if (size != 0) {
    std::memcpy(response, data, size);
  }
  response[size] = 0x90;
  response[size + 1] = 0x00;
  *length = static_cast<std::uint32_t>(size + 2);
}

// The transparent token.
void Transparent(const std::uint8_t* command, std::uint32_t command_length, std::uint8_t* response,
                 std::uint32_t* response_length) {
  const std::uint8_t ins = command[1];
  const std::uint8_t p1 = command[2];
  const std::uint8_t p2 = command[3];
  const std::uint8_t p3 = command_length > 4 ? command[4] : 0;
  const std::uint8_t* data = command + 5;
  const std::size_t data_length = command_length > 5 ? command_length - 5 : 0;
  std::uint8_t answer[256] = {};
  if (ins == 0x36 && p1 == 0x01) {
    // A new session key: the blob, and in fast mode the key after it.
    std::memset(answer, 0xB1, 36);
    std::memcpy(answer + 36, kFastKey, sizeof kFastKey);
    Answer(response, response_length, answer, (p2 & 0x10) != 0 ? 68 : 36);
  } else if (ins == 0x36 && p1 == 0x02) {
    Answer(response, response_length, kFastKey, (p2 & 0x10) != 0 ? sizeof kFastKey : 0);
  } else if (ins == 0x84) {
    std::memset(answer, 0x77, sizeof answer);
    Answer(response, response_length, answer, p3 == 0 ? 256 : p3);
  } else if (ins == 0x2A && p1 == 0x86) {
    answer[0] = 0x00;  // the padding indicator
    std::memcpy(answer + 1, data, data_length);
    Answer(response, response_length, answer, data_length + 1);
  } else if (ins == 0x2A && p1 == 0x80 && data_length >= 1) {
    Answer(response, response_length, data + 1, data_length - 1);
  } else {
    Answer(response, response_length, nullptr, 0);
  }
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

void CheckHex(const std::string& text, std::uint32_t max_bytes) {
  std::uint8_t pair = 0;
  const bool byte_read = Hex2Byte(&pair, text.c_str());
  Require(byte_read == (text.size() >= 2 && IsHexDigit(text[0]) && IsHexDigit(text[1])),
          "Hex2Byte: accepted or refused the wrong text");

  std::vector<std::uint8_t> bytes(max_bytes == 0 ? 1 : max_bytes);
  const std::uint32_t count = Hex2Data(bytes.data(), text.c_str(), max_bytes);
  Require(count <= max_bytes, "Hex2Data: more bytes than allowed");
  // Mes2Bin reads the same way, in both of its passes.
  Require(Mes2Bin(text.c_str(), max_bytes, nullptr) == count, "Mes2Bin: size pass disagrees");
  std::vector<std::uint8_t> message(max_bytes == 0 ? 1 : max_bytes);
  Require(Mes2Bin(text.c_str(), max_bytes, message.data()) == count, "Mes2Bin: disagrees");
  Require(std::memcmp(message.data(), bytes.data(), count) == 0, "Mes2Bin: other bytes");
  if (count == 0) {
    return;
  }
  // The digits read, without blanks, in upper case: what the encoder writes.
  std::string digits;
  for (char c : text) {
    if (digits.size() == 2 * std::size_t{count}) {
      break;
    }
    if (c == ' ' || c == '\t') {
      Require(digits.size() % 2 == 0, "Hex2Data: a blank inside a pair accepted");
      continue;
    }
    Require(IsHexDigit(c), "Hex2Data: a text with a bad digit accepted");
    digits.push_back(c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  Require(digits.size() == 2 * std::size_t{count}, "Hex2Data: more bytes than digits");
  std::string encoded(2 * std::size_t{count} + 1, '?');
  Require(Data2Hex(encoded.data(), bytes.data(), static_cast<std::int32_t>(count)) == 2 * count + 1,
          "Data2Hex: wrong length");
  Require(encoded.c_str() == digits, "Data2Hex: the bytes do not encode to their digits");
  std::string message_text(2 * std::size_t{count} + 1, '?');
  Require(Bin2Mes(bytes.data(), count, nullptr) == 2 * count + 1, "Bin2Mes: wrong size");
  Bin2Mes(bytes.data(), count, message_text.data());
  Require(message_text.c_str() == digits, "Bin2Mes: other text");
  std::vector<std::uint8_t> again(count);
  Require(Hex2Data(again.data(), encoded.c_str(), count) == count &&
              again == std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + count),
          "Hex2Data: the encoded text does not decode back");
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t length) {
  std::uint32_t reg = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < length; ++i) {
    reg ^= data[i];
    for (int bit = 0; bit < 8; ++bit) {
      reg = (reg >> 1) ^ (0xEDB88320u & (0u - (reg & 1u)));
    }
  }
  return ~reg;
}

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Reads `file` in the given chunks; true when every chunk read, with the
// plaintext in `plain`.
bool ReadFile(const std::vector<std::uint8_t>& file, const std::vector<std::size_t>& chunks,
              std::int32_t mode, std::vector<std::uint8_t>* plain) {
  const char* group = mode == 3 ? "team" : nullptr;
  std::size_t at = 0;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const std::uint32_t flags =
        (i == 0 ? FLAG_FIRST : 0) | (i + 1 == chunks.size() ? FLAG_LAST : 0);
    const std::uint8_t* data = file.data() + at;
    const auto size = static_cast<std::uint32_t>(chunks[i]);
    std::int32_t needed = 0;
    if (DecryptFileData(data, size, nullptr, &needed, mode, "phrase", group, flags) != 0) {
      return false;
    }
    Require(needed >= 0 && static_cast<std::size_t>(needed) <= size,
            "DecryptFileData: more output than input");
    // Never a null buffer: without one the call is the size pass again.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(needed) + 1);
    std::int32_t written = needed;
    if (DecryptFileData(data, size, out.data(), &written, mode, "phrase", group, flags) != 0) {
      return false;
    }
    // The size pass does not take the enciphered key of a fast group-mode
    // file off its first chunk: there it may announce 32 bytes more.
    const bool key_chunk = i == 0 && mode == 3 && size >= 5 && (data[4] & 1) != 0;
    Require(written == needed || (key_chunk && written + 32 == needed),
            "DecryptFileData: output size other than announced");
    plain->insert(plain->end(), out.begin(), out.begin() + written);
    at += size;
  }
  return true;
}

void CheckFile(const std::vector<std::uint8_t>& file, std::vector<std::size_t> chunks,
               std::int32_t mode) {
  std::vector<std::uint8_t> plain;
  if (!ReadFile(file, chunks, mode, &plain)) {
    return;
  }
  // What was read is a whole, intact file.
  Require(file.size() >= 48, "DecryptFileData: a file shorter than its header read");
  const bool fast = (file[4] & 1) != 0;
  const bool trailer = file[5] != 0;
  const std::size_t key_part = fast && mode == 3 ? 32 : 0;
  const std::size_t trailer_part = trailer ? 4 : 0;
  Require(file.size() >= 48 + key_part + trailer_part, "DecryptFileData: a cut file read");
  const std::size_t body = file.size() - 48 - key_part - trailer_part;
  Require(plain.size() == body, "DecryptFileData: plaintext and ciphertext lengths differ");
  const std::uint32_t crc = Crc32(file.data() + 4, file.size() - 4 - trailer_part);
  Require(crc == Le32(trailer ? file.data() + file.size() - 4 : file.data()),
          "DecryptFileData: a file with a wrong checksum read");
  const std::uint8_t* ciphertext = file.data() + 48 + key_part;

  // Fast mode deciphers on the host; check it against the cipher directly
  // when the chunks kept to whole blocks.
  bool whole_blocks = true;
  for (std::size_t i = 0; i + 1 < chunks.size(); ++i) {
    const std::size_t part = (i == 0 ? chunks[i] - 48 - key_part : chunks[i]);
    whole_blocks = whole_blocks && part % 8 == 0;
  }
  // memcmp must not see the null data of an empty vector.
  if (!fast) {
    Require(body == 0 || std::memcmp(plain.data(), ciphertext, body) == 0,
            "DecryptFileData: the transparent cipher changed the data");
  } else if (whole_blocks) {
    const std::uint8_t* key = mode == 3 ? file.data() + 48 : kFastKey;
    std::uint8_t* again = nullptr;
    std::uint32_t again_size = 0;
    Require(FastEncryptDataFile(key, plain.data(), static_cast<std::uint32_t>(plain.size()), &again,
                                &again_size, true) == 0 &&
                again_size == body && (body == 0 || std::memcmp(again, ciphertext, body) == 0),
            "DecryptFileData: fast mode does not encipher back to the file");
    std::free(again);
  }

  // Round trip: the plaintext encrypted in one chunk reads back to itself.
  const char* group = mode == 3 ? "team" : nullptr;
  const std::uint32_t flags = FLAG_FIRST | FLAG_LAST | (fast ? FLAG_FAST : 0);
  std::int32_t needed = 0;
  Require(EncryptFileData(plain.data(), static_cast<std::uint32_t>(plain.size()), nullptr, &needed,
                          mode, "phrase", group, flags) == 0,
          "EncryptFileData: no size");
  std::vector<std::uint8_t> encrypted(static_cast<std::size_t>(needed));
  std::int32_t written = needed;
  Require(EncryptFileData(plain.data(), static_cast<std::uint32_t>(plain.size()), encrypted.data(),
                          &written, mode, "phrase", group, flags) == 0 &&
              written == needed,
          "EncryptFileData: failed on the transparent token");
  std::vector<std::uint8_t> back;
  Require(ReadFile(encrypted, {encrypted.size()}, mode, &back) && back == plain,
          "the encrypted plaintext does not read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool connected = [] {
    if (ConnectToKelvo(&Transparent, 1) != 0) {
      std::abort();
    }
    return true;
  }();
  (void)connected;
  if (size < 3) {
    return 0;
  }
  const std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
  CheckHex(text.c_str(), data[1] % 2 == 0 ? data[2] : 4096);

  const std::int32_t mode = 1 + data[0] % 3;
  std::vector<std::uint8_t> file(data + 3, data + size);
  std::vector<std::size_t> chunks;
  const std::size_t count = 1 + (data[0] >> 2) % 4;
  std::size_t left = file.size();
  for (std::size_t i = 0; i + 1 < count; ++i) {
    // The first chunk holds the header (and a fast group file's key).
    std::size_t part = i == 0 ? 48 + (data[1] % 2 == 0 ? 32 : 0) + 8 * (data[1] >> 4)
                              : 8 * (1 + (data[2] >> (4 * (i % 2)) & 15));
    if (data[2] % 16 == 15) {
      part += 3;  // not whole blocks
    }
    part = part < left ? part : left;
    chunks.push_back(part);
    left -= part;
  }
  chunks.push_back(left);
  CheckFile(file, chunks, mode);
  return 0;
}
