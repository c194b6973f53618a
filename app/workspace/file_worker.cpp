#include "file_worker.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QThread>

#include <exception>
#include <memory>
#include <utility>

#include "card_utils.h"
#include "file_loop.h"
#include "message_port.h"

namespace kelvo::app {
namespace {

// Every worker thread from its start until its QThread object is gone, with
// the port that cancels it once the worker has one (before that, a cancel
// is remembered and taken when the port is made), so that the end of the
// process can cancel and wait for each.
struct WorkerEntry {
  SendPort port;
  bool cancelled = false;
};

struct RunningWorkers {
  QMutex mutex;
  QHash<QThread*, WorkerEntry> entries;
};

RunningWorkers& running() {
  static RunningWorkers workers;
  return workers;
}

// Takes a text out of the start message so that this copy is its only owner.
QString takeText(QVariantMap& start, const char* key) {
  return start.take(QLatin1String(key)).toString();
}

// What the worker says when its loop could not end normally (no answer from
// the token's handler, no memory for a block).
QString unexpectedFailure(bool encrypting) {
  return fileFailure(
      encrypting, fileLoopText(QT_TRANSLATE_NOOP("FileLoop", "Обработчик устройства не ответил.")));
}

// The worker's whole life on its thread.
QCoro::Task<void> runWorker(QVariantMap start) {
  namespace key = worker_key;
  const SendPort screen = start.take(QLatin1String(key::kPort)).value<SendPort>();

  // 1. The worker's own port: any message cancels.
  ReceivePort own;
  bool breakEncFlag = false;
  bool finished = false;  // the one final text has gone
  const auto cancel = [&] {
    breakEncFlag = true;
    if (!finished) {
      finished = true;
      screen.send(fileLoopText(kCancelledText));
    }
  };
  QObject::connect(&own, &ReceivePort::received, &own, [&](const QVariant&) { cancel(); });
  bool cancelledEarly = false;
  {
    const QMutexLocker lock(&running().mutex);
    WorkerEntry& entry = running().entries[QThread::currentThread()];
    entry.port = own.sendPort();
    cancelledEarly = entry.cancelled;
  }
  screen.send(QVariant::fromValue(own.sendPort()));
  if (cancelledEarly) {
    cancel();
  }

  // 2. Its own client, from the application client's state.
  FileRun run;
  run.wire = client::CardWire::create(pluginMessenger(),
                                      start.take(QLatin1String(key::kCardWire)).toMap());
  run.srcPath = takeText(start, key::kSrcFilePath);
  run.dstPath = takeText(start, key::kDstFileUri);
  run.mode = start.take(QLatin1String(key::kMode)).toInt();
  run.pasPhr = takeText(start, key::kPasPhr);
  run.groupName = takeText(start, key::kGroupName);
  run.fast = start.take(QLatin1String(key::kIsFast)).toBool();
  const bool encrypting = start.take(QLatin1String(key::kIsEnc)).toBool();
  start.clear();

  // 3. (Not one conditional expression: GCC 12 destroys the result of a
  // co_await in a conditional operator twice.) Whatever the loop throws,
  // the screen still gets its one final text.
  const ProgressSink progress = [&screen](const FileProgress& now) {
    screen.send(QVariantMap{{QLatin1String(key::kPercent), now.percent},
                            {QLatin1String(key::kTimeLeft), now.timeLeft}});
  };
  FileLoopResult result;
  try {
    if (encrypting) {
      result = co_await EncryptFile(run, breakEncFlag, progress);
    } else {
      result = co_await DecryptFile(run, breakEncFlag, progress);
    }
  } catch (const std::exception&) {
    result = unexpectedFailure(encrypting);
  }
  wipeText(run.pasPhr);
  run.wire.reset();

  // 4.
  if (!finished) {
    finished = true;
    screen.send(result ? *result : QString::fromUtf8(kWorkerOk));
  }
  {
    const QMutexLocker lock(&running().mutex);
    running().entries[QThread::currentThread()].port = SendPort();
  }
}

}  // namespace

void EncryptFileWorker(QVariantMap& start) {
  auto* thread = new QThread;
  thread->setObjectName(QStringLiteral("file worker"));
  {
    // Known before it runs, so that stopAllFileWorkers never misses it.
    const QMutexLocker lock(&running().mutex);
    running().entries.insert(thread, WorkerEntry{});
  }
  QObject::connect(thread, &QObject::destroyed, [thread] {
    const QMutexLocker lock(&running().mutex);
    running().entries.remove(thread);
  });
  // Lives on the worker's thread and starts the worker there; the message
  // is moved out of the connection on the first (only) start.
  auto* anchor = new QObject;
  anchor->moveToThread(thread);
  auto message = std::make_shared<QVariantMap>(std::exchange(start, {}));
  QObject::connect(thread, &QThread::started, anchor, [anchor, message] {
    [](QObject* anchor, QVariantMap start) -> QCoro::Task<void> {
      co_await runWorker(std::move(start));
      anchor->deleteLater();
      QThread::currentThread()->quit();
    }(anchor, std::exchange(*message, {}));
  });
  QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  thread->start();
}

void stopAllFileWorkers() {
  // Runs on the main thread, where the thread objects are deleted, so none
  // of them goes while this waits.
  QList<QThread*> threads;
  {
    const QMutexLocker lock(&running().mutex);
    for (auto it = running().entries.begin(); it != running().entries.end(); ++it) {
      if (it.value().port.isValid()) {
        it.value().port.send(fileLoopText(kCancelledText));
      }
      it.value().cancelled = true;
      threads.append(it.key());
    }
  }
  for (QThread* thread : threads) {
    thread->wait();
  }
}

}  // namespace kelvo::app
