// Many files at once, as a user works with them, against a virtual token over
// pcscd: files and a folder given at start, dropped together or handed over
// while the window is up become a queue shown as a list; one pass phrase
// (with its one repetition) runs the whole queue without a save dialog, each
// output beside its source, and the command-line tool opens every output to
// its source byte for byte; one file that cannot be read fails alone and
// leaves nothing; "Прервать" in the middle leaves only whole outputs and the
// rest "пропущен".
#include <qcoro/qcorotask.h>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

#include <unistd.h>

#include "app_driver.h"
#include "app_harness.h"
#include "card_utils.h"
#include "circle_progress_dialog.h"
#include "common_container.h"
#include "file_queue.h"
#include "file_worker.h"
#include "main_page.h"
#include "my_app.h"
#include "navigator.h"
#include "settings_store.h"
#include "test_files.h"
#include "test_secrets.h"

namespace kelvo::app::test {
namespace {

constexpr int kPort = 36710;
constexpr int kLongWaitMs = 120000;
const QString kMessage = QStringLiteral("Сообщение");
const QString kWarning = QStringLiteral("Предупреждение");
const QString kOk = QStringLiteral("ОК");
const QString kPhrase = QString::fromLatin1(kelvo::test::secrets::kPhrase);
const QString kRunning = QStringLiteral("Операция выполняется...");

QByteArray randomBytes(qint64 size) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (qint64 i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>(QRandomGenerator::global()->bounded(256));
  }
  return bytes;
}

// The tool beside the test program: build/<preset>/tests/app/ and
// build/<preset>/cli/.
QString kelvoPath() {
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../../cli/kelvo"));
}

// What `kelvo decrypt-file` makes of `encrypted` (in self mode, the PIN and
// the pass phrase through its standard input), or a marker no file holds.
QByteArray decryptWithTool(const QString& encrypted, const QString& scratch) {
  const QString out = QDir(scratch).filePath(QStringLiteral("opened.out"));
  QFile::remove(out);
  QProcess tool;
  tool.start(kelvoPath(), {QStringLiteral("decrypt-file"), encrypted, out,
                           QStringLiteral("--secrets-fd"), QStringLiteral("0")});
  if (!tool.waitForStarted()) {
    return "(tool did not start)";
  }
  tool.write(QByteArray(kPin) + '\n' + kPhrase.toLatin1() + '\n');
  tool.closeWriteChannel();
  if (!tool.waitForFinished(60000) || tool.exitCode() != 0) {
    qWarning("kelvo decrypt-file %s: %s", qPrintable(encrypted),
             tool.readAllStandardError().constData());
    return "(tool failed)";
  }
  const QByteArray plain = readFile(out);
  QFile::remove(out);
  return plain;
}

// The list's rows: name, folder and state of each.
QStringList rowsOf(const QTreeWidget* list, int column) {
  QStringList texts;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    texts << list->topLevelItem(i)->text(column);
  }
  return texts;
}

}  // namespace

class QueueTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanupTestCase();
  void init();
  void cleanup();

  void filesAndAFolderGivenAtStartAllGoWithOnePassPhrase();
  void droppedFilesAndFoldersMakeAQueue();
  void filesChosenTogetherMakeAQueue();
  void anUnreadableFileFailsAloneAndLeavesNothing();
  void cancelInTheMiddleLeavesOnlyWholeOutputs();

 private:
  CommonContainer* workspace() const {
    auto* page = qobject_cast<MainPage*>(harness_->app()->navigator()->top());
    return page != nullptr ? page->currentWorkspace() : nullptr;
  }
  QTreeWidget* list() const {
    return workspace()->findChild<QTreeWidget*>(QStringLiteral("fileQueueList"));
  }
  // Hands `paths` over with the main page up and waits for their queue.
  void handOver(const QStringList& paths, int entries);
  // Types the pass phrase and presses the main button.
  void press(const QString& phrase);
  // Waits for the run's closing dialog and returns its title and text
  // (answered).
  QString finishRun();

  std::unique_ptr<AppHarness> harness_;
  QTemporaryDir folder_;
};

