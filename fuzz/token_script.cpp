/*
 * Drives the token layer through a sequence of operations chosen by control bytes and checks what
 * each operation reports as a success. RunScript takes one byte as the operation and hands the
 * same Control reader on, so how many bytes an operation draws decides where the next one starts.
 * The layer's commands end in a hook: Replay answers from the stream given to SetAnswers, while
 * Accept agrees to everything and serves to set up a connection. AppendAnswer writes the stream
 * format that Replay reads, so the two must change together. A broken promise ends the process
 * through Require, whereas an error code from the layer is a normal outcome.
 */
#include "token_script.h"

#include "fuzz_token.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kelvo::fuzz {
namespace {

// The layer's receive buffer: 256 data bytes and the status word.
constexpr std::uint32_t kLayerBuffer = 258;

// Borrowed, not copied: the bytes given to SetAnswers must outlive the last command sent through
// Replay. The position runs on across commands and operations until SetAnswers resets it.
const std::uint8_t* answers = nullptr;
std::size_t answers_size = 0;
std::size_t answers_at = 0;

void Replay(const std::uint8_t* command, std::uint32_t command_length, std::uint8_t* response,
            std::uint32_t* response_length) {
  // Four header bytes at least; at most the header, the length byte and 255 data bytes, 260 in
  // all.
  Require(command != nullptr && command_length >= 4 && command_length <= 5 + 255,
          "the layer sent a malformed command");
  // A command with data says how many bytes it carries.
  Require(command_length <= 5 || command[4] == command_length - 5,
          "the layer sent a command whose Lc is not its data length");
  Require(response != nullptr && response_length != nullptr, "the layer gave no answer buffer");
  // response_length is the room on entry and the answer's length on return, so the room has to be
  // read before it is overwritten.
  const std::uint32_t capacity = *response_length;
  // Once the stream is used up, each further command gets the bare status 6F 00, so the layer
  // still has an answer to work with however many commands it sends.
  if (answers_at >= answers_size) {
    Require(capacity >= 2, "answer buffer too small");
    response[0] = 0x6F;
    response[1] = 0x00;
    *response_length = 2;
    return;
  }
  std::size_t length = answers[answers_at++];
  bool claim_more = false;
  // A second byte extends the length: its low two bits add 0 to 3, so 255, 3 means 258 bytes, the
  // whole receive buffer. Bit 2 makes the hook report one byte more than the buffer's room, so
  // 255, 7 delivers at most 258 bytes but claims capacity + 1, a length the layer must not
  // believe.
  if (length == 255 && answers_at < answers_size) {
    const std::uint8_t extra = answers[answers_at++];
    length += extra % 4;
    claim_more = (extra & 4) != 0;
  }
  if (length > answers_size - answers_at) {
    length = answers_size - answers_at;
  }
  // Only what fits is copied, but the position moves by the full length, so the next answer starts
  // at its own length byte even when this one was cut.
  const std::size_t written = length < capacity ? length : capacity;
  std::memcpy(response, answers + answers_at, written);
  answers_at += length;
  *response_length = claim_more ? capacity + 1 : static_cast<std::uint32_t>(written);
}

void Accept(const std::uint8_t*, std::uint32_t, std::uint8_t* response,
            std::uint32_t* response_length) {
  response[0] = 0x90;
  response[1] = 0x00;
  *response_length = 2;
}

// Reads the control bytes; zero once they run out.
class Control {
 public:
  Control(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool more() const { return at_ < size_; }
  // Past the end this gives zeros, so an operation started by the last byte still gets all its
  // arguments: zero selects mode 1 and a missing text.
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint16_t Word() {
    // The high byte is read in a statement of its own because the order of two Byte() calls within
    // one expression is not fixed.
    const std::uint16_t high = Byte();
    return static_cast<std::uint16_t>(high << 8 | Byte());
  }
  // Up to `max` bytes, the count first.
  std::string Bytes(std::size_t max) {
    // Modulo max + 1, so max itself can occur: with max 65, a count byte of 70 gives 70 % 66 = 4.
    // The text ends early if the control bytes do; it is not padded with zeros.
    std::size_t length = Byte() % (max + 1);
    std::string text;
    while (length-- > 0 && more()) {
      text.push_back(static_cast<char>(Byte()));
    }
    return text;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A text argument, possibly missing; a text never holds a zero byte before
// its end, so one taken from the control bytes is cut at the first zero.
struct Text {
  bool present = false;
  std::string value;
  // A missing text becomes a null pointer, a present but empty one a pointer to "". The pointer
  // holds only while this object lives unchanged.
  const char* get() const { return present ? value.c_str() : nullptr; }
};

// The seeds pick entries by index (0 the PIN, 1 the PUK), and the index is taken modulo the number
// of entries, so reordering or adding entries changes what existing control bytes mean.
const char* const kSecrets[] = {
    kFuzzPin, kFuzzPuk, "12345678", kFuzzWipePassword, kFuzzNotepadPassword, ""};
const char* const kGroups[] = {"team", "a", "family-group"};

Text ChooseText(Control& control, std::size_t max) {
  const std::uint8_t kind = control.Byte();
  Text text;
  // `max` is the longest text the caller's argument allows. Of the eight kinds, one is missing,
  // two are known secrets, one a group name, one sits at the limit or a byte beyond it, and the
  // other three are free bytes up to max + 2.
  switch (kind % 8) {
    case 0:
      return text;  // missing
    case 1:
    case 2:
      text.present = true;
      text.value = kSecrets[control.Byte() % std::size(kSecrets)];
      return text;
    case 3:
      text.present = true;
      text.value = kGroups[control.Byte() % std::size(kGroups)];
      return text;
    case 4:
      // As long as the rules allow, or one byte more.
      text.present = true;
      text.value.assign(max + (control.Byte() & 1), 'p');
      return text;
    default: {
      text.present = true;
      text.value = control.Bytes(max + 2);
      const std::size_t zero = text.value.find('\0');
      if (zero != std::string::npos) {
        text.value.resize(zero);
      }
      return text;
    }
  }
}

// Bytes below 240 give the modes 1 to 3 in turn; the rest run from 240 - 245 = -5 to 255 - 245 =
// 10.
std::int32_t ChooseMode(Control& control) {
  const std::uint8_t mode = control.Byte();
  if (mode < 240) {
    return 1 + mode % 3;
  }
  return static_cast<std::int32_t>(mode) - 245;  // 0, negatives and 4..10
}

bool IsUpperHex(const char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

std::string HexOf(const std::uint8_t* data, std::size_t length) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    text.push_back(kDigits[data[i] >> 4]);
    text.push_back(kDigits[data[i] & 15]);
  }
  return text;
}

// A hexadecimal text of `count` bytes from the control bytes; `damage`
// sometimes breaks it (a bad digit, an odd length, blanks).
std::string ChooseHex(Control& control, std::size_t count) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) {
    bytes.push_back(static_cast<char>(control.Byte()));
  }
  std::string text = HexOf(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  // Drawn even when the text is empty, so the function takes count + 1 control bytes in every
  // case. The values 0 and 5 to 7 modulo 8 leave the text intact.
  const std::uint8_t damage = control.Byte();
  if (!text.empty()) {
    switch (damage % 8) {
      case 1:
        text[damage % text.size()] = 'g';
        break;
      case 2:
        text.pop_back();
        break;
      case 3:
        // Clearing the lowest bit puts the blanks between two whole bytes: for 10 digits, 10 / 2 =
        // 5 becomes 4.
        text.insert(text.size() / 2 & ~std::size_t{1}, " \t");
        break;
      case 4:
        for (char& c : text) {
          if (c >= 'A' && c <= 'F') {
            c = static_cast<char>(c - 'A' + 'a');
          }
        }
        break;
      default:
        break;
    }
  }
  return text;
}

// A buffer of exactly `size` bytes on the heap, so that AddressSanitizer
// catches a write past the capacity the layer was told.
struct Buffer {
  // A size of 0 still allocates one byte, as malloc(0) may return null and the operations are
  // asked for a size by passing null. The 0x5A fill means that a terminating zero found later was
  // written by the layer.
  explicit Buffer(std::size_t size) : data(static_cast<char*>(std::malloc(size == 0 ? 1 : size))) {
    std::memset(data, 0x5A, size == 0 ? 1 : size);
  }
  ~Buffer() { std::free(data); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  std::uint8_t* bytes() const { return reinterpret_cast<std::uint8_t*>(data); }
  char* data;
};

// ---- The operations --------------------------------------------------------

void Identity() {
  Buffer serial(15);
  if (GetSN(serial.data) == 0) {
    Require(std::strlen(serial.data) == 14 && IsUpperHex(serial.data, 14),
            "GetSN: not 14 hexadecimal digits");
  }
  std::uint32_t version = 0;
  GetCardVer(&version);
  // Neither 0 nor 1, so a success that leaves the flag unwritten fails the check.
  std::uint8_t flag = 7;
  if (GetPUKFlag(&flag) == 0) {
    Require(flag <= 1, "GetPUKFlag: a flag other than 0 or 1");
  }
}

void Message(Control& control, bool encrypt) {
  const std::int32_t mode = ChooseMode(control);
  const Text phrase = ChooseText(control, 219);
  const Text group = ChooseText(control, 64);
  std::string input;
  if (encrypt) {
    input.assign(control.Byte() % 3 == 0 ? 300 + control.Byte() : control.Byte(), 'm');
  } else {
    const std::uint8_t kind = control.Byte();
    // By default 36 to 75 bytes, a blob and a short ciphertext. The other kinds give 240 to 495
    // bytes, or 0 to 39, which is mostly less than the 36-byte blob alone.
    std::size_t count = 36 + control.Byte() % 40;
    if (kind % 4 == 0) {
      count = 240 + control.Byte();
    } else if (kind % 4 == 1) {
      count = control.Byte() % 40;
    }
    input = ChooseHex(control, count);
  }
  std::uint32_t needed = 0;
  const auto operation = encrypt ? &EncryptMes : &DecryptMes;
  // The first call passes no buffer and only asks for the size; the second does the work with the
  // same arguments.
  if (operation(input.c_str(), nullptr, &needed, mode, phrase.get(), group.get()) != 0) {
    return;
  }
  // Sometimes less room than needed.
  const std::uint32_t capacity = control.Byte() % 8 == 0 && needed > 0 ? needed - 1 : needed;
  Buffer out(capacity);
  std::uint32_t length = capacity;
  if (operation(input.c_str(), out.data, &length, mode, phrase.get(), group.get()) != 0) {
    Require(length == capacity, "message: the length changed on a failure");
    return;
  }
  Require(length <= capacity, "message: more written than the buffer holds");
  Require(length >= 1 && out.data[length - 1] == '\0', "message: no terminating zero");
  if (encrypt) {
    // Two digits for each text byte and each of the blob's 36 bytes, plus the zero: 20 characters
    // give 2 * 20 + 73 = 113. Decrypting goes the other way: 92 digits are 46 bytes, and 46 - 35 =
    // 11 is 10 characters and the zero.
    Require(length == 2 * input.size() + 73, "EncryptMes: a text of the wrong length");
    Require(IsUpperHex(out.data, length - 1), "EncryptMes: not upper-case hexadecimal");
  } else if (input.find_first_of(" \t") == std::string::npos) {
    // Every pair is a byte: the plaintext is the text's bytes less the blob.
    Require(length == input.size() / 2 - 35, "DecryptMes: a plaintext of the wrong length");
  } else {
    Require(length <= needed, "DecryptMes: a plaintext longer than the text holds");
  }
}

// Takes and returns the raw register, so a checksum can be continued over several pieces; the
// starting value of all ones and the final inversion are the caller's part.
std::uint32_t Crc32(std::uint32_t reg, const std::uint8_t* data, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    reg ^= data[i];
    for (int bit = 0; bit < 8; ++bit) {
      // 0 - (reg & 1) is all ones or zero, which applies the polynomial only when the bit shifted
      // out is set.
      reg = (reg >> 1) ^ (0xEDB88320u & (0u - (reg & 1u)));
    }
  }
  return reg;
}

// Chunk sizes from the control bytes, 1 to 4 chunks.
std::vector<std::uint32_t> ChooseChunks(Control& control, std::size_t total) {
  // The sizes always add up to `total`, and the last chunk takes what is left, possibly nothing.
  // For a total of 100 the control bytes 2, 0, 4, 1, 200 ask for three chunks: 8 * (1 + 4) = 40,
  // then 200 cut to the remaining 60, then 0.
  std::vector<std::uint32_t> chunks;
  const std::size_t count = 1 + control.Byte() % 4;
  std::size_t left = total;
  for (std::size_t i = 0; i + 1 < count && left > 0; ++i) {
    std::size_t size = control.Byte() % 2 == 0 ? 8 * (1 + control.Byte() % 64) : control.Byte();
    size = size < left ? size : left;
    chunks.push_back(static_cast<std::uint32_t>(size));
    left -= size;
  }
  chunks.push_back(static_cast<std::uint32_t>(left));
  return chunks;
}

void EncryptFile(Control& control) {
  const std::int32_t mode = ChooseMode(control);
  const Text phrase = ChooseText(control, 219);
  const Text group = ChooseText(control, 64);
  const bool fast = (control.Byte() & 1) != 0;
  const std::size_t total = control.Byte() % 2 == 0 ? control.Byte() : 4 * control.Word() % 2000;
  std::vector<std::uint8_t> plain(total, 0xA5);
  const std::vector<std::uint32_t> chunks = ChooseChunks(control, total);
  std::size_t at = 0;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    // A file in a single chunk carries both flags at once. The flags must be the same in the size
    // call and in the real one.
    std::uint32_t flags = (i == 0 ? FLAG_FIRST : 0) | (i + 1 == chunks.size() ? FLAG_LAST : 0);
    if (fast) {
      flags |= FLAG_FAST;
    }
    const std::uint8_t* data = plain.data() + at;
    std::int32_t needed = 0;
    if (EncryptFileData(data, chunks[i], nullptr, &needed, mode, phrase.get(), group.get(),
                        flags) != 0) {
      return;
    }
    Buffer out(static_cast<std::size_t>(needed));
    std::int32_t size = needed;
    if (EncryptFileData(data, chunks[i], out.bytes(), &size, mode, phrase.get(), group.get(),
                        flags) != 0) {
      return;
    }
    Require(size == needed, "EncryptFileData: output size other than announced");
    at += chunks[i];
  }
}

void DecryptFile(Control& control) {
  const std::int32_t mode = ChooseMode(control);
  const Text phrase = ChooseText(control, 219);
  const Text group = ChooseText(control, 64);
  // The file: header, in fast group mode the enciphered key, ciphertext,
  // trailer; the header's flags, the blob and the ciphertext from the control
  // bytes, the checksum right unless the control bytes damage it.
  std::vector<std::uint8_t> file(48, 0);
  // Byte 4 holds the flags, with bit 0 for fast mode; byte 5 tells whether the checksum is a
  // trailer; bytes 12 to 47 are the 36-byte blob. Without a trailer the checksum takes bytes 0 to
  // 3.
  file[4] = control.Byte();
  file[5] = control.Byte() % 4 == 0 ? 0 : 1;
  for (std::size_t i = 12; i < 48; ++i) {
    file[i] = control.Byte();
  }
  if ((file[4] & 1) != 0 && mode == 3) {
    file.resize(48 + 32, 0x3C);
  }
  const std::size_t body = control.Byte() % 2 == 0 ? control.Byte() : 4 * control.Word() % 2000;
  file.resize(file.size() + body, 0xC3);
  const bool trailer = file[5] != 0;
  // Covers byte 4 to the end of the ciphertext and must be computed before the trailer is
  // appended. Starting at 4 leaves out the place where a checksum in the header goes.
  std::uint32_t crc = ~Crc32(0xFFFFFFFFu, file.data() + 4, file.size() - 4);
  const bool damaged = control.Byte() % 4 == 0;
  if (damaged) {
    // Flipping exactly one bit guarantees a checksum that differs from the right one.
    crc ^= 1u << (control.Byte() % 32);
  }
  if (trailer) {
    for (int i = 0; i < 4; ++i) {
      file.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    }
  } else {
    for (int i = 0; i < 4; ++i) {
      file[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (8 * i));
    }
  }
  // The first chunk holds at least the header; a file cut short sometimes.
  std::size_t total = file.size();
  if (control.Byte() % 16 == 0) {
    total = control.Byte() % (total + 1);
  }
  std::vector<std::uint32_t> chunks = ChooseChunks(control, total);
  // Moves bytes from the second chunk to the first without changing the total: chunks of 8 and 100
  // become 48 and 60. A second chunk that is too small is used up whole and leaves the first below
  // 48.
  if (chunks.size() > 1 && chunks[0] < 48 && total >= 48) {
    const std::uint32_t moved = std::min<std::uint32_t>(48 - chunks[0], chunks[1]);
    chunks[0] += moved;
    chunks[1] -= moved;
  }
  std::size_t at = 0;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const bool last = i + 1 == chunks.size();
    const std::uint32_t flags = (i == 0 ? FLAG_FIRST : 0) | (last ? FLAG_LAST : 0);
    const std::uint8_t* data = file.data() + at;
    std::int32_t needed = 0;
    if (DecryptFileData(data, chunks[i], nullptr, &needed, mode, phrase.get(), group.get(),
                        flags) != 0) {
      return;
    }
    Buffer out(static_cast<std::size_t>(needed));
    std::int32_t size = needed;
    if (DecryptFileData(data, chunks[i], out.bytes(), &size, mode, phrase.get(), group.get(),
                        flags) != 0) {
      return;
    }
    // The size pass does not take the enciphered key of a fast group-mode
    // file off its first chunk: there it may announce 32 bytes more.
    const bool key_chunk = i == 0 && mode == 3 && chunks[i] >= 5 && (data[4] & 1) != 0;
    Require(size == needed || (key_chunk && size + 32 == needed),
            "DecryptFileData: output size other than announced");
    at += chunks[i];
    if (last) {
      // Only success on the last chunk counts as accepting the file; earlier chunks may succeed
      // before the checksum can be judged.
      Require(!damaged, "DecryptFileData: a damaged checksum accepted");
      Require(total == file.size(), "DecryptFileData: a file cut short accepted");
    }
  }
}

