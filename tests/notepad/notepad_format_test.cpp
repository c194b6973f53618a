// Tests of the notepad's byte format: the image of tables, records and fields
// (writers, strict readers, the 16-bit limits), the 30-byte area header with
// its CRC-32, and the stored block that carries the image as a bzip2 stream.
#include <bzlib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notepad/notepad_format.h"

namespace kelvo::notepad {
namespace {

using Type = NotepadColumnType;

// "F2 00 00" -> {0xF2, 0x00, 0x00}; blanks are ignored.
Bytes Hex(std::string_view text) {
  // high holds the first digit of a pair, or -1 when none is pending. Digits pair up across
  // blanks, so "F 2" also gives F2.
  Bytes out;
  int high = -1;
  for (const char c : text) {
    int v = -1;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      v = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      v = c - 'a' + 10;
    } else {
      // Skips every character that is not a hex digit, not only blanks, so a mistyped letter shows
      // up only if it leaves an odd number of digits.
      continue;
    }
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  EXPECT_EQ(high, -1) << "odd number of hex digits in " << text;
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) {
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

// Copies the bytes as they are, without checking or converting them.
Bytes Utf8(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

NotepadRecordField Field(std::string name, std::string value, Type type = Type::TypeText) {
  return NotepadRecordField{std::move(name), std::move(value), type};
}

// Nested tables with every type, Cyrillic and Latin text, and the empty
// elements the format allows: a table with no records, a record with no
// fields, a field with empty name and value.
Notepad Sample() {
  // Serves both as the source of round trips and as the old content of a notepad about to be read
  // into, where tables left over from it would reveal a failed read that did not clear its target.
  Notepad n;
  n.tables.push_back(
      NotepadTable{"Почта",
                   {
                       NotepadRecord{{Field("Название", "Рабочая почта"),
                                      Field("Ссылка", "https://mail.example.org", Type::TypeURL),
                                      Field("Пароль", "s3cr3t-Пароль", Type::TypeSecret)}},
                       NotepadRecord{{Field("Title", "Personal"), Field("", ""),
                                      Field("Note", "line 1\nline 2")}},
                       NotepadRecord{},
                   }});
  n.tables.push_back(NotepadTable{"Пустая", {}});
  n.tables.push_back(NotepadTable{"", {NotepadRecord{{Field("", "", Type::TypeURL)}}}});
  return n;
}

Bytes ImageOf(const Notepad& n) {
  // The check is EXPECT, since ASSERT cannot be used in a function that returns a value. If there
  // is no image, the caller goes on with empty bytes.
  const std::optional<Bytes> image = n.toArrayInt();
  EXPECT_TRUE(image.has_value());
  return image.value_or(Bytes{});
}

// Reads `bytes` from a heap copy of exactly their size, so that a read past
// the end shows under AddressSanitizer.
bool Parse(const Bytes& bytes, Notepad& out) {
  const std::vector<uint8_t> exact(bytes.begin(), bytes.end());
  return out.fromArrayInt(exact.data(), exact.size());
}

// One table "T" with one record holding one field ("a" = "b", a link),
// written out by hand.
const char* const kSmallImage =
    "F2 00 12"                      // notepad, N = 18
    " F3 00 0F 00 01 54"            // table, T = 15, K = 1, "T"
    " F5 00 09"                     // record, R = 9
    " 00 07 02 00 01 61 00 01 62";  // F = 7: link, A = 1 "a", B = 1 "b"

// The notepad that kSmallImage encodes; the two must be changed together, because tests compare
// one with the other.
Notepad SmallNotepad() {
  Notepad n;
  n.tables.push_back(NotepadTable{"T", {NotepadRecord{{Field("a", "b", Type::TypeURL)}}}});
  return n;
}

// ---- Image ------------------------------------------------------------------

TEST(NotepadImage, WritesTheLayoutByteForByte) {
  // The lengths build up from the inside. The field element is 1 type byte + (2 + 1) + (2 + 1) =
  // 7, the record body 2 + 7 = 9, the table body 2 + 1 + 3 + 9 = 15, and the notepad body 3 + 15 =
  // 18. No length counts its own tag or length bytes.
  EXPECT_EQ(ImageOf(SmallNotepad()), Hex(kSmallImage));
  EXPECT_EQ(ImageOf(Notepad{}), Hex("F2 00 00"));
}

TEST(NotepadImage, RoundTripKeepsEveryTableRecordAndField) {
  const Notepad original = Sample();
  const Bytes image = ImageOf(original);
  Notepad read;
  ASSERT_TRUE(Parse(image, read));
  EXPECT_EQ(read.tables, original.tables);
  // The empty parts are still there and still count as empty.
  ASSERT_EQ(read.tables.size(), 3u);
  EXPECT_TRUE(read.tables[1].isEmpty());
  EXPECT_TRUE(read.tables[0].records[2].isEmpty());
  EXPECT_TRUE(read.tables[2].records[0].isEmpty());
  EXPECT_FALSE(read.tables[0].records[1].isEmpty());
  EXPECT_EQ(read.tables[0].records[0].fields[1].columnType, Type::TypeURL);
  EXPECT_EQ(read.tables[0].records[0].fields[2].columnType, Type::TypeSecret);
  // The format has one encoding per notepad: writing what was read gives the
  // same bytes.
  EXPECT_EQ(ImageOf(read), image);
}

TEST(NotepadImage, EmptyNotepadIsThreeBytesAndReadsBackEmpty) {
  // Starts with a table in it, so a successful read must replace the old content and not add to
  // it.
  Notepad n = SmallNotepad();
  ASSERT_TRUE(Parse(Hex("F2 00 00"), n));
  EXPECT_TRUE(n.isEmpty());
}

TEST(NotepadImage, BytesAfterTheNotepadAreIgnored) {
  Notepad n;
  // Reading ends where N says, after 3 + 18 bytes, so the stray F3 is not taken for another table.
  ASSERT_TRUE(Parse(Cat({Hex(kSmallImage), Hex("FF 00 F3 12")}), n));
  EXPECT_EQ(n.tables, SmallNotepad().tables);
}

TEST(NotepadImage, LengthsCountBytesNotLetters) {
  std::string name;
  // The letter takes two bytes in UTF-8, so 300 of them make 600 bytes and push the length into
  // its high byte.
  for (int i = 0; i < 300; ++i) {
    name += "Ж";
  }
  Notepad n;
  n.tables.push_back(NotepadTable{name, {}});
  const Bytes image = ImageOf(n);
  // F2, N; F3, T; K = 600 = 0x0258, then the name.
  ASSERT_EQ(image.size(), 3u + 3u + 2u + 600u);
  EXPECT_EQ(image[6], 0x02);
  EXPECT_EQ(image[7], 0x58);
  EXPECT_EQ(image[4], 0x02);  // T = 602 = 0x025A
  EXPECT_EQ(image[5], 0x5A);
  Notepad read;
  ASSERT_TRUE(Parse(image, read));
  EXPECT_EQ(read.tables[0].name, name);
}

// Only the codes 1, 2 and 3 name a type; any other fails the whole notepad.
TEST(NotepadImage, TypeCodeDecidesWhetherTheNotepadReads) {
  const struct {
    uint8_t code;
    bool readable;
  } cases[] = {{0, false}, {1, true}, {2, true}, {3, true}, {4, false}, {0xFF, false}};
  // 3 bytes of notepad tag and length, 6 of table head and name, 3 of record tag and length, and 2
  // of field length come before it: 3 + 6 + 3 + 2 = 14.
  const size_t typeByte = 14;  // first byte of the field element
  // Fails at once if kSmallImage changes and the offset no longer points at the type.
  ASSERT_EQ(Hex(kSmallImage)[typeByte], 0x02);
  for (const auto& c : cases) {
    Bytes image = Hex(kSmallImage);
    image[typeByte] = c.code;
    // Old tables are present before the read, so the emptiness check shows that a refused type
    // code clears them.
    Notepad n = Sample();
    EXPECT_EQ(Parse(image, n), c.readable) << "type code " << int{c.code};
    EXPECT_EQ(n.tables.empty(), !c.readable) << "type code " << int{c.code};
    if (c.readable) {
      EXPECT_EQ(static_cast<int>(n.tables[0].records[0].fields[0].columnType), int{c.code});
    }
  }
}

// Structural faults anywhere in the image: each one fails the whole notepad
// and leaves no tables.
TEST(NotepadImage, MalformedImagesAreRejected) {
  // The outer lengths are kept consistent wherever the row allows it, so that the named fault is
  // what stops the reader. In the first row F is 8 where 7 is needed, and R, T and N are each
  // raised by one to match. In "tables run past N" all 5 bytes of the table are present but N
  // grants only 4; in "tables end before N" one byte is left over, too few for another table.
  const struct {
    const char* what;
    const char* hex;
  } cases[] = {
      {"field element one byte longer than it needs",
       "F2 00 13 F3 00 10 00 01 54 F5 00 0A 00 08 02 00 01 61 00 01 62 00"},
      {"field element one byte shorter than it needs",
       "F2 00 11 F3 00 0E 00 01 54 F5 00 08 00 06 02 00 01 61 00 01"},
      {"field of two bytes", "F2 00 0D F3 00 0A 00 01 54 F5 00 04 00 02 02 00"},
      {"field name runs past the element",
       "F2 00 10 F3 00 0D 00 01 54 F5 00 07 00 05 02 00 05 61 61"},
      {"record length cuts a field length in two", "F2 00 0A F3 00 07 00 01 54 F5 00 01 00"},
      {"field length runs past the record",
       "F2 00 12 F3 00 0F 00 01 54 F5 00 09 00 08 02 00 01 61 00 01 62"},
      {"record runs past its table",
       "F2 00 12 F3 00 0E 00 01 54 F5 00 09 00 07 02 00 01 61 00 01 62 00"},
      {"record tag F4", "F2 00 12 F3 00 0F 00 01 54 F4 00 09 00 07 02 00 01 61 00 01 62"},
      {"table tag F4", "F2 00 05 F4 00 02 00 00"},
      {"table body shorter than its name length field", "F2 00 04 F3 00 01 00"},
      {"table name runs past the table", "F2 00 06 F3 00 03 00 02 54"},
      {"tables end before N", "F2 00 06 F3 00 02 00 00 00"},
      {"tables run past N", "F2 00 04 F3 00 02 00 00"},
      {"N beyond the image", "F2 00 08 F3 00 02 00 00"},
      {"notepad tag F3", "F3 00 00"},
      {"two bytes", "F2 00"},
      {"nothing", ""},
      {"table name not UTF-8", "F2 00 06 F3 00 03 00 01 FF"},
      {"field value not UTF-8", "F2 00 12 F3 00 0F 00 01 54 F5 00 09 00 07 02 00 01 61 00 01 C0"},
      {"field name not UTF-8", "F2 00 12 F3 00 0F 00 01 54 F5 00 09 00 07 02 00 01 80 00 01 62"},
  };
  for (const auto& c : cases) {
    Notepad n = Sample();
    EXPECT_FALSE(Parse(Hex(c.hex), n)) << c.what;
    EXPECT_TRUE(n.tables.empty()) << c.what;
  }
}

// The element readers on their own: a failure resets the object.
TEST(NotepadImage, FailedElementReadersResetTheirObject) {
  // The element without its length F: 1 + (2 + 1) + (2 + 1) = 7 bytes. The reader gets that length
  // from its caller and returns it on success, 0 on failure.
  const Bytes field = Hex("03 00 01 61 00 01 62");
  NotepadRecordField f = Field("old", "old");
  EXPECT_EQ(f.fromArrayInt(field.data(), field.size()), field.size());
  EXPECT_EQ(f, Field("a", "b", Type::TypeSecret));
  const Bytes longer = Cat({field, Hex("00")});
  // A field has to fill its element exactly, so a single extra byte is an error here, while the
  // record and table below tolerate what follows them.
  EXPECT_EQ(f.fromArrayInt(longer.data(), longer.size()), 0u);
  EXPECT_FALSE(f.isNotEmpty());

  // A record and a table may run on: the result is their own length.
  const Bytes record = Hex("F5 00 09 00 07 02 00 01 61 00 01 62 EE EE");
  NotepadRecord r{{Field("x", "y")}};
  // 3 bytes of tag and length plus a body of 9; the two EE bytes are left for the caller. The
  // count returned is how far a caller may step on to the next element.
  EXPECT_EQ(r.fromArrayInt(record.data(), record.size()), 12u);
  ASSERT_EQ(r.fields.size(), 1u);
  // Starting one byte late puts 00 where the tag F5 belongs.
  EXPECT_EQ(r.fromArrayInt(record.data() + 1, record.size() - 1), 0u);
  EXPECT_TRUE(r.fields.empty());

  const Bytes table = Hex("F3 00 0F 00 01 54 F5 00 09 00 07 02 00 01 61 00 01 62 F3");
  NotepadTable t;
  // 3 + 15 bytes, without the F3 that follows. With 17 bytes the body is one short, and the
  // failure also clears the name and records from this read.
  EXPECT_EQ(t.fromArrayInt(table.data(), table.size()), 18u);
  EXPECT_EQ(t, SmallNotepad().tables[0]);
  EXPECT_EQ(t.fromArrayInt(table.data(), 17), 0u);
  EXPECT_TRUE(t.name.empty());
  EXPECT_TRUE(t.records.empty());
}

TEST(NotepadImage, EveryTruncationFailsCleanly) {
  const Bytes image = ImageOf(Sample());
  // Includes length 0 and stops one short of the full image, the only length that reads. Every cut
  // from 3 bytes up leaves an N that promises more than is there.
  for (size_t length = 0; length < image.size(); ++length) {
    Notepad n = Sample();
    const Bytes cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_FALSE(Parse(cut, n)) << "first " << length << " bytes";
    EXPECT_TRUE(n.tables.empty()) << "first " << length << " bytes";
  }
}

// ---- UTF-8 ------------------------------------------------------------------

TEST(NotepadUtf8, AcceptsWellFormedAndRejectsTheRest) {
  // The rows sit on both sides of each limit: E0 A0 80 is the lowest valid three-byte form and E0
  // 9F BF just below it is overlong; ED 9F BF is the last code before the surrogates and ED A0 80
  // the first of them.
  const struct {
    const char* what;
    const char* hex;
    bool valid;
  } cases[] = {
      {"empty", "", true},
      {"ASCII", "41 7A 00 7F", true},
      {"Cyrillic", "D0 96 D1 8F", true},
      {"U+0080", "C2 80", true},
      {"U+07FF", "DF BF", true},
      {"U+0800", "E0 A0 80", true},
      {"U+D7FF", "ED 9F BF", true},
      {"U+E000", "EE 80 80", true},
      {"U+FFFF", "EF BF BF", true},
      {"U+10000", "F0 90 80 80", true},
      {"U+10FFFF", "F4 8F BF BF", true},
      {"overlong NUL", "C0 80", false},
      {"overlong slash C1", "C1 AF", false},
      {"overlong three bytes", "E0 9F BF", false},
      {"overlong four bytes", "F0 8F BF BF", false},
      {"surrogate U+D800", "ED A0 80", false},
      {"surrogate U+DFFF", "ED BF BF", false},
      {"above U+10FFFF", "F4 90 80 80", false},
      {"lead F5", "F5 80 80 80", false},
      {"byte FF", "FF", false},
      {"lone continuation", "80", false},
      {"truncated two bytes", "D0", false},
      {"truncated three bytes", "E2 82", false},
      {"truncated four bytes", "F0 9F 98", false},
      {"truncated before ASCII", "D0 41", false},
      {"continuation missing mid-text", "41 E2 41 82", false},
  };
  for (const auto& c : cases) {
    const Bytes bytes = Hex(c.hex);
    const std::vector<uint8_t> exact(bytes.begin(), bytes.end());
    EXPECT_EQ(isStrictUtf8(exact.data(), exact.size()), c.valid) << c.what;

    // The same bytes as a field value decide whether the notepad reads.
    Notepad n;
    // The value is built from a range and not from a C string, so the 00 in the ASCII row stays
    // inside it.
    n.tables.push_back(
        NotepadTable{"T", {NotepadRecord{{Field("v", std::string(bytes.begin(), bytes.end()))}}}});
    Notepad read;
    // ImageOf expects an image for the invalid rows as well: the writer does not check the text,
    // and only the reader refuses it.
    EXPECT_EQ(Parse(ImageOf(n), read), c.valid) << c.what;
  }
}

// ---- 16-bit limits ----------------------------------------------------------

struct LimitCase {
  const char* what;
  Notepad notepad;
  // Empty when the notepad fits; the test then requires a full round trip instead of an error.
  std::optional<TooLong::What> found;
  // -1 stands for a level that does not apply: a table that is too long has no record or field
  // index, and a notepad that is too long has none of the three.
  int table = -1;
  int record = -1;
  int field = -1;
};

std::string Text(size_t bytes) {
  // One byte per letter, so sizes can be given directly in bytes.
  return std::string(bytes, 'x');
}

// A notepad whose offending element sits after a small table, record and field,
// so the indexes it is found at are not all zero.
Notepad After(NotepadTable table) {
  Notepad n;
  // Small enough to fit by itself, and placed first so that a search reporting index 0 by mistake
  // would be noticed.
  n.tables.push_back(NotepadTable{"first", {NotepadRecord{{Field("a", "b")}}}});
  n.tables.push_back(std::move(table));
  return n;
}
NotepadTable TableWithField(NotepadRecordField field) {
  // An empty record and a small field go ahead of the given one, which therefore ends up at record
  // 1, field 1.
  return NotepadTable{"t", {NotepadRecord{}, NotepadRecord{{Field("n", "v"), std::move(field)}}}};
}

std::vector<LimitCase> LimitCases() {
  using W = TooLong::What;
  // An oversized part makes everything around it too long as well, so these rows also fix the
  // order of the search: the innermost element at fault is the one named. A field name of 65536
  // bytes is reported as FieldName, not as Field or Record.
  std::vector<LimitCase> cases;
  cases.push_back({"field name of 65536 bytes", After(TableWithField(Field(Text(65536), ""))),
                   W::FieldName, 1, 1, 1});
  cases.push_back({"value of 65536 bytes", After(TableWithField(Field("", Text(65536)))),
                   W::FieldValue, 1, 1, 1});
  // The value's own length fits; its element (5 more bytes) does not.
  cases.push_back(
      {"value of 65535 bytes", After(TableWithField(Field("", Text(65535)))), W::Field, 1, 1, 1});
  // 30000 + 35531 + 5 = 65536, one more than a 16-bit length can hold, although both strings fit
  // by themselves.
  cases.push_back({"field with A + B + 5 = 65536",
                   After(TableWithField(Field(Text(30000), Text(35531)))), W::Field, 1, 1, 1});
  // The element fits (65535), the record's body (2 + 65535 + 7 + 2) not.
  cases.push_back({"field with A + B + 5 = 65535",
                   After(TableWithField(Field(Text(30000), Text(35530)))), W::Record, 1, 1, -1});
  // Each field element is 33005 bytes and fits. With their length prefixes the two take 2 * 33007
  // = 66014, so the record is the first level to overflow.
  cases.push_back(
      {"record body over 65535",
       After(NotepadTable{"t", {NotepadRecord{{Field("", Text(33000)), Field("", Text(33000))}}}}),
       W::Record, 1, 0, -1});
  cases.push_back(
      {"table name of 65536 bytes", After(NotepadTable{Text(65536), {}}), W::TableName, 1, -1, -1});
  // Each record takes 3 + 33007 = 33010 bytes and fits, but two of them with the name part, 2 + 1,
  // make 66023.
  cases.push_back({"table body over 65535",
                   After(NotepadTable{"t",
                                      {NotepadRecord{{Field("", Text(33000))}},
                                       NotepadRecord{{Field("", Text(33000))}}}}),
                   W::Table, 1, -1, -1});
  {
    // The same step one level up: every table fits on its own, and only their sum exceeds the
    // limit.
    Notepad n = After(NotepadTable{"t", {NotepadRecord{{Field("", Text(33000))}}}});
    n.tables.push_back(NotepadTable{"u", {NotepadRecord{{Field("", Text(33000))}}}});
    cases.push_back({"notepad body over 65535", std::move(n), W::Notepad, -1, -1, -1});
  }
  // One table, one record, one field with empty names: N = 15 + B.
  {
    // 65520 + 15 = 65535, exactly the largest length. The 15 are 3 for the table head, 2 for K, 3
    // for the record head, 2 for F and 5 inside the field.
    Notepad n;
    n.tables.push_back(NotepadTable{"", {NotepadRecord{{Field("", Text(65520))}}}});
    cases.push_back({"largest value that fits", std::move(n), std::nullopt});
  }
  {
    // N becomes 65536 while the table body, 3 bytes less, still fits with 65533, so the notepad
    // itself is named and no index applies.
    Notepad n;
    n.tables.push_back(NotepadTable{"", {NotepadRecord{{Field("", Text(65521))}}}});
    cases.push_back({"one byte more than fits", std::move(n), W::Notepad, -1, -1, -1});
  }
  {
    Notepad n;
    // N = 3 + 2 + K.
    n.tables.push_back(NotepadTable{Text(65530), {}});
    cases.push_back({"table name filling the notepad", std::move(n), std::nullopt});
  }
  return cases;
}

TEST(NotepadLimits, FindTooLongNamesTheFirstElementThatDoesNotFit) {
  for (const LimitCase& c : LimitCases()) {
    SCOPED_TRACE(c.what);
    const std::optional<TooLong> found = c.notepad.findTooLong();
    // Called apart from findTooLong so that the two can be held to the same answer: there is an
    // image exactly when nothing is too long.
    const std::optional<Bytes> image = c.notepad.toArrayInt();
    if (!c.found) {
      EXPECT_FALSE(found.has_value());
      ASSERT_TRUE(image.has_value());
      Notepad read;
      ASSERT_TRUE(Parse(*image, read));
      EXPECT_EQ(read.tables, c.notepad.tables);
      continue;
    }
    // Must hold before found is dereferenced below.
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->what, *c.found);
    EXPECT_EQ(found->table, c.table);
    EXPECT_EQ(found->record, c.record);
    EXPECT_EQ(found->field, c.field);
    EXPECT_FALSE(image.has_value());
  }
}

// ---- Area header ------------------------------------------------------------

TEST(NotepadHeaderTest, LayoutAndCrcMatchZlib) {
  NotepadHeader h;
  h.activeCopy = 2;
  h.copy1Offset = 30;
  h.copy2Offset = 0x1234;
  const Bytes bytes = h.toArrayInt();
  ASSERT_EQ(bytes.size(), kHeaderSize);
  const Bytes first5 = Hex("02 00 1E 12 34");
  // The copy number takes one byte and each offset two, high byte first: 30 is 00 1E.
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 5), first5);
  // Calculated with zlib as an independent reference, over the first five bytes only; the CRC does
  // not cover itself or the zeros after it.
  const uint32_t expected = static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), first5.data(), 5));
  // toArrayInt is expected to store the new CRC in the object too, not only in the bytes it
  // returns.
  EXPECT_EQ(h.crc, expected);
  const uint32_t stored = (uint32_t{bytes[5]} << 24) | (uint32_t{bytes[6]} << 16) |
                          (uint32_t{bytes[7]} << 8) | uint32_t{bytes[8]};
  EXPECT_EQ(stored, expected);
  for (size_t i = 9; i < kHeaderSize; ++i) {
    EXPECT_EQ(bytes[i], 0) << "byte " << i;
  }

  NotepadHeader read;
  // Nine bytes are enough to read: 5 of data and 4 of CRC. The 21 zeros after them carry nothing.
  ASSERT_TRUE(read.fromArray(bytes.data(), 9));
  EXPECT_EQ(read.activeCopy, 2);
  EXPECT_EQ(read.copy1Offset, 30);
  EXPECT_EQ(read.copy2Offset, 0x1234);
  EXPECT_EQ(read.crc, expected);
  EXPECT_TRUE(read.checkCrc());
}

