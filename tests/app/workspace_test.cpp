// The encryption workspace as a user works with it, against a virtual token
// over pcscd: encrypting and decrypting texts in the three tabs, the pass
// phrase rules, the group choice, clearing, the direction that follows the
// user's edits, pastes and taps, copying and sharing.
#include <qcoro/qcorotask.h>
#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <vector>

#include "app_driver.h"
#include "app_harness.h"
#include "card_utils.h"
#include "channel/plugin_registrar.h"
#include "common_container.h"
#include "host/native_file_channel.h"
#include "main_page.h"
#include "my_app.h"
#include "navigator.h"
#include "palette.h"
#include "secret_clipboard.h"
#include "settings_store.h"
#include "test_secrets.h"

Q_DECLARE_METATYPE(kelvo::app::WorkMode)

namespace kelvo::app::test {
namespace {

constexpr int kPort = 36330;

using kelvo::test::secrets::kOtherPhrase;
using kelvo::test::secrets::kPhrase;
constexpr int kLongWaitMs = 60000;

const QString kError = QStringLiteral("Ошибка");
const QString kOk = QStringLiteral("ОК");
const QString kGroup = QStringLiteral("Команда");
const QString kWrongPasPhrase = QStringLiteral(
    "Ошибка: Невозможно расшифровать данные. Возможно неверная парольная фраза/неверная "
    "группа/не тот носитель Келво.");

// The native channel of the host on the application's messenger.
class AppRegistrar : public channel::PluginRegistrar {
 public:
  channel::BinaryMessenger* messenger() override { return pluginMessenger(); }
};

QPlainTextEdit* upperField(const QWidget* workspace) {
  return find<QPlainTextEdit>(workspace, QStringLiteral("upperField"));
}
QPlainTextEdit* lowerField(const QWidget* workspace) {
  return find<QPlainTextEdit>(workspace, QStringLiteral("lowerField"));
}
QLineEdit* pasPhraseField(const QWidget* workspace) {
  return find<QLineEdit>(workspace, QStringLiteral("pasPhraseField"));
}
QPushButton* mainButton(const QWidget* workspace) {
  return find<QPushButton>(workspace, QStringLiteral("mainButton"));
}

// The user works in the window in front: once a dialog has gone, the
// offscreen platform does not hand the activation back by itself.
void activate(QWidget* widget) {
  QVERIFY(activateWindowOf(widget));
}

void typeIn(QWidget* field, const QString& text) {
  activate(field);
  typeInto(field, text);
}

// A tap on a field, where a finger or the mouse would put it.
void tap(QPlainTextEdit* field) {
  activate(field);
  QTest::mouseClick(field->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
}

// Ctrl+V into `field` with `text` on the clipboard, at the cursor.
void paste(QWidget* field, const QString& text) {
  activate(field);
  QGuiApplication::clipboard()->setText(text);
  field->setFocus(Qt::MouseFocusReason);
  QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
}

// Puts `text` into a field as a user would: typed when it is ASCII (QTest
// types characters as Latin-1 and turns the others into zero characters),
// pasted otherwise.
void enterText(QWidget* field, const QString& text) {
  bool latin = true;
  for (const QChar c : text) {
    latin = latin && c.unicode() > 0 && c.unicode() < 0x80;
  }
  if (latin) {
    typeIn(field, text);
    return;
  }
  typeIn(field, QString());
  paste(field, text);
}

// The titles of the dialogs a flow of the main button may stop at.
bool flowDialogOpen() {
  return dialogOpen(QStringLiteral("Ошибка")) || dialogOpen(QStringLiteral("Предупреждение"));
}

// The text of the open error dialog, for failure messages.
QString openErrorText() {
  QDialog* dialog = waitForDialog(QStringLiteral("Ошибка"), 0);
  return dialog != nullptr ? dialogText(dialog) : QStringLiteral("(no error dialog)");
}

// Presses the main button and waits until its flow has ended or stopped at
// a dialog.
void pressMain(CommonContainer* workspace, int timeoutMs = kLongWaitMs) {
  click(find<QPushButton>(workspace, QStringLiteral("mainButton")));
  waitFor([&] { return !workspace->busy() || flowDialogOpen(); }, timeoutMs);
}

// Answers the dialog a flow of the main button stopped at and waits until
// the flow has ended (or stopped at its next dialog).
bool answerFlow(CommonContainer* workspace, const QString& title, const QString& caption,
                const QString* text = nullptr) {
  if (!answerDialog(title, caption, text)) {
    return false;
  }
  return waitFor([&] { return !workspace->busy() || flowDialogOpen(); }, kLongWaitMs);
}

// The ciphertext text of a message of `bytes` UTF-8 bytes: upper-case hex,
// the 36-byte key blob and the enciphered bytes.
bool isCiphertextOf(const QString& text, qsizetype bytes) {
  static const QRegularExpression hex(QStringLiteral("^[0-9A-F]+$"));
  return text.size() == 72 + 2 * bytes && hex.match(text).hasMatch();
}

// Where the pass phrase field sits relative to the action row: -1 above,
// 1 below, 0 hidden.
int pasPhraseSide(const QWidget* workspace) {
  const auto* box = workspace->findChild<QWidget*>(QStringLiteral("pasPhraseBox"));
  const auto* row = workspace->findChild<QWidget*>(QStringLiteral("actionRow"));
  if (box == nullptr || row == nullptr || !box->isVisible()) {
    return 0;
  }
  return box->y() < row->y() ? -1 : 1;
}

}  // namespace

class WorkspaceTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanupTestCase();
  void cleanup();

