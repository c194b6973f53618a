// Files in the workspace as a user works with them, against a virtual token
// over pcscd: choosing and dropping files, the proposed output names, the
// block calls the background worker makes in token and fast mode, the round
// trip, cancelling, a token pulled during a run, damaged files, the progress
// dialog, and sharing and previewing the files.
#include <qcoro/qcorotask.h>
#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QMutex>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "app_driver.h"
#include "app_harness.h"
#include "card_utils.h"
#include "card_wire/plugin_channel.h"
#include "channel/binary_messenger.h"
#include "channel/method_codec.h"
#include "channel/plugin_registrar.h"
#include "circle_progress_dialog.h"
#include "file_worker.h"
#include "message_port.h"
#include "common_container.h"
#include "host/native_file_channel.h"
#include "main_page.h"
#include "my_app.h"
#include "navigator.h"
#include "settings_store.h"
#include "test_files.h"
#include "test_secrets.h"

Q_DECLARE_METATYPE(kelvo::app::WorkMode)

namespace kelvo::app::test {
namespace {

constexpr int kPort = 36430;
constexpr int kLongWaitMs = 120000;
constexpr qint64 kMiB = 1024 * 1024;
// A file that takes the virtual token some seconds in token mode.
constexpr qint64 kBigFile = 3 * kMiB;

const QString kError = QStringLiteral("Ошибка");
const QString kMessage = QStringLiteral("Сообщение");
const QString kWarning = QStringLiteral("Предупреждение");
const QString kOk = QStringLiteral("ОК");
const QString kGroup = QStringLiteral("Команда");
const QString kIntegrity = QStringLiteral(
    "Ошибка: Целостность зашифрованного файла нарушена, расшифрование невозможно.");

// One block call of the worker: the method, the block's length and its flag
// word.
struct BlockCall {
  std::string method;
  qint64 length = 0;
  int flag = 0;
  bool operator==(const BlockCall&) const = default;
};

// Passes every message on to the plug-in's messenger and notes the file
// block calls on the way. The worker calls from its own thread.
class RecordingMessenger final : public channel::BinaryMessenger {
 public:
  explicit RecordingMessenger(channel::BinaryMessenger* next) : next_(next) {}

  void SetHandler(const std::string& channel, Handler handler) override {
    next_->SetHandler(channel, std::move(handler));
  }
  // Holds the handler for a while before the next first block, so that a
  // cancel arrives while that block is still with the handler.
  void holdNextFirstBlock() {
    next_->SetHandler(kHoldChannel, [](channel::Message, Reply reply) {
      QThread::msleep(300);
      reply({});
    });
    holdFirst_ = true;
  }

  void Send(const std::string& channel, channel::Message message, Reply on_reply) override {
    if (channel == kPluginChannelName) {
      const auto call = channel::DecodeMethodCall(message);
      const channel::Value* flagValue = call ? call.value->arguments.find("flag") : nullptr;
      if (flagValue != nullptr && (flagValue->as_integer().value_or(0) & 0x100) != 0 &&
          holdFirst_.exchange(false)) {
        next_->Send(kHoldChannel, {}, [](channel::Message) {});
      }
      if (call && (call.value->method == "EncryptFile" || call.value->method == "DecryptFile")) {
        const channel::Value* block = call.value->arguments.find("enc_buf");
        const channel::Value* flag = call.value->arguments.find("flag");
        BlockCall noted{call.value->method,
                        block != nullptr && block->as_bytes() != nullptr
                            ? static_cast<qint64>(block->as_bytes()->size())
                            : -1,
                        flag != nullptr ? static_cast<int>(flag->as_integer().value_or(-1)) : -1};
        const QMutexLocker lock(&mutex_);
        calls_.push_back(noted);
        unansweredAtSend_.push_back(unanswered_);
        ++unanswered_;
        on_reply = [this, reply = std::move(on_reply)](channel::Message answer) {
          {
            const QMutexLocker lock(&mutex_);
            --unanswered_;
          }
          if (reply) {
            reply(std::move(answer));
          }
        };
      }
    }
    next_->Send(channel, std::move(message), std::move(on_reply));
  }

  std::vector<BlockCall> take() {
    const QMutexLocker lock(&mutex_);
    unansweredAtSend_.clear();
    return std::exchange(calls_, {});
  }
  // For each block call since the last take: how many earlier block calls
  // had not had their answer delivered when it was sent.
  std::vector<int> unansweredAtSend() {
    const QMutexLocker lock(&mutex_);
    return unansweredAtSend_;
  }