TEST(NotepadHeaderTest, CrcIsTheStandardCrc32) {
  const Bytes check = Utf8("123456789");
  // The well-known check value of CRC-32 for these nine digits, which tells it from other 32-bit
  // CRCs.
  EXPECT_EQ(crc32Of(check.data(), check.size()), 0xCBF43926u);
  EXPECT_EQ(crc32Of(nullptr, 0), 0u);
}

TEST(NotepadHeaderTest, StaleCrcFailsTheCheck) {
  NotepadHeader h;
  h.activeCopy = 1;
  h.copy1Offset = 30;
  h.copy2Offset = 530;
  Bytes bytes = h.toArrayInt();
  // Each header byte changed without a new CRC fails the check.
  for (size_t i = 0; i < 9; ++i) {
    Bytes changed = bytes;
    // Turns copy number 1 into 2, another number this header can carry, so only the CRC can reveal
    // the change. In the other bytes a single flipped bit is enough.
    changed[i] ^= (i == 0) ? 0x03 : 0x01;
    NotepadHeader read;
    // Reading succeeds in spite of the wrong CRC. fromArray does not judge it, so a caller has to
    // ask checkCrc before using the offsets.
    ASSERT_TRUE(read.fromArray(changed.data(), changed.size()));
    EXPECT_FALSE(read.checkCrc()) << "byte " << i;
  }
  // Writing it again recomputes the CRC.
  h.activeCopy = 2;
  // Setting a member leaves the stored CRC as it was; the header is consistent again only after
  // the next toArrayInt.
  EXPECT_FALSE(h.checkCrc());
  bytes = h.toArrayInt();
  NotepadHeader read;
  ASSERT_TRUE(read.fromArray(bytes.data(), bytes.size()));
  EXPECT_TRUE(read.checkCrc());
  EXPECT_EQ(read.activeCopy, 2);
}