  void newTabsAnnounceTheirMode();
  void groupMenuListsTheTokensGroups();
  void roundTrip_data();
  void roundTrip();
  void wrongPasPhraseKeepsTheCiphertext_data();
  void wrongPasPhraseKeepsTheCiphertext();
  void groupTabRefusesWithoutAGroup();
  void emptyPasPhraseIsWarnedAbout();
  void differingRepetitionStartsOver();
  void clearEmptiesTheForms();
  void textsComeBackUnchanged_data();
  void textsComeBackUnchanged();
  void zeroCharacterIsRefusedBeforeAnyCall_data();
  void zeroCharacterIsRefusedBeforeAnyCall();
  void directionFollowsTheUser();
  void copyAndShare();
  void decryptedTextIsCopiedAsASecret();
  void pasPhraseBytes_data();
  void pasPhraseBytes();
  void buttonFollowsTextSetFromOutside();

 private:
  MainPage* mainPage() const;
  // Shows the tab of `mode` and returns its workspace once it has started.
  CommonContainer* showTab(WorkMode mode);
  // Encrypts what the upper field holds with `pasPhrase`, repeating it when
  // asked; the lower field's text afterwards.
  QString encrypt(CommonContainer* workspace, const QString& pasPhrase);
  // Taps the lower field and decrypts it with `pasPhrase` (when the tab has
  // one); false when no result came.
  bool decrypt(CommonContainer* workspace, const QString& pasPhrase);
  void chooseGroup(CommonContainer* workspace, const QString& name);

  std::unique_ptr<AppHarness> harness_;
};

void WorkspaceTest::initTestCase() {
  harness_ = std::make_unique<AppHarness>("workspace", kPort);
  QVERIFY(harness_->pcsc().started());
  QVERIFY(!harness_->addToken("a", "--serial 4B454C564F0A30", 0).empty());
  harness_->start();
  QVERIFY(harness_->startToMainPage());

  // The token administers one group before the group tab is first shown.
  const auto wire = cardWire();
  QVERIFY(QCoro::waitFor(checkAndReconnectReader(harness_->window())));
  QCOMPARE(QCoro::waitFor(wire->readerCreateGroup(kGroup, QString::fromLatin1(kPhrase))), 0);
}

void WorkspaceTest::cleanupTestCase() {
  harness_.reset();
}

void WorkspaceTest::cleanup() {
  // A failed test may leave the group menu or a dialog open.
  while (QWidget* popup = QApplication::activePopupWidget()) {
    popup->close();
  }
  for (const QString& title : {kError, QStringLiteral("Предупреждение")}) {
    while (QDialog* dialog = waitForDialog(title, 0)) {
      pressButton(dialog, kOk);
      waitFor([&] { return !dialog->isVisible(); }, 2000);
    }
  }
  sharedSettings() = ApplSettings{};
  if (MainPage* page = mainPage()) {
    for (const WorkMode mode : {WorkMode::ModeDS, WorkMode::ModeTT, WorkMode::ModeGR}) {
      if (CommonContainer* workspace = page->workspace(mode)) {
        QVERIFY(waitFor([&] { return !workspace->busy(); }, kLongWaitMs));
        click(find<QPushButton>(workspace, QStringLiteral("clearButton")));
      }
    }
  }
}

MainPage* WorkspaceTest::mainPage() const {
  return qobject_cast<MainPage*>(harness_->app()->navigator()->top());
}

CommonContainer* WorkspaceTest::showTab(WorkMode mode) {
  MainPage* page = mainPage();
  if (page == nullptr) {
    return nullptr;
  }
  auto* tabs = page->findChild<QTabBar*>(QStringLiteral("modeTabs"));
  const int index = workModeTab(mode);
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
  CommonContainer* workspace = nullptr;
  waitFor([&] {
    workspace = page->workspace(mode);
    return workspace != nullptr && workspace->isVisible() && workspace->startedUp();
  });
  return workspace;
}

QString WorkspaceTest::encrypt(CommonContainer* workspace, const QString& pasPhrase) {
  QLineEdit* pas = pasPhraseField(workspace);
  if (workspace->mode() != WorkMode::ModeGR) {
    enterText(pas, pasPhrase);
  }
  pressMain(workspace);
  if (workspace->state().repeatPhase && pas->text().isEmpty()) {
    enterText(pas, pasPhrase);
    pressMain(workspace);
  }
  return lowerField(workspace)->toPlainText();
}

bool WorkspaceTest::decrypt(CommonContainer* workspace, const QString& pasPhrase) {
  tap(lowerField(workspace));
  if (workspace->state().operation != EncOperation::OpDecrypt) {
    return false;
  }
  if (workspace->mode() != WorkMode::ModeGR) {
    enterText(pasPhraseField(workspace), pasPhrase);
  }
  pressMain(workspace);
  return !workspace->busy() && !upperField(workspace)->toPlainText().isEmpty();
}

void WorkspaceTest::chooseGroup(CommonContainer* workspace, const QString& name) {
  auto* tile = find<QToolButton>(workspace, QStringLiteral("groupTile"));
  QVERIFY(tile != nullptr);
  click(tile);
  auto* menu = workspace->findChild<QListWidget*>(QStringLiteral("groupMenu"));
  QVERIFY(menu != nullptr);
  QTRY_VERIFY(menu->isVisible());
  const QList<QListWidgetItem*> entries = menu->findItems(name, Qt::MatchExactly);
  QCOMPARE(entries.size(), 1);
  QTest::mouseClick(menu->viewport(), Qt::LeftButton, {},
                    menu->visualItemRect(entries.first()).center());
  QTRY_COMPARE(workspace->state().selectedGroup, name);
  QTRY_VERIFY(!menu->isVisible());
}

void WorkspaceTest::newTabsAnnounceTheirMode() {
  struct Case {
    WorkMode mode;
    const char* text;
  };
  for (const Case& c :
       {Case{WorkMode::ModeTT, "Режим точка-точка"}, Case{WorkMode::ModeGR, "Режим группы"}}) {
    QVERIFY(mainPage()->workspace(c.mode) == nullptr);
    auto* tabs = mainPage()->findChild<QTabBar*>(QStringLiteral("modeTabs"));
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(workModeTab(c.mode)).center());
    // The notice of this mode, visible near the top of the window.
    const auto visibleNotice = [&]() -> QLabel* {
      for (QLabel* label : harness_->window()->findChildren<QLabel*>(QStringLiteral("snackBar"))) {
        if (label->isVisible() && label->text() == QString::fromUtf8(c.text)) {
          return label;
        }
      }
      return nullptr;
    };
    QVERIFY(waitFor([&] { return visibleNotice() != nullptr; }));
    QLabel* notice = visibleNotice();
    QCOMPARE(notice->window(), harness_->window());
    QVERIFY(notice->geometry().top() < harness_->window()->height() / 4);
    // Gone after a moment.
    QVERIFY(waitFor([&] { return visibleNotice() == nullptr; }, 5000));
  }
  QVERIFY(showTab(WorkMode::ModeGR) != nullptr);
}

