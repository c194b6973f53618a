// Where the backup's temporary files live. The encrypted backup is made in
// a folder of its own inside the application's support folder, never in the
// support folder itself, so clearing it touches nothing else the
// application keeps there. The decrypted content holds the notepad in the
// clear (it is stored compressed, not enciphered): it goes to an owner-only
// folder on the memory file system of the session ($XDG_RUNTIME_DIR) when
// there is one, else to the backup's own folder, and is overwritten before
// it is removed.
#pragma once

#include <QString>

#include <memory>

class QTemporaryDir;

namespace kelvo::app {

// The backup's own folder inside the application's support folder.
QString backupWorkFolder();

// Creates the backup's folder (owner-only); false when that failed.
bool prepareBackupWorkFolder();

// Removes the backup's folder with everything in it (files overwritten
// first); nothing is reported.
void removeBackupWorkFolder();

// Saves a copy of the finished backup `source` at `target`, the place the
// user chose: only onto a regular file that is not the source, and the
// target is replaced in one step once the whole copy is written (as any
// output of a file run, through OutputFile). An empty text when saved, else
// the text to show.
QString saveBackupCopy(const QString& source, const QString& target);

// Overwrites a file with zeros, then removes it; a file that is not there is
// nothing to do.
void removeOverwritten(const QString& path);

// A place for one temporary file holding decrypted content. The file and
// its folder are removed (the file overwritten first) when the object goes.
class SecretTempFile {
 public:
  // `name`: the file's name inside the chosen folder.
  explicit SecretTempFile(const QString& name);
  ~SecretTempFile();
  SecretTempFile(const SecretTempFile&) = delete;
  SecretTempFile& operator=(const SecretTempFile&) = delete;

  // The file's path; empty when no owner-only folder could be made.
  const QString& path() const { return path_; }
  // True when the file lies on the session's memory file system.
  bool inMemory() const { return inMemory_; }

 private:
  std::unique_ptr<QTemporaryDir> folder_;
  QString path_;
  bool inMemory_ = false;
};

}  // namespace kelvo::app
