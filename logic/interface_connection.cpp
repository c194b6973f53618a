// Connection and token identity: finding the token among the attached
// readers, making its reader record current, and the identity questions
// asked right after connecting (serial number, version, PUK flag), plus the
// trac buffer repair that tokens up to version 3 need.

#include <cstring>

#include "admin_code.h"
#include "context.h"
#include "reader_struct.h"
#include "result_codes.h"
#include "secure_wipe.h"
#include "token_ids.h"

using namespace kelvo;

namespace {

constexpr uint32_t kReaderListSize = 1024;
constexpr uint8_t kSerialLength = 7;
constexpr int32_t kLastTracVersion = 3;
constexpr uint8_t kTracWriteLength = 240;

// Walks a PC/SC multi-string: names ended by NUL, the list by an empty name,
// never past the reported length.
template <typename Visit>
void ForEachReader(const char* list, uint32_t length, Visit visit) {
  uint32_t offset = 0;
  while (offset < length && list[offset] != '\0') {
    const char* name = list + offset;
    const std::size_t name_length = strnlen(name, length - offset);
    if (offset + name_length >= length) {
      return;  // a name without its NUL inside the reported length
    }
    visit(name);
    offset += static_cast<uint32_t>(name_length) + 1;
  }
}

// Lists the readers into `list` and makes the record that probes them. On
// failure the context is released and the code returned.
uint32_t BeginSearch(char (&list)[kReaderListSize], uint32_t* length, ReaderStruct** reader) {
  std::memset(list, 0, sizeof list);
  *length = sizeof list;
  const uint32_t listed = ListReaders(list, length);
  if (listed != 0) {
    CloseReaderContext();
    return listed;
  }
  if (*length > sizeof list) {
    *length = sizeof list;
  }
  *reader = AllocReaderStruct(nullptr);
  if (*reader == nullptr) {
    CloseReaderContext();
    return kInternal;
  }
  return kOk;
}

// A search that found nothing to keep.
uint32_t EndSearch(ReaderStruct* reader, uint32_t code) {
  CloseReaderContext();
  FreeReaderStruct(reader);
  return code;
}

enum class Probed { kToken, kOther, kBusy };

// Opens the record on the reader, shared, and asks for the card application
// inside a transaction of the record, so that no other program's command
// comes between and the probing close resets the card before the
// transaction ends. A reader whose card another program keeps in a
// transaction for longer than the wait is busy; it is left as it is.
Probed ProbeReader(ReaderStruct* reader, const char* name) {
  const uint32_t opened = OpenReader(name, reader, 0);
  if (opened == kTimeout) {
    return Probed::kBusy;
  }
  if (opened != kOk) {
    return Probed::kOther;
  }
  const CardHold hold = HoldCard(reader, kCardWaitMilliseconds);
  if (hold == CardHold::kBusy) {
    return Probed::kBusy;
  }
  if (hold != CardHold::kFailed) {
    reader->hold_depth = 1;
  }
  return APDU_SelectApplication(reader) == kOk ? Probed::kToken : Probed::kOther;
}

struct Probe {
  uint32_t count = 0;
  uint32_t busy = 0;
  char name[kReaderListSize] = {};
};

// Probes every listed reader but `skip`, closing (and so resetting) each.
void ProbeReaders(const char* list, uint32_t length, ReaderStruct* reader, const ReaderStruct* skip,
                  Probe* probe) {
  ForEachReader(list, length, [&](const char* name) {
    if (skip != nullptr && IsCurrentReader(skip, name)) {
      return;
    }
    const Probed probed = ProbeReader(reader, name);
    if (probed == Probed::kToken) {
      ++probe->count;
      std::strncpy(probe->name, name, sizeof probe->name - 1);
    }
    if (probed == Probed::kBusy || CloseReader(reader) == kTimeout) {
      ++probe->busy;
    }
  });
}

// The result of a search that found `probe` and could not connect: a busy
// reader may hold the token (or a second one), so it is reported as busy
// rather than as "no token".
uint32_t SearchResult(const Probe& probe) {
  if (probe.count >= 2) {
    return kSeveralTokens;
  }
  return probe.busy > 0 ? kTokenBusy : kNoToken;
}

// Opens the one token found again; kTokenBusy when another program took it
// in the meantime and kept it for the whole wait.
uint32_t Reopen(const Probe& probe, ReaderStruct* reader) {
  const uint32_t opened = OpenReader(probe.name, reader, 0);
  if (opened == kOk) {
    return kOk;
  }
  return opened == kTimeout ? kTokenBusy : kNoToken;
}

// Makes `record` the one held in `slot` and releases the record it replaces:
// a new connection supersedes the old one, which would otherwise stay
// allocated (and connected) for the rest of the process. The old handle is
// left without resetting the card, so a token connected again through the
// new record keeps its state.
void Hold(ReaderStruct** slot, ReaderStruct* record) {
  ReaderStruct* previous = *slot;
  *slot = record;
  if (previous != nullptr && previous != record) {
    ReleaseReaderStruct(previous);
  }
}

uint32_t Fail(uint32_t code) {
  return SetError(code, cur_context.reader);
}

}  // namespace

