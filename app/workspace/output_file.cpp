#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>

namespace kelvo::app {
namespace {

// Hidden, and marked as unfinished, so that nobody takes it for a result.
constexpr char kTemporaryPrefix[] = ".kelvo-";
constexpr char kTemporarySuffix[] = ".part";
// Set only by the tests, to take the path of file systems that refuse
// O_TMPFILE on one that takes it.
constexpr char kNoUnnamedFileVariable[] = "KELVO_TEST_NO_TMPFILE";

QByteArray native(const QString& path) {
  return QFile::encodeName(path);
}

// A text of the refusals in the language chosen now.
QString refusalText(const char* source) {
  return QCoreApplication::translate("OutputFile", source);
}

// What stands at a path that is no regular file, for the refusal.
QString kindOf(mode_t mode) {
  if (S_ISCHR(mode) || S_ISBLK(mode)) {
    return refusalText(QT_TRANSLATE_NOOP("OutputFile", "устройство"));
  }
  if (S_ISFIFO(mode)) {
    return refusalText(QT_TRANSLATE_NOOP("OutputFile", "именованный канал (FIFO)"));
  }
  if (S_ISSOCK(mode)) {
    return refusalText(QT_TRANSLATE_NOOP("OutputFile", "сокет"));
  }
  return refusalText(QT_TRANSLATE_NOOP("OutputFile", "не обычный файл"));
}

// A hidden name in `folder` that no file has yet, with high likelihood.
QString hiddenName(const QString& folder) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  QString random;
  for (int i = 0; i < 6; ++i) {
    random += QLatin1Char(
        kLetters[QRandomGenerator::global()->bounded(static_cast<int>(sizeof kLetters - 1))]);
  }
  return folder + QLatin1Char('/') + QLatin1String(kTemporaryPrefix) + random +
         QLatin1String(kTemporarySuffix);
}

// Gives the unnamed file behind `fd` the name `name` (which must not
// exist): through /proc, which needs no privilege, or without /proc by the
// descriptor itself.
bool linkUnder(int fd, const QString& name) {
  const QByteArray to = native(name);
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, link, AT_FDCWD, to.constData(), AT_SYMLINK_FOLLOW) == 0) {
    return true;
  }
  if (errno != ENOENT) {
    return false;
  }
  return ::linkat(fd, "", AT_FDCWD, to.constData(), AT_EMPTY_PATH) == 0;
}