 private:
  static constexpr char kHoldChannel[] = "kelvo.test/hold";
  channel::BinaryMessenger* next_;
  std::atomic<bool> holdFirst_{false};
  QMutex mutex_;
  std::vector<BlockCall> calls_;
  std::vector<int> unansweredAtSend_;
  int unanswered_ = 0;
};

// The host's native channel on the application's messenger.
class AppRegistrar : public channel::PluginRegistrar {
 public:
  channel::BinaryMessenger* messenger() override { return pluginMessenger(); }
};

// Calls given as runs of equal calls: {length, flag, count}.
struct CallRun {
  qint64 length;
  int flag;
  int count = 1;
};
std::vector<BlockCall> expand(const std::string& method, std::initializer_list<CallRun> runs) {
  std::vector<BlockCall> calls;
  for (const CallRun& run : runs) {
    for (int i = 0; i < run.count; ++i) {
      calls.push_back({method, run.length, run.flag});
    }
  }
  return calls;
}

QByteArray randomBytes(qint64 size) {
  QByteArray bytes(size, Qt::Uninitialized);
  auto* words = reinterpret_cast<quint32*>(bytes.data());
  QRandomGenerator::global()->fillRange(words, static_cast<qsizetype>(size / 4));
  for (qint64 i = size / 4 * 4; i < size; ++i) {
    bytes[i] = static_cast<char>(i);
  }
  return bytes;
}

QPlainTextEdit* field(const QWidget* workspace, WorkspaceField side) {
  return find<QPlainTextEdit>(workspace, side == WorkspaceField::Upper
                                             ? QStringLiteral("upperField")
                                             : QStringLiteral("lowerField"));
}

// The file dialog titled `title` once it shows.
QFileDialog* waitForFileDialog(const QString& title, int timeoutMs = 15000) {
  return qobject_cast<QFileDialog*>(waitForDialog(title, timeoutMs));
}

// Picks `path` in the open file dialog titled `title`.
bool pickFile(const QString& title, const QString& path) {
  QFileDialog* dialog = waitForFileDialog(title);
  if (dialog == nullptr) {
    qWarning("no file dialog \"%s\"", qPrintable(title));
    return false;
  }
  dialog->selectFile(path);
  static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
  return true;
}

}  // namespace

class FilesTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanupTestCase();
  void init();
  void cleanup();

  void roundTrip_data();
  void roundTrip();
  void emptyFileIsRefusedWithoutACall();
  void fastModeWarningDecidesTheBox();
  void droppedFileIsChosen();
  void outputCannotBeTheSource();
  void outputMustBeARegularFileNotTheSource_data();
  void outputMustBeARegularFileNotTheSource();
  void fifoAsSourceFailsAtOnce();
  void cancelLeavesNothing_data();
  void cancelLeavesNothing();
  void pulledTokenFailsAndTheNextRunWorks();
  void workerSendsAheadAndThinsItsProgress();
  void damagedFileLeavesNothing_data();
  void damagedFileLeavesNothing();
  void progressIsShownAndTheWindowAnswers();
  void shareAndPreviewTheFiles();

 private:
  CommonContainer* showTab(WorkMode mode);
  void chooseGroup(CommonContainer* workspace);
  // Ticks or unticks "Ускоренный" (shown once a file is to be encrypted).
  void setFastMode(CommonContainer* workspace, bool fast);
  // Chooses `path` with the field's chooser button.
  void chooseFile(CommonContainer* workspace, WorkspaceField side, const QString& path);
  // Presses the main button, checks the proposed output name and saves to
  // `output` (in the source's folder unless a path is given). Returns once
  // the run has started (or the flow stopped at a dialog).
  void startRun(CommonContainer* workspace, const QString& expectedName, const QString& output);
  // Waits for the run's end and returns the text of its closing dialog
  // (answered), prefixed by its title.
  QString finishRun(CommonContainer* workspace);

  std::unique_ptr<AppHarness> harness_;
  std::unique_ptr<RecordingMessenger> recorder_;
  std::string tokenState_;
  QTemporaryDir folder_;
};

void FilesTest::initTestCase() {
  QVERIFY(folder_.isValid());
  harness_ = std::make_unique<AppHarness>("files", kPort);
  QVERIFY(harness_->pcsc().started());
  tokenState_ = harness_->addToken("a", "--serial 4B454C564F0A31", 0);
  QVERIFY(!tokenState_.empty());
  harness_->start();
  QVERIFY(harness_->startToMainPage());
  const auto wire = cardWire();
  QVERIFY(QCoro::waitFor(checkAndReconnectReader(harness_->window())));
  const QString phrase = QString::fromLatin1(kelvo::test::secrets::kPhrase);
  QCOMPARE(QCoro::waitFor(wire->readerCreateGroup(kGroup, phrase)), 0);
  // Workers made from now on call through the recorder.
  recorder_ = std::make_unique<RecordingMessenger>(pluginMessenger());
  setPluginMessenger(recorder_.get());
}

void FilesTest::cleanupTestCase() {
  stopAllFileWorkers();
  setPluginMessenger(nullptr);
  harness_.reset();
}

void FilesTest::init() {
  // No pass phrase questions: the pass phrase rules are the workspace
  // test's; here the files matter.
  sharedSettings().askNullPasPhr = false;
  sharedSettings().askRepeatPasPhr = false;
  recorder_->take();
}

void FilesTest::cleanup() {
  for (const QString& title : {kError, kMessage, kWarning}) {
    while (QDialog* dialog = waitForDialog(title, 0)) {
      pressButton(dialog, kOk);
      waitFor([&] { return !dialog->isVisible(); }, 2000);
    }
  }
  sharedSettings() = ApplSettings{};
}

CommonContainer* FilesTest::showTab(WorkMode mode) {
  auto* page = qobject_cast<MainPage*>(harness_->app()->navigator()->top());
  if (page == nullptr) {
    return nullptr;
  }
  auto* tabs = page->findChild<QTabBar*>(QStringLiteral("modeTabs"));
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(workModeTab(mode)).center());
  CommonContainer* workspace = nullptr;
  waitFor([&] {
    workspace = page->workspace(mode);
    return workspace != nullptr && workspace->isVisible() && workspace->startedUp() &&
           !workspace->busy();
  });
  return workspace;
}