void WorkspaceTest::groupMenuListsTheTokensGroups() {
  CommonContainer* workspace = showTab(WorkMode::ModeGR);
  QVERIFY(workspace != nullptr);
  auto* tile = find<QToolButton>(workspace, QStringLiteral("groupTile"));
  QVERIFY(tile != nullptr && tile->isVisible());
  QCOMPARE(tile->toolTip(), QStringLiteral("Выбрать группу"));
  QVERIFY(tile->text().startsWith(QStringLiteral("Текущая группа")));
  // The menu lists the token's groups; this token administers the one it
  // has, so it stands out in accent orange.
  auto* menu = workspace->findChild<QListWidget*>(QStringLiteral("groupMenu"));
  QVERIFY(menu != nullptr);
  click(tile);
  QTRY_VERIFY(menu->isVisible());
  QCOMPARE(menu->count(), 1);
  QCOMPARE(menu->item(0)->text(), kGroup);
  QCOMPARE(menu->item(0)->foreground().color(), palette::kAccentOrange);
  QVERIFY(menu->geometry().top() >= tile->mapToGlobal(QPoint(0, 0)).y() + tile->height() ||
          menu->geometry().bottom() <= tile->mapToGlobal(QPoint(0, 0)).y());
  // Escape closes it without a choice.
  QTest::keyClick(menu, Qt::Key_Escape);
  QTRY_VERIFY(!menu->isVisible());
  QVERIFY(workspace->state().selectedGroup.isEmpty());

  chooseGroup(workspace, kGroup);
  QVERIFY(tile->text().endsWith(kGroup));
  mainPage()->workspace(WorkMode::ModeGR)->methodDeselectGroup();
  QVERIFY(workspace->state().selectedGroup.isEmpty());
  QVERIFY(!tile->text().contains(kGroup));
}

void WorkspaceTest::roundTrip_data() {
  QTest::addColumn<WorkMode>("mode");
  QTest::newRow("for self") << WorkMode::ModeDS;
  QTest::newRow("point-to-point") << WorkMode::ModeTT;
  QTest::newRow("group") << WorkMode::ModeGR;
}

