#include "file_loop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>

#include <cstring>
#include <utility>

namespace kelvo::app {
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

// Reports the progress after a block, the time left from the average speed
// so far (measured to the millisecond, so that blocks faster than a second
// still give an estimate).
void report(const ProgressSink& progress, const QElapsedTimer& clock, qint64 done, qint64 length) {
  if (!progress) {
    return;
  }
  FileProgress now;
  now.percent = static_cast<double>(done) / static_cast<double>(length);
  const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  now.timeLeft = done > 0 ? static_cast<double>(length - done) * seconds / static_cast<double>(done)
                          : 0;
  progress(now);
}

QString encryptionFailure(const QString& inner) {
  return QStringLiteral("Ошибка при зашифровании файла. ") + inner;
}

QString decryptionFailure(const QString& inner) {
  return QStringLiteral("Ошибка при расшифровании файла. ") + inner;
}

}  // namespace

QCoro::Task<FileLoopResult> EncryptFile(const FileRun& run, const bool& breakEncFlag,
                                        ProgressSink progress) {
  QFile source(run.srcPath);
  qint64 length = 0;
  if (!openSource(source, length)) {
    co_return QString::fromUtf8(kReadFailure);
  }
  const qint64 block = run.fast ? kFastBlockSize : kTokenBlockSize;
  QElapsedTimer clock;
  clock.start();
  qint64 done = 0;
  bool first = true;
  for (;;) {
    if (breakEncFlag) {
      co_return encryptionFailure(QString::fromUtf8(kCancelledText));
    }
    int flag = (run.fast ? kFlagFast : 0) | (first ? kFlagFirst : 0);
    QByteArray data(block, Qt::Uninitialized);
    const qint64 got = readFull(source, data.data(), block);
    if (got < 0) {
      co_return encryptionFailure(QString::fromUtf8(kReadFailure));
    }
    data.truncate(got);
    const bool last = got < block;
    if (last) {
      flag |= kFlagLast;
    }
    const qint64 code = co_await run.wire->readerEncryptFile(
        std::move(data), run.dstPath, run.mode, run.pasPhr, run.groupName, flag);
    if (code != 0) {
      co_return encryptionFailure(QStringLiteral("Ошибка при обработке файла. (%1)").arg(code));
    }
    done += got;
    report(progress, clock, done, length);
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
    co_return QString::fromUtf8(kReadFailure);
  }
  qint64 block = kTokenBlockSize;
  QElapsedTimer clock;
  clock.start();
  qint64 done = 0;
  bool first = true;
  QByteArray carried;
  for (;;) {
    if (breakEncFlag) {
      co_return decryptionFailure(QString::fromUtf8(kCancelledText));
    }
    int flag = first ? kFlagFirst : 0;
    // The carried bytes go first, the new ones are read straight behind
    // them: no block is copied on its way to the call.
    const qint64 wanted = block + kDecryptLookAhead;
    QByteArray data(carried.size() + wanted, Qt::Uninitialized);
    std::memcpy(data.data(), carried.constData(), static_cast<std::size_t>(carried.size()));
    const qint64 got = readFull(source, data.data() + carried.size(), wanted);
    if (got < 0) {
      co_return decryptionFailure(QString::fromUtf8(kReadFailure));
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
        co_return decryptionFailure(
            QStringLiteral("Файл слишком короткий для зашифрованного файла."));
      }
      // The header's fast-mode mark: the rest goes in 10 MiB steps.
      if ((static_cast<unsigned char>(data.at(4)) & 1U) != 0) {
        block = kFastBlockSize;
      }
    }
    const qint64 code = co_await run.wire->readerDecryptFile(
        std::move(data), run.dstPath, run.mode, run.pasPhr, run.groupName, flag);
    if (code != 0) {
      const QString text = co_await run.wire->readerGetError();
      co_return decryptionFailure(text);
    }
    done += got;
    report(progress, clock, done, length);
    if (last) {
      co_return std::nullopt;
    }
    first = false;
  }
}

}  // namespace kelvo::app
