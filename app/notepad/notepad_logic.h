// Moving the notepad between the token and the in-memory model: reading the
// current copy (at most three reads), writing a new copy and switching the
// header to it, preparing an area that holds nothing yet, and reading or
// writing the raw stored block for duplication. Every call goes through the
// client it is given, one at a time.
#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QList>

#include <memory>

#include "card_wire.h"
#include "notepad/notepad_format.h"

namespace kelvo::app {

using notepad::Notepad;

// Result codes of the notepad operations (0 success; a token's refusal of
// a write passes its own code through).
inline constexpr int kNoteOk = 0;
inline constexpr int kNoteNothing = 101;        // empty note information or a read gave nothing
inline constexpr int kNoteDamaged = 1001;       // header CRC, block tag, block length or image
inline constexpr int kNoteTooLarge = 1002;      // the compressed notepad does not fit one copy
inline constexpr int kNoteTargetCannot = 1003;  // the target token cannot take the block
inline constexpr int kNoteAreaTooSmall = -1;    // an area of 30 bytes or less
// A notepad whose image a 16-bit length cannot hold (nothing written).
inline constexpr int kNoteElementTooLong = 1004;

// The first read of a copy; a small notepad fits in it whole.
inline constexpr int kFirstSlice = 256;

// Prepares the header of an area that holds nothing: copySize, the offsets
// 30 and 30 + copySize, the policy from `info` (entry 0 the area's size,
// entry 1 the policy, 1 meaning the PIN alone).
int InitNote(Notepad& notepad, const QList<int>& info);

// Reads the current copy into `notepad` (header, tables, policy, cardVer,
// copySize).
QCoro::Task<int> ReadNote(std::shared_ptr<Notepad> notepad, QList<int> info,
                          std::shared_ptr<client::CardWire> wire);

// Stores the notepad's tables as the new current copy: the copy the token
// does not show as current (its header is read again first), then the
// header switch.
QCoro::Task<int> WriteNote(std::shared_ptr<Notepad> notepad,
                           std::shared_ptr<client::CardWire> wire);

// The raw stored block of the token behind `wire` (tag, length and stream,
// nothing after it); empty with code 0 when it holds no notepad, and empty
// with the failure's code when it could not be read.
struct StoredBlock {
  int code = kNoteOk;
  QByteArray block;
};
QCoro::Task<StoredBlock> DublNoteGet(std::shared_ptr<client::CardWire> wire);

// Writes `block` as copy 1 of the token behind `wire` and makes it current.
QCoro::Task<int> DublNoteSet(QByteArray block, std::shared_ptr<client::CardWire> wire);

}  // namespace kelvo::app
