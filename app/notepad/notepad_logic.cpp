#include "notepad/notepad_logic.h"

#include "card_utils.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

namespace kelvo::app {
namespace {

using client::CardWire;
using notepad::Bytes;
using notepad::NotepadHeader;
using notepad::NotepadPolicyMode;

constexpr int kHeaderSize = static_cast<int>(notepad::kHeaderSize);
// Tag and 16-bit length in front of the compressed stream.
constexpr int kBlockPrefix = 3;

// The notepad's content is the owner's secret data: buffers that held it
// are overwritten before they go. The stores are volatile so that the
// compiler keeps them.
void wipeBytes(Bytes& bytes) {
  volatile uint8_t* data = bytes.data();
  for (size_t i = 0; i < bytes.size(); ++i) {
    data[i] = 0;
  }
  bytes.clear();
}
// The QByteArray form is the application's.
using ::kelvo::app::wipeBytes;

QByteArray toQByteArray(const Bytes& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<qsizetype>(bytes.size()));
}

const uint8_t* bytesOf(const QByteArray& bytes) {
  return reinterpret_cast<const uint8_t*>(bytes.constData());
}

// Entry 1 of the note information: 1 means the PIN alone opens the
// notepad; anything else (or no entry) asks for the notepad password too.
NotepadPolicyMode policyFrom(const QList<int>& info) {
  return info.size() > 1 && info[1] == 1 ? NotepadPolicyMode::ModePolicyPIN
                                         : NotepadPolicyMode::ModePolicyNote;
}

// The header as the token holds it: 30 bytes at offset 0. Nothing when the
// read gave nothing usable.
QCoro::Task<std::optional<NotepadHeader>> readTokenHeader(CardWire& wire) {
  const QByteArray bytes = co_await wire.readerReadNote(0, kHeaderSize);
  NotepadHeader header;
  if (bytes.isEmpty() || !header.fromArray(bytesOf(bytes), static_cast<size_t>(bytes.size()))) {
    co_return std::nullopt;
  }
  co_return header;
}

// The current copy's place as a checked header names it.
struct CopyPlace {
  int offset = 0;
  int size = 0;
};

// Where the current copy of a stored notepad lies; nothing when the header
// is damaged (CRC, activeCopy other than 1 or 2, copies out of order).
std::optional<CopyPlace> currentCopy(const NotepadHeader& header) {
  if (!header.checkCrc() || (header.activeCopy != 1 && header.activeCopy != 2) ||
      header.copy2Offset <= header.copy1Offset) {
    return std::nullopt;
  }
  CopyPlace place;
  place.offset = header.activeCopy == 1 ? header.copy1Offset : header.copy2Offset;
  place.size = header.copy2Offset - header.copy1Offset;
  return place;
}

// Reads the stored block of the copy at `place`: a first slice that holds
// a small notepad whole (never past the copy), then, when the block is
// longer, the rest in one read. `block` receives what was read; the result
// is a notepad code. Bytes past the block's end (the unused rest of the
// first slice) may follow it.
QCoro::Task<int> readBlock(CardWire& wire, const CopyPlace& place, QByteArray& block) {
  if (place.size < kBlockPrefix) {
    co_return kNoteDamaged;  // no block fits such a copy
  }
  const int first = std::min(kFirstSlice, place.size);
  block = co_await wire.readerReadNote(place.offset, first);
  if (block.isEmpty()) {
    co_return kNoteNothing;
  }
  if (block.size() < kBlockPrefix || static_cast<uint8_t>(block[0]) != notepad::kBlockTag) {
    co_return kNoteDamaged;
  }
  const int length = (static_cast<uint8_t>(block[1]) << 8) | static_cast<uint8_t>(block[2]);
  if (length + kBlockPrefix > place.size) {
    co_return kNoteDamaged;  // the block would run past its copy
  }
  const int received = static_cast<int>(block.size());
  if (received - kBlockPrefix < length) {
    QByteArray rest =
        co_await wire.readerReadNote(place.offset + received, length + kBlockPrefix - received);
    if (rest.isEmpty()) {
      co_return kNoteNothing;
    }
    block.append(rest);
    wipeBytes(rest);
    if (block.size() < length + kBlockPrefix) {
      co_return kNoteDamaged;  // the area ended inside the block
    }
  }
  co_return kNoteOk;
}

}  // namespace

int InitNote(Notepad& notepad, const QList<int>& info) {
  if (info.isEmpty()) {
    return kNoteNothing;
  }
  const int area = info[0];
  if (area <= kHeaderSize) {
    return kNoteAreaTooSmall;
  }
  const int copy = (area - kHeaderSize) / 2;
  notepad.copySize = copy;
  notepad.header.copy1Offset = static_cast<uint16_t>(kHeaderSize);
  notepad.header.copy2Offset = static_cast<uint16_t>(kHeaderSize + copy);
  notepad.policy = policyFrom(info);
  return kNoteOk;
}

