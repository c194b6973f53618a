/*
 * Keeps the backup's files in owner-only folders and overwrites them with zeros before they are
 * deleted. A SecretTempFile tries the session's runtime folder first and falls back to the backup
 * work folder; its destructor and removeBackupWorkFolder both delete files through
 * removeOverwritten. saveBackupCopy stands apart and hands the finished file to OutputFile.
 */
#include "backup_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

#include "workspace/output_file.h"

namespace kelvo::app {
namespace {

constexpr QFileDevice::Permissions kOwnerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// An owner-only temporary folder under `parent`, or nothing.
std::unique_ptr<QTemporaryDir> ownerOnlyFolder(const QString& parent) {
  // With an empty parent the template below would become "/kelvo-backup-XXXXXX", a folder at the
  // file system root, so an unset variable ends here.
  if (parent.isEmpty() || !QFileInfo(parent).isDir()) {
    return nullptr;
  }
  auto folder = std::make_unique<QTemporaryDir>(parent + QStringLiteral("/kelvo-backup-XXXXXX"));
  if (!folder->isValid() || !QFile::setPermissions(folder->path(), kOwnerOnlyFolder)) {
    return nullptr;
  }
  return folder;
}

}  // namespace

QString backupWorkFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
         QStringLiteral("/backup");
}

bool prepareBackupWorkFolder() {
  const QString folder = backupWorkFolder();
  return QDir().mkpath(folder) && QFile::setPermissions(folder, kOwnerOnlyFolder);
}

void removeBackupWorkFolder() {
  const QString folder = backupWorkFolder();
  if (!QFileInfo(folder).isDir()) {
    return;
  }
  QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System,
                     QDirIterator::Subdirectories);
  // Runs before removeRecursively, which would only unlink the files and leave their bytes
  // unwritten.
  while (files.hasNext()) {
    removeOverwritten(files.next());
  }
  QDir(folder).removeRecursively();
}

QString saveBackupCopy(const QString& source, const QString& target) {
  const QString failed =
      QCoreApplication::translate("DublRoutines", "Не удалось сохранить резервную информацию!");
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) {
    return failed;
  }
  const QByteArray bytes = in.readAll();
  OutputFile out;
  if (!out.create(target, source)) {
    return out.failure().isEmpty() ? failed : out.failure();
  }
  if (!out.write(bytes) || !out.commit()) {
    return out.failure().isEmpty() ? failed : out.failure();
  }
  // An empty text means saved, so each failure path above must return a non-empty one.
  return QString();
}

void removeOverwritten(const QString& path) {
  if (path.isEmpty()) {
    return;
  }
  QFile file(path);
  if (!file.exists()) {
    return;
  }
  // ReadWrite keeps the old length; WriteOnly would truncate the file first, leaving size() at 0
  // and nothing to overwrite.
  if (file.open(QIODevice::ReadWrite)) {
    const QByteArray zeros(64 * 1024, '\0');
    qint64 left = file.size();
    while (left > 0) {
      // A file of 150000 bytes takes three writes: 65536, 65536 and 18928.
      const qint64 written = file.write(zeros.constData(), std::min<qint64>(left, zeros.size()));
      // Without this a failing write would loop forever; the file is still removed below.
      if (written <= 0) {
        break;
      }
      left -= written;
    }
    // flush empties Qt's buffer into the system and fsync pushes it on to the storage; both must
    // precede the removal.
    file.flush();
    ::fsync(file.handle());
    file.close();
  }
  file.remove();
}

SecretTempFile::SecretTempFile(const QString& name) {
  folder_ = ownerOnlyFolder(qEnvironmentVariable("XDG_RUNTIME_DIR"));
  // Set before the fallback, so a file in the work folder reports false.
  inMemory_ = folder_ != nullptr;
  if (folder_ == nullptr && prepareBackupWorkFolder()) {
    folder_ = ownerOnlyFolder(backupWorkFolder());
  }
  if (folder_ != nullptr) {
    path_ = folder_->filePath(name);
  }
}

SecretTempFile::~SecretTempFile() {
  if (folder_ == nullptr) {
    return;
  }
  // The destructor body runs before folder_ is destroyed, so the files still exist here.
  QDirIterator files(folder_->path(), QDir::Files | QDir::Hidden | QDir::System);
  while (files.hasNext()) {
    removeOverwritten(files.next());
  }
  // QTemporaryDir removes the folder itself.
}

}  // namespace kelvo::app