void QueueTest::initTestCase() {
  QVERIFY(folder_.isValid());
  harness_ = std::make_unique<AppHarness>("queue", kPort);
  QVERIFY(harness_->pcsc().started());
  QVERIFY(!harness_->addToken("a", "--serial 4B454C564F0A71", 0).empty());
}

void QueueTest::cleanupTestCase() {
  stopAllFileWorkers();
  harness_.reset();
}

void QueueTest::init() {
  sharedSettings().askNullPasPhr = false;
  sharedSettings().askRepeatPasPhr = false;
}

void QueueTest::cleanup() {
  for (const QString& title : {kMessage, kWarning}) {
    while (QDialog* dialog = waitForDialog(title, 0)) {
      pressButton(dialog, kOk);
      waitFor([&] { return !dialog->isVisible(); }, 2000);
    }
  }
  sharedSettings() = ApplSettings{};
}

void QueueTest::handOver(const QStringList& paths, int entries) {
  QVERIFY(workspace() != nullptr);
  QVERIFY(waitFor([&] { return workspace()->startedUp() && !workspace()->busy(); }));
  harness_->app()->openFiles(paths, FileDirection::ByName);
  QVERIFY(waitFor([&] {
    return workspace()->queue() != nullptr && workspace()->queue()->size() == entries;
  }));
}

void QueueTest::press(const QString& phrase) {
  typeInto(find<QLineEdit>(workspace(), QStringLiteral("pasPhraseField")), phrase);
  click(find<QPushButton>(workspace(), QStringLiteral("mainButton")));
}

QString QueueTest::finishRun() {
  if (!waitFor([&] { return dialogOpen(kMessage) || dialogOpen(kWarning); }, kLongWaitMs)) {
    return QStringLiteral("(no closing dialog)");
  }
  const QString title = dialogOpen(kMessage) ? kMessage : kWarning;
  QDialog* dialog = waitForDialog(title, 0);
  const QString text = title + QStringLiteral(": ") + dialogText(dialog);
  pressButton(dialog, kOk);
  waitFor([&] { return !workspace()->busy(); }, kLongWaitMs);
  return text;
}