void FilesTest::chooseGroup(CommonContainer* workspace) {
  click(find<QToolButton>(workspace, QStringLiteral("groupTile")));
  auto* menu = workspace->findChild<QListWidget*>(QStringLiteral("groupMenu"));
  QVERIFY(menu != nullptr);
  QVERIFY(waitFor([&] { return menu->isVisible() && menu->count() > 0; }));
  const auto entries = menu->findItems(kGroup, Qt::MatchExactly);
  QCOMPARE(entries.size(), 1);
  QTest::mouseClick(menu->viewport(), Qt::LeftButton, {},
                    menu->visualItemRect(entries.first()).center());
  QCOMPARE(workspace->state().selectedGroup, kGroup);
}

void FilesTest::setFastMode(CommonContainer* workspace, bool fast) {
  auto* box = find<QCheckBox>(workspace, QStringLiteral("fastModeBox"));
  QVERIFY(box->isVisible());
  if (box->isChecked() != fast) {
    click(box);
    if (fast) {
      QVERIFY(answerDialog(kWarning, kOk));
    }
    QVERIFY(waitFor([&] { return workspace->state().fastMode == fast; }));
  }
}

void FilesTest::chooseFile(CommonContainer* workspace, WorkspaceField side, const QString& path) {
  const bool upper = side == WorkspaceField::Upper;
  click(find<QToolButton>(workspace, upper ? QStringLiteral("selectFileEncButton")
                                           : QStringLiteral("selectFileDecButton")));
  QVERIFY(pickFile(upper ? QStringLiteral("Выберите файл для зашифрования")
                         : QStringLiteral("Выберите файл для расшифрования"),
                   path));
  const EncOperation wanted = upper ? EncOperation::OpEncrypt : EncOperation::OpDecrypt;
  // The chooser's answer is taken once the dialog has closed.
  QVERIFY(waitFor([&] { return !workspace->busy(); }));
  QVERIFY(workspace->state().fileMode);
  QCOMPARE(workspace->state().operation, wanted);
  QCOMPARE(workspace->state().srcFilePath, QFileInfo(path).absoluteFilePath());
  QCOMPARE(field(workspace, side)->toPlainText(), QFileInfo(path).fileName());
  QVERIFY(field(workspace, upper ? WorkspaceField::Lower : WorkspaceField::Upper)
              ->toPlainText()
              .isEmpty());
}

void FilesTest::startRun(CommonContainer* workspace, const QString& expectedName,
                         const QString& output) {
  const bool encrypting = workspace->state().operation == EncOperation::OpEncrypt;
  click(find<QPushButton>(workspace, QStringLiteral("mainButton")));
  QFileDialog* save = waitForFileDialog(encrypting
                                            ? QStringLiteral("Сохранить зашифрованный файл как:")
                                            : QStringLiteral("Сохранить расшифрованный файл как:"));
  QVERIFY(save != nullptr);
  // The proposal: the name made from the source, in the source's folder.
  const QStringList proposed = save->selectedFiles();
  QCOMPARE(proposed.size(), 1);
  QCOMPARE(QFileInfo(proposed.first()).fileName(), expectedName);
  QCOMPARE(QFileInfo(proposed.first()).absolutePath(),
           QFileInfo(workspace->state().srcFilePath).absolutePath());
  save->selectFile(output);
  static_cast<QDialog*>(save)->done(QDialog::Accepted);
}

QString FilesTest::finishRun(CommonContainer* workspace) {
  if (!waitFor([&] { return dialogOpen(kMessage) || dialogOpen(kError); }, kLongWaitMs)) {
    return QStringLiteral("(no closing dialog)");
  }
  const QString title = dialogOpen(kMessage) ? kMessage : kError;
  QDialog* dialog = waitForDialog(title, 0);
  const QString text = title + QStringLiteral(": ") + dialogText(dialog);
  pressButton(dialog, kOk);
  waitFor([&] { return !workspace->busy(); }, kLongWaitMs);
  return text;
}

void FilesTest::roundTrip_data() {
  QTest::addColumn<WorkMode>("mode");
  QTest::addColumn<qint64>("size");
  QTest::addColumn<bool>("fast");
  QTest::addColumn<std::vector<BlockCall>>("encryptCalls");
  QTest::addColumn<std::vector<BlockCall>>("decryptCalls");  // empty: not checked

  const std::string enc = "EncryptFile";
  const std::string dec = "DecryptFile";
  // A token-mode file is 52 bytes longer than its plaintext (1000 bytes
  // make 1052, 980 bytes 1032). Decryption sends 1024 bytes first, then the
  // 8 bytes read ahead with each following block.
  QTest::newRow("1000 bytes, token, for self")
      << WorkMode::ModeDS << qint64(1000) << false << expand(enc, {{1000, 768}})
      << expand(dec, {{1024, 256}, {28, 512}});
  QTest::newRow("980 bytes, token, point-to-point")
      << WorkMode::ModeTT << qint64(980) << false << expand(enc, {{980, 768}})
      << expand(dec, {{1024, 256}, {8, 512}});
  QTest::newRow("1024 bytes, token, group")
      << WorkMode::ModeGR << qint64(1024) << false << expand(enc, {{1024, 256}, {0, 512}})
      << expand(dec, {{1024, 256}, {52, 512}});
  QTest::newRow("9000 bytes, token, for self")
      << WorkMode::ModeDS << qint64(9000) << false
      << expand(enc, {{1024, 256}, {1024, 0, 7}, {808, 512}})
      << expand(dec, {{1024, 256}, {1032, 0, 7}, {804, 512}});
  QTest::newRow("1024 bytes, fast, point-to-point")
      << WorkMode::ModeTT << qint64(1024) << true << expand(enc, {{1024, 769}})
      << std::vector<BlockCall>{};
  QTest::newRow("9000 bytes, fast, group")
      << WorkMode::ModeGR << qint64(9000) << true << expand(enc, {{9000, 769}})
      << std::vector<BlockCall>{};
  // A fast file goes in 10 MiB steps after its first 1024 bytes.
  QTest::newRow("12 MiB, fast, for self")
      << WorkMode::ModeDS << 12 * kMiB << true
      << expand(enc, {{10 * kMiB, 257}, {2 * kMiB, 513}})
      // 12 MiB + 52 bytes: 1024, then 8 + 10 MiB, then the last 2096164
      // bytes after the 8 carried.
      << expand(dec, {{1024, 256}, {10 * kMiB + 8, 0}, {2096172, 512}});
}

