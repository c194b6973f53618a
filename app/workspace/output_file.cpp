#include "output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>

namespace kelvo::app {
namespace {

// Hidden, and marked as unfinished, so that nobody takes it for a result.
constexpr char kTemporaryPrefix[] = ".kelvo-";
constexpr char kTemporarySuffix[] = ".part";

// Flushes a file's or a folder's content to the disk.
bool syncPath(const QString& path, bool folder) {
  const QByteArray native = QFile::encodeName(path);
  const int fd = ::open(native.constData(), (folder ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool synced = ::fsync(fd) == 0;
  return (::close(fd) == 0) && synced;
}

}  // namespace

OutputFile::~OutputFile() {
  discard();
}

bool OutputFile::create(const QString& finalPath) {
  discard();
  const QFileInfo target(finalPath);
  QTemporaryFile reserved(target.absolutePath() + QLatin1Char('/') +
                          QLatin1String(kTemporaryPrefix) + QStringLiteral("XXXXXX") +
                          QLatin1String(kTemporarySuffix));
  reserved.setAutoRemove(false);
  if (!reserved.open()) {
    return false;
  }
  finalPath_ = target.absoluteFilePath();
  temporaryPath_ = reserved.fileName();
  return true;
}

bool OutputFile::commit() {
  if (temporaryPath_.isEmpty()) {
    return false;
  }
  const QByteArray from = QFile::encodeName(temporaryPath_);
  const QByteArray to = QFile::encodeName(finalPath_);
  // rename() replaces the target in one step, so the chosen path holds
  // either the old file or the whole new one, never a part.
  if (!syncPath(temporaryPath_, false) || std::rename(from.constData(), to.constData()) != 0) {
    discard();
    return false;
  }
  temporaryPath_.clear();
  // The rename itself made durable; a folder that cannot be synced does not
  // undo it.
  syncPath(QFileInfo(finalPath_).absolutePath(), true);
  return true;
}

void OutputFile::discard() {
  if (!temporaryPath_.isEmpty()) {
    QFile::remove(temporaryPath_);
    temporaryPath_.clear();
  }
}

}  // namespace kelvo::app