extern "C" {

uint32_t ConnectToKelvo(CardTransmitHook hook, uint8_t one_token) {
  // This program's own hold would keep its probe waiting.
  ReleaseTokenFully();
  const int32_t opened = OpenReaderContext(hook);
  if (opened != 0) {
    return static_cast<uint32_t>(opened);
  }
  if (hook != nullptr) {
    ReaderStruct* reader = AllocReaderStruct(nullptr);
    if (reader == nullptr) {
      return kInternal;
    }
    if (APDU_SelectApplication(reader) != 0) {
      FreeReaderStruct(reader);
      return kNoToken;
    }
    Hold(&cur_context.reader, reader);
    return kOk;
  }

  char list[kReaderListSize];
  uint32_t length = 0;
  ReaderStruct* reader = nullptr;
  const uint32_t begun = BeginSearch(list, &length, &reader);
  if (begun != kOk) {
    return begun;
  }
  if (one_token == 0) {
    // The first token found becomes current, its connection left open.
    bool found = false;
    uint32_t busy = 0;
    ForEachReader(list, length, [&](const char* name) {
      if (found) {
        return;
      }
      const Probed probed = ProbeReader(reader, name);
      if (probed == Probed::kToken) {
        found = true;
        if (reader->hold_depth > 0) {
          EndReaderTransaction(reader);  // the connection stays, the card as it is
          reader->hold_depth = 0;
        }
        return;
      }
      if (probed == Probed::kBusy || CloseReader(reader) == kTimeout) {
        ++busy;
      }
    });
    if (found) {
      Hold(&cur_context.reader, reader);
      return kOk;
    }
    return EndSearch(reader, busy > 0 ? kTokenBusy : kNoToken);
  }
  // Every token is probed (and reset by the probing close), then the only
  // one is connected again.
  Probe probe;
  ProbeReaders(list, length, reader, nullptr, &probe);
  if (probe.count == 1 && probe.busy == 0) {
    const uint32_t reopened = Reopen(probe, reader);
    if (reopened == kOk) {
      Hold(&cur_context.reader, reader);
      return kOk;
    }
    return EndSearch(reader, reopened);
  }
  return EndSearch(reader, SearchResult(probe));
}

uint32_t ConnectToSecondKelvo(void) {
  // A new context; the current token's connection, made under the earlier
  // one, stays usable.
  const int32_t opened = OpenReaderContext(nullptr);
  if (opened != 0) {
    return static_cast<uint32_t>(opened);
  }
  char list[kReaderListSize];
  uint32_t length = 0;
  ReaderStruct* reader = nullptr;
  const uint32_t begun = BeginSearch(list, &length, &reader);
  if (begun != kOk) {
    return begun;
  }
  Probe probe;
  ProbeReaders(list, length, reader, cur_context.reader, &probe);
  if (probe.count == 1 && probe.busy == 0) {
    const uint32_t reopened = Reopen(probe, reader);
    if (reopened == kOk) {
      Hold(&cur_context.second_reader, reader);
      return kOk;
    }
    return EndSearch(reader, reopened);
  }
  return EndSearch(reader, SearchResult(probe));
}

uint32_t SelectReader(const char* name) {
  if (name == nullptr || name[0] == '\0') {
    return Fail(kBadInput);
  }
  ReleaseTokenFully();
  ReaderStruct* reader = AllocReaderStruct(name);
  if (reader == nullptr || reader->name == nullptr) {
    FreeReaderStruct(reader);
    return SetError(kInternal, nullptr);
  }
  Hold(&cur_context.reader, reader);
  if (OpenReader(nullptr, reader, 0) != 0) {
    return SetError(kCommunication, reader);
  }
  return kOk;
}

uint32_t CheckCurrentReader(void) {
  if (cur_context.reader == nullptr) {
    return SetError(kInternal, nullptr);
  }
  return IsCardPowered(cur_context.reader);
}

ReaderStruct* NewReaderStruct(const char* name) {
  if (name == nullptr || cur_context.reader == nullptr) {
    return nullptr;
  }
  return AllocReaderStruct(name);
}

uint32_t GetSN(char* text) {
  if (text == nullptr) {
    return Fail(kBadInput);
  }
  uint8_t serial[kSerialLength];
  const uint32_t read = APDU_GetSN(cur_context.reader, serial, sizeof serial);
  if (read != kOk) {
    return Fail(read);
  }
  Data2Hex(text, serial, sizeof serial);
  return kOk;
}

uint32_t GetCardVer(uint32_t* version) {
  if (version == nullptr) {
    return Fail(kBadInput);
  }
  uint32_t result = APDU_SelectApplication(cur_context.reader);
  int32_t read_version = 0;
  if (result == kOk) {
    result = APDU_GetCardVer(cur_context.reader, &read_version);
  }
  if (result != kOk) {
    return Fail(result);
  }
  *version = static_cast<uint32_t>(read_version);
  return kOk;
}

uint32_t GetPUKFlag(uint8_t* flag) {
  if (flag == nullptr) {
    return Fail(kBadInput);
  }
  const uint32_t selected = APDU_SelectApplication(cur_context.reader);
  if (selected != kOk) {
    return Fail(selected);
  }
  if (APDU_Select(cur_context.reader, kFilePukFlag, sizeof kFilePukFlag) != kOk) {
    *flag = 0;  // tokens without the flag file report a changed PUK
    return kOk;
  }
  uint8_t changed = 0;
  int32_t length = 1;
  const uint32_t read = APDU_ReadBinary(cur_context.reader, &changed, &length, 0);
  if (read != kOk) {
    return Fail(read);
  }
  if (length != 1) {
    return Fail(kInternal);  // an empty flag file tells nothing
  }
  *flag = changed == 0 ? 1 : 0;
  return kOk;
}

uint32_t RepareTracBuf(void) {
  ReaderStruct* reader = cur_context.reader;
  uint32_t result = APDU_SelectApplication(reader);
  int32_t version = 0;
  if (result == kOk) {
    result = APDU_GetCardVer(reader, &version);
  }
  if (result != kOk) {
    return Fail(result);
  }
  if (version > kLastTracVersion) {
    return kOk;
  }
  result = APDU_Select(reader, kFileMaster, sizeof kFileMaster);
  if (result != kOk) {
    return Fail(result);
  }
  if (APDU_Select(reader, kFileTracBuffer, sizeof kFileTracBuffer) != kOk) {
    uint8_t code[kAdminCodeLength];
    if (!LoadAdminCode(code)) {
      return Fail(kAccessDenied);  // the token cannot be asked without the code
    }
    result = APDU_VerifyPassword(reader, kKeyAdmin, code, sizeof code);
    SecureWipe(code, sizeof code);
    if (result == kOk) {
      result = APDU_CreateBFTrac(reader);
    }
    if (result != kOk) {
      return Fail(result);
    }
  }
  uint8_t ones[kTracWriteLength];
  std::memset(ones, 0x01, sizeof ones);
  for (int pass = 0; pass < 2; ++pass) {
    result = APDU_UpdateBinary(reader, ones, sizeof ones, 0);
    if (result != kOk) {
      return Fail(result);
    }
  }
  return kOk;
}

// ---- Holding the token for an operation ---------------------------------

uint32_t HoldToken(uint8_t keeps_session) {
  ReaderStruct* reader = cur_context.reader;
  if (callbackFunc != nullptr || reader == nullptr || reader->card == 0) {
    return kOk;
  }
  if (reader->hold_depth > 0) {
    ++reader->hold_depth;
    return kOk;
  }
  switch (HoldCard(reader, kCardWaitMilliseconds)) {
    case CardHold::kHeld:
      reader->hold_depth = 1;
      return kOk;
    case CardHold::kHeldAfterReset:
      if (keeps_session != 0) {
        // The PIN, the open command chain of a file, the session key: all
        // went with the other program's reset.
        EndReaderTransaction(reader);
        return SetError(kTokenBusy, reader);
      }
      reader->hold_depth = 1;
      return kOk;
    case CardHold::kBusy:
      return SetError(kTokenBusy, reader);
    case CardHold::kFailed:
      break;
  }
  return kOk;
}

void ReleaseToken(void) {
  ReaderStruct* reader = cur_context.reader;
  if (reader == nullptr || reader->hold_depth == 0) {
    return;
  }
  if (--reader->hold_depth == 0 && reader->card != 0) {
    // On a card that was pulled this fails; the transaction is over anyway.
    EndReaderTransaction(reader);
  }
}

void ReleaseTokenFully(void) {
  ReaderStruct* reader = cur_context.reader;
  if (reader != nullptr && reader->hold_depth > 0) {
    reader->hold_depth = 1;
    ReleaseToken();
  }
}

bool IsTokenHeld(void) {
  return cur_context.reader != nullptr && cur_context.reader->hold_depth > 0;
}

}  // extern "C"
