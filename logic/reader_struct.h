// The reader record and the reader layer's process-wide state.
#ifndef LOGIC_READER_STRUCT_H
#define LOGIC_READER_STRUCT_H

#include <PCSC/winscard.h>

#include <cstdint>

#include "card_wire/token_layer.h"

struct ReaderStruct {
  char* name;                        // PC/SC reader name; null on the hook route
  SCARDHANDLE card;                  // 0 = not connected
  uint32_t active_protocol;          // 1 = T=0, 2 = T=1
  const SCARD_IO_REQUEST* send_pci;  // protocol control information for transmit
  uint16_t last_sw;                  // SW1 high, SW2 low, of the last answer
  uint32_t last_result;              // raw result of the last PC/SC call (or hook status)
  uint32_t share_mode;               // SCARD_SHARE_SHARED (2) or SCARD_SHARE_EXCLUSIVE (1)
  // The PC/SC context the card handle was made in (each connection has one
  // of its own, see OpenReader); 0 when none.
  SCARDCONTEXT context;
  // Nesting depth of the token operations holding the card (a PC/SC
  // transaction is open while it is above 0).
  uint32_t hold_depth;
};

namespace kelvo {
// Disconnects the record (leaving the card as it is) and frees it.
void ReleaseReaderStruct(ReaderStruct* reader);

// How long a program waits for another program's hold on a card to end
// before it gives up (connect, transaction, the reset of a probe).
inline constexpr unsigned kCardWaitMilliseconds = 5000;

// The outcome of taking a card for a run of commands.
enum class CardHold {
  kHeld,            // the transaction is open
  kHeldAfterReset,  // open, but another program reset the card since this
                    // record last used it: whatever was verified is gone
  kBusy,            // another program kept the card for the whole wait; the
                    // record is disconnected (PC/SC's own wait cannot be
                    // stopped any other way)
  kFailed,          // no transaction: the card is gone or PC/SC failed
};

// Begins a PC/SC transaction on a connected record, waiting at most
// `wait_ms` for a transaction of another program to end. The PC/SC result
// is stored in the record.
CardHold HoldCard(ReaderStruct* reader, unsigned wait_ms);
}  // namespace kelvo

extern "C" {
// PC/SC context; 0 = none.
extern SCARDCONTEXT hSC;
// Transmit hook; while set, no PC/SC call is made at all.
extern CardTransmitHook callbackFunc;
}

#endif