// Three files and a folder of two (one in a subfolder) on the command line:
// after the PIN a list of five waiting entries; one pass phrase typed twice
// (the repetition is on) runs them all with no save dialog; each output
// stands beside its source under the planned name, "(1)" where the name was
// taken, and the tool opens each to its source.
void QueueTest::filesAndAFolderGivenAtStartAllGoWithOnePassPhrase() {
  sharedSettings().askRepeatPasPhr = true;
  QTemporaryDir dir(folder_.filePath(QStringLiteral("startXXXXXX")));
  QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("photos/2026")));
  const QString a = dir.filePath(QStringLiteral("report.pdf"));
  const QString b = dir.filePath(QStringLiteral("notes.txt"));
  const QString c = dir.filePath(QStringLiteral("data"));
  const QString d = dir.filePath(QStringLiteral("photos/cat.jpg"));
  const QString e = dir.filePath(QStringLiteral("photos/2026/dog.jpg"));
  const QStringList sources{a, b, c, e, d};  // the folder's files sorted by path
  for (const QString& path : sources) {
    QVERIFY(writeFile(path, randomBytes(1000 + QRandomGenerator::global()->bounded(5000))));
  }
  // The first output's name is taken.
  QVERIFY(writeFile(dir.filePath(QStringLiteral("report.pdf.crypt")), "someone else's"));

  MyApp* app = harness_->start();
  app->openFiles({a, b, c, dir.filePath(QStringLiteral("photos"))}, FileDirection::ByName);
  QVERIFY(harness_->startToMainPage());
  QVERIFY(waitFor([&] {
    return workspace() != nullptr && workspace()->queue() != nullptr;
  }));
  CommonContainer* space = workspace();
  QCOMPARE(space->queue()->size(), 5);
  QVERIFY(space->state().fileMode);
  QCOMPARE(space->state().operation, EncOperation::OpEncrypt);
  QTreeWidget* rows = list();
  QVERIFY(rows != nullptr);
  QVERIFY(waitFor([&] { return rows->isVisible(); }));
  QCOMPARE(rowsOf(rows, 0), (QStringList{"report.pdf", "notes.txt", "data", "dog.jpg", "cat.jpg"}));
  QCOMPARE(rowsOf(rows, 1), (QStringList{dir.path(), dir.path(), dir.path(),
                                         dir.filePath(QStringLiteral("photos/2026")),
                                         dir.filePath(QStringLiteral("photos"))}));
  QCOMPARE(rowsOf(rows, 2), QStringList(5, QStringLiteral("ожидает")));

  // The first press asks for the repetition, the second runs.
  press(kPhrase);
  QVERIFY(waitFor([&] { return space->state().repeatPhase && !space->busy(); }));
  press(kPhrase);
  bool saveDialogSeen = false;
  const bool ended = waitFor(
      [&] {
        saveDialogSeen = saveDialogSeen ||
                         dialogOpen(QStringLiteral("Сохранить зашифрованный файл как:"));
        return dialogOpen(kMessage) || dialogOpen(kWarning);
      },
      kLongWaitMs);
  QVERIFY(ended);
  QVERIFY(!saveDialogSeen);
  QCOMPARE(finishRun(), kMessage + QStringLiteral(": Готово 5 из 5"));
  QCOMPARE(rowsOf(rows, 2), QStringList(5, QStringLiteral("готово")));

  const QStringList outputs{dir.filePath(QStringLiteral("report(1).pdf.crypt")),
                            dir.filePath(QStringLiteral("notes.txt.crypt")),
                            dir.filePath(QStringLiteral("data.crypt")),
                            dir.filePath(QStringLiteral("photos/2026/dog.jpg.crypt")),
                            dir.filePath(QStringLiteral("photos/cat.jpg.crypt"))};
  for (int i = 0; i < sources.size(); ++i) {
    QCOMPARE(space->queue()->entries()[static_cast<size_t>(i)].outputPath, outputs[i]);
    QVERIFY2(QFileInfo::exists(outputs[i]), qPrintable(outputs[i]));
    QVERIFY2(decryptWithTool(outputs[i], folder_.path()) == readFile(sources[i]),
             qPrintable(outputs[i]));
  }
  // Nothing else beside them: no temporary output stayed.
  QCOMPARE(namesIn(dir.path()), (QStringList{"data", "data.crypt", "notes.txt", "notes.txt.crypt",
                                             "report(1).pdf.crypt", "report.pdf",
                                             "report.pdf.crypt"}));
  QCOMPARE(readFile(dir.filePath(QStringLiteral("report.pdf.crypt"))),
           QByteArray("someone else's"));
  QCOMPARE(namesIn(dir.filePath(QStringLiteral("photos"))),
           (QStringList{"cat.jpg", "cat.jpg.crypt"}));
  // The queue has run: another press only says what it came to.
  click(find<QPushButton>(space, QStringLiteral("mainButton")));
  QCOMPARE(finishRun(), kMessage + QStringLiteral(": Готово 5 из 5"));
  QCOMPARE(namesIn(dir.path()).size(), 7);
}