TEST(NotepadHeaderTest, FewerThanNineBytesLeaveTheHeaderAlone) {
  NotepadHeader h;
  h.activeCopy = 1;
  h.copy1Offset = 30;
  // Eight bytes, one short. The values differ from those in h, so a header filled in part before
  // the length check would show copy 2 or offset 31.
  const Bytes bytes = Hex("02 00 1F 00 20 AA BB CC");
  EXPECT_FALSE(h.fromArray(bytes.data(), bytes.size()));
  EXPECT_EQ(h.activeCopy, 1);
  EXPECT_EQ(h.copy1Offset, 30);
}

// ---- Stored block -----------------------------------------------------------

Bytes BlockOf(const Bytes& stream) {
  // The tag, then L as two bytes with the high one first, then the stream. L counts the stream
  // only, and the streams passed in here stay below 65536 bytes.
  return Cat({Bytes{kBlockTag, static_cast<uint8_t>(stream.size() >> 8),
                    static_cast<uint8_t>(stream.size() & 0xFF)},
              stream});
}

// The image compressed by libbz2 directly, at the given block size.
Bytes Bzip2(const Bytes& image, int blockSize100k) {
  // The input plus one percent plus 600 bytes is the room libbz2 asks for, so the call cannot run
  // out of output space.
  std::vector<char> out(image.size() + image.size() / 100 + 600);
  unsigned int outLength = static_cast<unsigned int>(out.size());
  // A copy, because libbz2 takes its input as a pointer to non-const char.
  std::vector<char> in(image.begin(), image.end());
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &outLength, in.data(),
                                     static_cast<unsigned int>(in.size()), blockSize100k, 0, 0),
            BZ_OK);
  // outLength now holds the size actually written, no longer the capacity.
  return Bytes(out.begin(), out.begin() + outLength);
}

