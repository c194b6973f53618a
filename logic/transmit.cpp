// The reader layer: the only code that talks to PC/SC. It owns the PC/SC
// context, connects reader records, and exchanges one command APDU for one
// response APDU, with the recovery T=0 readers need (61xx and 6Cxx). A
// host-supplied transmit hook can replace PC/SC altogether.

#include <PCSC/pcsclite.h>
#include <PCSC/winscard.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "reader_struct.h"
#include "result_codes.h"
#include "secure_wipe.h"

using namespace kelvo;

extern "C" {
SCARDCONTEXT hSC = 0;
// Set by OpenReaderContext and left in place by CloseReaderContext, so the hook route stays chosen
// until the next open.
CardTransmitHook callbackFunc = nullptr;
}

namespace {

// Up to 256 data bytes plus the status word.
constexpr std::size_t kReceiveSize = 258;
constexpr uint16_t kSwOk = 0x9000;
constexpr uint8_t kSw1MoreData = 0x61;
constexpr uint8_t kSw1WrongLe = 0x6C;
// Only the four header bytes; Transmit appends P3, taken from SW2 of the 61xx answer.
constexpr uint8_t kGetResponse[4] = {0x00, 0xC0, 0x00, 0x00};
// SCardStatus state bits that mean a card is in the reader.
constexpr DWORD kCardPresentMask = 0x74;

char* CopyName(const char* name) {
  const std::size_t size = std::strlen(name) + 1;
  char* copy = static_cast<char*>(std::malloc(size));
  if (copy != nullptr) {
    std::memcpy(copy, name, size);
  }
  return copy;
}

// Keeps the raw PC/SC value for ReaderGetLastError and returns the mapped code. The cast to 32
// bits gives the same value whatever the width of LONG, which the cases in ProcessScardError rely
// on.
uint32_t StoreResult(ReaderStruct* reader, LONG result) {
  reader->last_result = static_cast<uint32_t>(result);
  return ProcessScardError(static_cast<uint32_t>(result));
}

// Sends one command by the hook or PC/SC and receives the answer into
// `receive`. On success `*received` holds at least the two status bytes.
uint32_t Exchange(ReaderStruct* reader, const uint8_t* command, uint32_t command_length,
                  uint8_t* receive, std::size_t* received) {
  // The same buffer serves both exchanges of a Transmit, so the first answer is cleared before the
  // second arrives.
  std::memset(receive, 0, kReceiveSize);
  if (callbackFunc != nullptr) {
    // Goes in as the buffer's capacity and is read back as the length of the answer, status word
    // included.
    uint32_t length = kReceiveSize;
    callbackFunc(command, command_length, receive, &length);
    // A hook that claims more than the buffer holds is treated like one
    // that answered nothing usable.
    if (length < 2 || length > kReceiveSize) {
      reader->last_result = kReaderFailure;
      return kReaderFailure;
    }
    reader->last_result = 0;
    *received = length;
    return kOk;
  }
  if (reader->card == 0) {
    return kNotConnected;
  }
  DWORD length = kReceiveSize;
  const LONG result = SCardTransmit(reader->card, reader->send_pci, command, command_length,
                                    nullptr, receive, &length);
  const uint32_t code = StoreResult(reader, result);
  if (code != kOk) {
    return code;
  }
  // StatusWord reads the last two bytes and Transmit subtracts 2 from the length, so a shorter
  // answer would make both underflow.
  if (length < 2) {
    return kReaderFailure;
  }
  *received = length;
  return kOk;
}

// The status word is the last two bytes, high byte first: an answer of only 61 10 has received = 2
// and gives 0x6110.
uint16_t StatusWord(const uint8_t* receive, std::size_t received) {
  return static_cast<uint16_t>((receive[received - 2] << 8) | receive[received - 1]);
}

// ---- Waiting for a card another program holds ------------------------------
//
// While a program holds a card in a PC/SC transaction, pcsc-lite (1.9) makes
// the others wait for as long as it lasts: pcscd answers SCardConnect, and a
// disconnect that resets the card, only once the transaction has ended; the
// client library repeats SCardBeginTransaction, SCardReconnect,
// SCardTransmit and SCardStatus every 100 ms until the card is free. A
// program that must answer within a few seconds therefore makes the calls
// that open its own hold on a thread of its own and stops waiting when the
// time is up; inside its hold nothing waits.

using Clock = std::chrono::steady_clock;

struct PendingConnect {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  bool abandoned = false;
  SCARDCONTEXT context = 0;
  std::string name;
  DWORD share = 0;
  SCARDHANDLE card = 0;
  DWORD protocol = 0;
  LONG result = SCARD_S_SUCCESS;
};

// Connects to the reader in a PC/SC context of its own, so that a connect
// still waiting in pcscd blocks no other call. When the wait runs out the
// connect is left to finish by itself: its thread then disconnects (leaving
// the card as it is) and releases the context.
LONG ConnectWithin(const char* name, DWORD share, unsigned wait_ms, SCARDCONTEXT* context,
                   SCARDHANDLE* card, DWORD* protocol) {
  // Freed by the caller once it has the answer, or by the thread when the
  // caller has stopped waiting. (No shared_ptr: this file is built without
  // run-time type information.)
  auto* pending = new PendingConnect();
  pending->name = name;
  pending->share = share;
  const LONG established =
      SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &pending->context);
  if (established != SCARD_S_SUCCESS) {
    delete pending;
    return established;
  }
  std::thread([pending] {
    SCARDHANDLE handle = 0;
    DWORD active = 0;
    const LONG result = SCardConnect(pending->context, pending->name.c_str(), pending->share,
                                     SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &handle, &active);
    std::unique_lock<std::mutex> lock(pending->mutex);
    if (pending->abandoned) {
      lock.unlock();
      if (result == SCARD_S_SUCCESS) {
        SCardDisconnect(handle, SCARD_LEAVE_CARD);
      }
      SCardReleaseContext(pending->context);
      delete pending;
      return;
    }
    pending->card = handle;
    pending->protocol = active;
    pending->result = result;
    pending->done = true;
    pending->finished.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(pending->mutex);
  if (!pending->finished.wait_for(lock, std::chrono::milliseconds(wait_ms),
                                  [&] { return pending->done; })) {
    pending->abandoned = true;
    return SCARD_E_TIMEOUT;
  }
  const LONG result = pending->result;
  const SCARDCONTEXT own_context = pending->context;
  *card = pending->card;
  *protocol = pending->protocol;
  lock.unlock();
  delete pending;
  if (result != SCARD_S_SUCCESS) {
    SCardReleaseContext(own_context);
    return result;
  }
  *context = own_context;
  return SCARD_S_SUCCESS;
}

struct PendingCall {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  LONG result = SCARD_S_SUCCESS;
};

// Makes a call on the card handle that the client library repeats every
// 100 ms for as long as another program holds the card (begin transaction,
// reconnect), waiting at most `wait_ms`. When the wait runs out the handle
// is disconnected (leaving the card): that is what ends the library's loop,
// whose next round finds the handle gone. *gave_up tells the caller that
// the handle is no more.
template <typename Call>
LONG CallWithin(SCARDHANDLE card, unsigned wait_ms, bool* gave_up, Call call) {
  PendingCall pending;  // the worker is joined before it goes
  std::thread worker([&pending, card, call] {
    const LONG result = call(card);
    const std::lock_guard<std::mutex> lock(pending.mutex);
    pending.result = result;
    pending.done = true;
    pending.finished.notify_all();
  });
  bool finished = false;
  {
    std::unique_lock<std::mutex> lock(pending.mutex);
    finished = pending.finished.wait_for(lock, std::chrono::milliseconds(wait_ms),
                                         [&] { return pending.done; });
  }
  if (!finished) {
    // Also ends a transaction the worker obtained in the meantime.
    SCardDisconnect(card, SCARD_LEAVE_CARD);
  }
  worker.join();
  *gave_up = !finished;
  return finished ? pending.result : static_cast<LONG>(SCARD_E_TIMEOUT);
}

unsigned RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<unsigned>(left.count()) : 0u;
}

void ReleaseOwnContext(ReaderStruct* reader) {
  if (reader->context != 0) {
    SCardReleaseContext(reader->context);
    reader->context = 0;
  }
}

}  // namespace

