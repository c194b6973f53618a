// Passwords and wipe: verifying, changing and unblocking the four secrets of
// the card application (PIN, PUK, wipe password, notepad password), and
// wiping the token. The token keeps the secrets, counts the tries and checks
// the minimum length; the host sends the texts as typed and records every
// failure through SetError.
//
// No operation copies a secret: the caller's text goes straight into the
// command buffer, which the command set wipes after every exchange.

#include <cstring>

#include "context.h"
#include "interface_notepad.h"
#include "result_codes.h"
#include "token_ids.h"

using namespace kelvo;

namespace {

// One length byte carries the text; a longer text would be cut to its first
// bytes, so that a new PIN of 260 characters would silently become one of 4.
constexpr std::size_t kMaxTextLength = 255;
// The trac buffer bytes marked before a verification on old tokens.
constexpr uint8_t kTracMarkLength = 80;
constexpr uint8_t kTracMark = 0x01;
constexpr uint8_t kPukChanged = 0x01;
constexpr int32_t kLastVersionWithoutNoteClear = 4;

uint32_t Fail(uint32_t code) {
  return SetError(code, cur_context.reader);
}

bool Given(const char* text) {
  return text != nullptr && text[0] != '\0';
}

// The text's byte length as the single length byte of the command; false
// when the text does not fit one command.
bool TextLength(const char* text, uint8_t* length) {
  const std::size_t n = strnlen(text, kMaxTextLength + 1);
  if (n > kMaxTextLength) {
    return false;
  }
  *length = static_cast<uint8_t>(n);
  return true;
}

const uint8_t* AsBytes(const char* text) {
  return reinterpret_cast<const uint8_t*>(text);
}

// Marks the start of the trac buffer in the master file, as tokens of the
// old versions expect before a verification.
uint32_t MarkTracBuffer(ReaderStruct* reader) {
  uint32_t result = APDU_Select(reader, kFileMaster, sizeof kFileMaster);
  if (result == kOk) {
    result = APDU_Select(reader, kFileTracBuffer, sizeof kFileTracBuffer);
  }
  if (result == kOk) {
    uint8_t marks[kTracMarkLength];
    std::memset(marks, kTracMark, sizeof marks);
    result = APDU_UpdateBinary(reader, marks, sizeof marks, 0);
  }
  return result;
}

// VERIFY with a text, or without data (is the secret verified?) for null.
uint32_t Verify(uint8_t key_ref, const char* text, uint8_t old_version) {
  ReaderStruct* reader = cur_context.reader;
  uint8_t length = 0;
  if (text != nullptr && !TextLength(text, &length)) {
    return Fail(kInvalidArgument);
  }
  uint32_t result = kOk;
  if (text != nullptr && old_version != 0) {
    result = MarkTracBuffer(reader);
  }
  if (result == kOk) {
    result = APDU_SelectApplication(reader);
  }
  if (result == kOk) {
    result =
        APDU_VerifyPassword(reader, key_ref, text != nullptr ? AsBytes(text) : nullptr, length);
  }
  return result == kOk ? kOk : Fail(result);
}

// SELECT application, VERIFY of the old value, CHANGE REFERENCE DATA.
uint32_t VerifyAndChange(uint8_t key_ref, const char* old_text, const char* new_text) {
  if (!Given(old_text) || !Given(new_text)) {
    return Fail(kBadInput);
  }
  uint8_t old_length = 0;
  uint8_t new_length = 0;
  if (!TextLength(old_text, &old_length) || !TextLength(new_text, &new_length)) {
    return Fail(kInvalidArgument);
  }
  ReaderStruct* reader = cur_context.reader;
  uint32_t result = APDU_SelectApplication(reader);
  if (result == kOk) {
    result = APDU_VerifyPassword(reader, key_ref, AsBytes(old_text), old_length);
  }
  if (result == kOk) {
    result = APDU_ChangeKey(reader, key_ref, AsBytes(new_text), new_length);
  }
  return result == kOk ? kOk : Fail(result);
}

// SELECT application, VERIFY of the PUK, RESET RETRY COUNTER, and CHANGE
// REFERENCE DATA when a new value is given. An empty new value reaches the
// command set, which refuses it (3) after the reset.
uint32_t Unblock(uint8_t key_ref, const char* puk, const char* new_text) {
  if (!Given(puk)) {
    return Fail(kBadInput);
  }
  uint8_t puk_length = 0;
  uint8_t new_length = 0;
  if (!TextLength(puk, &puk_length) ||
      (new_text != nullptr && !TextLength(new_text, &new_length))) {
    return Fail(kInvalidArgument);
  }
  ReaderStruct* reader = cur_context.reader;
  uint32_t result = APDU_SelectApplication(reader);
  if (result == kOk) {
    result = APDU_VerifyPassword(reader, kKeyPuk, AsBytes(puk), puk_length);
  }
  if (result == kOk) {
    result = APDU_UnblockKey(reader, key_ref);
  }
  if (result == kOk && new_text != nullptr) {
    result = APDU_ChangeKey(reader, key_ref, AsBytes(new_text), new_length);
  }
  return result == kOk ? kOk : Fail(result);
}

}  // namespace

extern "C" {

uint32_t VerifyPIN(const char* pin, uint8_t old_version) {
  return Verify(kKeyPin, pin, old_version);
}

uint32_t VerifyPUK(const char* puk) {
  return Verify(kKeyPuk, puk, 0);
}

uint32_t VerifyErasePas(const char* password) {
  return Verify(kKeyWipe, password, 0);
}

uint32_t VerifyNotePas(const char* password, uint8_t old_version) {
  return Verify(kKeyNotepad, password, old_version);
}

uint32_t UnblockPIN(const char* puk, const char* new_pin) {
  return Unblock(kKeyPin, puk, new_pin);
}

uint32_t UnblockNotePas(const char* puk, const char* new_password) {
  return Unblock(kKeyNotepad, puk, new_password);
}

uint32_t ChangePIN(const char* old_pin, const char* new_pin) {
  return VerifyAndChange(kKeyPin, old_pin, new_pin);
}

uint32_t ChangePUK(const char* old_puk, const char* new_puk) {
  const uint32_t changed = VerifyAndChange(kKeyPuk, old_puk, new_puk);
  if (changed != kOk) {
    return changed;
  }
  // The flag file tells GetPUKFlag that the issued PUK is gone. The PUK has
  // changed already when this fails; the failure is reported all the same.
  ReaderStruct* reader = cur_context.reader;
  uint32_t result = APDU_Select(reader, kFilePukFlag, sizeof kFilePukFlag);
  if (result == kOk) {
    result = APDU_UpdateBinary(reader, &kPukChanged, 1, 0);
  }
  return result == kOk ? kOk : Fail(result);
}

uint32_t ChangeErasePas(const char* old_password, const char* new_password) {
  return VerifyAndChange(kKeyWipe, old_password, new_password);
}

uint32_t ChangeNotePas(const char* old_password, const char* new_password) {
  return VerifyAndChange(kKeyNotepad, old_password, new_password);
}

uint32_t CleanCard(int32_t version) {
  ReaderStruct* reader = cur_context.reader;
  uint32_t result = APDU_SelectApplication(reader);
  if (result == kOk) {
    result = APDU_ClearCard(reader);
  }
  if (result != kOk) {
    return Fail(result);
  }
  if (version > kLastVersionWithoutNoteClear) {
    return kOk;  // the token's own wipe took the notepad with it
  }
  // Old tokens leave the notepad to the host. One that never created its
  // notepad area has no notepad to clear, and the wipe is complete.
  return ClearNotepadArea(version, true);
}

}  // extern "C"