// copySize is separate from the number of bytes, so a test can let either of the two be the limit
// that the block exceeds.
BlockRead Read(const Bytes& bytes, size_t copySize, Notepad& n) {
  const std::vector<uint8_t> exact(bytes.begin(), bytes.end());
  return readStoredBlock(exact.data(), exact.size(), copySize, n);
}

TEST(NotepadBlock, RoundTrip) {
  const Notepad original = Sample();
  const std::optional<Bytes> block = makeStoredBlock(ImageOf(original));
  ASSERT_TRUE(block.has_value());
  // Secures the 3 head bytes and 4 signature bytes that are read below.
  ASSERT_GT(block->size(), 7u);
  EXPECT_EQ((*block)[0], 0xF1);
  EXPECT_EQ(size_t{(*block)[1]} * 256 + (*block)[2], block->size() - 3);
  // The digit after "BZh" is the block size, so the writer compresses with 9.
  EXPECT_EQ(Bytes(block->begin() + 3, block->begin() + 7), Utf8("BZh9"));

  Notepad n;
  ASSERT_EQ(Read(*block, block->size(), n), BlockRead::Ok);
  EXPECT_EQ(n.tables, original.tables);

  // The rest of the copy is not cleared: whatever follows the block is left.
  Notepad again;
  // The 40 extra bytes lie beyond L but within the copy. The reader must take the end from L and
  // not from the copy size.
  const Bytes copy = Cat({*block, Bytes(40, 0xA5)});
  ASSERT_EQ(Read(copy, copy.size(), again), BlockRead::Ok);
  EXPECT_EQ(again.tables, original.tables);
}