void GroupList() {
  std::uint64_t needed = 0;
  if (GetGroupList(nullptr, &needed) != 0) {
    return;
  }
  Require(needed <= 64 * 65, "GetGroupList: a list longer than any token holds");
  // The second pass asks the token again: its answers may differ now.
  Buffer out(static_cast<std::size_t>(needed));
  std::uint64_t size = needed;
  if (GetGroupList(out.bytes(), &size) != 0) {
    return;
  }
  Require(size <= needed, "GetGroupList: more written than the buffer holds");
  // Entries: attribute, name, zero.
  std::size_t at = 0;
  while (at < size) {
    Require(size - at >= 2, "GetGroupList: a cut entry");
    // The search starts after the attribute byte, which may itself be zero. For 01 "team" 00 the
    // zero is at 5 and the next entry starts at 6. Each round moves on by at least two bytes, so
    // the loop ends.
    const void* end = std::memchr(out.data + at + 1, 0, size - at - 1);
    Require(end != nullptr, "GetGroupList: an entry without its zero");
    at = static_cast<std::size_t>(static_cast<const char*>(end) - out.data) + 1;
  }
}

void CheckExchangeText(const char* text, std::int32_t size, std::int32_t capacity,
                       const char* what) {
  // The size counts the terminating zero, so 3 is one byte in hexadecimal, and 510 digits are 255
  // bytes.
  Require(size >= 3 && size <= capacity, what);
  const std::size_t length = std::strlen(text);
  Require(length + 1 == static_cast<std::size_t>(size) && length % 2 == 0 && length <= 510, what);
  Require(IsUpperHex(text, length), what);
}