kelvo::CardHold kelvo::HoldCard(ReaderStruct* reader, unsigned wait_ms) {
  if (reader == nullptr || reader->card == 0 || callbackFunc != nullptr) {
    return CardHold::kFailed;
  }
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
  bool reset_seen = false;
  for (;;) {
    bool gave_up = false;
    const LONG result = CallWithin(reader->card, RemainingMs(deadline), &gave_up,
                                   [](SCARDHANDLE card) { return SCardBeginTransaction(card); });
    reader->last_result = static_cast<uint32_t>(result);
    if (gave_up) {
      reader->card = 0;
      ReleaseOwnContext(reader);
      return CardHold::kBusy;
    }
    if (result == SCARD_S_SUCCESS) {
      return reset_seen ? CardHold::kHeldAfterReset : CardHold::kHeld;
    }
    if (result != static_cast<LONG>(SCARD_W_RESET_CARD)) {
      return CardHold::kFailed;
    }
    // Another program reset the card. pcscd then refuses every call on this
    // handle until it acknowledges the reset with a reconnect, which leaves
    // the card as it is (and waits, like the transaction, while yet another
    // program holds the card). Another reset may come before the next try:
    // the tries go on until the wait is over.
    const uint32_t share = reader->share_mode;
    const LONG reconnected =
        CallWithin(reader->card, RemainingMs(deadline), &gave_up, [share](SCARDHANDLE card) {
          DWORD protocol = 0;
          return SCardReconnect(card, share, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                                SCARD_LEAVE_CARD, &protocol);
        });
    reader->last_result = static_cast<uint32_t>(reconnected);
    if (gave_up) {
      reader->card = 0;
      ReleaseOwnContext(reader);
      return CardHold::kBusy;
    }
    if (reconnected != SCARD_S_SUCCESS) {
      return CardHold::kFailed;
    }
    reset_seen = true;
  }
}

