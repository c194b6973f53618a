// The name proposed for the output of a file operation.
#pragma once

#include <QString>

#include <functional>

namespace kelvo::app {

// The suffix of encrypted files.
inline constexpr char kCryptSuffix[] = ".crypt";

// The output file name (without folder) proposed for `srcPath`: encrypting
// appends ".crypt" (report.pdf → report.pdf.crypt); decrypting takes a
// trailing ".crypt" off (report.pdf.crypt → report.pdf) and appends
// ".decrypt" to any other name (data.bin → data.bin.decrypt). When a file of
// that name already stands in the source's folder, "(1)", "(2)", ... goes
// before the extension (report(1).pdf.crypt), so that the proposal never
// names an existing file.
QString MakeSavedFileName(const QString& srcPath, bool encrypting);

// The same with `taken` deciding which full paths are taken (a queue also
// counts the outputs it has planned for its other entries).
QString MakeSavedFileName(const QString& srcPath, bool encrypting,
                          const std::function<bool(const QString&)>& taken);

}  // namespace kelvo::app
