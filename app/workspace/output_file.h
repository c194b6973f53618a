// The output of a file operation while it is being written: a temporary file
// beside the chosen output, renamed onto it only when the whole file has been
// written. A run that fails or is cancelled leaves nothing that looks like a
// result, and a file that already stood at the chosen path stays untouched
// until the new one is complete.
#pragma once

#include <QString>

namespace kelvo::app {

class OutputFile {
 public:
  OutputFile() = default;
  // Removes the temporary file unless it was committed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Reserves a temporary file in the folder of `finalPath` (owner-only,
  // hidden, a name no other file has). False when the folder cannot take it.
  bool create(const QString& finalPath);

  // Where the blocks are written until the commit.
  const QString& temporaryPath() const { return temporaryPath_; }
  const QString& finalPath() const { return finalPath_; }

  // Makes the written content durable and renames it onto the final path
  // (replacing a file the user chose to overwrite). False when it could not;
  // the temporary file is removed then.
  bool commit();
  // Removes the temporary file (idempotent).
  void discard();

 private:
  QString finalPath_;
  QString temporaryPath_;
};

}  // namespace kelvo::app
