// Files handed to the application from outside (the command line of
// kelvo_cipher, a second start): given before the PIN, they wait for the
// main page and then stand in the shown tab's file mode the way their name
// or the option given says; given while the main page is up they are taken
// at once; several become a queue. What the workspace cannot take (an empty
// folder, a path that is not there) is named in a notice, never dropped
// without a word.
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include "app_driver.h"
#include "app_harness.h"
#include "common_container.h"
#include "file_queue.h"
#include "main_page.h"
#include "my_app.h"
#include "navigator.h"
#include "opened_files.h"

namespace kelvo::app::test {
namespace {

constexpr int kPort = 36690;
const QString kWarning = QStringLiteral("Предупреждение");
const QString kOk = QStringLiteral("ОК");

MainPage* mainPage(AppHarness& harness) {
  return qobject_cast<MainPage*>(harness.app()->navigator()->top());
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

class OpenedFilesTest : public QObject {
  Q_OBJECT
 private slots:
  void filesGivenAtStartEnterFileModeAfterThePin();
  void filesHandedWhileTheMainPageIsUpAreTakenAtOnce();
};

void OpenedFilesTest::filesGivenAtStartEnterFileModeAfterThePin() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString plain = dir.filePath(QStringLiteral("report.pdf"));
  const QString second = dir.filePath(QStringLiteral("notes.txt"));
  const QString crypt = dir.filePath(QStringLiteral("letter.txt.CRYPT"));
  const QString folder = dir.filePath(QStringLiteral("photos"));
  const QString missing = dir.filePath(QStringLiteral("gone.txt"));
  QVERIFY(writeFile(plain, "plain") && writeFile(second, "second") && writeFile(crypt, "x"));
  QVERIFY(QDir().mkdir(folder));

  struct Case {
    const char* what;
    QStringList paths;
    FileDirection direction;
    QString taken;  // "" when no file is taken
    EncOperation operation;
    QStringList noticeNames;  // empty: no notice
    QStringList queued = {};  // the queue's entries, when they make one
  };
  const Case cases[] = {
      {"a file, by its name", {plain}, FileDirection::ByName, plain, EncOperation::OpEncrypt, {}},
      {"an encrypted file, by its name", {crypt}, FileDirection::ByName, crypt,
       EncOperation::OpDecrypt, {}},
      {"a file with --decrypt", {plain}, FileDirection::Decrypt, plain, EncOperation::OpDecrypt, {}},
      {"an encrypted file with --encrypt", {crypt}, FileDirection::Encrypt, crypt,
       EncOperation::OpEncrypt, {}},
      {"two files and an empty folder: a queue of the two", {folder, plain, second},
       FileDirection::ByName, plain, EncOperation::OpEncrypt, {}, {plain, second}},
      {"two files with --decrypt", {second, crypt}, FileDirection::Decrypt, second,
       EncOperation::OpDecrypt, {}, {second, crypt}},
      {"an empty folder only", {folder}, FileDirection::ByName, QString(),
       EncOperation::OpUnknown, {folder}},
      {"a missing file", {missing}, FileDirection::Encrypt, QString(), EncOperation::OpUnknown,
       {missing}},
  };
  AppHarness harness("opened_files", kPort);
  QVERIFY(harness.pcsc().started());
  QVERIFY(!harness.addToken("a", "--serial 4B454C564F0A01", 0).empty());
  for (const Case& c : cases) {
    MyApp* app = harness.start();
    app->openFiles(c.paths, c.direction);
    // The start screen takes nothing.
    QTest::qWait(50);
    QVERIFY2(!dialogOpen(kWarning), c.what);
    QVERIFY2(harness.startToMainPage(), c.what);
    MainPage* main = mainPage(harness);
    QVERIFY2(main != nullptr, c.what);
    CommonContainer* workspace = main->currentWorkspace();
    QVERIFY2(workspace != nullptr, c.what);
    if (!c.noticeNames.isEmpty()) {
      QDialog* notice = waitForDialog(kWarning);
      QVERIFY2(notice != nullptr, c.what);
      const QString text = dialogText(notice);
      for (const QString& name : c.noticeNames) {
        QVERIFY2(text.contains(name), qPrintable(QStringLiteral("%1: %2").arg(c.what, text)));
      }
      QVERIFY(pressButton(notice, kOk));
    }
    if (c.taken.isEmpty()) {
      QTest::qWait(300);
      QVERIFY2(!workspace->state().fileMode, c.what);
      continue;
    }
    QVERIFY2(waitFor([&] { return workspace->state().fileMode; }), c.what);
    QCOMPARE(workspace->state().srcFilePath, c.taken);
    QCOMPARE(workspace->state().operation, c.operation);
    if (!c.queued.isEmpty()) {
      // Several files: their queue, each entry going the way asked, and
      // the source field counting them.
      const FileQueue* queue = workspace->queue();
      QVERIFY2(queue != nullptr, c.what);
      QStringList paths;
      for (const QueueEntry& entry : queue->entries()) {
        paths << entry.path;
        QCOMPARE(entry.operation, c.operation);
      }
      QCOMPARE(paths, c.queued);
      auto* source = find<QPlainTextEdit>(workspace, c.operation == EncOperation::OpEncrypt
                                                         ? QStringLiteral("upperField")
                                                         : QStringLiteral("lowerField"));
      QCOMPARE(source->toPlainText(),
               QStringLiteral("Файлов в очереди: %1").arg(c.queued.size()));
      QVERIFY2(!dialogOpen(kWarning), c.what);
      continue;
    }
    QVERIFY2(workspace->queue() == nullptr, c.what);
    // The file's name in the field of its side, the other side empty.
    const bool encrypting = c.operation == EncOperation::OpEncrypt;
    auto* upper = find<QPlainTextEdit>(workspace, QStringLiteral("upperField"));
    auto* lower = find<QPlainTextEdit>(workspace, QStringLiteral("lowerField"));
    QVERIFY(upper != nullptr && lower != nullptr);
    QCOMPARE((encrypting ? upper : lower)->toPlainText(), QFileInfo(c.taken).fileName());
    QCOMPARE((encrypting ? lower : upper)->toPlainText(), QString());
    QVERIFY2(!dialogOpen(kWarning), c.what);
  }
}

void OpenedFilesTest::filesHandedWhileTheMainPageIsUpAreTakenAtOnce() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString first = dir.filePath(QStringLiteral("a.txt"));
  const QString crypt = dir.filePath(QStringLiteral("a.txt.crypt"));
  QVERIFY(writeFile(first, "a") && writeFile(crypt, "c"));
  AppHarness harness("opened_files", kPort);
  QVERIFY(harness.pcsc().started());
  QVERIFY(!harness.addToken("a", "--serial 4B454C564F0A01", 0).empty());
  MyApp* app = harness.start();
  QVERIFY(harness.startToMainPage());
  CommonContainer* workspace = mainPage(harness)->currentWorkspace();
  QVERIFY(waitFor([&] { return workspace->startedUp() && !workspace->busy(); }));
  app->openFiles({first}, FileDirection::ByName);
  QVERIFY(waitFor([&] { return workspace->state().srcFilePath == first; }));
  QCOMPARE(workspace->state().operation, EncOperation::OpEncrypt);
  // A second hand-over replaces the file shown, its direction by its name.
  app->openFiles({crypt}, FileDirection::ByName);
  QVERIFY(waitFor([&] { return workspace->state().srcFilePath == crypt; }));
  QCOMPARE(workspace->state().operation, EncOperation::OpDecrypt);
  QVERIFY(workspace->state().fileMode);
}

}  // namespace kelvo::app::test

QTEST_MAIN(kelvo::app::test::OpenedFilesTest)
#include "opened_files_test.moc"