void FilesTest::roundTrip() {
  QFETCH(WorkMode, mode);
  QFETCH(qint64, size);
  QFETCH(bool, fast);
  QFETCH(std::vector<BlockCall>, encryptCalls);
  QFETCH(std::vector<BlockCall>, decryptCalls);

  QTemporaryDir dir(folder_.filePath(QStringLiteral("roundXXXXXX")));
  const QString source = dir.filePath(QStringLiteral("report.pdf"));
  const QByteArray content = randomBytes(size);
  QVERIFY(writeFile(source, content));

  CommonContainer* workspace = showTab(mode);
  QVERIFY(workspace != nullptr);
  if (mode == WorkMode::ModeGR) {
    chooseGroup(workspace);
  }
  chooseFile(workspace, WorkspaceField::Upper, source);
  QCOMPARE(workspace->state().operation, EncOperation::OpEncrypt);
  setFastMode(workspace, fast);

  // Encryption: the proposed name, the block calls, the result in the lower
  // field and nothing else in the folder.
  const QString encrypted = dir.filePath(QStringLiteral("report.pdf.crypt"));
  startRun(workspace, QStringLiteral("report.pdf.crypt"), encrypted);
  QCOMPARE(finishRun(workspace),
           kMessage + QStringLiteral(": Файл успешно зашифрован и сохранён под именем: "
                                     "report.pdf.crypt"));
  QCOMPARE(recorder_->take(), encryptCalls);
  QCOMPARE(field(workspace, WorkspaceField::Lower)->toPlainText(), QStringLiteral("report.pdf.crypt"));
  QCOMPARE(workspace->state().decSideFile, encrypted);
  QCOMPARE(namesIn(dir.path()), (QStringList{"report.pdf", "report.pdf.crypt"}));
  QVERIFY(readFile(encrypted) != content);

  // Decryption: the original name is taken, so "(1)" goes before the
  // extension.
  chooseFile(workspace, WorkspaceField::Lower, encrypted);
  QCOMPARE(workspace->state().operation, EncOperation::OpDecrypt);
  const QString decrypted = dir.filePath(QStringLiteral("report(1).pdf"));
  startRun(workspace, QStringLiteral("report(1).pdf"), decrypted);
  QCOMPARE(finishRun(workspace),
           kMessage + QStringLiteral(": Файл успешно расшифрован и сохранён под именем: "
                                     "report(1).pdf"));
  const std::vector<BlockCall> madeCalls = recorder_->take();
  if (!decryptCalls.empty()) {
    QCOMPARE(madeCalls, decryptCalls);
  }
  QCOMPARE(field(workspace, WorkspaceField::Upper)->toPlainText(), QStringLiteral("report(1).pdf"));
  QCOMPARE(workspace->state().encSideFile, decrypted);
  QVERIFY(readFile(decrypted) == content);
  QCOMPARE(namesIn(dir.path()), (QStringList{"report(1).pdf", "report.pdf", "report.pdf.crypt"}));
}

void FilesTest::emptyFileIsRefusedWithoutACall() {
  QTemporaryDir dir(folder_.filePath(QStringLiteral("emptyXXXXXX")));
  const QString source = dir.filePath(QStringLiteral("notes"));
  QVERIFY(writeFile(source, QByteArray()));
  CommonContainer* workspace = showTab(WorkMode::ModeDS);
  chooseFile(workspace, WorkspaceField::Upper, source);
  startRun(workspace, QStringLiteral("notes.crypt"), dir.filePath(QStringLiteral("notes.crypt")));
  QCOMPARE(finishRun(workspace), kError + QStringLiteral(": Ошибка при чтении файла."));
  QVERIFY(recorder_->take().empty());
  QCOMPARE(namesIn(dir.path()), QStringList{"notes"});
}

void FilesTest::fastModeWarningDecidesTheBox() {
  QTemporaryDir dir(folder_.filePath(QStringLiteral("fastXXXXXX")));
  const QString source = dir.filePath(QStringLiteral("a.txt"));
  QVERIFY(writeFile(source, "abc"));
  CommonContainer* workspace = showTab(WorkMode::ModeTT);
  chooseFile(workspace, WorkspaceField::Upper, source);
  auto* box = find<QCheckBox>(workspace, QStringLiteral("fastModeBox"));
  if (box->isChecked()) {
    click(box);  // unticking needs no answer
    QVERIFY(waitFor([&] { return !workspace->state().fastMode; }));
  }
  click(box);
  QVERIFY(answerDialog(kWarning, QStringLiteral("Отмена")));
  QVERIFY(waitFor([&] { return !dialogOpen(kWarning); }));
  QVERIFY(!box->isChecked());
  QVERIFY(!workspace->state().fastMode);
  click(box);
  QVERIFY(answerDialog(kWarning, kOk));
  QVERIFY(waitFor([&] { return workspace->state().fastMode; }));
  QVERIFY(box->isChecked());
  // Only shown while a file is to be encrypted.
  chooseFile(workspace, WorkspaceField::Lower, source);
  QVERIFY(!box->isVisible());
  // The choice stays through another file and clearing the forms.
  click(find<QPushButton>(workspace, QStringLiteral("clearButton")));
  chooseFile(workspace, WorkspaceField::Upper, source);
  QVERIFY(box->isVisible());
  QVERIFY(box->isChecked());
  QVERIFY(workspace->state().fastMode);
  click(box);  // unticking needs no answer
  QVERIFY(waitFor([&] { return !workspace->state().fastMode; }));
  QVERIFY(!dialogOpen(kWarning));
}