void WorkspaceTest::roundTrip() {
  QFETCH(WorkMode, mode);
  CommonContainer* workspace = showTab(mode);
  QVERIFY(workspace != nullptr);
  const bool group = mode == WorkMode::ModeGR;
  if (group) {
    chooseGroup(workspace, kGroup);
  }
  QPlainTextEdit* upper = upperField(workspace);
  QPlainTextEdit* lower = lowerField(workspace);
  QLineEdit* pas = pasPhraseField(workspace);
  QCOMPARE(pas->echoMode(), QLineEdit::Password);
  QCOMPARE(pas->maxLength(), 108);

  typeIn(upper, QStringLiteral("abc"));
  QCOMPARE(workspace->state().operation, EncOperation::OpEncrypt);
  QVERIFY(mainButton(workspace)->text().startsWith(QStringLiteral("Зашифровать")));
  QTRY_COMPARE(pasPhraseSide(workspace), group ? 0 : -1);

  if (!group) {
    // The first press asks for the pass phrase again.
    typeIn(pas, QString::fromLatin1(kPhrase));
    pressMain(workspace);
    QTRY_VERIFY(workspace->state().repeatPhase);
    QVERIFY(pas->text().isEmpty());
    QCOMPARE(find<QLabel>(workspace, QStringLiteral("pasPhraseLabel"))->text(),
             QStringLiteral("Повторите парольную фразу"));
    QCOMPARE(pas->placeholderText(), QStringLiteral("Повторите парольную фразу"));
    QVERIFY(lower->toPlainText().isEmpty());
    typeIn(pas, QString::fromLatin1(kPhrase));
  }
  pressMain(workspace);
  QVERIFY2(!lower->toPlainText().isEmpty(), qPrintable(openErrorText()));
  const QString ciphertext = lower->toPlainText();
  QVERIFY2(isCiphertextOf(ciphertext, 3), qPrintable(ciphertext));
  QCOMPARE(QGuiApplication::clipboard()->text(), ciphertext);
  QCOMPARE(upper->toPlainText(), QStringLiteral("abc"));
  QCOMPARE(workspace->state().operation, EncOperation::OpEncrypt);

  // Back: a tap on the ciphertext turns the button round.
  tap(lower);
  QCOMPARE(workspace->state().operation, EncOperation::OpDecrypt);
  QVERIFY(mainButton(workspace)->text().startsWith(QStringLiteral("Расшифровать")));
  QTRY_COMPARE(pasPhraseSide(workspace), group ? 0 : 1);
  pressMain(workspace);
  QVERIFY2(!dialogOpen(kError), qPrintable(openErrorText()));
  QCOMPARE(upper->toPlainText(), QStringLiteral("abc"));
  QCOMPARE(lower->toPlainText(), ciphertext);
}

void WorkspaceTest::wrongPasPhraseKeepsTheCiphertext_data() {
  QTest::addColumn<WorkMode>("mode");
  QTest::newRow("for self") << WorkMode::ModeDS;
  QTest::newRow("point-to-point") << WorkMode::ModeTT;
}

void WorkspaceTest::wrongPasPhraseKeepsTheCiphertext() {
  QFETCH(WorkMode, mode);
  CommonContainer* workspace = showTab(mode);
  QVERIFY(workspace != nullptr);
  typeIn(upperField(workspace), QStringLiteral("abc"));
  const QString ciphertext = encrypt(workspace, QStringLiteral("kvPHRASE-right"));
  QVERIFY2(isCiphertextOf(ciphertext, 3), qPrintable(openErrorText()));

  QVERIFY(!decrypt(workspace, QStringLiteral("kvPHRASE-wrong")));
  QVERIFY(answerFlow(workspace, kError, kOk, &kWrongPasPhrase));
  QTRY_VERIFY(!dialogOpen(kError));
  QCOMPARE(lowerField(workspace)->toPlainText(), ciphertext);
  QVERIFY(upperField(workspace)->toPlainText().isEmpty());

  // The right one still works afterwards.
  QVERIFY(decrypt(workspace, QStringLiteral("kvPHRASE-right")));
  QCOMPARE(upperField(workspace)->toPlainText(), QStringLiteral("abc"));
}

void WorkspaceTest::groupTabRefusesWithoutAGroup() {
  CommonContainer* workspace = showTab(WorkMode::ModeGR);
  QVERIFY(workspace != nullptr);
  workspace->methodDeselectGroup();
  typeIn(upperField(workspace), QStringLiteral("abc"));
  pressMain(workspace);
  const QString text = QStringLiteral("Ошибка: не выбрана группа для операции");
  QVERIFY(answerFlow(workspace, kError, kOk, &text));
  QTRY_VERIFY(!dialogOpen(kError));
  QVERIFY(lowerField(workspace)->toPlainText().isEmpty());
  QCOMPARE(upperField(workspace)->toPlainText(), QStringLiteral("abc"));

  // No pass phrase field and no empty-pass-phrase warning here.
  QTRY_COMPARE(pasPhraseSide(workspace), 0);
  chooseGroup(workspace, kGroup);
  pressMain(workspace);
  QVERIFY2(!lowerField(workspace)->toPlainText().isEmpty(), qPrintable(openErrorText()));
  QVERIFY(!dialogOpen(QStringLiteral("Предупреждение")));
}

void WorkspaceTest::emptyPasPhraseIsWarnedAbout() {
  CommonContainer* workspace = showTab(WorkMode::ModeDS);
  QVERIFY(workspace != nullptr);
  const QString warning = QStringLiteral(
      "Внимание!!! Парольная фраза пустая. Нажмите ОК для продолжения операции или Отмена, если "
      "хотите ввести парольную фразу.");
  const QString title = QStringLiteral("Предупреждение");
  typeIn(upperField(workspace), QStringLiteral("abc"));

  // "Отмена" stops the press.
  pressMain(workspace);
  QVERIFY(answerFlow(workspace, title, QStringLiteral("Отмена"), &warning));
  QVERIFY(!workspace->busy());
  QVERIFY(lowerField(workspace)->toPlainText().isEmpty());
  QVERIFY(!workspace->state().repeatPhase);

  // "ОК" goes on, without a repetition of the empty pass phrase.
  pressMain(workspace);
  QVERIFY(answerFlow(workspace, title, kOk, &warning));
  QVERIFY2(!lowerField(workspace)->toPlainText().isEmpty(), qPrintable(openErrorText()));
  QVERIFY(decrypt(workspace, QString()));
  QCOMPARE(upperField(workspace)->toPlainText(), QStringLiteral("abc"));

  // The setting is read at the press: switched off, no warning.
  sharedSettings().askNullPasPhr = false;
  tap(upperField(workspace));
  typeIn(upperField(workspace), QStringLiteral("abcd"));
  QVERIFY(lowerField(workspace)->toPlainText().isEmpty());
  typeIn(pasPhraseField(workspace), QString());
  pressMain(workspace);
  QVERIFY2(!lowerField(workspace)->toPlainText().isEmpty(), qPrintable(openErrorText()));
  QVERIFY(!dialogOpen(title));
  QVERIFY(isCiphertextOf(lowerField(workspace)->toPlainText(), 4));
}