void kelvo::ReleaseReaderStruct(ReaderStruct* reader) {
  if (reader == nullptr) {
    return;
  }
  if (callbackFunc == nullptr && reader->card != 0) {
    if (reader->hold_depth > 0) {
      SCardEndTransaction(reader->card, SCARD_LEAVE_CARD);
    }
    SCardDisconnect(reader->card, SCARD_LEAVE_CARD);
    reader->card = 0;
  }
  FreeReaderStruct(reader);
}

extern "C" {

// The zeroed memory is what marks the record as unconnected: card is 0 and name is null until
// OpenReader fills them.
ReaderStruct* AllocReaderStruct(const char* name) {
  auto* reader = static_cast<ReaderStruct*>(std::calloc(1, sizeof(ReaderStruct)));
  if (reader != nullptr && name != nullptr) {
    reader->name = CopyName(name);  // without a copy the record stays nameless
  }
  return reader;
}

void FreeReaderStruct(ReaderStruct* reader) {
  if (reader == nullptr) {
    return;
  }
  // Releasing the connection's own context also lets go of its card.
  if (reader->context != 0 && callbackFunc == nullptr) {
    SCardReleaseContext(reader->context);
  }
  std::free(reader->name);
  std::free(reader);
}

// The comparison is exact and case-sensitive, and a nameless record matches nothing.
bool IsCurrentReader(const ReaderStruct* reader, const char* name) {
  return reader != nullptr && name != nullptr && reader->name != nullptr &&
         std::strcmp(reader->name, name) == 0;
}

// Returns the raw PC/SC result, not a mapped code; 0 is success on both routes.
int32_t OpenReaderContext(CardTransmitHook hook) {
  callbackFunc = hook;
  if (hook != nullptr) {
    return 0;
  }
  // An earlier context is deliberately not released: connections made under
  // it stay usable while a second token is looked for.
  return static_cast<int32_t>(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &hSC));
}