void FilesTest::droppedFileIsChosen() {
  QTemporaryDir dir(folder_.filePath(QStringLiteral("dropXXXXXX")));
  const QString source = dir.filePath(QStringLiteral("photo.jpg.crypt"));
  QVERIFY(writeFile(source, randomBytes(3000)));
  CommonContainer* workspace = showTab(WorkMode::ModeDS);
  // The user works in the window in front (offscreen, a closed dialog does
  // not hand the activation back by itself).
  harness_->window()->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(harness_->window()));
  for (const WorkspaceField side : {WorkspaceField::Lower, WorkspaceField::Upper}) {
    QPlainTextEdit* target = field(workspace, side);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(source)});
    const QPoint at = target->viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target->viewport(), &drop);
    QVERIFY(drop.isAccepted());

    const bool upper = side == WorkspaceField::Upper;
    QVERIFY(workspace->state().fileMode);
    QCOMPARE(workspace->state().operation,
             upper ? EncOperation::OpEncrypt : EncOperation::OpDecrypt);
    QCOMPARE(workspace->state().srcFileSize, qint64(3000));
    QCOMPARE(target->toPlainText(), QStringLiteral("photo.jpg.crypt"));
    QVERIFY(target->hasFocus());
    QCOMPARE((upper ? workspace->state().encSideFile : workspace->state().decSideFile), source);
  }
  // Typing into a field leaves file mode.
  typeInto(field(workspace, WorkspaceField::Upper), QStringLiteral("x"));
  QVERIFY(!workspace->state().fileMode);
  QCOMPARE(workspace->state().operation, EncOperation::OpEncrypt);
}

void FilesTest::outputCannotBeTheSource() {
  QTemporaryDir dir(folder_.filePath(QStringLiteral("sameXXXXXX")));
  const QString source = dir.filePath(QStringLiteral("data.bin"));
  const QByteArray content = randomBytes(2000);
  QVERIFY(writeFile(source, content));
  CommonContainer* workspace = showTab(WorkMode::ModeDS);
  chooseFile(workspace, WorkspaceField::Upper, source);
  startRun(workspace, QStringLiteral("data.bin.crypt"), source);
  QCOMPARE(finishRun(workspace),
           kError + QStringLiteral(": Нельзя сохранить результат в исходный файл. Выберите "
                                   "другое имя."));
  QVERIFY(recorder_->take().empty());
  QVERIFY(readFile(source) == content);
  QCOMPARE(namesIn(dir.path()), QStringList{"data.bin"});
}

// A destination that is no regular file, or is the source under another
// name, is refused in the error dialog before any block is sent; nothing is
// reported as done, and what stood at the path stays as it was.
void FilesTest::outputMustBeARegularFileNotTheSource_data() {
  QTest::addColumn<bool>("encrypting");
  QTest::addColumn<QString>("output");  // in the run's folder
  QTest::addColumn<QString>("refusal");
  const QString fifo = QStringLiteral(
      "Нельзя сохранить результат в «%1»: это именованный канал (FIFO), а не обычный файл. "
      "Выберите другое имя.");
  const QString same =
      QStringLiteral("Нельзя сохранить результат в исходный файл. Выберите другое имя.");
  QTest::newRow("encrypting into a FIFO") << true << "pipe" << fifo;
  QTest::newRow("decrypting into a FIFO") << false << "pipe" << fifo;
  QTest::newRow("encrypting into a hard link of the source") << true << "data.link" << same;
  QTest::newRow("decrypting into a hard link of the source")
      << false << "data.bin.crypt.link" << same;
  QTest::newRow("decrypting into a symbolic link to the source")
      << false << "data.bin.crypt.sym" << same;
}

