/*
 * Decides which of the paths handed over is opened, and in which direction. chooseOpenedFile
 * passes each path through refusal, takes the first regular file and gathers the others with their
 * reasons into one notice.
 */
#include "opened_files.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "file_names.h"

namespace kelvo::app {

// A forced direction ignores the name; by name, the suffix matches in any letter case, so
// "A.CRYPT" is decrypted.
EncOperation operationFor(const QString& path, FileDirection direction) {
  switch (direction) {
    case FileDirection::Encrypt:
      return EncOperation::OpEncrypt;
    case FileDirection::Decrypt:
      return EncOperation::OpDecrypt;
    case FileDirection::ByName:
      break;
  }
  return path.endsWith(QLatin1String(kCryptSuffix), Qt::CaseInsensitive) ? EncOperation::OpDecrypt
                                                                         : EncOperation::OpEncrypt;
}

namespace {

// A text of the opened files' notice in the language chosen now.
QString noticeText(const char* source) {
  return QCoreApplication::translate("OpenedFiles", source);
}

// Why `file` cannot be taken, or "" for a regular file.
QString refusal(const QFileInfo& file) {
  // QFileInfo follows symbolic links, so a link whose target is missing counts as not found.
  if (!file.exists()) {
    return noticeText(QT_TRANSLATE_NOOP("OpenedFiles", "не найден"));
  }
  if (file.isDir()) {
    return noticeText(QT_TRANSLATE_NOOP("OpenedFiles", "папка, открываются только файлы"));
  }
  if (!file.isFile()) {
    return noticeText(QT_TRANSLATE_NOOP("OpenedFiles", "не обычный файл"));
  }
  return {};
}

}  // namespace

OpenedFile chooseOpenedFile(const QStringList& paths, FileDirection direction) {
  OpenedFile opened;
  QStringList notTaken;
  for (const QString& path : paths) {
    const QFileInfo file(path);
    const QString reason = refusal(file);
    // Given a folder, a.txt and b.txt, a.txt is opened; the folder is listed with its own reason,
    // and b.txt, having none, as one file too many.
    if (reason.isEmpty() && opened.path.isEmpty()) {
      opened.path = file.absoluteFilePath();
      opened.operation = operationFor(path, direction);
      continue;
    }
    // The two-argument arg fills both places in one pass, so a "%2" inside a file name stays as it
    // is.
    notTaken << QStringLiteral("%1 (%2)").arg(
        path, reason.isEmpty()
                  ? noticeText(QT_TRANSLATE_NOOP("OpenedFiles", "только один файл за раз"))
                  : reason);
  }
  // An empty list of paths also ends here, with neither a path nor a notice.
  if (notTaken.isEmpty()) {
    return opened;
  }
  const QString rest = notTaken.join(QLatin1Char('\n'));
  if (opened.path.isEmpty()) {
    opened.notice =
        noticeText(QT_TRANSLATE_NOOP("OpenedFiles", "Ни один файл не открыт:\n%1")).arg(rest);
  } else {
    opened.notice =
        noticeText(QT_TRANSLATE_NOOP(
                       "OpenedFiles",
                       "Пока открывается только один файл за раз. Открыт %1, не открыты:\n%2"))
            .arg(QFileInfo(opened.path).fileName(), rest);
  }
  return opened;
}

}  // namespace kelvo::app