uint32_t CloseReaderContext(void) {
  if (callbackFunc != nullptr) {
    hSC = 0;
    return 0;
  }
  const LONG result = SCardReleaseContext(hSC);
  hSC = 0;
  return result == SCARD_S_SUCCESS ? 0 : 1;
}

// `length` holds the buffer's capacity on entry and the size PC/SC reports on return. Past the
// early checks the result is the raw PC/SC value; on the hook route 0 is returned and `length` is
// left as it was.
uint32_t ListReaders(char* buffer, uint32_t* length) {
  if (callbackFunc != nullptr) {
    return 0;
  }
  if (hSC == 0) {
    return kNotConnected;
  }
  if (length == nullptr) {
    return kInvalidArgument;
  }
  DWORD size = *length;
  const LONG result = SCardListReaders(hSC, nullptr, buffer, &size);
  *length = static_cast<uint32_t>(size);
  return static_cast<uint32_t>(result);
}

uint32_t OpenReader(const char* name, ReaderStruct* reader, uint8_t exclusive) {
  if (callbackFunc != nullptr) {
    return 0;
  }
  if (reader == nullptr) {
    return kInvalidArgument;
  }
  const bool record_named = reader->name != nullptr && reader->name[0] != '\0';
  const bool name_given = name != nullptr && name[0] != '\0';
  if (!record_named && !name_given) {
    return kInvalidArgument;
  }
  if (hSC == 0) {
    return kNotConnected;
  }
  if (name != nullptr) {
    std::free(reader->name);
    reader->name = CopyName(name);
    if (reader->name == nullptr) {
      return kOutOfMemory;
    }
  }
  reader->share_mode = 2u - (exclusive != 0 ? 1u : 0u);
  // A record opened again lets its earlier connection go first.
  if (reader->card != 0) {
    SCardDisconnect(reader->card, SCARD_LEAVE_CARD);
    reader->card = 0;
  }
  ReleaseOwnContext(reader);
  reader->hold_depth = 0;
  // pcscd holds a connect back for as long as another program keeps the
  // card in a transaction: after kCardWaitMilliseconds the open gives up
  // with SCARD_E_TIMEOUT (reader-layer code 6).
  DWORD protocol = 0;
  const LONG result = ConnectWithin(reader->name, reader->share_mode, kCardWaitMilliseconds,
                                    &reader->context, &reader->card, &protocol);
  reader->active_protocol = static_cast<uint32_t>(protocol);
  const uint32_t code = StoreResult(reader, result);
  if (code != kOk) {
    return code;
  }
  reader->send_pci = reader->active_protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
  return kOk;
}

uint32_t CloseReader(ReaderStruct* reader) {
  if (callbackFunc != nullptr) {
    return 0;
  }
  if (reader == nullptr) {
    return kInvalidArgument;
  }
  if (reader->card == 0) {
    return 0;
  }
  // The reset happens inside a transaction of this record, so it can never
  // fall in the middle of another program's run of commands: a card that
  // another program keeps for the whole wait is left as it is (code 6).
  // (A plain disconnect with SCARD_RESET_CARD would wait in pcscd, without
  // end, for the other program's transaction, and then reset the card
  // between two of its transactions.)
  LONG result = SCARD_S_SUCCESS;
  const bool held = reader->hold_depth > 0;
  const CardHold hold = held ? CardHold::kHeld : HoldCard(reader, kCardWaitMilliseconds);
  if (hold == CardHold::kBusy) {
    reader->hold_depth = 0;
    reader->last_result = static_cast<uint32_t>(SCARD_E_TIMEOUT);
    return kTimeout;  // HoldCard has let the connection go
  }
  if (hold == CardHold::kFailed) {
    // A card that is gone, or a transaction PC/SC refused: nothing to keep.
    result = SCardDisconnect(reader->card, SCARD_LEAVE_CARD);
  } else {
    result = SCardEndTransaction(reader->card, SCARD_RESET_CARD);
    SCardDisconnect(reader->card, SCARD_LEAVE_CARD);
  }
  reader->card = 0;
  reader->hold_depth = 0;
  ReleaseOwnContext(reader);
  return StoreResult(reader, result);
}

