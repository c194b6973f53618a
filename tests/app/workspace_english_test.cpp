// The workspace in English: the text mode, the file mode, the group tab,
// the file chooser and the progress dialog show no Cyrillic letter once
// English is installed (the user's text and file names aside), and turn
// back to Russian at once, while they are open, when Russian is installed
// again.
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "app_driver.h"
#include "app_flows.h"
#include "app_harness.h"
#include "circle_progress_dialog.h"
#include "common_container.h"
#include "english_texts.h"
#include "main_page.h"
#include "ui_language.h"

namespace kelvo::app::test {
namespace {

// Drives one running application through the text mode, an open file chooser, the file mode, a
// progress dialog and the group tab, comparing captions in both languages. The steps share a
// single harness and build on each other: each block installs the language it needs, because the
// one before may have left Russian in place. Widgets are looked up by object name, and whatever
// appears asynchronously is polled for before its texts are read.
constexpr int kPort = 36790;

// A missing label gives an empty string, so the caller's comparison fails with a text mismatch
// instead of dereferencing null.
QString labelText(const QWidget* root, const char* name) {
  const auto* label = find<QLabel>(root, QLatin1String(name));
  return label != nullptr ? label->text() : QString();
}

// Looks the widget up as QAbstractButton, so the same helper reads push buttons and the
// fastModeBox check box.
QString buttonText(const QWidget* root, const char* name) {
  const auto* button = find<QAbstractButton>(root, QLatin1String(name));
  return button != nullptr ? button->text() : QString();
}

// The tab of `mode` shown, and its workspace once it has started.
CommonContainer* showTab(AppHarness& harness, WorkMode mode) {
  auto* page = waitForTop<MainPage>(harness);
  if (page == nullptr) {
    return nullptr;
  }
  auto* tabs = page->findChild<QTabBar*>(QStringLiteral("modeTabs"));
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(workModeTab(mode)).center());
  CommonContainer* workspace = nullptr;
  // The workspace is fetched anew on each poll, as it may still be null right after the click; the
  // null test therefore has to come first in the condition.
  waitFor([&] {
    workspace = page->workspace(mode);
    return workspace != nullptr && workspace->isVisible() && workspace->startedUp();
  });
  return workspace;
}

}  // namespace

class WorkspaceEnglishTest : public QObject {
  Q_OBJECT
 private slots:
  void workspaceInEnglish();
  // Qt Test calls this after the test function even when a failed check returned early, so English
  // does not stay installed.
  void cleanup() { i18n::install(i18n::Language::Russian); }
};