void Request(Control& control) {
  const Text phrase = ChooseText(control, 63);
  std::int32_t needed = 0;
  if (CreateRequestForGroup(phrase.get(), nullptr, &needed) != 0) {
    return;
  }
  const std::int32_t capacity = control.Byte() % 8 == 0 ? needed - 1 : needed;
  Buffer out(static_cast<std::size_t>(capacity > 0 ? capacity : 0));
  std::int32_t size = capacity;
  if (CreateRequestForGroup(phrase.get(), out.data, &size) != 0) {
    return;
  }
  CheckExchangeText(out.data, size, capacity, "CreateRequestForGroup: a bad request text");
}

void Invite(Control& control) {
  const Text group = ChooseText(control, 63);
  const std::string request = ChooseHex(control, control.Byte() % 140);
  // There is no size call here: 512 has room for the longest text CheckExchangeText allows, 511
  // with its zero, while 8 makes the layer deal with a buffer that is too short.
  std::int32_t capacity = control.Byte() % 8 == 0 ? 8 : 512;
  Buffer out(static_cast<std::size_t>(capacity));
  std::int32_t size = capacity;
  if (CreateInviteForGroup(group.get(), request.c_str(), out.data, &size) != 0) {
    return;
  }
  CheckExchangeText(out.data, size, capacity, "CreateInviteForGroup: a bad invitation text");
}

