// The block loops that feed a file through the plug-in methods "EncryptFile"
// and "DecryptFile". The native side writes each block's output to the file
// the loop names, creating it on the first block and appending afterwards.
//
// Encryption sends 1024-byte blocks in token mode and 10 MiB blocks in fast
// mode; the flag word marks fast mode (1, every block), the first block (256)
// and the last one (512, the block shorter than asked for; a file whose size
// is a multiple of the block ends with an empty last block). Decryption reads
// 8 bytes ahead: every call but the first carries the 8 bytes read ahead by
// the previous one, so the file's trailing 8 bytes always travel with the
// last call; after the first 1024-byte block a fast-mode file (bit 0 of the
// header's fifth byte) is read in 10 MiB steps.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

#include "card_wire.h"

namespace kelvo::app {

inline constexpr qint64 kTokenBlockSize = 1024;
inline constexpr qint64 kFastBlockSize = 10485760;
inline constexpr qint64 kDecryptLookAhead = 8;
inline constexpr int kFlagFast = 0x001;
inline constexpr int kFlagFirst = 0x100;
inline constexpr int kFlagLast = 0x200;
// The shortest time between two progress messages (the first and the last
// block always report).
inline constexpr qint64 kProgressIntervalMs = 50;

// The texts of the loops' failures, translated in the context "FileLoop"
// (fileLoopText).
inline constexpr char kReadFailure[] = QT_TRANSLATE_NOOP("FileLoop", "Ошибка при чтении файла.");
inline constexpr char kCancelledText[] = QT_TRANSLATE_NOOP("FileLoop", "Операция прервана");

// A text of the loops in the language chosen now.
QString fileLoopText(const char* source);
// The failure of a file's encryption or decryption, `inner` saying why.
QString fileFailure(bool encrypting, const QString& inner);

// What one run of a loop works on.
struct FileRun {
  std::shared_ptr<client::CardWire> wire;
  QString srcPath;
  QString dstPath;  // where the native side writes the output
  int mode = 0;     // work mode number 1, 2 or 3
  QString pasPhr;   // a secret: its owner wipes it after the run
  QString groupName;
  bool fast = false;  // encryption only
};

// The progress after a block: the part of the file done (0 to 1) and the
// estimated seconds left, from the average time per byte so far.
struct FileProgress {
  double percent = 0;
  double timeLeft = 0;
};
using ProgressSink = std::function<void(const FileProgress&)>;

// Nothing when the whole file went through, else the failure's description.
using FileLoopResult = std::optional<QString>;

// Each loop checks `breakEncFlag` before every block and stops with
// "Операция прервана" once it is set; `progress` (may be empty) hears of
// the first and the last block done and of others at most every
// kProgressIntervalMs. From the second block on, the next block is sent
// before the previous one's answer is taken (the plug-in handles calls in
// order), so one block may still be with the handler when the loop sees a
// cancellation or a failure; the loop returns only once every block it sent
// has been answered.
QCoro::Task<FileLoopResult> EncryptFile(const FileRun& run, const bool& breakEncFlag,
                                        ProgressSink progress);
QCoro::Task<FileLoopResult> DecryptFile(const FileRun& run, const bool& breakEncFlag,
                                        ProgressSink progress);

}  // namespace kelvo::app
