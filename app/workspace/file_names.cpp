#include "file_names.h"

#include <QFileInfo>

namespace kelvo::app {
namespace {

// The position where the extension of the path's last component begins
// (its last dot), or -1 when that component has no dot.
qsizetype extensionStart(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  return dot > slash ? dot : -1;
}

// Splits a path into its stem and the extension of its last component (the
// dot included; empty when there is none).
void splitExtension(const QString& path, QString& stem, QString& ext) {
  const qsizetype dot = extensionStart(path);
  if (dot < 0) {
    stem = path;
    ext.clear();
    return;
  }
  stem = path.left(dot);
  ext = path.mid(dot);
}

}  // namespace

QString MakeSavedFileName(const QString& srcPath, bool encrypting) {
  return MakeSavedFileName(srcPath, encrypting,
                           [](const QString& path) { return QFileInfo::exists(path); });
}

QString MakeSavedFileName(const QString& srcPath, bool encrypting,
                          const std::function<bool(const QString&)>& taken) {
  QString stem;
  QString ext;
  splitExtension(srcPath, stem, ext);
  QString suffix;
  if (!encrypting && ext == QLatin1String(kCryptSuffix)) {
    // The encrypted file's own name without ".crypt": take the inner
    // extension and add nothing.
    const QString outer = stem;
    splitExtension(outer, stem, ext);
  } else {
    suffix = encrypting ? QLatin1String(kCryptSuffix) : QStringLiteral(".decrypt");
  }
  QString candidate = stem + ext + suffix;
  for (int n = 1; taken(candidate); ++n) {
    candidate = stem + QLatin1Char('(') + QString::number(n) + QLatin1Char(')') + ext + suffix;
  }
  return QFileInfo(candidate).fileName();
}

}  // namespace kelvo::app