void WorkspaceTest::differingRepetitionStartsOver() {
  CommonContainer* workspace = showTab(WorkMode::ModeTT);
  QVERIFY(workspace != nullptr);
  QLineEdit* pas = pasPhraseField(workspace);
  typeIn(upperField(workspace), QStringLiteral("abc"));
  typeIn(pas, QString::fromLatin1(kPhrase));
  pressMain(workspace);
  QTRY_VERIFY(workspace->state().repeatPhase);
  typeIn(pas, QString::fromLatin1(kOtherPhrase));
  pressMain(workspace);
  const QString text = QStringLiteral("Ошибка: парольные фразы не совпадают");
  QVERIFY(answerFlow(workspace, kError, kOk, &text));
  QTRY_VERIFY(!workspace->state().repeatPhase);
  QVERIFY(pas->text().isEmpty());
  QCOMPARE(find<QLabel>(workspace, QStringLiteral("pasPhraseLabel"))->text(),
           QStringLiteral("Парольная фраза"));
  QVERIFY(lowerField(workspace)->toPlainText().isEmpty());

  // After a success the next encryption does not ask again while the field
  // is unchanged, and a changed field is a mismatch.
  const QString first = encrypt(workspace, QString::fromLatin1(kPhrase));
  QVERIFY(isCiphertextOf(first, 3));
  tap(upperField(workspace));
  typeIn(upperField(workspace), QStringLiteral("abcd"));
  pressMain(workspace);
  QVERIFY2(!lowerField(workspace)->toPlainText().isEmpty(), qPrintable(openErrorText()));
  QVERIFY(isCiphertextOf(lowerField(workspace)->toPlainText(), 4));
  typeIn(upperField(workspace), QStringLiteral("abcde"));
  typeIn(pas, QStringLiteral("kvPHRASE-changed"));
  pressMain(workspace);
  QVERIFY(answerFlow(workspace, kError, kOk, &text));
  QTRY_VERIFY(!workspace->state().repeatPhase);
}

void WorkspaceTest::clearEmptiesTheForms() {
  for (const WorkMode mode : {WorkMode::ModeDS, WorkMode::ModeGR}) {
    CommonContainer* workspace = showTab(mode);
    QVERIFY(workspace != nullptr);
    if (mode == WorkMode::ModeGR) {
      chooseGroup(workspace, kGroup);
    }
    typeIn(upperField(workspace), QStringLiteral("abc"));
    QVERIFY(isCiphertextOf(encrypt(workspace, QString::fromLatin1(kPhrase)), 3));
    QCOMPARE(workspace->state().repeatPhase, mode != WorkMode::ModeGR);

    click(find<QPushButton>(workspace, QStringLiteral("clearButton")));

    QVERIFY(upperField(workspace)->toPlainText().isEmpty());
    QVERIFY(lowerField(workspace)->toPlainText().isEmpty());
    QVERIFY(pasPhraseField(workspace)->text().isEmpty());
    QCOMPARE(workspace->state().operation, EncOperation::OpUnknown);
    QVERIFY(!workspace->state().repeatPhase);
    QVERIFY(workspace->state().firstPasPhr.isEmpty());
    QTRY_COMPARE(pasPhraseSide(workspace), 0);
    QVERIFY(mainButton(workspace)->styleSheet().contains(palette::kGrey.name()));
    QCOMPARE(workspace->state().selectedGroup, mode == WorkMode::ModeGR ? kGroup : QString());
  }
}

void WorkspaceTest::textsComeBackUnchanged_data() {
  QTest::addColumn<QString>("text");
  QTest::newRow("Cyrillic") << QStringLiteral(
      "Съешь же ещё этих мягких французских булок, да "
      "выпей чаю. Ёж — «ёлка»!\nВторая строка.");
  QString large;
  const QString line = QStringLiteral("Строка %1: the quick brown fox, съешь ещё булок.\n");
  for (int i = 0; large.toUtf8().size() < 100 * 1024; ++i) {
    large += line.arg(i);
  }
  QTest::newRow("100 KB") << large;
}

void WorkspaceTest::textsComeBackUnchanged() {
  QFETCH(QString, text);
  CommonContainer* workspace = showTab(WorkMode::ModeDS);
  QVERIFY(workspace != nullptr);
  paste(upperField(workspace), text);
  QCOMPARE(upperField(workspace)->toPlainText(), text);
  QCOMPARE(workspace->state().operation, EncOperation::OpEncrypt);

  const QString ciphertext = encrypt(workspace, QStringLiteral("kvPHRASE-фраза"));
  QVERIFY2(isCiphertextOf(ciphertext, text.toUtf8().size()),
           qPrintable(QString::number(ciphertext.size()) + QStringLiteral(" ") + openErrorText()));
  QVERIFY2(decrypt(workspace, QStringLiteral("kvPHRASE-фраза")), qPrintable(openErrorText()));
  QCOMPARE(upperField(workspace)->toPlainText(), text);
}

