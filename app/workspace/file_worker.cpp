#include "file_worker.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QThread>

#include <memory>
#include <utility>

#include "card_utils.h"
#include "file_loop.h"
#include "message_port.h"

namespace kelvo::app {
namespace {

// The workers still running, with the port that cancels each, so that the
// end of the process can stop them cleanly.
struct RunningWorkers {
  QMutex mutex;
  QHash<QThread*, SendPort> cancel;
};

RunningWorkers& running() {
  static RunningWorkers workers;
  return workers;
}

// Takes a text out of the start message so that this copy is its only owner.
QString takeText(QVariantMap& start, const char* key) {
  return start.take(QLatin1String(key)).toString();
}

// The worker's whole life on its thread.
QCoro::Task<void> runWorker(QVariantMap start) {
  namespace key = worker_key;
  const SendPort screen = start.take(QLatin1String(key::kPort)).value<SendPort>();

  // 1. The worker's own port: any message cancels.
  ReceivePort own;
  bool breakEncFlag = false;
  bool finished = false;  // the one final text has gone
  QObject::connect(&own, &ReceivePort::received, &own, [&](const QVariant&) {
    breakEncFlag = true;
    if (!finished) {
      finished = true;
      screen.send(QString::fromUtf8(kCancelledText));
    }
  });
  {
    const QMutexLocker lock(&running().mutex);
    running().cancel.insert(QThread::currentThread(), own.sendPort());
  }
  screen.send(QVariant::fromValue(own.sendPort()));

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

  // 3.
  const ProgressSink progress = [&screen](const FileProgress& now) {
    screen.send(QVariantMap{{QLatin1String(key::kPercent), now.percent},
                            {QLatin1String(key::kTimeLeft), now.timeLeft}});
  };
  // (Not one conditional expression: GCC 12 destroys the result of a
  // co_await in a conditional operator twice.)
  FileLoopResult result;
  if (encrypting) {
    result = co_await EncryptFile(run, breakEncFlag, progress);
  } else {
    result = co_await DecryptFile(run, breakEncFlag, progress);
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
    running().cancel.remove(QThread::currentThread());
  }
}

}  // namespace

void EncryptFileWorker(QVariantMap& start) {
  auto* thread = new QThread;
  thread->setObjectName(QStringLiteral("file worker"));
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
  QList<QThread*> threads;
  {
    const QMutexLocker lock(&running().mutex);
    for (auto it = running().cancel.cbegin(); it != running().cancel.cend(); ++it) {
      it.value().send(QString::fromUtf8(kCancelledText));
      threads.append(it.key());
    }
  }
  for (QThread* thread : threads) {
    thread->wait();
  }
}

}  // namespace kelvo::app