void Accept(Control& control) {
  const std::string invitation = ChooseHex(control, control.Byte() % 140);
  const Text group = ChooseText(control, 63);
  const Text phrase = ChooseText(control, 63);
  AcceptInviteForGroup(invitation.c_str(), group.get(), phrase.get());
}

void Notepad(Control& control) {
  const std::uint8_t what = control.Byte();
  if (what % 4 == 0) {
    std::uint32_t area = 0;
    std::uint32_t policy = 0;
    if (GetNoteInf(&area, &policy, static_cast<std::int32_t>(control.Byte() % 8), 0) == 0) {
      Require(policy == 1 || policy == 2, "GetNoteInf: an unknown policy");
      Require(area <= 0xFFFF, "GetNoteInf: an area beyond two-byte offsets");
    }
    return;
  }
  if (what % 4 == 1) {
    std::vector<std::uint8_t> data(control.Word() % 1200, 0x4E);
    WriteNote(data.data(), control.Byte() % 16 == 0 ? -1 : static_cast<std::int32_t>(data.size()),
              control.Word(), 0);
    return;
  }
  // At least one byte is asked for. The seed's 3, 0x02, 0x00 gives 1 + 512 = 513, more than the
  // 256 data bytes of one answer, so the layer has to put several together.
  const std::int32_t wanted = what % 4 == 2 ? 1 + control.Byte() : 1 + control.Word() % 3000;
  Buffer out(static_cast<std::size_t>(wanted));
  std::int32_t size = wanted;
  if (ReadNote(out.bytes(), &size, control.Word()) == 0) {
    Require(size >= 0 && size <= wanted, "ReadNote: more delivered than asked for");
  }
}