void WorkspaceTest::zeroCharacterIsRefusedBeforeAnyCall_data() {
  QTest::addColumn<bool>("encrypting");
  QTest::newRow("text to encrypt") << true;
  QTest::newRow("text to decrypt") << false;
}

void WorkspaceTest::zeroCharacterIsRefusedBeforeAnyCall() {
  QFETCH(bool, encrypting);
  CommonContainer* workspace = showTab(WorkMode::ModeTT);
  QVERIFY(workspace != nullptr);
  const QString text = QStringLiteral("ab") + QChar(u'\0') + QStringLiteral("cd");
  QPlainTextEdit* source = encrypting ? upperField(workspace) : lowerField(workspace);
  QPlainTextEdit* target = encrypting ? lowerField(workspace) : upperField(workspace);
  paste(source, text);
  QCOMPARE(source->toPlainText(), text);
  QCOMPARE(workspace->state().operation,
           encrypting ? EncOperation::OpEncrypt : EncOperation::OpDecrypt);
  typeIn(pasPhraseField(workspace), QString::fromLatin1(kPhrase));

  pressMain(workspace);
  const QString message =
      QStringLiteral("Текст содержит нулевой символ и не может быть обработан.");
  QDialog* dialog = waitForDialog(kError, 5000);
  QVERIFY(dialog != nullptr);
  QCOMPARE(dialogText(dialog), message);
  // Refused before the pass phrase rules and before the token.
  QVERIFY(!workspace->state().repeatPhase);
  QVERIFY(find<QDialog>(harness_->window(), QStringLiteral("progressScreen")) == nullptr);
  QVERIFY(answerFlow(workspace, kError, kOk, &message));
  QVERIFY(!workspace->busy());
  QCOMPARE(source->toPlainText(), text);
  QVERIFY(target->toPlainText().isEmpty());
  QVERIFY(pasPhraseField(workspace)->text() == QString::fromLatin1(kPhrase));
}

void WorkspaceTest::directionFollowsTheUser() {
  CommonContainer* workspace = showTab(WorkMode::ModeDS);
  QVERIFY(workspace != nullptr);
  QPlainTextEdit* upper = upperField(workspace);
  QPlainTextEdit* lower = lowerField(workspace);
  auto* upperLabel = find<QLabel>(workspace, QStringLiteral("upperLabel"));
  auto* lowerLabel = find<QLabel>(workspace, QStringLiteral("lowerLabel"));
  QCOMPARE(upperLabel->text(), QStringLiteral("Исходный текст (незашифрованный)"));
  QCOMPARE(upper->placeholderText(), QStringLiteral("Введите текст"));
  QCOMPARE(lowerLabel->text(), QStringLiteral("Зашифрованный текст"));
  QCOMPARE(lower->placeholderText(), QStringLiteral("Вставьте зашифрованный текст"));

  // Both empty: grey, and the button does nothing.
  QCOMPARE(workspace->state().operation, EncOperation::OpUnknown);
  QVERIFY(mainButton(workspace)->styleSheet().contains(palette::kGrey.name()));
  pressMain(workspace);
  QTest::qWait(300);
  QVERIFY(QApplication::activeModalWidget() == nullptr);

  // Typing into the lower field: orange, label in orange while focused.
  typeIn(lower, QStringLiteral("0A1B"));
  QCOMPARE(workspace->state().operation, EncOperation::OpDecrypt);
  QVERIFY(mainButton(workspace)->styleSheet().contains(palette::kAccentOrange.name()));
  QCOMPARE(lowerLabel->palette().color(QPalette::WindowText), palette::kAccentOrange);
  QCOMPARE(upperLabel->palette().color(QPalette::WindowText), palette::kGrey);

  // Moving the focus alone changes nothing; typing into the other field
  // empties this one.
  activate(upper);
  upper->setFocus(Qt::MouseFocusReason);
  QTRY_COMPARE(upperLabel->palette().color(QPalette::WindowText), palette::kTeal);
  QCOMPARE(lowerLabel->palette().color(QPalette::WindowText), palette::kGrey);
  QCOMPARE(lower->toPlainText(), QStringLiteral("0A1B"));
  QCOMPARE(workspace->state().operation, EncOperation::OpDecrypt);
  QTest::keyClicks(upper, QStringLiteral("x"));
  QVERIFY(lower->toPlainText().isEmpty());
  QCOMPARE(workspace->state().operation, EncOperation::OpEncrypt);
  QVERIFY(mainButton(workspace)->styleSheet().contains(palette::kTeal.name()));

  // A paste into a lower field that holds text leaves the clipboard's text
  // alone in it, and empties the upper one.
  typeIn(lower, QStringLiteral("OLD"));
  QVERIFY(upper->toPlainText().isEmpty());
  lower->moveCursor(QTextCursor::End);
  paste(lower, QStringLiteral("4F2C"));
  QTRY_COMPARE(lower->toPlainText(), QStringLiteral("4F2C"));
  QCOMPARE(workspace->state().operation, EncOperation::OpDecrypt);

  // Taps: a field with text gives its direction, an empty one nothing.
  tap(upper);
  QCOMPARE(workspace->state().operation, EncOperation::OpUnknown);
  tap(lower);
  QCOMPARE(workspace->state().operation, EncOperation::OpDecrypt);
  QTRY_COMPARE(pasPhraseSide(workspace), 1);
}

