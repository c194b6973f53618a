// The backup copy's bytes. The content is what the main token encrypts:
// the duplication data and the notepad block, each behind its 16-bit
// big-endian length. The file is that content encrypted under the
// temporary group, followed by the 36-byte invitation into that group.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace kelvo::app {

// The temporary group both tokens use for a backup.
inline constexpr char kBackupGroupName[] = "^@_spec_kelvo_reserve!_";
// The flag word of the one block the content is encrypted as: first and
// last block, fast mode.
inline constexpr int kBackupBlockFlag = 769;
// The invitation at the end of the file.
inline constexpr int kBackupInviteSize = 36;
// Shorter files are refused before any token contact.
inline constexpr int kBackupMinFileSize = 72;
// What a file that is no backup is refused with (translated in the
// context "DublRoutines").
inline constexpr char kBadBackupFile[] =
    QT_TRANSLATE_NOOP("DublRoutines", "Некорректный файл с резервной копией");
// The name the save dialog suggests.
inline constexpr char kBackupFileName[] = "kelvo_iq.backup";

// The duplication data (as the token's hexadecimal text) and the notepad
// block as the backup content; nothing when the text is not hexadecimal or
// a part is longer than a 16-bit length holds.
std::optional<QByteArray> makeBackupContent(const QString& dublDataHex,
                                            const QByteArray& noteBlock);

// The two parts of a decrypted content: the duplication data as lower-case
// hexadecimal text and the notepad block (possibly empty).
struct BackupParts {
  QString dublDataHex;
  QByteArray noteBlock;
};
// Nothing when the content is shorter than 8 bytes or its lengths do not
// add up to exactly its size.
std::optional<BackupParts> readBackupContent(const QByteArray& content);

// A backup file split into the encrypted content and the invitation text
// (lower-case hexadecimal); nothing for a file shorter than 72 bytes.
struct BackupFile {
  QByteArray encrypted;
  QString inviteHex;
};
std::optional<BackupFile> splitBackupFile(const QByteArray& file);

}  // namespace kelvo::app