uint32_t ResetReader(ReaderStruct* reader, uint32_t mode) {
  if (callbackFunc != nullptr) {
    return 0;
  }
  if (reader == nullptr) {
    return kInvalidArgument;
  }
  DWORD protocol = 0;
  LONG result;
  if (mode == 2) {
    result = SCardDisconnect(reader->card, SCARD_UNPOWER_CARD);
    reader->card = 0;
    const uint32_t code = StoreResult(reader, result);
    if (code != kOk) {
      return code;
    }
    result =
        SCardConnect(reader->context != 0 ? reader->context : hSC, reader->name, reader->share_mode,
                     SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &reader->card, &protocol);
  } else {
    const DWORD init = mode == 1 ? SCARD_RESET_CARD : SCARD_LEAVE_CARD;
    result = SCardReconnect(reader->card, reader->share_mode, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                            init, &protocol);
  }
  // The protocol information chosen at open stays in use.
  return StoreResult(reader, result);
}

uint32_t IsCardPowered(ReaderStruct* reader) {
  if (callbackFunc != nullptr) {
    return 0;
  }
  if (reader == nullptr) {
    return kInvalidArgument;
  }
  if (reader->card == 0) {
    return kNotConnected;
  }
  DWORD state = 0;
  const LONG result =
      SCardStatus(reader->card, nullptr, nullptr, &state, nullptr, nullptr, nullptr);
  if (result != SCARD_S_SUCCESS) {
    return static_cast<uint32_t>(result);
  }
  // Zero means a card is present. Without a matching bit the state itself is the nonzero answer:
  // 0x34 & 0x74 is nonzero and gives 0, while 0x02 (card absent) gives 2.
  return (state & kCardPresentMask) != 0 ? 0 : static_cast<uint32_t>(state);
}

bool IsReaderProtocolT0(const ReaderStruct* reader) {
  return reader != nullptr && callbackFunc == nullptr &&
         reader->active_protocol == SCARD_PROTOCOL_T0;
}

// Transmit stores the word only after a completed exchange, so after a transport failure this
// still returns the word of an earlier command. Read it when the result was kOk or kStatusWord.
uint16_t GetSW(const ReaderStruct* reader) {
  return reader == nullptr ? 0 : reader->last_sw;
}

uint32_t ReaderGetLastError(const ReaderStruct* reader) {
  return reader == nullptr ? 0 : reader->last_result;
}