TEST(NotepadBlock, AnyBlockSizeIsAccepted) {
  const Notepad original = Sample();
  for (const int blockSize : {1, 5, 9}) {
    const Bytes stream = Bzip2(ImageOf(original), blockSize);
    // Confirms that the fourth byte of the stream really carries the requested size, so that the
    // loop tests three different streams.
    ASSERT_EQ(stream[3], '0' + blockSize);
    Notepad n;
    EXPECT_EQ(Read(BlockOf(stream), stream.size() + 3, n), BlockRead::Ok)
        << "block size " << blockSize;
    EXPECT_EQ(n.tables, original.tables) << "block size " << blockSize;
  }
}

TEST(NotepadBlock, DamagedBlocksAreReportedAndLeaveNoTables) {
  const Bytes stream = Bzip2(ImageOf(Sample()), 9);
  const Bytes block = BlockOf(stream);
  const auto flipped = [&](size_t at) {
    Bytes b = block;
    // Inverts all eight bits, which guarantees a changed byte whatever was there.
    b[at] ^= 0xFF;
    return b;
  };
  // L includes the extra byte, so all the bounds hold and the fault can be seen only by comparing
  // the end of the stream with L. The doubled stream below works the same way.
  const Bytes withTrailing = BlockOf(Cat({stream, Hex("00")}));
  const Bytes twoStreams = BlockOf(Cat({stream, stream}));
  // Decompresses without error, but the image announces N = 5 and has only 4 bytes after its head,
  // so the failure has to come from the image reader.
  const Bytes garbageImage = BlockOf(Bzip2(Hex("F2 00 05 F3 00 02 00"), 9));
  const struct {
    const char* what;
    Bytes bytes;
    size_t copySize;
  } cases[] = {
      {"tag F2", Cat({Hex("F2"), Bytes(block.begin() + 1, block.end())}), block.size()},
      {"L + 3 beyond the copy", block, block.size() - 1},
      {"L + 3 beyond the bytes given", Bytes(block.begin(), block.end() - 1), block.size() + 100},
      {"stream signature", flipped(3), block.size()},
      {"stream block magic", flipped(8), block.size()},
      {"stream middle", flipped(3 + stream.size() / 2), block.size()},
      {"stream CRC at the end", flipped(block.size() - 1), block.size()},
      {"a byte after the stream within L", withTrailing, withTrailing.size()},
      {"a second stream within L", twoStreams, twoStreams.size()},
      {"L of zero", Hex("F1 00 00"), 3},
      {"two bytes", Hex("F1 00"), 100},
      {"a valid stream of a broken image", garbageImage, garbageImage.size()},
  };
  for (const auto& c : cases) {
    // Filled beforehand, so the check for no tables also covers blocks refused before any
    // decompression.
    Notepad n = Sample();
    EXPECT_EQ(Read(c.bytes, c.copySize, n), BlockRead::Damaged) << c.what;
    EXPECT_TRUE(n.tables.empty()) << c.what;
  }
  // The block just fitting both the copy and the bytes given reads.
  Notepad n;
  EXPECT_EQ(Read(block, block.size(), n), BlockRead::Ok);
}