// Dropped on the lower field, two files and a folder go to decryption
// together (not only the first item); dropped on the upper one, they go to
// encryption. A link in the folder is shown "пропущен".
void QueueTest::droppedFilesAndFoldersMakeAQueue() {
  QTemporaryDir dir(folder_.filePath(QStringLiteral("dropXXXXXX")));
  QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("more")));
  const QString a = dir.filePath(QStringLiteral("a.txt.crypt"));
  const QString b = dir.filePath(QStringLiteral("b.bin"));
  const QString c = dir.filePath(QStringLiteral("more/c.txt"));
  for (const QString& path : {a, b, c}) {
    QVERIFY(writeFile(path, "x"));
  }
  QVERIFY(QFile::link(c, dir.filePath(QStringLiteral("more/link"))));
  CommonContainer* space = workspace();
  QVERIFY(space != nullptr);
  QVERIFY(waitFor([&] { return space->startedUp() && !space->busy(); }));
  for (const char* name : {"lowerField", "upperField"}) {
    auto* target = find<QPlainTextEdit>(space, QLatin1String(name));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b),
                  QUrl::fromLocalFile(dir.filePath(QStringLiteral("more")))});
    const QPoint at = target->viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target->viewport(), &drop);
    QVERIFY(drop.isAccepted());

    const bool upper = QLatin1String(name) == QLatin1String("upperField");
    const EncOperation way = upper ? EncOperation::OpEncrypt : EncOperation::OpDecrypt;
    QVERIFY(space->queue() != nullptr);
    QCOMPARE(space->queue()->size(), 4);
    for (const QueueEntry& entry : space->queue()->entries()) {
      QCOMPARE(entry.operation, way);
    }
    QCOMPARE(space->state().operation, way);
    QCOMPARE(target->toPlainText(), QStringLiteral("Файлов в очереди: 4"));
    QCOMPARE(rowsOf(list(), 0), (QStringList{"a.txt.crypt", "b.bin", "c.txt", "link"}));
    QCOMPARE(rowsOf(list(), 2), (QStringList{"ожидает", "ожидает", "ожидает", "пропущен"}));
  }
  // Typing leaves file mode, and the queue with it.
  typeInto(find<QPlainTextEdit>(space, QStringLiteral("upperField")), QStringLiteral("x"));
  QVERIFY(!space->state().fileMode);
  QVERIFY(space->queue() == nullptr);
  QVERIFY(!list()->isVisible());
}

// Two files picked together in the decryption chooser: a queue of both,
// each to be decrypted.
void QueueTest::filesChosenTogetherMakeAQueue() {
  QTemporaryDir dir(folder_.filePath(QStringLiteral("chosenXXXXXX")));
  for (const char* name : {"one.crypt", "two.crypt"}) {
    QVERIFY(writeFile(dir.filePath(QLatin1String(name)), "x"));
  }
  CommonContainer* space = workspace();
  QVERIFY(waitFor([&] { return space->startedUp() && !space->busy(); }));
  click(find<QToolButton>(space, QStringLiteral("selectFileDecButton")));
  auto* chooser =
      qobject_cast<QFileDialog*>(waitForDialog(QStringLiteral("Выберите файл для расшифрования")));
  QVERIFY(chooser != nullptr);
  QCOMPARE(chooser->fileMode(), QFileDialog::ExistingFiles);
  chooser->setDirectory(dir.path());
  auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  QVERIFY(name != nullptr);
  name->setText(QStringLiteral("\"one.crypt\" \"two.crypt\""));
  QCOMPARE(chooser->selectedFiles().size(), 2);
  static_cast<QDialog*>(chooser)->done(QDialog::Accepted);
  QVERIFY(waitFor([&] { return space->queue() != nullptr && !space->busy(); }));
  QStringList paths;
  for (const QueueEntry& entry : space->queue()->entries()) {
    paths << entry.path;
    QCOMPARE(entry.operation, EncOperation::OpDecrypt);
  }
  QCOMPARE(paths, (QStringList{dir.filePath(QStringLiteral("one.crypt")),
                               dir.filePath(QStringLiteral("two.crypt"))}));
  QCOMPARE(space->state().operation, EncOperation::OpDecrypt);
  QCOMPARE(find<QPlainTextEdit>(space, QStringLiteral("lowerField"))->toPlainText(),
           QStringLiteral("Файлов в очереди: 2"));
}