QCoro::Task<int> ReadNote(std::shared_ptr<Notepad> notepad, QList<int> info,
                          std::shared_ptr<client::CardWire> wire) {
  notepad->tables.clear();
  if (info.isEmpty()) {
    co_return kNoteNothing;
  }
  const std::optional<NotepadHeader> header = co_await readTokenHeader(*wire);
  if (!header) {
    co_return kNoteNothing;
  }
  notepad->header = *header;
  notepad->cardVer = wire->GetCardVer();
  notepad->policy = policyFrom(info);
  if (header->activeCopy == 0) {
    co_return InitNote(*notepad, info);
  }
  const std::optional<CopyPlace> place = currentCopy(*header);
  if (!place) {
    co_return kNoteDamaged;
  }
  notepad->copySize = place->size;
  QByteArray block;
  int code = co_await readBlock(*wire, *place, block);
  if (code == kNoteOk && notepad::readStoredBlock(bytesOf(block), static_cast<size_t>(block.size()),
                                                  static_cast<size_t>(place->size),
                                                  *notepad) != notepad::BlockRead::Ok) {
    code = kNoteDamaged;  // a stream that does not decompress or an image that does not parse
  }
  wipeBytes(block);
  if (code != kNoteOk) {
    notepad->tables.clear();
  }
  co_return code;
}

QCoro::Task<int> WriteNote(std::shared_ptr<Notepad> notepad,
                           std::shared_ptr<client::CardWire> wire) {
  std::optional<Bytes> image = notepad->toArrayInt();
  if (!image) {
    co_return kNoteElementTooLong;
  }
  std::optional<Bytes> stored = notepad::makeStoredBlock(*image);
  wipeBytes(*image);
  if (!stored || stored->size() > static_cast<size_t>(std::max(notepad->copySize, 0))) {
    if (stored) {
      wipeBytes(*stored);
    }
    co_return kNoteTooLarge;
  }
  QByteArray block = toQByteArray(*stored);
  wipeBytes(*stored);

  // The target is the copy the token does not show as current. The token's
  // own header decides; the in-memory one only when the token's cannot be
  // trusted, so a save after a failed header switch still spares the copy
  // the token shows.
  const QByteArray tokenBytes = co_await wire->readerReadNote(0, kHeaderSize);
  if (tokenBytes.isEmpty()) {
    wipeBytes(block);
    co_return kNoteNothing;
  }
  NotepadHeader onToken;
  const bool parsed =
      onToken.fromArray(bytesOf(tokenBytes), static_cast<size_t>(tokenBytes.size()));
  uint8_t target = 1;
  if (parsed && onToken.activeCopy == 0) {
    target = 1;
  } else if (parsed && onToken.activeCopy <= 2 && onToken.checkCrc()) {
    target = onToken.activeCopy == 1 ? 2 : 1;
  } else {
    target = notepad->header.activeCopy == 1 ? 2 : 1;
  }

  const int offset = target == 1 ? notepad->header.copy1Offset : notepad->header.copy2Offset;
  const qint64 written = co_await wire->readerWriteNote(offset, block);
  wipeBytes(block);
  if (written != 0) {
    co_return static_cast<int>(written);
  }

  NotepadHeader switched = notepad->header;
  switched.activeCopy = target;
  const Bytes headerBytes = switched.toArrayInt();
  const qint64 answer = co_await wire->readerWriteNote(0, toQByteArray(headerBytes));
  if (answer == 0) {
    notepad->header = switched;
  }
  co_return static_cast<int>(answer);
}

QCoro::Task<StoredBlock> DublNoteGet(std::shared_ptr<client::CardWire> wire) {
  StoredBlock result;
  const std::optional<NotepadHeader> header = co_await readTokenHeader(*wire);
  if (!header) {
    result.code = kNoteNothing;
    co_return result;
  }
  if (header->activeCopy == 0) {
    co_return result;  // the token holds no notepad
  }
  const std::optional<CopyPlace> place = currentCopy(*header);
  if (!place) {
    result.code = kNoteDamaged;
    co_return result;
  }
  result.code = co_await readBlock(*wire, *place, result.block);
  if (result.code != kNoteOk) {
    wipeBytes(result.block);
    co_return result;
  }
  // The first read may have taken unused bytes of the copy after the block:
  // only the block itself is carried to another token.
  const int length =
      (static_cast<uint8_t>(result.block[1]) << 8) | static_cast<uint8_t>(result.block[2]);
  const qsizetype used = kBlockPrefix + length;
  if (result.block.size() > used) {
    QByteArray block = result.block.left(used);
    wipeBytes(result.block);
    result.block = std::move(block);
  }
  co_return result;
}

QCoro::Task<int> DublNoteSet(QByteArray block, std::shared_ptr<client::CardWire> wire) {
  const QList<int> info = co_await wire->readerGetNoteInf();
  // An empty block would leave the new header naming a copy with nothing
  // in it: refused like a block the target cannot hold.
  if (info.isEmpty() || info[0] <= kHeaderSize || block.isEmpty()) {
    wipeBytes(block);
    co_return kNoteTargetCannot;
  }
  const int copy = (info[0] - kHeaderSize) / 2;
  if (block.size() > copy) {
    wipeBytes(block);
    co_return kNoteTargetCannot;
  }
  NotepadHeader header;
  header.activeCopy = 1;
  header.copy1Offset = static_cast<uint16_t>(kHeaderSize);
  header.copy2Offset = static_cast<uint16_t>(kHeaderSize + copy);
  const qint64 written = co_await wire->readerWriteNote(kHeaderSize, block);
  wipeBytes(block);
  if (written != 0) {
    co_return static_cast<int>(written);
  }
  const Bytes headerBytes = header.toArrayInt();
  co_return static_cast<int>(co_await wire->readerWriteNote(0, toQByteArray(headerBytes)));
}

}  // namespace kelvo::app