TEST(NotepadBlock, EveryTruncationIsDamaged) {
  const std::optional<Bytes> block = makeStoredBlock(ImageOf(SmallNotepad()));
  ASSERT_TRUE(block.has_value());
  for (size_t length = 0; length < block->size(); ++length) {
    const Bytes cut(block->begin(), block->begin() + static_cast<std::ptrdiff_t>(length));
    Notepad n = Sample();
    // A copy size of 1000 is well above the block's, which leaves the number of bytes given as the
    // limit under test.
    EXPECT_EQ(Read(cut, 1000, n), BlockRead::Damaged) << "first " << length << " bytes";
    EXPECT_TRUE(n.tables.empty()) << "first " << length << " bytes";
  }
}

TEST(NotepadBlock, DecompressionStopsAtTheLimit) {
  const Bytes image(1000, 'z');
  const std::optional<Bytes> stream = compressImage(image);
  ASSERT_TRUE(stream.has_value());
  // The last argument caps the output, and the cap is inclusive: 1000 bytes pass with 1000 and
  // fail with 999. The result is all or nothing; no shortened image is returned.
  const std::optional<Bytes> whole = decompressImage(stream->data(), stream->size(), 1000);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(*whole, image);
  EXPECT_FALSE(decompressImage(stream->data(), stream->size(), 999).has_value());
  // Without its last byte the stream never reaches its end, which is a failure even though the cap
  // is high enough.
  EXPECT_FALSE(decompressImage(stream->data(), stream->size() - 1, 1000).has_value());
}

TEST(NotepadBlock, StreamLongerThan65535BytesMakesNoBlock) {
  // Bytes that do not compress: the stream is longer than they are.
  Bytes noise(70000);
  // A fixed start makes the noise the same on every run. It must not be zero, because the shifts
  // and XORs below would then yield zeros for ever.
  uint32_t x = 0x12345678u;
  for (uint8_t& b : noise) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  const std::optional<Bytes> stream = compressImage(noise);
  ASSERT_TRUE(stream.has_value());
  // Secures the premise of the next check: the compression itself succeeded, and only the 16-bit L
  // stands in the way of a block.
  ASSERT_GT(stream->size(), kMaxLength);
  EXPECT_FALSE(makeStoredBlock(noise).has_value());
  // A smaller piece of the same noise still fits.
  EXPECT_TRUE(makeStoredBlock(Bytes(noise.begin(), noise.begin() + 60000)).has_value());
}

}  // namespace
}  // namespace kelvo::notepad
