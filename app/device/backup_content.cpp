/*
 * Packs the duplication data and the notepad block into one byte string, takes it apart again, and
 * cuts a backup file into its encrypted part and its invitation. Packing and unpacking share one
 * length format, so the layout has to change on both sides together.
 */
#include "backup_content.h"

#include "card_utils.h"

namespace kelvo::app {
namespace {

constexpr int kMaxPart = 0xFFFF;
constexpr int kMinContent = 8;

void appendLength(QByteArray& out, int length) {
  out.append(static_cast<char>((length >> 8) & 0xFF));
  out.append(static_cast<char>(length & 0xFF));
}

int lengthAt(const QByteArray& bytes, qsizetype offset) {
  // Without the unsigned casts a byte of 0x80 or more would turn negative where char is signed;
  // the bytes 01 90 have to read as 400.
  return (static_cast<uint8_t>(bytes[offset]) << 8) | static_cast<uint8_t>(bytes[offset + 1]);
}

bool isHexText(const QString& text) {
  if (text.size() % 2 != 0) {
    return false;
  }
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    const bool digit =
        (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
    if (!digit) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<QByteArray> makeBackupContent(const QString& dublDataHex,
                                            const QByteArray& noteBlock) {
  // QByteArray::fromHex skips characters that are not hexadecimal, so damaged text has to be
  // refused before decoding.
  if (!isHexText(dublDataHex)) {
    return std::nullopt;
  }
  // The duplication data carries the token's keys: every copy made here is
  // overwritten before it goes.
  QByteArray hex = dublDataHex.toLatin1();
  QByteArray data = QByteArray::fromHex(hex);
  wipeBytes(hex);
  if (data.size() > kMaxPart || noteBlock.size() > kMaxPart) {
    wipeBytes(data);
    return std::nullopt;
  }
  QByteArray content;
  // Room for the whole result avoids a regrowth that would leave key bytes behind in freed memory.
  content.reserve(4 + data.size() + noteBlock.size());
  appendLength(content, static_cast<int>(data.size()));
  content.append(data);
  appendLength(content, static_cast<int>(noteBlock.size()));
  content.append(noteBlock);
  wipeBytes(data);
  return content;
}

std::optional<BackupParts> readBackupContent(const QByteArray& content) {
  if (content.size() < kMinContent) {
    return std::nullopt;
  }
  const int c = lengthAt(content, 0);
  if (c + 4 > content.size()) {
    return std::nullopt;
  }
  // The check above keeps both bytes of the second length inside the content. With c = 3 and n = 2
  // it lies at offset 5, and the size must be 4 + 3 + 2 = 9.
  const int n = lengthAt(content, 2 + c);
  if (content.size() != 4 + c + n) {
    return std::nullopt;
  }
  BackupParts parts;
  QByteArray data = content.mid(2, c);
  QByteArray hex = data.toHex();
  parts.dublDataHex = QString::fromLatin1(hex);
  wipeBytes(data);
  wipeBytes(hex);
  parts.noteBlock = content.right(n);
  return parts;
}

std::optional<BackupFile> splitBackupFile(const QByteArray& file) {
  if (file.size() < kBackupMinFileSize) {
    return std::nullopt;
  }
  BackupFile parts;
  parts.encrypted = file.left(file.size() - kBackupInviteSize);
  parts.inviteHex = QString::fromLatin1(file.right(kBackupInviteSize).toHex());
  return parts;
}

}  // namespace kelvo::app
