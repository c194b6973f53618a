// The output of a file operation while it is being written, in the folder of
// the chosen output, put in its place only when the whole file has been
// written. A run that fails or is cancelled leaves nothing that looks like a
// result, and a file that already stood at the chosen path stays untouched
// until the new one is complete.
//
// Where the file system allows it the output is an unnamed file (O_TMPFILE):
// it has no name until the commit links it into place, so not even a killed
// process leaves a part of it behind. The blocks reach it through
// temporaryPath(), /proc/self/fd/N, which the plug-in's writer recognises
// as a file without a name and writes in place. Elsewhere the output is a
// hidden owner-only file beside the target, renamed onto it at the commit.
//
// Only a regular file is ever replaced: a folder, device, FIFO or socket at
// the chosen path is refused, and so is the source file itself (the same
// file by device and inode, whatever path or link names it). The checks run
// when the output is created and again at the commit.
#pragma once

#include <QByteArray>
#include <QString>

namespace kelvo::app {

class OutputFile {
 public:
  OutputFile() = default;
  // Removes the temporary file unless it was committed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Why `finalPath` cannot take an output (made from `sourcePath`, when one
  // is given): the error dialog's text, or an empty text when it can.
  static QString refusal(const QString& finalPath, const QString& sourcePath = QString());

  // Checks the target and reserves the temporary output in its folder,
  // owner-only. False when the target is refused (failure() says why) or the
  // folder cannot take a file (failure() is empty).
  bool create(const QString& finalPath, const QString& sourcePath = QString());

  // Where the blocks are written until the commit.
  const QString& temporaryPath() const { return temporaryPath_; }
  const QString& finalPath() const { return finalPath_; }

  // Appends bytes to the temporary output through its own descriptor.
  bool write(const QByteArray& bytes);

  // Makes the written content durable and puts it at the final path
  // (replacing a file the user chose to overwrite) in one step. False when
  // it could not; the temporary file is removed then, and failure() says
  // why when the target was refused.
  bool commit();
  // Removes the temporary file (idempotent).
  void discard();

  // The refusal behind the last failed create() or commit(), or empty.
  const QString& failure() const { return failure_; }

 private:
  bool placeUnnamed();

  QString finalPath_;
  QString sourcePath_;
  QString temporaryPath_;
  QString failure_;
  int fd_ = -1;
  bool unnamed_ = false;
};

}  // namespace kelvo::app
