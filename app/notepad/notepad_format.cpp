/*
 * Turns a notepad into nested, length-prefixed elements and back, and packs that image as a bzip2
 * stream in a tagged block. For writing, Notepad::toArrayInt has findTooLong check the sizes, then
 * the table, record and field writers append to one buffer, and makeStoredBlock takes the finished
 * image. For reading, readStoredBlock unpacks the image and each level passes its children only
 * bytes inside its own end. Tables, records and fields report the bytes they used, with 0 as
 * failure, and one failure makes the whole read fail with the tables emptied.
 */
#include "notepad/notepad_format.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <new>

namespace kelvo::notepad {

namespace {

// Sizes are summed saturating: a sum that cannot be represented is anyway
// far above what a 16-bit length holds.
size_t addSat(size_t a, size_t b) {
  // Compares against the maximum minus b, because a + b itself would already have wrapped around.
  return a > std::numeric_limits<size_t>::max() - b ? std::numeric_limits<size_t>::max() : a + b;
}

// Needs two readable bytes; 0x01 0x2C gives 256 + 44 = 300.
size_t read16(const uint8_t* p) {
  return (size_t{p[0]} << 8) | size_t{p[1]};
}

// Callers check the length beforehand; only the low 16 bits are written.
void put16(Bytes& out, size_t value) {
  out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
  out.push_back(static_cast<uint8_t>(value & 0xFF));
}

void putText(Bytes& out, const std::string& text) {
  put16(out, text.size());
  out.insert(out.end(), text.begin(), text.end());
}

bool validTypeCode(uint8_t code) {
  return code >= 1 && code <= 3;
}

// A record or table body is the elements after the first three bytes; the
// sums below are what the writers put into the 16-bit length fields.
size_t fieldsBodySize(const std::vector<NotepadRecordField>& fields) {
  size_t total = 0;
  for (const NotepadRecordField& field : fields) {
    // A field with a 2-byte name and a 3-byte value is an element of 5 + 2 + 3 = 10 bytes and adds
    // 12 here, with its own length in front.
    total = addSat(total, addSat(2, field.elementSize()));
  }
  return total;
}

size_t notepadBodySize(const std::vector<NotepadTable>& tables) {
  size_t total = 0;
  for (const NotepadTable& table : tables) {
    // The 3 stands for the table's tag and 16-bit length, which its body size leaves out.
    total = addSat(total, addSat(3, table.bodySize()));
  }
  return total;
}

// The stream API takes at most UINT_MAX bytes per call.
unsigned int chunkOf(size_t n) {
  return static_cast<unsigned int>(std::min<size_t>(n, UINT_MAX));
}

}  // namespace

bool isStrictUtf8(const uint8_t* data, size_t size) {
  size_t i = 0;
  while (i < size) {
    const uint8_t lead = data[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t extra = 0;
    uint32_t cp = 0;
    uint32_t minimum = 0;
    // The lead byte decides how many continuation bytes follow, which of its bits belong to the
    // code point, and the smallest value that needs this length. E2 82 AC starts with 2, grows to
    // 0x82 and ends as 0x20AC, which is above the minimum of 0x800.
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      cp = lead & 0x1F;
      minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      cp = lead & 0x0F;
      minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      cp = lead & 0x07;
      minimum = 0x10000;
    } else {
      // Continuation bytes, C0/C1 (always overlong) and F5..FF.
      return false;
    }
    // Cannot wrap, since i is below size here; it keeps the loop below from reading past the end.
    if (size - i - 1 < extra) {
      return false;
    }
    for (size_t k = 1; k <= extra; ++k) {
      const uint8_t next = data[i + k];
      if ((next & 0xC0) != 0x80) {
        return false;
      }
      cp = (cp << 6) | (next & 0x3F);
    }
    // The byte tests alone would let through E0 80 80 (overlong, value 0), ED A0 80 (surrogate
    // D800) and F4 90 80 80 (110000), so the assembled value is checked too.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

uint32_t crc32Of(const uint8_t* data, size_t size) {
  // This call yields zlib's start value, which is also the result for empty input. Feeding the
  // running value back in makes the chunks count as one continuous input.
  uLong crc = crc32(0L, Z_NULL, 0);
  while (size > 0) {
    const uInt n = chunkOf(size);
    crc = crc32(crc, data, n);
    data += n;
    size -= n;
  }
  return static_cast<uint32_t>(crc);
}

// ---- Area header ------------------------------------------------------------

uint32_t NotepadHeader::computeCrc() const {
  // Must list the same bytes in the same order as toArrayInt writes them, or checkCrc would fail
  // on a header read back.
  const uint8_t bytes[5] = {
      activeCopy,
      static_cast<uint8_t>(copy1Offset >> 8),
      static_cast<uint8_t>(copy1Offset & 0xFF),
      static_cast<uint8_t>(copy2Offset >> 8),
      static_cast<uint8_t>(copy2Offset & 0xFF),
  };
  return crc32Of(bytes, sizeof bytes);
}

Bytes NotepadHeader::toArrayInt() {
  crc = computeCrc();
  // Only the first nine bytes are filled below; the rest of the 30 stay zero.
  Bytes out(kHeaderSize, 0);
  out[0] = activeCopy;
  out[1] = static_cast<uint8_t>(copy1Offset >> 8);
  out[2] = static_cast<uint8_t>(copy1Offset & 0xFF);
  out[3] = static_cast<uint8_t>(copy2Offset >> 8);
  out[4] = static_cast<uint8_t>(copy2Offset & 0xFF);
  out[5] = static_cast<uint8_t>(crc >> 24);
  out[6] = static_cast<uint8_t>((crc >> 16) & 0xFF);
  out[7] = static_cast<uint8_t>((crc >> 8) & 0xFF);
  out[8] = static_cast<uint8_t>(crc & 0xFF);
  return out;
}

bool NotepadHeader::fromArray(const uint8_t* data, size_t size) {
  if (data == nullptr || size < 9) {
    return false;
  }
  activeCopy = data[0];
  copy1Offset = static_cast<uint16_t>(read16(data + 1));
  copy2Offset = static_cast<uint16_t>(read16(data + 3));
  crc = (uint32_t{data[5]} << 24) | (uint32_t{data[6]} << 16) | (uint32_t{data[7]} << 8) |
        uint32_t{data[8]};
  return true;
}

// ---- Field ------------------------------------------------------------------

void NotepadRecordField::toArrayInt(Bytes& out) const {
  out.push_back(static_cast<uint8_t>(columnType));
  putText(out, name);
  putText(out, value);
}

size_t NotepadRecordField::fromArrayInt(const uint8_t* data, size_t size) {
  const auto fail = [this]() -> size_t {
    name.clear();
    value.clear();
    columnType = NotepadColumnType::TypeText;
    return 0;
  };
  try {
    if (data == nullptr || size < 3 || !validTypeCode(data[0])) {
      return fail();
    }
    const size_t a = read16(data + 1);
    // The value's length lies right behind the name, at offset 3 + a, so a + 5 bytes must exist
    // before it is read.
    if (a + 3 > size || a + 5 > size) {
      return fail();
    }
    const size_t b = read16(data + 3 + a);
    const size_t end = 5 + a + b;
    // The element must end exactly where its bytes end.
    if (end != size) {
      return fail();
    }
    const uint8_t* namePtr = data + 3;
    const uint8_t* valuePtr = data + 5 + a;
    // Both texts are checked before either member is assigned. An allocation failure between the
    // assignments still ends in fail, so no half-read field is left behind.
    if (!isStrictUtf8(namePtr, a) || !isStrictUtf8(valuePtr, b)) {
      return fail();
    }
    name.assign(reinterpret_cast<const char*>(namePtr), a);
    value.assign(reinterpret_cast<const char*>(valuePtr), b);
    columnType = static_cast<NotepadColumnType>(data[0]);
    return end;
  } catch (const std::bad_alloc&) {
    return fail();
  }
}

// ---- Record -----------------------------------------------------------------

bool NotepadRecord::isEmpty() const {
  return std::none_of(fields.begin(), fields.end(),
                      [](const NotepadRecordField& f) { return f.isNotEmpty(); });
}

size_t NotepadRecord::bodySize() const {
  return fieldsBodySize(fields);
}

void NotepadRecord::toArrayInt(Bytes& out) const {
  out.push_back(kRecordTag);
  // put16 would drop higher bits silently; Notepad::toArrayInt rules that out by running
  // findTooLong before any element is written.
  put16(out, bodySize());
  for (const NotepadRecordField& field : fields) {
    put16(out, field.elementSize());
    field.toArrayInt(out);
  }
}

size_t NotepadRecord::fromArrayInt(const uint8_t* data, size_t size) {
  fields.clear();
  try {
    if (data == nullptr || size < 3 || data[0] != kRecordTag) {
      return 0;
    }
    // The stored length leaves out the tag and the length itself, hence the 3. From here on end,
    // not size, is the bound, as other elements may follow in the data.
    const size_t end = read16(data + 1) + 3;
    if (end > size) {
      fields.clear();
      return 0;
    }
    size_t p = 3;
    while (p < end) {
      if (p + 2 > end) {
        fields.clear();
        return 0;
      }
      const size_t f = read16(data + p);
      if (p + 2 + f > end) {
        fields.clear();
        return 0;
      }
      NotepadRecordField field;
      // A field element takes at least 5 bytes, so a shorter length fails here and p moves on by
      // at least 7 in each round.
      if (field.fromArrayInt(data + p + 2, f) == 0) {
        fields.clear();
        return 0;
      }
      fields.push_back(std::move(field));
      p += 2 + f;
    }
    return end;
  } catch (const std::bad_alloc&) {
    fields.clear();
    return 0;
  }
}

// ---- Table ------------------------------------------------------------------

size_t NotepadTable::bodySize() const {
  size_t total = addSat(2, name.size());
  for (const NotepadRecord& record : records) {
    total = addSat(total, addSat(3, record.bodySize()));
  }
  return total;
}

void NotepadTable::toArrayInt(Bytes& out) const {
  out.push_back(kTableTag);
  put16(out, bodySize());
  putText(out, name);
  for (const NotepadRecord& record : records) {
    record.toArrayInt(out);
  }
}

size_t NotepadTable::fromArrayInt(const uint8_t* data, size_t size) {
  const auto fail = [this]() -> size_t {
    name.clear();
    records.clear();
    return 0;
  };
  name.clear();
  records.clear();
  try {
    if (data == nullptr || size < 3 || data[0] != kTableTag) {
      return fail();
    }
    const size_t end = read16(data + 1) + 3;
    // Even a table with an empty name and no records needs 5 bytes: tag, length and the name's
    // length.
    if (end < 5 || end > size) {
      return fail();
    }
    const size_t k = read16(data + 3);
    if (k + 5 > end || !isStrictUtf8(data + 5, k)) {
      return fail();
    }
    name.assign(reinterpret_cast<const char*>(data + 5), k);
    // Records start right behind the name: with a 4-byte name the first one is at offset 9.
    size_t p = k + 5;
    while (p < end) {
      // The record is read only from the table's own bytes: one running
      // past the table's end fails the table either way.
      NotepadRecord record;
      const size_t used = record.fromArrayInt(data + p, end - p);
      if (used == 0) {
        return fail();
      }
      records.push_back(std::move(record));
      p += used;
    }
    return end;
  } catch (const std::bad_alloc&) {
    return fail();
  }
}

// ---- Notepad ----------------------------------------------------------------

std::optional<TooLong> Notepad::findTooLong() const {
  // Parts are checked before the whole that contains them, so the caller is pointed at the
  // innermost element that is too long. The table name comes before the records, and the table's
  // total after them.
  for (size_t t = 0; t < tables.size(); ++t) {
    const NotepadTable& table = tables[t];
    const int ti = static_cast<int>(t);
    if (table.name.size() > kMaxLength) {
      return TooLong{TooLong::What::TableName, ti, -1, -1};
    }
    for (size_t r = 0; r < table.records.size(); ++r) {
      const NotepadRecord& record = table.records[r];
      const int ri = static_cast<int>(r);
      for (size_t f = 0; f < record.fields.size(); ++f) {
        const NotepadRecordField& field = record.fields[f];
        const int fi = static_cast<int>(f);
        if (field.name.size() > kMaxLength) {
          return TooLong{TooLong::What::FieldName, ti, ri, fi};
        }
        if (field.value.size() > kMaxLength) {
          return TooLong{TooLong::What::FieldValue, ti, ri, fi};
        }
        // Name and value can each fit while the element does not: 40,000 and 30,000 bytes make
        // 70,005, above 65,535.
        if (field.elementSize() > kMaxLength) {
          return TooLong{TooLong::What::Field, ti, ri, fi};
        }
      }
      // Each level adds its own overhead, so this can fail when every field passed. A single field
      // element of 65,534 bytes fits, but with its length in front the record body is 65,536.
      if (record.bodySize() > kMaxLength) {
        return TooLong{TooLong::What::Record, ti, ri, -1};
      }
    }
    if (table.bodySize() > kMaxLength) {
      return TooLong{TooLong::What::Table, ti, -1, -1};
    }
  }
  if (notepadBodySize(tables) > kMaxLength) {
    return TooLong{TooLong::What::Notepad, -1, -1, -1};
  }
  return std::nullopt;
}

std::optional<Bytes> Notepad::toArrayInt() const {
  // Has to come before any writing, because the writers below have no way to report a length that
  // does not fit.
  if (findTooLong()) {
    return std::nullopt;
  }
  try {
    // findTooLong has bounded every length, so the body fits 16 bits.
    const size_t body = notepadBodySize(tables);
    Bytes out;
    out.reserve(3 + body);
    out.push_back(kNotepadTag);
    put16(out, body);
    for (const NotepadTable& table : tables) {
      table.toArrayInt(out);
    }
    return out;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

bool Notepad::fromArrayInt(const uint8_t* data, size_t size) {
  tables.clear();
  try {
    if (data == nullptr || size < 3 || data[0] != kNotepadTag) {
      return false;
    }
    const size_t end = read16(data + 1) + 3;
    if (end > size) {
      return false;
    }
    size_t p = 3;
    while (p < end) {
      NotepadTable table;
      // A table that was read used at least 5 bytes, so the loop always advances.
      const size_t used = table.fromArrayInt(data + p, end - p);
      if (used == 0) {
        tables.clear();
        return false;
      }
      tables.push_back(std::move(table));
      p += used;
    }
    return true;
  } catch (const std::bad_alloc&) {
    tables.clear();
    return false;
  }
}

// ---- bzip2 stream -----------------------------------------------------------

std::optional<Bytes> compressImage(const Bytes& image) {
  // Zeroed members leave the allocator pointers null, which makes libbz2 use malloc and free.
  bz_stream s{};
  if (BZ2_bzCompressInit(&s, 9, 0, 0) != BZ_OK) {
    return std::nullopt;
  }
  std::optional<Bytes> result;
  try {
    // bzip2 never grows its input by more than about 1% plus 600 bytes.
    Bytes out(addSat(addSat(image.size(), image.size() / 100), 1024));
    size_t produced = 0;
    const uint8_t* in = image.data();
    size_t left = image.size();
    for (;;) {
      if (produced == out.size()) {
        out.resize(addSat(out.size(), out.size() / 2 + 1024));
      }
      // Once finishing, bzip2 wants the whole rest of the input in every call.
      const bool finish = left <= UINT_MAX;
      s.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
      s.avail_in = chunkOf(left);
      s.next_out = reinterpret_cast<char*>(out.data() + produced);
      s.avail_out = chunkOf(out.size() - produced);
      // libbz2 counts avail_in and avail_out down, so the difference from the values before the
      // call is what it consumed and produced.
      const unsigned int inBefore = s.avail_in;
      const unsigned int outBefore = s.avail_out;
      const int rc = BZ2_bzCompress(&s, finish ? BZ_FINISH : BZ_RUN);
      in += inBefore - s.avail_in;
      left -= inBefore - s.avail_in;
      produced += outBefore - s.avail_out;
      if (rc == BZ_STREAM_END) {
        out.resize(produced);
        result = std::move(out);
        break;
      }
      // These two codes mean that more calls are needed; any other one ends the loop with the
      // result still empty.
      if (rc != BZ_RUN_OK && rc != BZ_FINISH_OK) {
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    result.reset();
  }
  // Reached on success, on error and after a caught bad_alloc, so the library's state is released
  // on each of these paths.
  BZ2_bzCompressEnd(&s);
  return result;
}

std::optional<Bytes> decompressImage(const uint8_t* data, size_t size, size_t limit) {
  if (data == nullptr || size == 0) {
    return std::nullopt;
  }
  bz_stream s{};
  if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) {
    return std::nullopt;
  }
  std::optional<Bytes> result;
  try {
    // The buffer never grows past limit + 1 bytes: one byte more than the
    // limit is enough to see that the stream would go beyond it.
    const size_t cap = addSat(limit, 1);
    // The first guess is four times the input plus 4,096, so 1,000 bytes start with 8,096. Later
    // the buffer doubles, up to the cap.
    Bytes out(std::min(cap, addSat(size * 4, 4096)));
    size_t produced = 0;
    const uint8_t* in = data;
    size_t left = size;
    for (;;) {
      if (produced == out.size()) {
        if (out.size() >= cap) {
          break;
        }
        out.resize(std::min(cap, addSat(out.size(), out.size())));
      }
      s.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
      s.avail_in = chunkOf(left);
      s.next_out = reinterpret_cast<char*>(out.data() + produced);
      s.avail_out = chunkOf(out.size() - produced);
      const unsigned int inBefore = s.avail_in;
      const unsigned int outBefore = s.avail_out;
      const int rc = BZ2_bzDecompress(&s);
      const size_t consumed = inBefore - s.avail_in;
      const size_t made = outBefore - s.avail_out;
      in += consumed;
      left -= consumed;
      produced += made;
      // Tested before the end of the stream, so output of limit + 1 bytes is refused even if the
      // stream ends right there.
      if (produced > limit) {
        break;
      }
      if (rc == BZ_STREAM_END) {
        // One stream that ends exactly where the given bytes end.
        if (left == 0) {
          out.resize(produced);
          result = std::move(out);
        }
        break;
      }
      if (rc != BZ_OK) {
        break;
      }
      // Input used up with room left for output: the stream is cut short.
      if (left == 0 && s.avail_out > 0) {
        break;
      }
      // A call that neither consumed nor produced anything would repeat the same way for ever.
      if (consumed == 0 && made == 0) {
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    result.reset();
  }
  BZ2_bzDecompressEnd(&s);
  return result;
}

// ---- Stored block -----------------------------------------------------------

std::optional<Bytes> makeStoredBlock(const Bytes& image) {
  std::optional<Bytes> stream = compressImage(image);
  // The limit applies to the compressed stream, as its size is what goes into the block's length
  // field.
  if (!stream || stream->size() > kMaxLength) {
    return std::nullopt;
  }
  try {
    Bytes block;
    block.reserve(3 + stream->size());
    block.push_back(kBlockTag);
    put16(block, stream->size());
    block.insert(block.end(), stream->begin(), stream->end());
    return block;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

BlockRead readStoredBlock(const uint8_t* data, size_t size, size_t copySize, Notepad& notepad) {
  // Cleared first, so tables from an earlier read do not survive a damaged block.
  notepad.tables.clear();
  if (data == nullptr || size < 3 || data[0] != kBlockTag) {
    return BlockRead::Damaged;
  }
  const size_t length = read16(data + 1);
  // The block must fit both the room of the copy and the bytes really given; a length of 100 needs
  // 103 in each.
  if (length + 3 > copySize || length + 3 > size) {
    return BlockRead::Damaged;
  }
  // No limit is passed, so the default of 4 MiB applies and a stream that unpacks to more counts
  // as damaged.
  std::optional<Bytes> image = decompressImage(data + 3, length);
  // The parsed tables hold their own copies of the texts, so overwriting the image below does not
  // touch them.
  const bool read = image && notepad.fromArrayInt(image->data(), image->size());
  // The image is the owner's notepad in the clear: overwritten before it is
  // released.
  if (image) {
    // Plain stores into a buffer that is afterwards only freed may be optimised away, hence the
    // volatile pointer.
    volatile uint8_t* bytes = image->data();
    for (size_t i = 0; i < image->size(); ++i) {
      bytes[i] = 0;
    }
  }
  if (!read) {
    notepad.tables.clear();
    return BlockRead::Damaged;
  }
  return BlockRead::Ok;
}

}  // namespace kelvo::notepad