// Flushes a folder's entries to the disk.
void syncFolder(const QString& folder) {
  const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

OutputFile::~OutputFile() {
  discard();
}

QString OutputFile::refusal(const QString& finalPath, const QString& sourcePath) {
  // Through a symbolic link: what it leads to is what would be written.
  struct stat target {};
  if (finalPath.isEmpty() || ::stat(native(finalPath).constData(), &target) != 0) {
    return QString();  // nothing there yet (or out of reach: the creation says so)
  }
  const QString shown = QDir::toNativeSeparators(finalPath);
  if (S_ISDIR(target.st_mode)) {
    return refusalText(QT_TRANSLATE_NOOP(
                           "OutputFile",
                           "Нельзя сохранить результат в «%1»: это папка. Выберите другое имя."))
        .arg(shown);
  }
  if (!S_ISREG(target.st_mode)) {
    return refusalText(
               QT_TRANSLATE_NOOP("OutputFile",
                                 "Нельзя сохранить результат в «%1»: это %2, а не обычный файл. "
                                 "Выберите другое имя."))
        .arg(shown, kindOf(target.st_mode));
  }
  struct stat source {};
  if (!sourcePath.isEmpty() && ::stat(native(sourcePath).constData(), &source) == 0 &&
      source.st_dev == target.st_dev && source.st_ino == target.st_ino) {
    return refusalText(QT_TRANSLATE_NOOP(
        "OutputFile", "Нельзя сохранить результат в исходный файл. Выберите другое имя."));
  }
  return QString();
}

bool OutputFile::create(const QString& finalPath, const QString& sourcePath) {
  discard();
  failure_ = refusal(finalPath, sourcePath);
  if (!failure_.isEmpty()) {
    return false;
  }
  const QFileInfo target(finalPath);
  const QString folder = target.absolutePath();
  if (!qEnvironmentVariableIsSet(kNoUnnamedFileVariable)) {
    fd_ = ::open(native(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd_);
      // The writer reaches the file by that path: without /proc it cannot.
      if (::access(native(path).constData(), W_OK) == 0) {
        unnamed_ = true;
        temporaryPath_ = path;
      } else {
        ::close(fd_);
        fd_ = -1;
      }
    }
    // Otherwise (EOPNOTSUPP, EISDIR, EINVAL...) a file system without
    // unnamed files: the hidden file below.
  }
  if (fd_ < 0) {
    unnamed_ = false;
    // mkstemps creates the file owner-only with a name no other file has.
    QByteArray pattern = native(folder + QLatin1Char('/') + QLatin1String(kTemporaryPrefix) +
                                QStringLiteral("XXXXXX") + QLatin1String(kTemporarySuffix));
    fd_ = ::mkostemps(pattern.data(), static_cast<int>(sizeof kTemporarySuffix - 1), O_CLOEXEC);
    if (fd_ < 0) {
      return false;
    }
    temporaryPath_ = QFile::decodeName(pattern);
  }
  finalPath_ = target.absoluteFilePath();
  sourcePath_ = sourcePath;
  return true;
}

bool OutputFile::write(const QByteArray& bytes) {
  // Behind whatever was written through temporaryPath() as well.
  if (fd_ < 0 || ::lseek(fd_, 0, SEEK_END) < 0) {
    return false;
  }
  const char* data = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0 && fd_ >= 0) {
    const ssize_t written = ::write(fd_, data, static_cast<std::size_t>(left));
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    data += written;
    left -= written;
  }
  return fd_ >= 0;
}

// A missing target gets the unnamed file's first name; an existing one is
// replaced by a rename from a hidden name, so that it is never missing.
bool OutputFile::placeUnnamed() {
  struct stat existing {};
  if (::lstat(native(finalPath_).constData(), &existing) != 0 && errno == ENOENT) {
    if (linkUnder(fd_, finalPath_)) {
      return true;
    }
    if (errno != EEXIST) {
      return false;
    }
  }
  const QString folder = QFileInfo(finalPath_).absolutePath();
  for (int tries = 0; tries < 100; ++tries) {
    const QString hidden = hiddenName(folder);
    if (!linkUnder(fd_, hidden)) {
      if (errno == EEXIST) {
        continue;
      }
      return false;
    }
    if (std::rename(native(hidden).constData(), native(finalPath_).constData()) == 0) {
      return true;
    }
    QFile::remove(hidden);
    return false;
  }
  return false;
}

bool OutputFile::commit() {
  failure_.clear();
  if (fd_ < 0) {
    return false;
  }
  if (::fsync(fd_) != 0) {
    discard();
    return false;
  }
  // What stands at the path may have changed while the blocks were written.
  failure_ = refusal(finalPath_, sourcePath_);
  if (!failure_.isEmpty()) {
    discard();
    return false;
  }
  // rename() and a link of a new name replace or create the target in one
  // step, so the chosen path holds either the old file or the whole new one.
  const bool placed = unnamed_ ? placeUnnamed()
                               : std::rename(native(temporaryPath_).constData(),
                                             native(finalPath_).constData()) == 0;
  if (!placed) {
    discard();
    return false;
  }
  temporaryPath_.clear();
  ::close(fd_);
  fd_ = -1;
  // The new name itself made durable; a folder that cannot be synced does
  // not undo it.
  syncFolder(QFileInfo(finalPath_).absolutePath());
  return true;
}

void OutputFile::discard() {
  if (fd_ >= 0) {
    ::close(fd_);  // an unnamed file goes with its last descriptor
    fd_ = -1;
  }
  if (!temporaryPath_.isEmpty()) {
    if (!unnamed_) {
      QFile::remove(temporaryPath_);
    }
    temporaryPath_.clear();
  }
  unnamed_ = false;
}

}  // namespace kelvo::app