void WorkspaceTest::copyAndShare() {
  CommonContainer* workspace = showTab(WorkMode::ModeDS);
  QVERIFY(workspace != nullptr);
  enterText(upperField(workspace), QStringLiteral("Привет & пока"));
  typeIn(lowerField(workspace), QStringLiteral("ABCDEF"));
  QVERIFY(upperField(workspace)->toPlainText().isEmpty());
  QGuiApplication::clipboard()->clear();
  click(find<QToolButton>(workspace, QStringLiteral("copyLowerButton")));
  QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("ABCDEF"));
  enterText(upperField(workspace), QStringLiteral("Привет & пока"));
  QVERIFY(lowerField(workspace)->toPlainText().isEmpty());
  QGuiApplication::clipboard()->clear();
  click(find<QToolButton>(workspace, QStringLiteral("copyUpperButton")));
  QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Привет & пока"));

  // The host's channel with an opener that records the URL.
  std::vector<QUrl> opened;
  AppRegistrar registrar;
  host::NativeFileChannel::RegisterWithRegistrar(
      &registrar, {.open_url = [&](const QUrl& url) { opened.push_back(url); }});
  click(find<QToolButton>(workspace, QStringLiteral("shareUpperButton")));
  QVERIFY(waitFor([&] { return !opened.empty(); }, 5000));
  QCOMPARE(opened.size(), std::size_t{1});
  QCOMPARE(opened[0], host::MailBodyUrl("Привет & пока"));
  QVERIFY(!dialogOpen(kError));

  // An empty side shares nothing.
  click(find<QPushButton>(workspace, QStringLiteral("clearButton")));
  click(find<QToolButton>(workspace, QStringLiteral("shareLowerButton")));
  QTest::qWait(300);
  QCOMPARE(opened.size(), std::size_t{1});

  // A host that cannot share: the user is told.
  host::NativeFileChannel::RegisterWithRegistrar(&registrar, {});
  typeIn(lowerField(workspace), QStringLiteral("ABCDEF"));
  click(find<QToolButton>(workspace, QStringLiteral("shareLowerButton")));
  const QString text = QStringLiteral(
      "Не удалось передать текст почтовой программе. Скопируйте его кнопкой «Копировать всё» и "
      "вставьте в сообщение.");
  QVERIFY(answerDialog(kError, kOk, &text));
  QCOMPARE(opened.size(), std::size_t{1});
}

// The plaintext side's "Копировать всё" puts the text on the clipboard as a
// secret: marked for clipboard managers and cleared after the secret time
// (shortened here) if the clipboard still holds it. The ciphertext, copied
// by the encryption itself or by its button, is plain and stays.
void WorkspaceTest::decryptedTextIsCopiedAsASecret() {
  const QString hint = QStringLiteral("x-kde-passwordManagerHint");
  setSecretClipboardTime(std::chrono::milliseconds(400));
  const auto restore = qScopeGuard([] { setSecretClipboardTime(kSecretClipboardTime); });
  QClipboard* clipboard = QGuiApplication::clipboard();
  CommonContainer* workspace = showTab(WorkMode::ModeDS);
  QVERIFY(workspace != nullptr);
  const QString message = QStringLiteral("Встреча в семь, пароль от сейфа 4711");
  enterText(upperField(workspace), message);
  const QString ciphertext = encrypt(workspace, QString::fromLatin1(kPhrase));
  QVERIFY2(isCiphertextOf(ciphertext, message.toUtf8().size()), qPrintable(openErrorText()));
  QCOMPARE(clipboard->text(), ciphertext);
  QVERIFY(!clipboard->mimeData()->hasFormat(hint));
  click(find<QToolButton>(workspace, QStringLiteral("copyLowerButton")));
  QVERIFY(!clipboard->mimeData()->hasFormat(hint));
  QTest::qWait(1000);
  QCOMPARE(clipboard->text(), ciphertext);

  upperField(workspace)->clear();
  QVERIFY2(decrypt(workspace, QString::fromLatin1(kPhrase)), qPrintable(openErrorText()));
  QCOMPARE(upperField(workspace)->toPlainText(), message);
  QCOMPARE(clipboard->text(), ciphertext);
  click(find<QToolButton>(workspace, QStringLiteral("copyUpperButton")));
  QCOMPARE(clipboard->text(), message);
  QVERIFY(clipboard->mimeData()->hasFormat(hint));
  QCOMPARE(clipboard->mimeData()->data(hint), QByteArray("secret"));
  QTRY_VERIFY_WITH_TIMEOUT(clipboard->text().isEmpty(), 5000);
  QCOMPARE(upperField(workspace)->toPlainText(), message);

  // Something copied meanwhile by someone else stays.
  click(find<QToolButton>(workspace, QStringLiteral("copyUpperButton")));
  QCOMPARE(clipboard->text(), message);
  clipboard->setText(QStringLiteral("чужой текст"));
  QTest::qWait(1000);
  QCOMPARE(clipboard->text(), QStringLiteral("чужой текст"));
}