// On entry `*response_length` is the room in `response`; on success it becomes the data length
// without the status word. If either pointer is null, the data is dropped and only the code and
// the status word are reported.
uint32_t Transmit(const uint8_t* command, uint32_t command_length, uint8_t* response,
                  uint64_t* response_length, ReaderStruct* reader) {
  // Four bytes are the shortest command header, and the follow-up below copies that many from
  // `command`.
  if (command == nullptr || command_length < 4 || reader == nullptr) {
    return kInvalidArgument;
  }
  // From here on no path returns early, so each outcome reaches the wipe at the end. A new early
  // return would leave the answer on the stack.
  uint8_t receive[kReceiveSize];
  std::size_t received = 0;
  uint32_t code = Exchange(reader, command, command_length, receive, &received);
  if (code == kOk) {
    uint16_t sw = StatusWord(receive, received);
    reader->last_sw = sw;
    if (sw != kSwOk) {
      const uint8_t sw1 = static_cast<uint8_t>(sw >> 8);
      // A follow-up is made only for a bare 61xx or 6Cxx; if data came along with such a word, the
      // result is kStatusWord.
      if (received > 2 || (sw1 != kSw1MoreData && sw1 != kSw1WrongLe)) {
        code = kStatusWord;
      } else {
        // One follow-up: GET RESPONSE after 61xx, the same header with the
        // right P3 after 6Cxx. There is never a third exchange.
        uint8_t follow_up[5];
        // 6110 leads to 00 C0 00 00 10; 6C10 in answer to 00 B0 00 00 00 leads to 00 B0 00 00 10.
        std::memcpy(follow_up, sw1 == kSw1MoreData ? kGetResponse : command, 4);
        uint64_t p3 = sw & 0xFF;
        // Asks for no more than the caller can take: with room for 8 bytes and 6110, P3 becomes 8
        // and not 16, so the answer still fits the copy below.
        if (response_length != nullptr && *response_length < p3) {
          p3 = *response_length;
        }
        follow_up[4] = static_cast<uint8_t>(p3);
        code = Exchange(reader, follow_up, sizeof follow_up, receive, &received);
        if (code == kOk) {
          sw = StatusWord(receive, received);
          reader->last_sw = sw;
          // 61xx is accepted here because a capped P3 can leave data waiting on the token; the
          // caller gets the part read and can see the rest announced through GetSW.
          if (sw != kSwOk && (sw >> 8) != kSw1MoreData) {
            code = kStatusWord;
          }
        }
      }
    }
  }
  if (code == kOk && response != nullptr && response_length != nullptr) {
    const std::size_t data_length = received - 2;
    // When the room is too small nothing is copied and `*response_length` keeps its value,
    // although the token has already carried out the command.
    if (*response_length < data_length) {
      code = kInvalidArgument;
    } else {
      std::memcpy(response, receive, data_length);
      *response_length = data_length;
    }
  }
  // The answer may have carried secret data (session keys, duplication data).
  SecureWipe(receive, sizeof receive);
  return code;
}

uint32_t BeginReaderTransaction(ReaderStruct* reader) {
  if (reader == nullptr) {
    return kInvalidArgument;
  }
  if (reader->card == 0) {
    return kNotConnected;
  }
  // Waits at most kCardWaitMilliseconds for another program's transaction;
  // a reset by another program is acknowledged on the way.
  const CardHold hold = HoldCard(reader, kCardWaitMilliseconds);
  return hold == CardHold::kHeld || hold == CardHold::kHeldAfterReset ? 0 : 1;
}

uint32_t EndReaderTransaction(ReaderStruct* reader) {
  if (reader == nullptr) {
    return kInvalidArgument;
  }
  if (reader->card == 0) {
    return kNotConnected;
  }
  // The card is not reset at the end, so its state carries over to the commands that follow.
  return StoreResult(reader, SCardEndTransaction(reader->card, SCARD_LEAVE_CARD));
}

// Values without a case of their own collapse into kReaderFailure; callers that need the exact
// cause read the raw value with ReaderGetLastError.
uint32_t ProcessScardError(uint32_t scard_result) {
  switch (scard_result) {
    case 0x00000000u:  // SCARD_S_SUCCESS
      return kOk;
    case 0x80100008u:  // SCARD_E_INSUFFICIENT_BUFFER
      return kBufferTooSmall;
    case 0x80100009u:  // SCARD_E_UNKNOWN_READER
    case 0x80100017u:  // SCARD_E_READER_UNAVAILABLE
      return kUnknownReader;
    case 0x8010000Au:  // SCARD_E_TIMEOUT
      return kTimeout;
    case 0x8010002Eu:  // SCARD_E_NO_READERS_AVAILABLE
      return kNoReaders;
    case 0x8010001Du:  // SCARD_E_NO_SERVICE
    case 0x8010001Eu:  // SCARD_E_SERVICE_STOPPED
      return kNoService;
    default:
      return kReaderFailure;
  }
}

// Trace hooks. APDUs carry passwords and session keys, so they stay silent.
void PrintCAPDU(void) {}
void PrintRAPDU(void) {}
void PrintError(void) {}

}  // extern "C"