void FilesTest::outputMustBeARegularFileNotTheSource() {
  QFETCH(bool, encrypting);
  QFETCH(QString, output);
  QFETCH(QString, refusal);
  QTemporaryDir dir(folder_.filePath(QStringLiteral("regularXXXXXX")));
  const QString plain = dir.filePath(QStringLiteral("data.bin"));
  const QByteArray content = randomBytes(2000);
  QVERIFY(writeFile(plain, content));
  CommonContainer* workspace = showTab(WorkMode::ModeDS);
  const QString encrypted = dir.filePath(QStringLiteral("data.bin.crypt"));
  if (!encrypting) {
    chooseFile(workspace, WorkspaceField::Upper, plain);
    setFastMode(workspace, false);
    startRun(workspace, QStringLiteral("data.bin.crypt"), encrypted);
    QVERIFY(finishRun(workspace).startsWith(kMessage));
    recorder_->take();
  }
  const QString source = encrypting ? plain : encrypted;
  const QByteArray sourceContent = readFile(source);
  const QByteArray at = QFile::encodeName(dir.filePath(output));
  if (output == QLatin1String("pipe")) {
    QCOMPARE(::mkfifo(at.constData(), 0600), 0);
  } else if (output.endsWith(QLatin1String(".sym"))) {
    QCOMPARE(::symlink(QFile::encodeName(source).constData(), at.constData()), 0);
  } else {
    QCOMPARE(::link(QFile::encodeName(source).constData(), at.constData()), 0);
  }
  const QStringList before = namesIn(dir.path());
  struct stat was {};
  QCOMPARE(::lstat(at.constData(), &was), 0);

  chooseFile(workspace, encrypting ? WorkspaceField::Upper : WorkspaceField::Lower, source);
  startRun(workspace, encrypting ? QStringLiteral("data.bin.crypt") : QStringLiteral("data(1).bin"),
           dir.filePath(output));
  QCOMPARE(finishRun(workspace), kError + QStringLiteral(": ") + refusal.arg(dir.filePath(output)));
  QVERIFY(recorder_->take().empty());
  struct stat is {};
  QCOMPARE(::lstat(at.constData(), &is), 0);
  QCOMPARE(is.st_mode & S_IFMT, was.st_mode & S_IFMT);
  QCOMPARE(is.st_ino, was.st_ino);
  QVERIFY(readFile(source) == sourceContent);
  QCOMPARE(namesIn(dir.path()), before);
  QVERIFY((encrypting ? field(workspace, WorkspaceField::Lower)
                      : field(workspace, WorkspaceField::Upper))
              ->toPlainText()
              .isEmpty());
}