void CheckDuplicationText(const char* text, std::int32_t size) {
  const std::size_t length = std::strlen(text);
  Require(length + 1 == static_cast<std::size_t>(size), "GetDublData: size and text disagree");
  Require(length % 2 == 0 && IsUpperHex(text, length), "GetDublData: not hexadecimal");
  // Records: 01, length (1..255), piece.
  std::size_t at = 0;
  while (at < length) {
    Require(length - at >= 4, "GetDublData: a cut record");
    Require(text[at] == '0' && text[at + 1] == '1', "GetDublData: a record without its mark");
    const unsigned piece =
        static_cast<unsigned>(std::strtoul(std::string(text + at + 2, 2).c_str(), nullptr, 16));
    // In "0103AABBCC" the length field is 3 and 10 - 0 - 4 = 6 digits remain, just the 2 * 3
    // needed, so the position moves to 10 and the walk ends.
    Require(piece >= 1 && length - at - 4 >= 2 * piece, "GetDublData: a bad record length");
    at += 4 + 2 * piece;
  }
}

void Duplication(Control& control) {
  const Text puk = ChooseText(control, 255);
  if (control.Byte() % 2 == 0) {
    std::int32_t needed = 0;
    if (GetDublData(puk.get(), nullptr, &needed) != 0) {
      return;
    }
    Require(needed >= 1, "GetDublData: no room for the terminating zero");
    const std::int32_t capacity = control.Byte() % 8 == 0 ? needed - 1 : needed;
    if (capacity <= 0) {
      return;
    }
    Buffer out(static_cast<std::size_t>(capacity));
    std::int32_t size = capacity;
    if (GetDublData(puk.get(), out.data, &size) == 0) {
      Require(size <= capacity, "GetDublData: more written than the buffer holds");
      CheckDuplicationText(out.data, size);
    }
    return;
  }
  std::string text;
  const std::size_t records = control.Byte() % 4;
  for (std::size_t i = 0; i < records; ++i) {
    std::string piece = control.Bytes(255);
    // Built like the records CheckDuplicationText expects, mark and length first. The length fits
    // its byte because Bytes(255) returns no more than 255, but it can be 0, which the check on
    // exported text would refuse.
    std::string record = {static_cast<char>(1), static_cast<char>(piece.size())};
    record += piece;
    text += HexOf(reinterpret_cast<const std::uint8_t*>(record.data()), record.size());
  }
  if (control.Byte() % 8 == 0) {
    text = ChooseHex(control, control.Byte());
  }
  SetDublData(puk.get(), text.c_str());
}

