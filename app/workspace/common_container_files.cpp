// The file side of the workspace: choosing and dropping files, the fast-mode
// box, the preview, and the file run in the background worker with its
// progress dialog.
#include <qcoro/qcorotimer.h>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "card_utils.h"
#include "circle_progress_dialog.h"
#include "common_container.h"
#include "dialog_await.h"
#include "file_loop.h"
#include "file_names.h"
#include "file_worker.h"
#include "message_dialog.h"
#include "native_channel.h"
#include "output_file.h"
#include "screen_awake.h"
#include "settings_store.h"
#include "ui_language.h"

namespace kelvo::app {
namespace {

QString errorTitle() {
  return CommonContainer::tr("Ошибка");
}
QString okText() {
  return CommonContainer::tr("ОК");
}

// The worker starts once the progress dialog has been drawn, looked for
// every few milliseconds, and after this pause at the latest (a window that
// is not exposed is never drawn).
constexpr std::chrono::milliseconds kWorkerStartPause(100);
constexpr std::chrono::milliseconds kDrawnPoll(4);

// The local files and folders of a drag, in its order.
QStringList draggedPaths(const QMimeData* mime) {
  QStringList paths;
  if (mime == nullptr || !mime->hasUrls()) {
    return paths;
  }
  for (const QUrl& url : mime->urls()) {
    if (url.isLocalFile() && !url.toLocalFile().isEmpty()) {
      paths << url.toLocalFile();
    }
  }
  return paths;
}

// A copy of a map whose texts own their characters: the worker's copies of
// the secrets in it are its own to wipe, shared with nothing on this side.
QVariantMap ownCopy(const QVariantMap& map) {
  QVariantMap copy;
  for (auto it = map.cbegin(); it != map.cend(); ++it) {
    if (it.value().userType() == QMetaType::QString) {
      const QString text = it.value().toString();
      copy.insert(it.key(), QString(text.constData(), text.size()));
    } else {
      copy.insert(it.key(), it.value());
    }
  }
  return copy;
}

}  // namespace

CommonContainer::~CommonContainer() {
  if (output_) {
    // A run still going: the worker stops before its next block; waiting
    // for it lets its pending block finish before the temporary output is
    // removed, so that nothing is written there afterwards.
    sendCancel();
    stopAllFileWorkers();
  }
}

void CommonContainer::sendCancel() {
  if (workerPort_.isValid()) {
    workerPort_.send(QStringLiteral("Cancel"));
  }
}

QCoro::Task<void> CommonContainer::selectFileButPress(EncOperation operation) {
  const QPointer<CommonContainer> self(this);
  if (running_) {
    co_return;
  }
  const bool encrypting = operation == EncOperation::OpEncrypt;
  // 1, 3: Qt's own chooser; the desktop's chooser hands back the picked
  // file itself, so no temporary copies need clearing first.
  auto* chooser =
      new QFileDialog(window(), QString(),
                      state_.srcFilePath.isEmpty() ? sharedSettings().dirPath
                                                   : QFileInfo(state_.srcFilePath).absolutePath());
  chooser->setObjectName(QStringLiteral("chooseFileDialog"));
  i18n::retranslated(chooser, [chooser, encrypting] {
    chooser->setWindowTitle(encrypting ? tr("Выберите файл для зашифрования")
                                       : tr("Выберите файл для расшифрования"));
  });
  chooser->setAcceptMode(QFileDialog::AcceptOpen);
  // Several files picked together make a queue.
  chooser->setFileMode(QFileDialog::ExistingFiles);
  const QPointer<QFileDialog> dialog(chooser);
  running_ = true;
  const std::optional<int> code = co_await openAndAwait(chooser);
  if (!self) {
    co_return;
  }
  running_ = false;
  const QStringList picked =
      code == QDialog::Accepted && dialog ? dialog->selectedFiles() : QStringList();
  if (dialog) {
    dialog->deleteLater();
  }
  if (picked.isEmpty()) {
    // Cancelled: a file still shown cannot be processed until another is
    // chosen.
    state_.srcFilePath.clear();
    state_.srcFileName.clear();
    if (queue_) {
      // Nor can a queue shown.
      queue_.reset();
      redraw();
    }
    co_return;
  }
  if (picked.size() > 1) {
    openFiles(picked, encrypting ? FileDirection::Encrypt : FileDirection::Decrypt);
    co_return;
  }
  // 4.
  const QFileInfo file(picked.first());
  state_.srcFilePath = file.absoluteFilePath();
  state_.srcFileName = file.fileName();
  state_.srcFileSize = file.size();
  selectFileReaction(operation);
}

void CommonContainer::takeDroppedFile(WorkspaceField side, const QString& path) {
  openFile(path, side == WorkspaceField::Upper ? EncOperation::OpEncrypt : EncOperation::OpDecrypt);
}

bool CommonContainer::openFile(const QString& path, EncOperation operation) {
  if (running_ || operation == EncOperation::OpUnknown) {
    return false;
  }
  const QFileInfo file(path);
  state_.srcFilePath = file.absoluteFilePath();
  state_.srcFileName = file.fileName();
  state_.srcFileSize = file.size();
  (operation == EncOperation::OpEncrypt ? upperField_ : lowerField_)
      ->setFocus(Qt::OtherFocusReason);
  selectFileReaction(operation);
  return true;
}

bool CommonContainer::handleDrop(WorkspaceField side, QEvent* event) {
  auto* drop = static_cast<QDropEvent*>(event);
  const QStringList paths = draggedPaths(drop->mimeData());
  const bool anyTaken = std::any_of(paths.begin(), paths.end(), [](const QString& path) {
    const QFileInfo item(path);
    return item.isFile() || item.isDir();
  });
  if (!anyTaken || running_) {
    // No file or folder: the field's own handling (a dragged text is
    // inserted).
    return false;
  }
  drop->setDropAction(Qt::CopyAction);
  drop->accept();
  if (event->type() == QEvent::Drop) {
    if (paths.size() == 1 && QFileInfo(paths.first()).isFile()) {
      takeDroppedFile(side, paths.first());
    } else {
      // Several items or a folder: a queue, all going the way of the field
      // they were dropped on.
      const QString notice = openFiles(
          paths, side == WorkspaceField::Upper ? FileDirection::Encrypt : FileDirection::Decrypt);
      if (!notice.isEmpty()) {
        MessageDialog::show(this, tr("Предупреждение"), notice, tr("ОК"));
      }
    }
  }
  return true;
}

void CommonContainer::selectFileReaction(EncOperation operation) {
  // One file: a queue shown before goes.
  queue_.reset();
  state_.selectFile(operation);
  const bool encrypting = operation == EncOperation::OpEncrypt;
  // The name here; Windows and macOS show the full path.
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
  const QString shown = state_.srcFilePath;
#else
  const QString shown = state_.srcFileName;
#endif
  showInField(encrypting ? WorkspaceField::Upper : WorkspaceField::Lower, shown);
  showInField(encrypting ? WorkspaceField::Lower : WorkspaceField::Upper, QString());
  redraw();
}

void CommonContainer::showInField(WorkspaceField side, const QString& text) {
  QPlainTextEdit* field = side == WorkspaceField::Upper ? upperField_ : lowerField_;
  settingFields_ = true;
  field->setPlainText(text);
  settingFields_ = false;
}

QCoro::Task<void> CommonContainer::onFastModeEncChanged(bool value) {
  const QPointer<CommonContainer> self(this);
  if (!value) {
    state_.fastMode = false;
    co_return;
  }
  // Ticked only once the user agreed.
  fastModeBox_->setChecked(false);
  const QString answer = co_await MessageDialog::show(
      this, tr("Предупреждение"),
      tr("Внимание! Ускоренный режим является менее защищенным! \r\nЕсли не хотите "
         "шифровать в ускоренном режиме нажмите 'Отмена'."),
      okText(), tr("Отмена"));
  if (!self) {
    co_return;
  }
  state_.fastMode = answer == kResultOk;
  redraw();
}

QCoro::Task<void> CommonContainer::viewFileButPress() {
  const QString file = state_.previewFile();
  if (!state_.fileMode || file.isEmpty()) {
    co_return;
  }
  // A decrypted file goes to the host, as the platform's viewer for it;
  // any other file opens with the desktop's default application. A failure
  // to open is not reported.
  if (state_.operation == EncOperation::OpDecrypt) {
    co_await viewFile(file);
    co_return;
  }
  QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

QCoro::Task<std::optional<QString>> CommonContainer::askOutputPath(bool encrypting) {
  const QPointer<CommonContainer> self(this);
  const QString proposed = MakeSavedFileName(state_.srcFilePath, encrypting);
  // The folder of the settings when one is set, else the source's folder,
  // where the proposed name is known not to clash.
  QString folder = sharedSettings().dirPath;
  if (folder.isEmpty()) {
    folder = QFileInfo(state_.srcFilePath).absolutePath();
  }
  const QPointer<QFileDialog> dialog = new QFileDialog(window(), QString(), folder);
  dialog->setObjectName(QStringLiteral("saveFileDialog"));
  i18n::retranslated(dialog, [dialog = dialog.data(), encrypting] {
    dialog->setWindowTitle(encrypting ? tr("Сохранить зашифрованный файл как:")
                                      : tr("Сохранить расшифрованный файл как:"));
  });
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->selectFile(proposed);
  const std::optional<int> code = co_await openAndAwait(dialog);
  if (!self || !dialog) {
    co_return std::nullopt;
  }
  dialog->deleteLater();
  if (code != QDialog::Accepted) {
    co_return std::nullopt;
  }
  const QStringList chosen = dialog->selectedFiles();
  if (chosen.isEmpty() || chosen.first().isEmpty()) {
    co_return std::nullopt;
  }
  co_return QFileInfo(chosen.first()).absoluteFilePath();
}

QCoro::Task<void> CommonContainer::encryptFileRun(const PressPlan& plan) {
  const QPointer<CommonContainer> self(this);
  const std::shared_ptr<client::CardWire> wire = cardWire();
  const bool encrypting = plan.encrypting;
  // 3.
  const std::optional<QString> chosen = co_await askOutputPath(encrypting);
  if (!self || !chosen) {
    co_return;
  }
  state_.dstPath = *chosen;
  state_.dstName = QFileInfo(*chosen).fileName();
  // The output lands only on a regular file that is not the source.
  if (const QString refused = OutputFile::refusal(state_.dstPath, state_.srcFilePath);
      !refused.isEmpty()) {
    co_await MessageDialog::show(this, errorTitle(), refused, okText());
    co_return;
  }

  // 4.
  const bool ready = co_await checkAndReconnectReader(this);
  if (!self) {
    co_return;
  }
  if (!ready) {
    co_await wire->readerDisconnect();
    co_return;
  }
  // 5 to 7.
  const WorkerOutcome outcome =
      co_await runFileThroughWorker(plan, state_.srcFilePath, state_.dstPath, encrypting);
  if (!self) {
    co_return;
  }
  if (!outcome.created) {
    co_await wire->readerDisconnect();
    if (self) {
      const QString failure =
          runFailure(outcome, QFileInfo(state_.dstPath).absolutePath(), state_.dstPath);
      co_await MessageDialog::show(this, errorTitle(), failure, okText());
    }
    co_return;
  }
  const QString text = outcome.text;
  co_await wire->readerDisconnect();
  if (!self) {
    co_return;
  }
  const bool ok = text == QLatin1String(kWorkerOk);
  const bool committed = outcome.committed;
  closeRunScreen();

  if (ok && committed) {
    // The output becomes its side's file.
    if (encrypting) {
      showInField(WorkspaceField::Lower, state_.dstName);
      state_.decSideFile = state_.dstPath;
    } else {
      showInField(WorkspaceField::Upper, state_.dstName);
      state_.encSideFile = state_.dstPath;
    }
    redraw();
    // 2.
    const QString saved = encrypting ? tr("Файл успешно зашифрован и сохранён под именем: %1")
                                     : tr("Файл успешно расшифрован и сохранён под именем: %1");
    co_await MessageDialog::show(this, tr("Сообщение"), saved.arg(state_.dstName), okText());
    co_return;
  }
  QString failure = runFailure(outcome, QFileInfo(state_.dstPath).absolutePath(), state_.dstPath);
  if (text == QLatin1String(kWorkerError)) {
    failure = co_await wire->readerGetError();
    if (!self) {
      co_return;
    }
  }
  co_await MessageDialog::show(this, errorTitle(), failure, okText());
}

QString CommonContainer::runFailure(const WorkerOutcome& outcome, const QString& folder,
                                   const QString& dstPath) const {
  if (!outcome.created) {
    return !outcome.createFailure.isEmpty() ? outcome.createFailure
                                            : tr("Не удалось создать файл в папке %1.").arg(folder);
  }
  if (outcome.text == QLatin1String(kWorkerOk)) {
    return !outcome.refusedAtCommit.isEmpty() ? outcome.refusedAtCommit
                                              : tr("Не удалось сохранить файл %1.").arg(dstPath);
  }
  return outcome.text;
}

QCoro::Task<bool> CommonContainer::openRunScreen() {
  const QPointer<CommonContainer> self(this);
  awake_ = std::make_unique<ScreenAwakeHold>();
  state_.progressValue = 0;
  state_.timeLeft = -1;
  circle_ = showCircleProgressScreen(this);
  cancelPending_ = false;
  connect(circle_, &CircleProgressDialog::cancelRequested, this, [this] {
    if (circle_) {
      circle_->setCancelling();
    }
    // Pressed before the worker has told its port: it goes once the port
    // is known.
    cancelPending_ = true;
    sendCancel();
  });
  for (std::chrono::milliseconds waited{0};
       self && circle_ && !circle_->drawn() && waited < kWorkerStartPause; waited += kDrawnPoll) {
    co_await QCoro::sleepFor(kDrawnPoll);
  }
  co_return self != nullptr;
}

void CommonContainer::closeRunScreen() {
  if (circle_) {
    circle_->hide();
    circle_->deleteLater();
  }
  circle_.clear();
  awake_.reset();
}

QCoro::Task<CommonContainer::WorkerOutcome> CommonContainer::runFileThroughWorker(
    const PressPlan& plan, const QString& srcPath, const QString& dstPath, bool encrypting) {
  const QPointer<CommonContainer> self(this);
  const std::shared_ptr<client::CardWire> wire = cardWire();
  WorkerOutcome outcome;
  // Where the blocks go until the last one has been written.
  auto output = std::make_unique<OutputFile>();
  if (!output->create(dstPath, srcPath)) {
    outcome.createFailure = output->failure();
    co_return outcome;
  }
  outcome.created = true;
  output_ = std::move(output);
  if (!circle_) {
    const bool shown = co_await openRunScreen();
    if (!shown) {
      co_return outcome;
    }
  }

  // 7.1: the screen's port.
  screenPort_ = std::make_unique<ReceivePort>();
  connect(screenPort_.get(), &ReceivePort::received, this, &CommonContainer::receiveMes);
  auto ended = awaitSignalOrDestroyed(this, &CommonContainer::workerFinished);

  // 7.2: the worker, with everything it needs in its start message.
  {
    namespace key = worker_key;
    QVariantMap start{
        {QLatin1String(key::kPort), QVariant::fromValue(screenPort_->sendPort())},
        {QLatin1String(key::kCardWire), ownCopy(wire->toJson())},
        {QLatin1String(key::kSrcFilePath), srcPath},
        {QLatin1String(key::kDstFileUri), output_->temporaryPath()},
        {QLatin1String(key::kMode), plan.modeNumber},
        {QLatin1String(key::kPasPhr), QString(plan.pasPhr.constData(), plan.pasPhr.size())},
        {QLatin1String(key::kGroupName), plan.groupName},
        {QLatin1String(key::kIsFast), encrypting && state_.fastMode},
        {QLatin1String(key::kIsEnc), encrypting},
    };
    EncryptFileWorker(start);
  }
  const auto finished = co_await ended;
  if (!self || !finished) {
    co_return outcome;
  }
  outcome.text = std::get<0>(*finished);

  // The worker's final text. The worker may have said it at a cancel while
  // its last block was still with the handler: one call through the same
  // channel, which handles calls in order, answers only after that block
  // has been written, so that nothing is written into the temporary output
  // once it is removed below.
  co_await awaitEarlierTokenCalls();
  if (!self) {
    co_return outcome;
  }
  if (outcome.text == QLatin1String(kWorkerOk)) {
    outcome.committed = output_->commit();
    outcome.refusedAtCommit = output_->failure();
  }
  output_.reset();  // removes what was not committed
  co_return outcome;
}

void CommonContainer::receiveMes(const QVariant& message) {
  if (message.userType() == qMetaTypeId<SendPort>()) {
    workerPort_ = message.value<SendPort>();
    if (cancelPending_) {
      sendCancel();
    }
    return;
  }
  if (message.userType() == QMetaType::QVariantMap) {
    const QVariantMap progress = message.toMap();
    state_.progressValue = progress.value(QLatin1String(worker_key::kPercent)).toDouble();
    state_.timeLeft =
        static_cast<int>(std::trunc(progress.value(QLatin1String(worker_key::kTimeLeft)).toDouble()));
    if (queueIndex_ >= 0) {
      showQueueProgress();
      return;
    }
    if (circle_) {
      circle_->setProgress(state_.progressValue, state_.timeLeft);
    }
    return;
  }
  // The final text: the worker is done with, whatever it still does. The
  // port goes once this delivery is over.
  screenPort_->close();
  screenPort_.release()->deleteLater();
  workerPort_ = SendPort();
  emit workerFinished(message.toString());
}

}  // namespace kelvo::app