// The token takes pass phrases of up to 219 bytes of UTF-8; the field holds
// 108 characters, which can be more. A longer one is refused before the
// pass phrase rules and the token, on either direction.
void WorkspaceTest::pasPhraseBytes_data() {
  QTest::addColumn<QString>("pasPhrase");
  QTest::addColumn<bool>("taken");
  const QString mark = QStringLiteral("kvPHRASE-");
  const QString euro = QStringLiteral("€");  // three bytes
  QTest::newRow("219 bytes in 79 characters") << mark + euro.repeated(70) << true;
  QTest::newRow("220 bytes in 80 characters")
      << mark + QStringLiteral("Q") + euro.repeated(70) << false;
  QTest::newRow("108 characters, 306 bytes") << mark + euro.repeated(99) << false;
  QTest::newRow("108 characters, mostly Cyrillic: 207 bytes")
      << mark + QStringLiteral("ж").repeated(99) << true;
}

void WorkspaceTest::pasPhraseBytes() {
  QFETCH(QString, pasPhrase);
  QFETCH(bool, taken);
  QVERIFY(pasPhrase.size() <= 108);
  CommonContainer* workspace = showTab(WorkMode::ModeTT);
  QVERIFY(workspace != nullptr);
  const QString message = QStringLiteral("длинная фраза");
  enterText(upperField(workspace), message);
  if (taken) {
    const QString ciphertext = encrypt(workspace, pasPhrase);
    QVERIFY2(isCiphertextOf(ciphertext, message.toUtf8().size()), qPrintable(openErrorText()));
    upperField(workspace)->clear();
    QVERIFY2(decrypt(workspace, pasPhrase), qPrintable(openErrorText()));
    QCOMPARE(upperField(workspace)->toPlainText(), message);
    return;
  }
  const QString refusal = QStringLiteral("Слишком длинная парольная фраза: не больше 219 байт");
  enterText(pasPhraseField(workspace), pasPhrase);
  QCOMPARE(pasPhraseField(workspace)->text(), pasPhrase);
  pressMain(workspace);
  QDialog* dialog = waitForDialog(kError, 5000);
  QVERIFY(dialog != nullptr);
  QCOMPARE(dialogText(dialog), refusal);
  QVERIFY(!workspace->state().repeatPhase);
  QVERIFY(find<QDialog>(harness_->window(), QStringLiteral("progressScreen")) == nullptr);
  QVERIFY(answerFlow(workspace, kError, kOk, &refusal));
  QVERIFY(lowerField(workspace)->toPlainText().isEmpty());
  QCOMPARE(upperField(workspace)->toPlainText(), message);

  // Decrypting with it: refused alike, the ciphertext kept.
  const QString ciphertext = QString(74, u'A');
  typeIn(lowerField(workspace), ciphertext);
  QCOMPARE(workspace->state().operation, EncOperation::OpDecrypt);
  enterText(pasPhraseField(workspace), pasPhrase);
  pressMain(workspace);
  QVERIFY(answerFlow(workspace, kError, kOk, &refusal));
  QCOMPARE(lowerField(workspace)->toPlainText(), ciphertext);
  QVERIFY(upperField(workspace)->toPlainText().isEmpty());
}

// Text put into a field by an assistive technology or another program
// (through the field's accessibility interface, the field not focused)
// counts as the user's: the main button follows it either way.
void WorkspaceTest::buttonFollowsTextSetFromOutside() {
  CommonContainer* workspace = showTab(WorkMode::ModeDS);
  QVERIFY(workspace != nullptr);
  typeIn(lowerField(workspace), QStringLiteral("0A1B"));
  QCOMPARE(workspace->state().operation, EncOperation::OpDecrypt);
  find<QPushButton>(workspace, QStringLiteral("clearButton"))->setFocus();

  const auto setFromOutside = [](QPlainTextEdit* field, const QString& text) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field);
    QVERIFY(accessible != nullptr);
    QAccessibleEditableTextInterface* editable = accessible->editableTextInterface();
    QVERIFY(editable != nullptr);
    editable->replaceText(0, static_cast<int>(field->toPlainText().size()), text);
  };
  setFromOutside(upperField(workspace), QStringLiteral("Привет"));
  QVERIFY(!upperField(workspace)->hasFocus());
  QCOMPARE(upperField(workspace)->toPlainText(), QStringLiteral("Привет"));
  QCOMPARE(workspace->state().operation, EncOperation::OpEncrypt);
  QVERIFY(mainButton(workspace)->text().startsWith(QStringLiteral("Зашифровать")));
  QVERIFY(lowerField(workspace)->toPlainText().isEmpty());

  // Nothing on the clipboard takes the place of text set into the lower
  // field that way.
  QGuiApplication::clipboard()->setText(QStringLiteral("FFFF"));
  setFromOutside(lowerField(workspace), QStringLiteral("0A1B2C"));
  QCOMPARE(lowerField(workspace)->toPlainText(), QStringLiteral("0A1B2C"));
  QCOMPARE(workspace->state().operation, EncOperation::OpDecrypt);
  QVERIFY(mainButton(workspace)->text().startsWith(QStringLiteral("Расшифровать")));
  QVERIFY(upperField(workspace)->toPlainText().isEmpty());
}

}  // namespace kelvo::app::test

QTEST_MAIN(kelvo::app::test::WorkspaceTest)
#include "workspace_test.moc"
