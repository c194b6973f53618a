// Feeds arbitrary bytes to the notepad's readers in two ways: as a notepad
// image, and as a notepad area (the first 30 bytes an area header, the rest
// one copy holding a stored block). Whatever reads must write again, and the
// writing must read back to the same tables. The image has one encoding per
// notepad, so writing a read image gives exactly the bytes that were read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "notepad/notepad_format.h"

namespace {

using namespace kelvo::notepad;

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "notepad fuzz: %s\n", what);
    std::abort();
  }
}

// The notepad read from `image` written again and read back.
void checkImage(const uint8_t* data, size_t size) {
  Notepad notepad;
  if (!notepad.fromArrayInt(data, size)) {
    require(notepad.tables.empty(), "a failed read left tables");
    return;
  }
  require(!notepad.findTooLong().has_value(), "a read notepad does not fit its lengths");
  const std::optional<Bytes> image = notepad.toArrayInt();
  require(image.has_value(), "a read notepad cannot be written");
  const size_t used = (size_t{data[1]} << 8 | data[2]) + 3;
  require(image->size() == used, "the written image differs in length from the read one");
  for (size_t i = 0; i < used; ++i) {
    require((*image)[i] == data[i], "the written image differs from the read one");
  }
  Notepad again;
  require(again.fromArrayInt(image->data(), image->size()), "the written image does not read");
  require(again.tables == notepad.tables, "the written image reads to other tables");
}

// The area header, then the copy after it as a stored block.
void checkArea(const uint8_t* data, size_t size) {
  if (size < kHeaderSize) {
    return;
  }
  NotepadHeader header;
  require(header.fromArray(data, kHeaderSize), "a 30-byte header was refused");
  const bool crcOk = header.checkCrc();
  const uint8_t activeCopy = header.activeCopy;
  const Bytes rewritten = header.toArrayInt();
  require(rewritten.size() == kHeaderSize && header.checkCrc(), "a written header fails its CRC");
  require(rewritten[0] == activeCopy, "a written header lost its active copy");
  for (size_t i = 0; i < 5; ++i) {
    require(rewritten[i] == data[i], "a written header changed its fields");
  }
  bool sameCrc = true;
  for (size_t i = 5; i < 9; ++i) {
    sameCrc = sameCrc && rewritten[i] == data[i];
  }
  require(sameCrc == crcOk, "the CRC check disagrees with the written CRC");

  // The copy's size as the application takes it from the header's offsets,
  // or everything after the header when the offsets say nothing useful.
  const uint8_t* copy = data + kHeaderSize;
  const size_t copyBytes = size - kHeaderSize;
  size_t copySize = copyBytes;
  if (header.copy2Offset > header.copy1Offset) {
    copySize = size_t{header.copy2Offset} - header.copy1Offset;
  }
  Notepad notepad;
  if (readStoredBlock(copy, copyBytes, copySize, notepad) != BlockRead::Ok) {
    require(notepad.tables.empty(), "a damaged block left tables");
    return;
  }
  const size_t blockSize = (size_t{copy[1]} << 8 | copy[2]) + 3;
  require(blockSize <= copySize && blockSize <= copyBytes, "a block beyond its copy was read");
  const std::optional<Bytes> image = notepad.toArrayInt();
  require(image.has_value(), "a read notepad cannot be written");
  const std::optional<Bytes> block = makeStoredBlock(*image);
  // A stream written at block size 9 may in principle outgrow 16 bits where
  // the one read did not; anything else must store again.
  if (!block) {
    return;
  }
  Notepad again;
  require(readStoredBlock(block->data(), block->size(), block->size(), again) == BlockRead::Ok,
          "a written block does not read");
  require(again.tables == notepad.tables, "a written block reads to other tables");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkImage(data, size);
  checkArea(data, size);
  return 0;
}
