#include "file_loop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstring>
#include <optional>
#include <utility>

namespace kelvo::app {

QString fileLoopText(const char* source) {
  return QCoreApplication::translate("FileLoop", source);
}

QString fileFailure(bool encrypting, const QString& inner) {
  return (encrypting
              ? fileLoopText(QT_TRANSLATE_NOOP("FileLoop", "Ошибка при зашифровании файла. %1"))
              : fileLoopText(QT_TRANSLATE_NOOP("FileLoop", "Ошибка при расшифровании файла. %1")))
      .arg(inner);
}

namespace {

// Reads up to `size` bytes into `target`, resuming after short reads; the
// count read, or -1 on a read error.
qint64 readFull(QFile& file, char* target, qint64 size) {
  qint64 done = 0;
  while (done < size) {
    const qint64 got = file.read(target + done, size - done);
    if (got < 0) {
      return -1;
    }
    if (got == 0) {
      break;
    }
    done += got;
  }
  return done;
}

// Opens the source for one pass from start to end, only when it is a
// regular file: the open does not wait (a FIFO without a writer would block
// the worker for ever), and once the type is known the reads block as
// usual. Unbuffered: the blocks are large and read once, so Qt's own buffer
// would only add a copy.
bool openSource(QFile& file, qint64& length) {
  if (file.fileName().isEmpty()) {
    return false;
  }
  const int fd = ::open(QFile::encodeName(file.fileName()).constData(),
                        O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  struct stat info {};
  const int flags = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? ::fcntl(fd, F_GETFL) : -1;
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
      !file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return false;
  }
  length = file.size();
  return length > 0;
}

// The progress after a block, the time left from the average speed so far
// (measured to the millisecond, so that blocks faster than a second still
// give an estimate). The screen shows whole percents and whole seconds, so
// the figures go at most every kProgressIntervalMs, and always after the
// first and the last block: a token-mode file has a thousand blocks a
// second, and a message each would keep the window redrawing for nothing.
class ProgressReport {
 public:
  ProgressReport(ProgressSink sink, qint64 length) : sink_(std::move(sink)), length_(length) {
    clock_.start();
  }

  void after(qint64 done, bool last) {
    if (!sink_ || (!last && sent_.isValid() && sent_.elapsed() < kProgressIntervalMs)) {
      return;
    }
    sent_.start();
    FileProgress now;
    now.percent = static_cast<double>(done) / static_cast<double>(length_);
    const double seconds = static_cast<double>(clock_.nsecsElapsed()) / 1e9;
    now.timeLeft =
        done > 0 ? static_cast<double>(length_ - done) * seconds / static_cast<double>(done) : 0;
    sink_(now);
  }