// A failed QVERIFY or QCOMPARE returns from this function at once, which is why the null checks
// come before the pointers are used.
void WorkspaceEnglishTest::workspaceInEnglish() {
  AppHarness harness("workspace_english", kPort);
  QVERIFY(harness.pcsc().started());
  QVERIFY(!harness.addToken("a", "--serial 4B454C564F0E31", 0).empty());
  harness.start();
  QVERIFY(harness.startToMainPage());
  // Installed only once the main page is up, so widgets that already exist have to change their
  // texts in place.
  QVERIFY(i18n::install(i18n::Language::English));

  // The text mode, before and after a text is typed (the pass phrase
  // appears).
  CommonContainer* workspace = showTab(harness, WorkMode::ModeDS);
  QVERIFY(workspace != nullptr);
  QCOMPARE(cyrillicTexts(workspace), QStringList());
  QCOMPARE(labelText(workspace, "upperLabel"), QStringLiteral("Original text (not encrypted)"));
  auto* upper = find<QPlainTextEdit>(workspace, QStringLiteral("upperField"));
  QCOMPARE(upper->placeholderText(), QStringLiteral("Enter text"));
  typeInto(upper, QStringLiteral("Hello"));
  QVERIFY(waitFor(
      [&] { return find<QWidget>(workspace, QStringLiteral("pasPhraseBox"))->isVisible(); }));
  QCOMPARE(cyrillicTexts(workspace), QStringList());
  QCOMPARE(buttonText(workspace, "mainButton"), QStringLiteral("Encrypt"));
  QCOMPARE(labelText(workspace, "pasPhraseLabel"), QStringLiteral("Pass phrase"));
  QVERIFY(buttonText(workspace, "clearButton").startsWith(QStringLiteral("Clear")));

  // The file chooser, and Russian again while it is open.
  click(find<QWidget>(workspace, QStringLiteral("selectFileEncButton")));
  QFileDialog* chooser = waitForWindowNamed<QFileDialog>(QStringLiteral("chooseFileDialog"));
  QVERIFY(chooser != nullptr);
  QCOMPARE(chooser->windowTitle(), QStringLiteral("Choose a file to encrypt"));
  // The chooser is still open here, so both its title and the captions of the workspace behind it
  // must follow the switch.
  QVERIFY(i18n::install(i18n::Language::Russian));
  QCOMPARE(chooser->windowTitle(), QStringLiteral("Выберите файл для зашифрования"));
  QCOMPARE(labelText(workspace, "upperLabel"), QStringLiteral("Исходный текст (незашифрованный)"));
  QCOMPARE(buttonText(workspace, "mainButton"), QStringLiteral("Зашифровать"));
  QCOMPARE(find<QWidget>(workspace, QStringLiteral("copyUpperButton"))->toolTip(),
           QStringLiteral("Копировать всё"));
  chooser->reject();
  // Rejecting picks no file; the workspace must report that it is no longer busy before openFile
  // is called on it below.
  QVERIFY(waitFor([&] { return !workspace->busy(); }));
  QVERIFY(i18n::install(i18n::Language::English));

  // The file mode with the fast-mode box.
  QTemporaryDir folder;
  // The name itself is Cyrillic, so the scan below comes back empty only if the name, wherever it
  // is shown, is not counted.
  const QString path = folder.filePath(QStringLiteral("отчёт.txt"));
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("data");
  // Closing flushes the four bytes to disk before the workspace opens the path.
  file.close();
  QVERIFY(workspace->openFile(path, EncOperation::OpEncrypt));
  QVERIFY(waitFor(
      [&] { return find<QCheckBox>(workspace, QStringLiteral("fastModeBox"))->isVisible(); }));
  QCOMPARE(cyrillicTexts(workspace), QStringList());
  QCOMPARE(buttonText(workspace, "mainButton"), QStringLiteral("Encrypt\nfile"));
  QCOMPARE(labelText(workspace, "lowerLabel"), QStringLiteral("Encrypted file"));
  QCOMPARE(buttonText(workspace, "fastModeBox"), QStringLiteral("Fast"));

  // The progress dialog over it, and Russian again while it is open.
  CircleProgressDialog* progress = showCircleProgressScreen(workspace);
  // No encryption runs; the values are fed in by hand. The 12 appears as "Time left: 12 s" and,
  // after the switch, as "Осталось: 12 с" without a second call, so the dialog has to keep the
  // number and rebuild the text from it.
  progress->setProgress(0.5, 12);
  QVERIFY(QTest::qWaitForWindowExposed(progress));
  QCOMPARE(cyrillicTexts(progress), QStringList());
  QCOMPARE(labelText(progress, "timeLeft"), QStringLiteral("Time left: 12 s"));
  QCOMPARE(buttonText(progress, "cancelButton"), QStringLiteral("Stop"));
  QVERIFY(i18n::install(i18n::Language::Russian));
  QCOMPARE(progress->windowTitle(), QStringLiteral("Операция выполняется..."));
  QCOMPARE(labelText(progress, "progressText"), QStringLiteral("Операция выполняется..."));
  QCOMPARE(labelText(progress, "timeLeft"), QStringLiteral("Осталось: 12 с"));
  QCOMPARE(buttonText(progress, "cancelButton"), QStringLiteral("Прервать"));
  QCOMPARE(buttonText(workspace, "mainButton"), QStringLiteral("Зашифровать\nфайл"));
  QCOMPARE(labelText(workspace, "lowerLabel"), QStringLiteral("Зашифрованный файл"));
  QCOMPARE(buttonText(workspace, "fastModeBox"), QStringLiteral("Ускоренный"));
  // deleteLater() only takes effect in the event loop, so the dialog is hidden first to be out of
  // the way of the tab click that follows.
  progress->hide();
  progress->deleteLater();

  // The group tab with its tile.
  QVERIFY(i18n::install(i18n::Language::English));
  CommonContainer* group = showTab(harness, WorkMode::ModeGR);
  QVERIFY(group != nullptr);
  QCOMPARE(cyrillicTexts(group), QStringList());
  auto* tile = find<QToolButton>(group, QStringLiteral("groupTile"));
  // Only the caption up to the line break is compared; what follows it on the tile is left
  // unchecked.
  QVERIFY(tile->text().startsWith(QStringLiteral("Current group\n")));
  QCOMPARE(tile->toolTip(), QStringLiteral("Choose group"));
  QVERIFY(i18n::install(i18n::Language::Russian));
  QVERIFY(tile->text().startsWith(QStringLiteral("Текущая группа\n")));
  QCOMPARE(tile->toolTip(), QStringLiteral("Выбрать группу"));
}

}  // namespace kelvo::app::test

QTEST_MAIN(kelvo::app::test::WorkspaceEnglishTest)
#include "workspace_english_test.moc"