// Five files handed over; the third cannot be read when its turn comes (it
// was removed after the queue was built, so that its open fails for root
// too). It fails with its reason and leaves no output; the two after it
// still run.
void QueueTest::anUnreadableFileFailsAloneAndLeavesNothing() {
  QTemporaryDir dir(folder_.filePath(QStringLiteral("failXXXXXX")));
  QStringList sources;
  for (const char* name : {"1.txt", "2.txt", "3.txt", "4.txt", "5.txt"}) {
    sources << dir.filePath(QLatin1String(name));
    QVERIFY(writeFile(sources.last(), randomBytes(3000)));
  }
  handOver(sources, 5);
  QVERIFY(QFile::remove(sources[2]));
  press(kPhrase);
  const QString closing = finishRun();
  QVERIFY2(closing.startsWith(kWarning + QStringLiteral(": Готово 4 из 5\n\n")), qPrintable(closing));
  QVERIFY2(closing.contains(sources[2] + QStringLiteral(": Ошибка при чтении файла.")),
           qPrintable(closing));
  QCOMPARE(rowsOf(list(), 2), (QStringList{"готово", "готово", "ошибка: Ошибка при чтении файла.",
                                           "готово", "готово"}));
  QCOMPARE(namesIn(dir.path()), (QStringList{"1.txt", "1.txt.crypt", "2.txt", "2.txt.crypt",
                                             "4.txt", "4.txt.crypt", "5.txt", "5.txt.crypt"}));
  for (const int i : {0, 1, 3, 4}) {
    QVERIFY(decryptWithTool(sources[i] + QStringLiteral(".crypt"), folder_.path()) ==
            readFile(sources[i]));
  }
}

// Six files that take the token a while each in token mode; "Прервать"
// while the third runs, the progress showing the whole queue's part. Every entry done has a whole output that opens to
// its source, the one stopped is "ошибка: прервано" with nothing left of it,
// and every entry after it is "пропущен" with no output.
void QueueTest::cancelInTheMiddleLeavesOnlyWholeOutputs() {
  QTemporaryDir dir(folder_.filePath(QStringLiteral("cancelXXXXXX")));
  QStringList sources;
  for (int i = 1; i <= 6; ++i) {
    sources << dir.filePath(QStringLiteral("part%1.bin").arg(i));
    QVERIFY(writeFile(sources.last(), randomBytes(600 * 1024)));
  }
  handOver(sources, 6);
  press(kPhrase);
  const FileQueue* queue = workspace()->queue();
  QVERIFY(waitFor(
      [&] {
        const QueueEntry& third = queue->entries()[2];
        return third.state == QueueState::Running && third.percent > 0;
      },
      kLongWaitMs));
  QDialog* progress = waitForDialog(kRunning, 0);
  QVERIFY(progress != nullptr);
  // The ring shows the whole queue: two of six equal files done and a part
  // of the third, not the third file's own percentage.
  auto* ring = progress->findChild<QWidget*>(QStringLiteral("progressRing"));
  QVERIFY(ring != nullptr);
  const int shown = ring->accessibleName().chopped(1).toInt();
  QVERIFY2(shown >= 33 && shown < 50, qPrintable(ring->accessibleName()));
  QVERIFY(pressButton(progress, QStringLiteral("Прервать")));
  const QString closing = finishRun();

  int done = 0;
  for (const QueueEntry& entry : queue->entries()) {
    done += entry.state == QueueState::Done ? 1 : 0;
  }
  // The third may just have ended before the press reached its worker.
  QVERIFY2(done == 2 || done == 3, qPrintable(closing));
  QVERIFY2(closing.startsWith(QStringLiteral("%1: Готово %2 из 6").arg(kWarning).arg(done)),
           qPrintable(closing));
  QStringList expected;
  for (int i = 0; i < 6; ++i) {
    const QueueEntry& entry = queue->entries()[static_cast<size_t>(i)];
    const QString name = QFileInfo(sources[i]).fileName();
    expected << name;
    if (i < done) {
      QCOMPARE(entry.state, QueueState::Done);
      expected << name + QStringLiteral(".crypt");
      QVERIFY(decryptWithTool(entry.outputPath, folder_.path()) == readFile(sources[i]));
    } else if (i == 2) {
      // Stopped by the press (had it ended first, the next one would not
      // have started).
      QCOMPARE(FileQueue::stateText(entry), QStringLiteral("ошибка: прервано"));
    } else {
      QCOMPARE(FileQueue::stateText(entry), QStringLiteral("пропущен"));
    }
    QCOMPARE(list()->topLevelItem(i)->text(2), FileQueue::stateText(entry));
  }
  expected.sort();
  QCOMPARE(namesIn(dir.path()), expected);
}

}  // namespace kelvo::app::test

QTEST_MAIN(kelvo::app::test::QueueTest)
#include "queue_test.moc"