void Secrets(Control& control) {
  const std::uint8_t which = control.Byte();
  // Both texts are drawn whatever the choice, so the byte layout is the same for each, and a
  // choice that uses one text still consumes the second.
  const Text first = ChooseText(control, 255);
  const Text second = ChooseText(control, 255);
  switch (which % 12) {
    case 0:
      // Bit 4 of the same byte supplies the second argument: 0 selects this case with 0, and 48
      // (48 % 12 = 0) selects it with 16.
      VerifyPIN(first.get(), which & 16);
      break;
    case 1:
      VerifyPUK(first.get());
      break;
    case 2:
      VerifyErasePas(first.get());
      break;
    case 3:
      VerifyNotePas(first.get(), which & 16);
      break;
    case 4:
      UnblockPIN(first.get(), second.get());
      break;
    case 5:
      UnblockNotePas(first.get(), second.get());
      break;
    case 6:
      ChangePIN(first.get(), second.get());
      break;
    case 7:
      ChangePUK(first.get(), second.get());
      break;
    case 8:
      ChangeErasePas(first.get(), second.get());
      break;
    case 9:
      ChangeNotePas(first.get(), second.get());
      break;
    case 10:
      CleanCard(control.Byte() % 8);
      break;
    default:
      RepareTracBuf();
      break;
  }
}