// A FIFO chosen as the source is refused as soon as the run reads it,
// instead of waiting for a writer that never comes.
void FilesTest::fifoAsSourceFailsAtOnce() {
  QTemporaryDir dir(folder_.filePath(QStringLiteral("fifoXXXXXX")));
  const QString source = dir.filePath(QStringLiteral("incoming"));
  QCOMPARE(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
  // Should the run wait for a writer after all, one comes when the test
  // ends, so that the worker can stop.
  const auto release = qScopeGuard([&] {
    const int fd = ::open(QFile::encodeName(source).constData(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
      ::close(fd);
    }
  });
  CommonContainer* workspace = showTab(WorkMode::ModeDS);
  chooseFile(workspace, WorkspaceField::Upper, source);
  startRun(workspace, QStringLiteral("incoming.crypt"),
           dir.filePath(QStringLiteral("incoming.crypt")));
  QVERIFY2(waitFor([&] { return dialogOpen(kMessage) || dialogOpen(kError); }, 15000),
           "the run waits for the FIFO");
  QCOMPARE(finishRun(workspace), kError + QStringLiteral(": Ошибка при чтении файла."));
  QVERIFY(recorder_->take().empty());
  QCOMPARE(namesIn(dir.path()), QStringList{"incoming"});
}

void FilesTest::cancelLeavesNothing_data() {
  QTest::addColumn<bool>("atOnce");
  QTest::newRow("during the run") << false;
  // Before the worker has started and told its port; its first block (which
  // makes the temporary output) is still with the handler when the cancel
  // is answered.
  QTest::newRow("as soon as the dialog shows") << true;
}

void FilesTest::cancelLeavesNothing() {
  QFETCH(bool, atOnce);
  QTemporaryDir dir(folder_.filePath(QStringLiteral("cancelXXXXXX")));
  const QString source = dir.filePath(QStringLiteral("big.dat"));
  QVERIFY(writeFile(source, randomBytes(kBigFile)));
  // A file already at the chosen path stays as it was.
  const QString output = dir.filePath(QStringLiteral("kept.crypt"));
  QVERIFY(writeFile(output, "old content"));
  CommonContainer* workspace = showTab(WorkMode::ModeDS);
  chooseFile(workspace, WorkspaceField::Upper, source);
  setFastMode(workspace, false);
  if (atOnce) {
    recorder_->holdNextFirstBlock();
  }
  startRun(workspace, QStringLiteral("big.dat.crypt"), output);
  const QPointer<CircleProgressDialog> dialog = qobject_cast<CircleProgressDialog*>(
      waitForDialog(QStringLiteral("Операция выполняется..."), kLongWaitMs));
  QVERIFY(dialog != nullptr);
  if (!atOnce) {
    QVERIFY(waitFor([&] { return workspace->state().progressValue > 0; }, kLongWaitMs));
    QVERIFY(dialog != nullptr);
  }
  QVERIFY(pressButton(dialog, QStringLiteral("Прервать")));
  QCOMPARE(finishRun(workspace), kError + QStringLiteral(": Операция прервана"));
  QCOMPARE(namesIn(dir.path()), (QStringList{"big.dat", "kept.crypt"}));
  QCOMPARE(readFile(output), QByteArray("old content"));
  // The worker stopped before its next block.
  const std::size_t made = recorder_->take().size();
  QTest::qWait(1000);
  QVERIFY(recorder_->take().empty());
  QVERIFY(made < kBigFile / 1024);
  // Nor does a block still with the handler at the cancel bring the
  // temporary output back.
  QCOMPARE(namesIn(dir.path()), (QStringList{"big.dat", "kept.crypt"}));
}

void FilesTest::pulledTokenFailsAndTheNextRunWorks() {
  QTemporaryDir dir(folder_.filePath(QStringLiteral("pulledXXXXXX")));
  const QString source = dir.filePath(QStringLiteral("big.dat"));
  const QByteArray content = randomBytes(kBigFile);
  QVERIFY(writeFile(source, content));
  CommonContainer* workspace = showTab(WorkMode::ModeDS);
  chooseFile(workspace, WorkspaceField::Upper, source);
  setFastMode(workspace, false);
  const QString output = dir.filePath(QStringLiteral("big.dat.crypt"));
  startRun(workspace, QStringLiteral("big.dat.crypt"), output);
  // Pulled once the worker is under way.
  QVERIFY(waitForDialog(QStringLiteral("Операция выполняется..."), kLongWaitMs) != nullptr);
  QVERIFY(waitFor([&] { return workspace->state().progressValue > 0; }, kLongWaitMs));
  QVERIFY(harness_->pcsc().Remove("a"));
  bool back = false;
  // Back in for the tests that follow, whatever happens here.
  const auto putBack = qScopeGuard([&] {
    if (!back) {
      harness_->pcsc().Insert("a", tokenState_, 0);
    }
  });
  const QString failure = finishRun(workspace);
  QVERIFY2(failure.startsWith(kError + QStringLiteral(": Ошибка при зашифровании файла. ")),
           qPrintable(failure));
  QCOMPARE(namesIn(dir.path()), QStringList{"big.dat"});

  // Back in: the guard reconnects and the same run goes through.
  QVERIFY(harness_->pcsc().Insert("a", tokenState_, 0));
  back = true;
  startRun(workspace, QStringLiteral("big.dat.crypt"), output);
  QCOMPARE(finishRun(workspace),
           kMessage + QStringLiteral(": Файл успешно зашифрован и сохранён под именем: "
                                     "big.dat.crypt"));
  QCOMPARE(namesIn(dir.path()), (QStringList{"big.dat", "big.dat.crypt"}));
}

// From the second block on the worker sends the next block before it takes
// the previous block's answer, so the handler never waits for it; the
// progress goes at most every 50 ms, the first and the last block always.
void FilesTest::workerSendsAheadAndThinsItsProgress() {
  namespace key = worker_key;
  QVERIFY(QCoro::waitFor(checkAndReconnectReader(harness_->window())));
  recorder_->take();
  QTemporaryDir dir(folder_.filePath(QStringLiteral("aheadXXXXXX")));
  const QString source = dir.filePath(QStringLiteral("small.dat"));
  constexpr int kBlocks = 64;
  const QByteArray content = randomBytes(kBlocks * 1024);
  QVERIFY(writeFile(source, content));
  for (const bool encrypting : {true, false}) {
    const QString input = encrypting ? source : dir.filePath(QStringLiteral("small.crypt"));
    const QString output = dir.filePath(encrypting ? QStringLiteral("small.crypt")
                                                   : QStringLiteral("back"));
    ReceivePort port;
    std::vector<double> percents;
    QString finalText;
    connect(&port, &ReceivePort::received, &port, [&](const QVariant& message) {
      if (message.userType() == QMetaType::QVariantMap) {
        percents.push_back(message.toMap().value(QLatin1String(key::kPercent)).toDouble());
      } else if (message.userType() == QMetaType::QString) {
        finalText = message.toString();
      }
    });
    QVariantMap start{
        {QLatin1String(key::kPort), QVariant::fromValue(port.sendPort())},
        {QLatin1String(key::kCardWire), cardWire()->toJson()},
        {QLatin1String(key::kSrcFilePath), input},
        {QLatin1String(key::kDstFileUri), output},
        {QLatin1String(key::kMode), 1},
        {QLatin1String(key::kPasPhr), QString::fromLatin1(kelvo::test::secrets::kPhrase)},
        {QLatin1String(key::kGroupName), QString()},
        {QLatin1String(key::kIsFast), false},
        {QLatin1String(key::kIsEnc), encrypting},
    };
    EncryptFileWorker(start);
    QVERIFY(waitFor([&] { return !finalText.isEmpty(); }, kLongWaitMs));
    QCOMPARE(finalText, QString::fromLatin1(kWorkerOk));
    const std::vector<int> unanswered = recorder_->unansweredAtSend();
    const std::vector<BlockCall> calls = recorder_->take();
    // Encryption: 64 blocks and the empty last one; decryption 1024 bytes,
    // then 1032 bytes at a time.
    QVERIFY(calls.size() >= (encrypting ? kBlocks + 1 : kBlocks - 1));
    QCOMPARE(static_cast<int>(unanswered.size()), static_cast<int>(calls.size()));
    // The first block alone, the second once the first has succeeded, then
    // each one while its predecessor is still unanswered.
    QCOMPARE(unanswered[0], 0);
    QCOMPARE(unanswered[1], 0);
    for (std::size_t i = 2; i < unanswered.size(); ++i) {
      QCOMPARE(unanswered[i], 1);
    }
    QVERIFY2(percents.size() >= 2 && percents.size() < calls.size() / 2,
             qPrintable(QStringLiteral("%1 progress messages").arg(percents.size())));
    QCOMPARE(percents.back(), 1.0);
  }
  QCOMPARE(readFile(dir.filePath(QStringLiteral("back"))), content);
}

void FilesTest::damagedFileLeavesNothing_data() {
  QTest::addColumn<bool>("cut");
  QTest::newRow("one byte changed in the middle") << false;
  QTest::newRow("cut short") << true;
}

void FilesTest::damagedFileLeavesNothing() {
  QFETCH(bool, cut);
  QTemporaryDir dir(folder_.filePath(QStringLiteral("damagedXXXXXX")));
  const QString source = dir.filePath(QStringLiteral("letter.txt"));
  QVERIFY(writeFile(source, randomBytes(5000)));
  CommonContainer* workspace = showTab(WorkMode::ModeDS);
  chooseFile(workspace, WorkspaceField::Upper, source);
  setFastMode(workspace, false);
  const QString encrypted = dir.filePath(QStringLiteral("letter.txt.crypt"));
  startRun(workspace, QStringLiteral("letter.txt.crypt"), encrypted);
  QVERIFY(finishRun(workspace).startsWith(kMessage));

  QByteArray damaged = readFile(encrypted);
  if (cut) {
    damaged.chop(700);
  } else {
    damaged[damaged.size() / 2] = static_cast<char>(damaged.at(damaged.size() / 2) ^ 0x10);
  }
  QVERIFY(writeFile(encrypted, damaged));
  QVERIFY(QFile::remove(source));
  chooseFile(workspace, WorkspaceField::Lower, encrypted);
  startRun(workspace, QStringLiteral("letter.txt"), source);
  QCOMPARE(finishRun(workspace),
           kError + QStringLiteral(": Ошибка при расшифровании файла. ") + kIntegrity);
  QCOMPARE(namesIn(dir.path()), QStringList{"letter.txt.crypt"});
}

void FilesTest::progressIsShownAndTheWindowAnswers() {
  QTemporaryDir dir(folder_.filePath(QStringLiteral("progressXXXXXX")));
  const QString source = dir.filePath(QStringLiteral("big.dat"));
  QVERIFY(writeFile(source, randomBytes(kBigFile)));
  CommonContainer* workspace = showTab(WorkMode::ModeDS);
  chooseFile(workspace, WorkspaceField::Upper, source);
  setFastMode(workspace, false);
  startRun(workspace, QStringLiteral("big.dat.crypt"), dir.filePath(QStringLiteral("out.crypt")));
  const QPointer<CircleProgressDialog> dialog = qobject_cast<CircleProgressDialog*>(
      waitForDialog(QStringLiteral("Операция выполняется..."), kLongWaitMs));
  QVERIFY(dialog != nullptr);
  auto* timeLeft = dialog->findChild<QLabel*>(QStringLiteral("timeLeft"));
  QVERIFY(timeLeft != nullptr);

  // While the worker runs: the time left as shown, and how soon the window
  // handles an event posted to it.
  std::vector<int> shownLeft;
  std::vector<qint64> answerMs;
  while (dialog && dialog->isVisible() && !dialogOpen(kMessage) && !dialogOpen(kError)) {
    const QString text = timeLeft->text();
    static const QRegularExpression pattern(QStringLiteral("^Осталось: (\\d+) с$"));
    const auto match = pattern.match(text);
    if (match.hasMatch()) {
      shownLeft.push_back(match.captured(1).toInt());
    }
    QElapsedTimer clock;
    clock.start();
    bool handled = false;
    QMetaObject::invokeMethod(harness_->window(), [&handled] { handled = true; },
                              Qt::QueuedConnection);
    waitFor([&] { return handled; }, 5000);
    answerMs.push_back(clock.elapsed());
    QTest::qWait(50);
  }
  QVERIFY(finishRun(workspace).startsWith(kMessage));
  QCOMPARE(workspace->state().progressValue, 1.0);
  QVERIFY2(shownLeft.size() >= 3, "the time left was shown during the run");
  QVERIFY(shownLeft.front() > shownLeft.back());
  std::sort(answerMs.begin(), answerMs.end());
  QVERIFY2(answerMs[answerMs.size() / 2] < 100,
           qPrintable(QStringLiteral("median %1 ms").arg(answerMs[answerMs.size() / 2])));
  QCOMPARE(wholePercent(1.0), 100);
  QCOMPARE(wholePercent(0.999), 99);
  QCOMPARE(timeLeftText(-1), QString());
}

void FilesTest::shareAndPreviewTheFiles() {
  std::vector<QUrl> opened;
  host::NativeFileChannel::Options options;
  options.open_url = [&opened](const QUrl& url) { opened.push_back(url); };
  AppRegistrar registrar;
  host::NativeFileChannel::RegisterWithRegistrar(&registrar, std::move(options));

  QTemporaryDir dir(folder_.filePath(QStringLiteral("shareXXXXXX")));
  const QString source = dir.filePath(QStringLiteral("plan.txt"));
  QVERIFY(writeFile(source, "plan"));
  CommonContainer* workspace = showTab(WorkMode::ModeTT);
  chooseFile(workspace, WorkspaceField::Upper, source);
  const QString encrypted = dir.filePath(QStringLiteral("plan.txt.crypt"));
  startRun(workspace, QStringLiteral("plan.txt.crypt"), encrypted);
  QVERIFY(finishRun(workspace).startsWith(kMessage));

  // The encrypted file beside the lower field: its folder is shown.
  click(find<QToolButton>(workspace, QStringLiteral("shareLowerButton")));
  QVERIFY(waitFor([&] { return !opened.empty(); }));
  QCOMPARE(opened.back(), QUrl::fromLocalFile(dir.path()));

  // Decrypted, the preview hands the output to the host's viewer.
  chooseFile(workspace, WorkspaceField::Lower, encrypted);
  const QString decrypted = dir.filePath(QStringLiteral("plan(1).txt"));
  startRun(workspace, QStringLiteral("plan(1).txt"), decrypted);
  QVERIFY(finishRun(workspace).startsWith(kMessage));
  opened.clear();
  auto* preview = find<QToolButton>(workspace, QStringLiteral("previewButton"));
  QVERIFY(preview->isVisible());
  click(preview);
  QVERIFY(waitFor([&] { return !opened.empty(); }));
  QCOMPARE(opened.back(), QUrl::fromLocalFile(decrypted));
}

}  // namespace kelvo::app::test

QTEST_MAIN(kelvo::app::test::FilesTest)
#include "files_test.moc"
