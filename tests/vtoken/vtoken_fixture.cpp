/*
 * Sets up test tokens and drives them through the host library's APDU functions. MakeToken
 * provisions a state file in a temporary directory and loads a token from it, and a Host attaches
 * that token to the library and sends everything through one reader. Its methods return the
 * library's result, while sw() gives the status word behind it. Encrypt and Decrypt first go
 * through Prepare, which selects the application and sets the key reference, and then send their
 * data through Stream. They do not verify the PIN, so a test has to call Login before them. Use
 * swaps the attached token, which lets Join work with two tokens in turn.
 */
#include "vtoken_fixture.h"

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "card_wire/token_layer.h"

namespace vt {

Bytes Hex(const std::string& text) {
  // Each byte takes two digits, so half the text length is enough room, and spaces only make it
  // larger than needed. The extra byte keeps the buffer from being empty, and the returned count
  // then sets the real size.
  Bytes out(text.size() / 2 + 1);
  const uint32_t n = Hex2Data(out.data(), text.c_str(), static_cast<uint32_t>(out.size()));
  out.resize(n);
  return out;
}

std::string ToHex(const Bytes& bytes) {
  // The extra character is room for the terminator that the conversion writes; it is removed again
  // below.
  std::string out(bytes.size() * 2 + 1, '\0');
  Data2Hex(out.data(), bytes.data(), static_cast<int32_t>(bytes.size()));
  out.pop_back();
  return out;
}

Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

Bytes Field(const std::string& text) {
  // Names and pass phrases travel as fixed fields of 64 bytes, filled up with zeros. The copy does
  // not check the length, so the text must not be longer than 64 characters.
  Bytes field(64, 0);
  std::copy(text.begin(), text.end(), field.begin());
  return field;
}

uint16_t StatusOf(const Bytes& response) {
  // An answer too short to hold a status word gives 0, which matches no status the tests expect.
  // Otherwise the last two bytes are joined, so 90 00 becomes 0x9000.
  if (response.size() < 2) {
    return 0;
  }
  return static_cast<uint16_t>(response[response.size() - 2] << 8 | response.back());
}

TempDir::TempDir() {
  std::string pattern = ::testing::TempDir() + "/vtoken_XXXXXX";
  // mkdtemp replaces the X characters in the string it is given, so afterwards pattern holds the
  // real path.
  const char* made = mkdtemp(pattern.data());
  EXPECT_NE(made, nullptr);
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The overload with an error code is used so that a failed removal does not throw out of the
  // destructor.
  std::filesystem::remove_all(path_, ignored);
}

ProvisionOptions Options(uint16_t version, Model model, Protocol protocol) {
  ProvisionOptions options;
  options.version = version;
  options.model = model;
  options.protocol = protocol;
  options.pin = kPinText;
  options.puk = kPukText;
  options.wipe_password = kWipeText;
  options.notepad_password = kNoteText;
  options.admin_code = kAdminCode;
  return options;
}

std::unique_ptr<Token> MakeToken(const TempDir& dir, const std::string& name,
                                 const ProvisionOptions& options) {
  std::string error;
  const std::string path = dir.File(name);
  // EXPECT is used because ASSERT returns without a value and does not compile in a function that
  // returns one. A caller may therefore receive a null token after a failure.
  EXPECT_TRUE(Token::Provision(options, path, &error)) << error;
  std::unique_ptr<Token> token = Token::Load(path, &error);
  EXPECT_NE(token, nullptr) << error;
  return token;
}

Host::Host(Token* token) : reader_(AllocReaderStruct(nullptr)) {
  OpenReaderContext(kelvo::vtoken::AttachHook(token));
}

Host::~Host() {
  FreeReaderStruct(reader_);
  kelvo::vtoken::AttachHook(nullptr);
  CloseReaderContext();
}

void Host::Use(Token* token) {
  // The reader stays the same; only the token behind it changes. The new token has its own
  // selection and verification state, so callers select or log in again.
  kelvo::vtoken::AttachHook(token);
}

uint16_t Host::sw() const {
  return GetSW(reader_);
}

uint32_t Host::Send(const std::string& hex, Bytes* out) {
  const Bytes command = Hex(hex);
  uint8_t buffer[256];
  // The length goes in as the size of the buffer and comes back as the number of bytes received.
  uint64_t length = sizeof buffer;
  const uint32_t result =
      Transmit(command.data(), static_cast<uint32_t>(command.size()), buffer, &length, reader_);
  if (out != nullptr) {
    // After a failure the output is emptied, so a caller does not mistake an earlier answer for a
    // new one.
    out->assign(buffer, buffer + (result == 0 ? length : 0));
  }
  return result;
}

uint32_t Host::SelectApp() {
  return APDU_SelectApplication(reader_);
}

uint32_t Host::Verify(uint8_t ref, const std::string& secret) {
  return Verify(ref, Text(secret));
}

uint32_t Host::Verify(uint8_t ref, const Bytes& secret) {
  // An empty secret is passed as a null pointer with length 0, which the tests use to ask for the
  // state of a secret. The length is cut to eight bits, so a secret may have at most 255 bytes.
  return APDU_VerifyPassword(reader_, ref, secret.empty() ? nullptr : secret.data(),
                             static_cast<uint8_t>(secret.size()));
}

uint32_t Host::Login() {
  const uint32_t selected = SelectApp();
  return selected != 0 ? selected : Verify(kPin, kPinText);
}

uint32_t Host::Prepare(int mode, const std::string& group) {
  // The array is indexed directly by mode, so mode must be 1, 2 or 3. The first entry only fills
  // the unused index 0.
  static constexpr uint8_t kSelector[] = {0, 0x0B, 0x0D, 0x0F};
  uint32_t result = SelectApp();
  if (result == 0) {
    result = APDU_MSEReset(reader_);
  }
  if (result == 0) {
    result = APDU_MSESetEnc(reader_, 0x83, kSelector[mode]);
  }
  // Only mode 3 works with a group, so the other modes ignore the name.
  if (result == 0 && mode == 3) {
    const Bytes field = Field(group);
    result = APDU_SelectGroup(reader_, field.data(), 64);
  }
  return result;
}

namespace {

// Streams `data` through PSO as one chain of `piece`-byte commands.
uint32_t Stream(ReaderStruct* reader, bool encipher, const Bytes& data, Bytes* out,
                std::size_t piece) {
  // The output has the same length as the input, so each piece is written at the offset it was
  // read from.
  out->assign(data.size(), 0);
  // Only the last piece closes the chain: 40 bytes in pieces of 16 go out as 16, 16 and 8, with
  // last set for the 8. Empty data send no command and return 0. The piece size must be from 1 to
  // 255, because zero would never advance and a larger count does not fit the length byte.
  for (std::size_t at = 0; at < data.size(); at += piece) {
    const std::size_t n = std::min(piece, data.size() - at);
    const bool last = at + n == data.size();
    const uint32_t result = encipher
                                ? APDU_PSO_Enc(reader, data.data() + at, static_cast<uint8_t>(n),
                                               out->data() + at, last)
                                : APDU_PSO_Dec(reader, data.data() + at, static_cast<uint8_t>(n),
                                               out->data() + at, last);
    if (result != 0) {
      return result;
    }
  }
  return 0;
}

}  // namespace

uint32_t Host::Encrypt(int mode, const std::string& pass_phrase, const std::string& group,
                       const Bytes& message, Bytes* blob_and_ciphertext, std::size_t piece) {
  uint32_t result = Prepare(mode, group);
  if (result != 0) {
    return result;
  }
  uint8_t blob[36];
  uint64_t blob_length = sizeof blob;
  const Bytes phrase = Text(pass_phrase);
  result = APDU_GenSesKey(reader_, phrase.empty() ? nullptr : phrase.data(),
                          static_cast<uint8_t>(phrase.size()), static_cast<uint8_t>(mode), blob,
                          &blob_length);
  if (result != 0) {
    return result;
  }
  EXPECT_EQ(blob_length, 36u);
  Bytes ciphertext;
  result = Stream(reader_, true, message, &ciphertext, piece);
  if (result == 0) {
    // The 36-byte blob goes in front of the ciphertext, where Decrypt expects it. The output is
    // written only on success, so a failed call leaves the caller's buffer as it was.
    blob_and_ciphertext->assign(blob, blob + blob_length);
    blob_and_ciphertext->insert(blob_and_ciphertext->end(), ciphertext.begin(), ciphertext.end());
  }
  return result;
}

uint32_t Host::Decrypt(int mode, const std::string& pass_phrase, const std::string& group,
                       const Bytes& blob_and_ciphertext, Bytes* message, std::size_t piece) {
  uint32_t result = Prepare(mode, group);
  if (result != 0) {
    return result;
  }
  const Bytes phrase = Text(pass_phrase);
  // The first 36 bytes are the blob from Encrypt and the rest is ciphertext, so the input must
  // have at least 36 bytes.
  result = APDU_SetSesKey(reader_, phrase.empty() ? nullptr : phrase.data(),
                          static_cast<uint8_t>(phrase.size()), blob_and_ciphertext.data(), 36,
                          static_cast<uint8_t>(mode), nullptr, nullptr);
  if (result != 0) {
    return result;
  }
  return Stream(reader_, false, Bytes(blob_and_ciphertext.begin() + 36, blob_and_ciphertext.end()),
                message, piece);
}

uint32_t Host::CreateGroup(const std::string& name, const std::string& pass_phrase) {
  const Bytes a = Field(name);
  const Bytes b = Field(pass_phrase);
  return APDU_CreateGroup(reader_, a.data(), 64, b.data(), 64);
}

uint32_t Host::ListGroups(std::vector<std::pair<std::string, bool>>* groups, int* commands) {
  groups->clear();
  int32_t version = 0;
  uint32_t result = SelectApp();
  if (result == 0) {
    result = APDU_GetCardVer(reader_, &version);
  }
  int sent = 0;
  // Each call returns another batch of records, and an empty answer ends the list. That last call
  // is counted too, so commands is one more than the number of batches when the listing succeeds.
  while (result == 0) {
    uint8_t buffer[256];
    uint64_t length = sizeof buffer;
    result = APDU_GetGroupNameList(reader_, buffer, &length, static_cast<uint32_t>(version));
    ++sent;
    if (result != 0 || length == 0) {
      break;
    }
    EXPECT_EQ(length % 65, 0u) << "records are whole";
    for (uint64_t at = 0; at + 65 <= length; at += 65) {
      const char* name = reinterpret_cast<const char*>(buffer + at);
      // A record is 64 bytes of name and one flag byte. A name that fills its field has no
      // terminating zero, so the search for its end stops at 64.
      groups->emplace_back(std::string(name, strnlen(name, 64)), buffer[at + 64] == 1);
    }
  }
  if (commands != nullptr) {
    *commands = sent;
  }
  return result;
}

uint32_t Host::Join(Token* self, Token* admin, const std::string& admin_group_name,
                    const std::string& request_phrase, const std::string& accept_phrase,
                    const std::string& local_name) {
  // The joining token makes the request, the admin token turns it into an invitation, and the
  // joining token accepts it. Each change of token needs a new Login.
  Use(self);
  uint32_t result = Login();
  uint8_t request[255];
  uint8_t request_length = sizeof request;
  const Bytes phrase = Field(request_phrase);
  if (result == 0) {
    result = APDU_CreateRequestGroup(reader_, phrase.data(), 64, request, &request_length);
  }
  if (result != 0) {
    return result;
  }
  EXPECT_LE(request_length, 127);

  Use(admin);
  uint8_t invitation[255];
  uint8_t invitation_length = sizeof invitation;
  const Bytes name = Field(admin_group_name);
  result = Login();
  if (result == 0) {
    result = APDU_SelectGroup(reader_, name.data(), 64);
  }
  if (result == 0) {
    result =
        APDU_CreateInviteGroup(reader_, request, request_length, invitation, &invitation_length);
  }
  if (result != 0) {
    // On every way out, the token that wants to join is the one attached, so the caller can go on
    // with it even after a failure.
    Use(self);
    return result;
  }
  EXPECT_EQ(invitation_length, 36);

  Use(self);
  const Bytes local = Field(local_name);
  const Bytes accept = Field(accept_phrase);
  result = Login();
  if (result == 0) {
    result = APDU_AcceptInviteGroup(reader_, invitation, invitation_length, local.data(), 64,
                                    accept.data(), 64);
  }
  return result;
}

}  // namespace vt