void Groups(Control& control) {
  const std::uint8_t which = control.Byte();
  const Text first = ChooseText(control, 63);
  const Text second = ChooseText(control, 63);
  switch (which % 4) {
    case 0:
      CreateGroup(first.get(), second.get());
      break;
    case 1:
      RenameGroup(first.get(), second.get());
      break;
    case 2:
      ChangePasPhrGroup(first.get(), second.get());
      break;
    default:
      DeleteGroup(first.get());
      break;
  }
}

void NotepadArea(Control& control) {
  const std::uint8_t which = control.Byte();
  // Drawn for CreateNote too, which does not use it; a script must supply the byte all the same.
  const std::int32_t version = control.Byte() % 8;
  switch (which % 3) {
    case 0:
      CreateNote();
      break;
    case 1:
      ChangeNotePolicy(version);
      break;
    default:
      ClearNote(version);
      break;
  }
}

void ErrorText() {
  std::int32_t needed = 0;
  // Unlike the other operations, this one must succeed at any point of a script, even before
  // anything has failed. No other call comes between the two passes, so the sizes must agree
  // exactly.
  Require(GetError(nullptr, &needed) == 0 && needed >= 3, "GetError: no size");
  Buffer out(static_cast<std::size_t>(needed));
  std::int32_t size = needed;
  Require(GetError(out.data, &size) == 0 && size == needed &&
              std::strlen(out.data) + 1 == static_cast<std::size_t>(needed),
          "GetError: the message does not fit the size it announced");
}

}  // namespace