 private:
  ProgressSink sink_;
  qint64 length_;
  QElapsedTimer clock_;
  QElapsedTimer sent_;  // since the last message
};

QString encryptionFailure(const QString& inner) {
  return fileFailure(true, inner);
}

QString decryptionFailure(const QString& inner) {
  return fileFailure(false, inner);
}

// A block handed to the plug-in whose answer has not been taken yet.
struct SentBlock {
  QCoro::Task<qint64> code;
  qint64 got = 0;  // bytes of the source it accounts for
};

}  // namespace

// Both loops keep the plug-in busy: from the second block on, the next
// block is read and sent before the answer to the previous one is taken, so
// the platform thread finds it queued the moment it is done and never waits
// for this thread (the read, the copy into the message, the hand-over back
// and forth). Calls are handled in the order they were sent, so the file is
// written in order. At most one block is sent beyond the one whose answer
// is awaited, and every sent block is answered before the loop returns. The
// first block goes alone: it prepares the token and checks the pass phrase,
// so nothing follows it until it has succeeded. A block sent behind one that
// failed is refused by the plug-in without touching the token or the error
// it recorded (a later block of a failed file).

QCoro::Task<FileLoopResult> EncryptFile(const FileRun& run, const bool& breakEncFlag,
                                        ProgressSink progress) {
  QFile source(run.srcPath);
  qint64 length = 0;
  if (!openSource(source, length)) {
    co_return fileLoopText(kReadFailure);
  }
  const qint64 block = run.fast ? kFastBlockSize : kTokenBlockSize;
  ProgressReport report(std::move(progress), length);
  qint64 done = 0;
  bool first = true;
  std::optional<SentBlock> pending;  // sent, its answer not yet taken
  // Takes the pending block's answer: the failure's description, or
  // nothing when it went through.
  const auto settle = [&](bool last) -> QCoro::Task<std::optional<QString>> {
    SentBlock sent = std::move(*pending);
    pending.reset();
    const qint64 code = co_await sent.code;
    if (code != 0) {
      co_return encryptionFailure(
          fileLoopText(QT_TRANSLATE_NOOP("FileLoop", "Ошибка при обработке файла. (%1)"))
              .arg(code));
    }
    done += sent.got;
    report.after(done, last);
    co_return std::nullopt;
  };
  for (;;) {
    if (breakEncFlag) {
      if (pending) {
        co_await pending->code;
      }
      co_return encryptionFailure(fileLoopText(kCancelledText));
    }
    int flag = (run.fast ? kFlagFast : 0) | (first ? kFlagFirst : 0);
    QByteArray data(block, Qt::Uninitialized);
    const qint64 got = readFull(source, data.data(), block);
    if (got < 0) {
      if (pending) {
        co_await pending->code;
      }
      co_return encryptionFailure(fileLoopText(kReadFailure));
    }
    data.truncate(got);
    const bool last = got < block;
    if (last) {
      flag |= kFlagLast;
    }
    SentBlock sent{run.wire->readerEncryptFile(std::move(data), run.dstPath, run.mode, run.pasPhr,
                                               run.groupName, flag),
                   got};
    if (pending) {
      const std::optional<QString> failure = co_await settle(false);
      if (failure) {
        co_await sent.code;
        co_return failure;
      }
    }
    pending = std::move(sent);
    if (first || last) {
      const std::optional<QString> failure = co_await settle(last);
      if (failure) {
        co_return failure;
      }
    }
    if (last) {
      co_return std::nullopt;
    }
    first = false;
  }
}

QCoro::Task<FileLoopResult> DecryptFile(const FileRun& run, const bool& breakEncFlag,
                                        ProgressSink progress) {
  QFile source(run.srcPath);
  qint64 length = 0;
  if (!openSource(source, length)) {
    co_return fileLoopText(kReadFailure);
  }
  qint64 block = kTokenBlockSize;
  ProgressReport report(std::move(progress), length);
  qint64 done = 0;
  bool first = true;
  QByteArray carried;
  std::optional<SentBlock> pending;
  // As in EncryptFile, true when the block went through; a refused block
  // is described by the error the token layer recorded for it.
  const auto settle = [&](bool last) -> QCoro::Task<bool> {
    SentBlock sent = std::move(*pending);
    pending.reset();
    const qint64 code = co_await sent.code;
    if (code != 0) {
      co_return false;
    }
    done += sent.got;
    report.after(done, last);
    co_return true;
  };
  for (;;) {
    if (breakEncFlag) {
      if (pending) {
        co_await pending->code;
      }
      co_return decryptionFailure(fileLoopText(kCancelledText));
    }
    int flag = first ? kFlagFirst : 0;
    // The carried bytes go first, the new ones are read straight behind
    // them: no block is copied on its way to the call.
    const qint64 wanted = block + kDecryptLookAhead;
    QByteArray data(carried.size() + wanted, Qt::Uninitialized);
    std::memcpy(data.data(), carried.constData(), static_cast<std::size_t>(carried.size()));
    const qint64 got = readFull(source, data.data() + carried.size(), wanted);
    if (got < 0) {
      if (pending) {
        co_await pending->code;
      }
      co_return decryptionFailure(fileLoopText(kReadFailure));
    }
    const bool last = got < wanted;
    if (last) {
      flag |= kFlagLast;
      data.truncate(carried.size() + got);
      carried.clear();
    } else {
      const qint64 keep = carried.size() + block;
      carried = data.mid(keep, kDecryptLookAhead);
      data.truncate(keep);
    }
    if (first) {
      if (data.size() < 5) {
        co_return decryptionFailure(fileLoopText(
            QT_TRANSLATE_NOOP("FileLoop", "Файл слишком короткий для зашифрованного файла.")));
      }
      // The header's fast-mode mark: the rest goes in 10 MiB steps.
      if ((static_cast<unsigned char>(data.at(4)) & 1U) != 0) {
        block = kFastBlockSize;
      }
    }
    SentBlock sent{run.wire->readerDecryptFile(std::move(data), run.dstPath, run.mode, run.pasPhr,
                                               run.groupName, flag),
                   got};
    bool passed = true;
    if (pending) {
      passed = co_await settle(false);
      if (!passed) {
        co_await sent.code;  // refused without a token exchange
      }
    }
    if (passed) {
      pending = std::move(sent);
      if (first || last) {
        passed = co_await settle(last);
      }
    }
    if (!passed) {
      const QString text = co_await run.wire->readerGetError();
      co_return decryptionFailure(text);
    }
    if (last) {
      co_return std::nullopt;
    }
    first = false;
  }
}

}  // namespace kelvo::app
