// The queue side of the workspace's file mode: several files (or folders)
// handed over, chosen or dropped together become a FileQueue shown as a
// list, and the main button runs its entries one after another through the
// same worker path as a single file, with one pass phrase for all and each
// output beside its source under the name the queue plans for it.
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "card_utils.h"
#include "circle_progress_dialog.h"
#include "common_container.h"
#include "file_loop.h"
#include "file_queue.h"
#include "file_queue_view.h"
#include "file_worker.h"
#include "message_dialog.h"
#include "ui_language.h"

namespace kelvo::app {

namespace {

// What an entry weighs in the queue's progress and time left: its bytes and
// a share for what every file costs however small it is (the token is
// prepared and a session key issued for each), so that a queue of many
// small files does not promise to end at once.
constexpr double kEntryWeight = 64.0 * 1024;

double weightOf(const QueueEntry& entry) {
  return static_cast<double>(std::max<qint64>(QFileInfo(entry.path).size(), 0)) + kEntryWeight;
}

}  // namespace

QString CommonContainer::openFiles(const QStringList& paths, FileDirection direction) {
  if (running_ || paths.isEmpty()) {
    return {};
  }
  // One path that is not a folder: the single file as before, or the
  // notice why it was not taken.
  if (paths.size() == 1 && !QFileInfo(paths.first()).isDir()) {
    const OpenedFile opened = chooseOpenedFile(paths, direction);
    if (!opened.path.isEmpty()) {
      openFile(opened.path, opened.operation);
    }
    return opened.notice;
  }
  auto queue = std::make_shared<FileQueue>();
  queue->add(paths, direction);
  if (queue->size() == 0) {
    // Empty folders only (a path that is not there is an entry).
    return tr("Ни один файл не открыт: нет файлов в %1.").arg(paths.join(QStringLiteral(", ")));
  }
  const QueueEntry& first = queue->entries().front();
  if (queue->size() == 1 && first.state == QueueState::Waiting) {
    // A folder holding one file: that file, with its save dialog.
    openFile(first.path, first.operation);
    return {};
  }
  enterQueue(std::move(queue));
  return {};
}

void CommonContainer::enterQueue(std::shared_ptr<FileQueue> queue) {
  // The direction shown is that of the first entry to run (entries may go
  // either way when they go by their names); each entry runs its own way.
  const std::vector<QueueEntry>& entries = queue->entries();
  const int next = queue->next();
  const QueueEntry& lead = entries[static_cast<size_t>(next >= 0 ? next : 0)];
  const EncOperation operation = lead.operation;
  state_.srcFilePath = lead.path;
  state_.srcFileName = QFileInfo(lead.path).fileName();
  state_.srcFileSize = 0;
  (operation == EncOperation::OpEncrypt ? upperField_ : lowerField_)
      ->setFocus(Qt::OtherFocusReason);
  state_.selectFile(operation);
  queue_ = std::move(queue);
  showQueueCount();
  showInField(operation == EncOperation::OpEncrypt ? WorkspaceField::Lower : WorkspaceField::Upper,
              QString());
  redraw();
}

void CommonContainer::showQueueCount() {
  showInField(state_.operation == EncOperation::OpEncrypt ? WorkspaceField::Upper
                                                          : WorkspaceField::Lower,
              tr("Файлов в очереди: %1").arg(queue_->size()));
}

void CommonContainer::drawQueue() {
  if (queue_ && !state_.fileMode) {
    // Back to text mode (an edit, "Очистить все формы"): the queue goes.
    queue_.reset();
  }
  if (!queue_) {
    if (queueView_ != nullptr) {
      queueView_->setQueue(nullptr);
      queueView_->hide();
    }
    return;
  }
  if (queueView_ == nullptr) {
    // Below the fields and the action row, where the list has the
    // workspace's width in both arrangements.
    queueView_ = new FileQueueView(this);
    layout_->addWidget(queueView_, 2);
    // The count in the source field follows the language as the list does.
    connect(&kelvo::i18n::LanguageSignal::instance(), &kelvo::i18n::LanguageSignal::languageChanged,
            queueView_, [this] {
              if (queue_) {
                showQueueCount();
              }
            });
  }
  queueView_->setQueue(queue_);
  queueView_->show();
  // The preview shows one file; a queue has many.
  previewButton_->hide();
}

void CommonContainer::showQueueProgress() {
  if (!queue_ || queueIndex_ < 0) {
    return;
  }
  queue_->progress(queueIndex_, static_cast<int>(std::floor(state_.progressValue * 100)));
  if (queueView_ != nullptr) {
    queueView_->redrawEntry(queueIndex_);
  }
  if (!circle_ || queueTotal_ <= 0) {
    return;
  }
  // The whole queue: the entries done and the part of the running one, the
  // time left from the queue's own speed so far.
  const double current = weightOf(queue_->entries()[static_cast<size_t>(queueIndex_)]);
  const double done = std::min(queueDone_ + state_.progressValue * current, queueTotal_);
  const double part = done / queueTotal_;
  int left = -1;
  if (part > 0) {
    const double seconds = static_cast<double>(queueClock_.elapsed()) / 1000.0;
    left = static_cast<int>(std::trunc(seconds * (1 - part) / part));
  }
  circle_->setProgress(part, left);
}

QCoro::Task<void> CommonContainer::encryptQueueRun(const PressPlan& plan) {
  const QPointer<CommonContainer> self(this);
  const std::shared_ptr<client::CardWire> wire = cardWire();
  // The run's own hold on the queue: a redraw during the run cannot take it.
  const std::shared_ptr<FileQueue> queue = queue_;
  if (!queue) {
    co_return;
  }
  if (queue->next() < 0) {
    // Nothing left to run (the queue ran already): what it came to.
    co_await showQueueSummary(*queue);
    co_return;
  }

  const bool ready = co_await checkAndReconnectReader(this);
  if (!self) {
    co_return;
  }
  if (!ready) {
    co_await wire->readerDisconnect();
    co_return;
  }
  const bool shown = co_await openRunScreen();
  if (!shown) {
    co_return;
  }
  queueDone_ = 0;
  queueTotal_ = 0;
  for (const QueueEntry& entry : queue->entries()) {
    if (entry.state == QueueState::Waiting) {
      queueTotal_ += weightOf(entry);
    }
  }
  queueClock_.start();

  // One entry after another until none waits or "Прервать" was pressed;
  // a failure ends that entry only.
  while (!cancelPending_) {
    const int index = queue->next();
    if (index < 0) {
      break;
    }
    queue->start(index);
    if (queueView_ != nullptr) {
      queueView_->redrawEntry(index, true);
    }
    const QueueEntry entry = queue->entries()[static_cast<size_t>(index)];
    const double weight = weightOf(entry);
    const bool encrypting = entry.operation == EncOperation::OpEncrypt;
    state_.progressValue = 0;
    queueIndex_ = index;
    const WorkerOutcome outcome =
        co_await runFileThroughWorker(plan, entry.path, entry.outputPath, encrypting);
    if (!self) {
      co_return;
    }
    queueIndex_ = -1;
    queueDone_ += weight;
    if (outcome.committed) {
      queue->finish(index);
    } else if (cancelPending_) {
      // Stopped by "Прервать": the cancel below marks it.
    } else {
      QString reason = runFailure(outcome, entry.folder, entry.outputPath);
      if (outcome.created && outcome.text == QLatin1String(kWorkerError)) {
        reason = co_await wire->readerGetError();
        if (!self) {
          co_return;
        }
      }
      queue->fail(index, reason);
    }
    if (queueView_ != nullptr) {
      queueView_->redrawEntry(index);
    }
  }
  if (cancelPending_) {
    // The entry stopped is "прервано", every one not started "пропущен".
    queue->cancel();
    if (queueView_ != nullptr) {
      queueView_->redrawAll();
    }
  }
  co_await wire->readerDisconnect();
  if (!self) {
    co_return;
  }
  closeRunScreen();
  co_await showQueueSummary(*queue);
}

QCoro::Task<void> CommonContainer::showQueueSummary(const FileQueue& queue) {
  // "Готово N из M", and the files that failed with their reasons.
  const QString failures = queue.failures();
  QString text = queue.summary();
  if (!failures.isEmpty()) {
    text += QLatin1String("\n\n") + tr("Не обработаны:") + QLatin1Char('\n') + failures;
  }
  // The title in a variable of its own: GCC 12 destroys a conditional
  // expression's result twice when it is an argument of a co_await.
  QString title = tr("Сообщение");
  if (!failures.isEmpty()) {
    title = tr("Предупреждение");
  }
  co_await MessageDialog::show(this, title, text, tr("ОК"));
}

}  // namespace kelvo::app
