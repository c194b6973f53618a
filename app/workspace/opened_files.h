// Files handed to the application from outside (its command line, a second
// start): which one the workspace's file mode takes, which way, and what the
// user is told about the rest. Several paths, or a folder, make a queue
// (FileQueue); chooseOpenedFile is the rule for a single path: it is taken
// when it is a regular file, else named in the notice with the reason.
#pragma once

#include <QString>
#include <QStringList>

#include "def.h"

namespace kelvo::app {

// Which way the files go: by their name (a ".crypt" file is decrypted,
// anything else encrypted) or all one way.
enum class FileDirection { ByName, Encrypt, Decrypt };

struct OpenedFile {
  // The file the workspace takes; empty when none of the paths is one.
  QString path;
  EncOperation operation = EncOperation::OpUnknown;
  // What the user is told ("" when the one path given was taken).
  QString notice;
};

// The direction of `path` under `direction`.
EncOperation operationFor(const QString& path, FileDirection direction);

OpenedFile chooseOpenedFile(const QStringList& paths, FileDirection direction);

}  // namespace kelvo::app