void SetAnswers(const std::uint8_t* data, std::size_t size) {
  answers = data;
  answers_size = size;
  answers_at = 0;
}

CardTransmitHook ReplayHook() {
  return &Replay;
}

CardTransmitHook AcceptingHook() {
  // The name is shared with the operation Accept(Control&); the return type selects the hook.
  return &Accept;
}

void AppendAnswer(std::vector<std::uint8_t>* stream, const std::uint8_t* answer,
                  std::size_t length) {
  // This bound keeps the second length byte within 0 to 3, so Replay's modulo 4 loses nothing and
  // the bit for a false length stays clear: 258 bytes are written as 255, 3 and the data.
  Require(length <= kLayerBuffer, "an answer longer than the layer reads");
  if (length < 255) {
    stream->push_back(static_cast<std::uint8_t>(length));
  } else {
    stream->push_back(255);
    stream->push_back(static_cast<std::uint8_t>(length - 255));
  }
  stream->insert(stream->end(), answer, answer + length);
}

void Require(bool condition, const char* what) {
  // Aborting makes the fuzzer treat a broken promise as a crash and keep the input; unlike assert,
  // it also works in builds with NDEBUG.
  if (!condition) {
    std::fprintf(stderr, "token layer fuzz: %s\n", what);
    std::abort();
  }
}

void ConnectWith(CardTransmitHook hook) {
  // The fuzz token's administrative code, for the operations that create
  // files on the token.
  SetAdminAccessCode(kFuzzAdminCode, sizeof kFuzzAdminCode);
  // A refused connection aborts, so the hook must be one that answers properly, such as
  // AcceptingHook or an attached virtual token, not one that replays arbitrary input.
  Require(ConnectToKelvo(hook, 1) == 0, "no connection through the hook");
}

void RunScript(const std::uint8_t* control_bytes, std::size_t size, CardTransmitHook hook) {
  Control control(control_bytes, size);
  // Each round takes at least the operation byte, so the script ends with its control bytes. An
  // operation that fails does not stop it; the next starts at the byte after the last one drawn.
  while (control.more()) {
    switch (control.Byte() % 16) {
      case 0:
        // A fresh connection through whatever hook answers now.
        if (ConnectToKelvo(hook, 1) != 0) {
          return;  // no current token: the rest would only repeat the failure
        }
        break;
      case 1:
        Identity();
        break;
      case 2:
        Message(control, true);
        break;
      case 3:
        Message(control, false);
        break;
      case 4:
        EncryptFile(control);
        break;
      case 5:
        DecryptFile(control);
        break;
      case 6:
        GroupList();
        break;
      case 7:
        Request(control);
        break;
      case 8:
        Invite(control);
        break;
      case 9:
        Accept(control);
        break;
      case 10:
        Notepad(control);
        break;
      case 11:
        Duplication(control);
        break;
      case 12:
        Secrets(control);
        break;
      case 13:
        Groups(control);
        break;
      case 14:
        NotepadArea(control);
        break;
      default:
        ErrorText();
        break;
    }
  }
}

}  // namespace kelvo::fuzz
