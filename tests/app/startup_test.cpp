// Start-up as a user goes through it: the start screen, the connect flow
// with one or two tokens or a failing connection, the default-PUK question,
// the PIN dialog and the main page on the stored default tab, and the
// return to the start screen.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTest>

#include "app_driver.h"
#include "app_harness.h"
#include "card_utils.h"
#include "main_form.h"
#include "main_page.h"
#include "navigator.h"
#include "password_change_page.h"
#include "test_secrets.h"

namespace kelvo::app::test {
namespace {

constexpr int kPort = 36310;

using kelvo::test::secrets::kNewPuk;
using kelvo::test::secrets::kPinB;
using kelvo::test::secrets::kPuk;

const QString kPinTitle = QStringLiteral("ПИН код");
const QString kMessageTitle = QStringLiteral("Сообщение");
const QString kErrorTitle = QStringLiteral("Ошибка");
const QString kOk = QStringLiteral("ОК");
const QString kCancel = QStringLiteral("Отмена");
const QString kOneToken = QStringLiteral("Подключите ровно одно устройство КЕЛВО и нажмите ОК");
const QString kDefaultPuk = QStringLiteral("Установлено значение PUK по умолчанию! Смените PUK!");
const QString kFailed = QStringLiteral(
    "Не удалось подключиться к КЕЛВО. \r\nПереподключите устройство КЕЛВО и нажмите кнопку "
    "'Старт'");

MainForm* startScreen(AppHarness& harness) {
  return qobject_cast<MainForm*>(harness.app()->navigator()->top());
}

MainPage* mainPage(AppHarness& harness) {
  return qobject_cast<MainPage*>(harness.app()->navigator()->top());
}

void pressStart(AppHarness& harness) {
  click(find<QWidget>(harness.app(), QStringLiteral("startUsbButton")));
}

// The PIN dialog, once it is up; `question` records whether a message
// ("Сообщение") showed meanwhile, which is left for the caller to answer.
QDialog* waitForPinDialog(bool* question = nullptr) {
  QDialog* dialog = nullptr;
  waitFor([&] {
    if (question != nullptr && dialogOpen(kMessageTitle)) {
      *question = true;
      return true;
    }
    dialog = waitForDialog(kPinTitle, 0);
    return dialog != nullptr;
  });
  return dialog;
}

QLineEdit* pinField(QDialog* dialog) {
  return find<QLineEdit>(dialog, QStringLiteral("passwordField"));
}

void enterPin(QDialog* dialog, const QString& pin) {
  typeInto(pinField(dialog), pin);
  pressButton(dialog, kOk);
}

// Nothing but the start screen, its flow ended: no dialog, no progress
// screen.
bool quietOnStartScreen(AppHarness& harness) {
  return startScreen(harness) != nullptr && !startScreen(harness)->flowRunning() &&
         QApplication::activeModalWidget() == nullptr &&
         !dialogOpen(QStringLiteral("Подключение..."));
}

}  // namespace

class StartupTest : public QObject {
  Q_OBJECT
 private slots:
  void mainPageOpensOnTheStoredTab();
  void twoTokensAskForExactlyOne();
  void failedConnectionShowsTheFailureText();
  void defaultPukQuestionLeadsToThePinDialog();
  void changedPukEndsTheQuestionAndStartPageForgetsThePin();
  void wrongPinsUntilTheTokenBlocksIt();
  void emptyPinSendsNothing();
};

void StartupTest::mainPageOpensOnTheStoredTab() {
  struct Case {
    const char* stored;  // null: no stored mode
    int tab;
  };
  const Case cases[] = {
      {nullptr, 0},           {"WorkMode.ModeDS", 0},      {"WorkMode.ModeTT", 1},
      {"WorkMode.ModeGR", 2}, {"WorkMode.ModeUnknown", 0},
  };
  AppHarness harness("startup", kPort);
  QVERIFY(harness.pcsc().started());
  QVERIFY(!harness.addToken("a", "--serial 4B454C564F0A01", 0).empty());
  for (const Case& c : cases) {
    const QString row = c.stored != nullptr ? QString::fromLatin1(c.stored) : QStringLiteral("-");
    QSettings settings;
    if (c.stored != nullptr) {
      settings.setValue(QStringLiteral("defWorkMode"), QString::fromLatin1(c.stored));
    } else {
      settings.remove(QStringLiteral("defWorkMode"));
    }
    settings.sync();
    harness.start();
    QVERIFY2(harness.startToMainPage(), qPrintable(row));
    QVERIFY2(mainPage(harness) != nullptr, qPrintable(row));
    QVERIFY2(mainPage(harness)->currentTab() == c.tab, qPrintable(row));
    // The verified PIN is the client's cached one.
    QVERIFY(cardWire()->cachedPas() == QString::fromLatin1(kPin));
  }
}

void StartupTest::twoTokensAskForExactlyOne() {
  AppHarness harness("startup", kPort);
  QVERIFY(harness.pcsc().started());
  QVERIFY(!harness.addToken("a", "--serial 4B454C564F0A01", 0).empty());
  QVERIFY(!harness.addToken("b", "--serial 4B454C564F0B02", 1).empty());
  harness.start();

  // "Отмена": back on the start screen as it was.
  pressStart(harness);
  QVERIFY(answerDialog(kMessageTitle, kCancel, &kOneToken));
  QVERIFY(waitFor([&] { return quietOnStartScreen(harness); }));
  QCOMPARE(startScreen(harness)->statusText(), MainForm::initialStatusText());

  // "ОК" with a token still too many asks again; once one is left it goes on.
  pressStart(harness);
  QVERIFY(answerDialog(kMessageTitle, kOk, &kOneToken));
  QDialog* again = waitForDialog(kMessageTitle);
  QVERIFY(again != nullptr);
  QCOMPARE(dialogText(again), kOneToken);
  QVERIFY(harness.pcsc().Remove("b"));
  QVERIFY(pressButton(again, kOk));
  QVERIFY(answerDialog(kMessageTitle, kCancel, &kDefaultPuk));
  QDialog* pin = waitForPinDialog();
  QVERIFY(pin != nullptr);
  enterPin(pin, QString::fromLatin1(kPin));
  QVERIFY(waitFor([&] { return mainPage(harness) != nullptr; }));
  QCOMPARE(cardWire()->currentCardSn(), QStringLiteral("4B454C564F0A01"));
}

void StartupTest::failedConnectionShowsTheFailureText() {
  AppHarness::useInstantWaits();
  AppHarness harness("startup", kPort);
  QVERIFY(harness.pcsc().started());
  // The token answers the exactly-one probe (its first command) and then
  // refuses the application to the connection's probe (its second).
  const std::string state = harness.pcsc().Provision("a", "--serial 4B454C564F0A01");
  QVERIFY(!state.empty());
  QVERIFY(harness.pcsc().Insert("a", state, 0, "--status-at 2 --status-word 6A82"));
  harness.start();

  pressStart(harness);
  bool asked = false;
  QVERIFY(waitFor([&] {
    asked = asked || dialogOpen(kMessageTitle) || dialogOpen(kPinTitle);
    return startScreen(harness)->statusText() == kFailed && quietOnStartScreen(harness);
  }));
  QVERIFY2(!asked, "no question after a failed connection");
  auto* status = find<QLabel>(startScreen(harness), QStringLiteral("statusText"));
  QCOMPARE(status->accessibleName(), kFailed);

  // The user presses the button again; now the token answers.
  pressStart(harness);
  QVERIFY(answerDialog(kMessageTitle, kCancel, &kDefaultPuk));
  QDialog* pin = waitForPinDialog();
  QVERIFY(pin != nullptr);
  enterPin(pin, QString::fromLatin1(kPin));
  QVERIFY(waitFor([&] { return mainPage(harness) != nullptr; }));
}

void StartupTest::defaultPukQuestionLeadsToThePinDialog() {
  AppHarness harness("startup", kPort);
  QVERIFY(harness.pcsc().started());
  QVERIFY(!harness.addToken("a", "--serial 4B454C564F0A01", 0).empty());
  harness.start();

  // Declined: straight to the PIN dialog over the start screen.
  pressStart(harness);
  QVERIFY(answerDialog(kMessageTitle, kCancel, &kDefaultPuk));
  QDialog* pin = waitForPinDialog();
  QVERIFY(pin != nullptr);
  QVERIFY(startScreen(harness) != nullptr);
  // Cancelled: the start screen as it was.
  QVERIFY(pressButton(pin, kCancel));
  QVERIFY(waitFor([&] { return quietOnStartScreen(harness); }));
  QCOMPARE(startScreen(harness)->statusText(), MainForm::initialStatusText());

  // Accepted: the PUK change screen, and the PIN dialog only once it has
  // been left with the back arrow.
  pressStart(harness);
  QVERIFY(answerDialog(kMessageTitle, QStringLiteral("Сменить PUK"), &kDefaultPuk));
  PasswordChangePage* page = nullptr;
  QVERIFY(waitFor([&] {
    page = qobject_cast<PasswordChangePage*>(harness.app()->navigator()->top());
    return page != nullptr;
  }));
  QCOMPARE(page->mode(), PasChangeMode::changePUK);
  QVERIFY(!dialogOpen(kPinTitle));
  click(find<QWidget>(page, QStringLiteral("backButton")));
  pin = waitForPinDialog();
  QVERIFY(pin != nullptr);
  enterPin(pin, QString::fromLatin1(kPin));
  QVERIFY(waitFor([&] { return mainPage(harness) != nullptr; }));
}

void StartupTest::changedPukEndsTheQuestionAndStartPageForgetsThePin() {
  AppHarness harness("startup", kPort);
  QVERIFY(harness.pcsc().started());
  QVERIFY(!harness.addToken("a", "--serial 4B454C564F0A01", 0).empty());
  harness.start();

  pressStart(harness);
  QVERIFY(answerDialog(kMessageTitle, QStringLiteral("Сменить PUK"), &kDefaultPuk));
  PasswordChangePage* page = nullptr;
  QVERIFY(waitFor([&] {
    page = qobject_cast<PasswordChangePage*>(harness.app()->navigator()->top());
    return page != nullptr;
  }));
  typeInto(find<QWidget>(page, QStringLiteral("currentField")), QString::fromLatin1(kPuk));
  typeInto(find<QWidget>(page, QStringLiteral("newField")), QString::fromLatin1(kNewPuk));
  typeInto(find<QWidget>(page, QStringLiteral("repeatField")), QString::fromLatin1(kNewPuk));
  click(find<QWidget>(page, QStringLiteral("changeButton")));
  const QString changed = QStringLiteral("Новый PUK успешно установлен!");
  QVERIFY(answerDialog(kMessageTitle, kOk, &changed));
  QDialog* pin = waitForPinDialog();
  QVERIFY(pin != nullptr);
  enterPin(pin, QString::fromLatin1(kPin));
  QVERIFY(waitFor([&] { return mainPage(harness) != nullptr; }));
  const std::weak_ptr<client::CardWire> first = cardWire();
  QVERIFY(cardWire()->cachedPas() == QString::fromLatin1(kPin));

  // "Стартовая страница": a new start screen, a client that knows no PIN
  // and no cached groups (the next token may be another one).
  groupList() = {GroupRecord{true, QStringLiteral("прежняя")}};
  auto* startPage = find<QAction>(mainPage(harness), QStringLiteral("startPageAction"));
  QVERIFY(startPage != nullptr);
  startPage->trigger();
  QVERIFY(waitFor([&] { return startScreen(harness) != nullptr; }));
  QCOMPARE(startScreen(harness)->statusText(), MainForm::initialStatusText());
  QVERIFY(waitFor([&] { return first.expired(); }));
  QVERIFY(cardWire()->cachedPas().isEmpty());
  QVERIFY(groupList().isEmpty());

  // The next start asks for the PIN again, and no longer about the PUK.
  pressStart(harness);
  bool question = false;
  pin = waitForPinDialog(&question);
  QVERIFY2(!question, "the PUK question after the PUK was changed");
  QVERIFY(pin != nullptr);
  enterPin(pin, QString::fromLatin1(kPin));
  QVERIFY(waitFor([&] { return mainPage(harness) != nullptr; }));
}

void StartupTest::wrongPinsUntilTheTokenBlocksIt() {
  AppHarness harness("startup", kPort);
  QVERIFY(harness.pcsc().started());
  QVERIFY(!harness.addToken("a", "--serial 4B454C564F0A01", 0).empty());
  harness.start();
  pressStart(harness);
  QVERIFY(answerDialog(kMessageTitle, kCancel, &kDefaultPuk));
  QDialog* pin = waitForPinDialog();
  QVERIFY(pin != nullptr);

  // The token allows three wrong PINs; the fourth try finds it blocked,
  // the right PIN included.
  const QString wrong = QStringLiteral("Неверный ПИН!");
  const QString blocked = QStringLiteral("ПИН заблокирован!");
  // Failures name the try, never the PIN typed.
  const struct {
    const char* what;
    const char* typed;
    const QString& message;
  } tries[] = {{"first wrong PIN", "kvPIN-9999", wrong},
               {"second wrong PIN", "kvPIN-0000", wrong},
               {"third wrong PIN", kPinB, wrong},
               {"right PIN, blocked", kPin, blocked}};
  for (const auto& attempt : tries) {
    enterPin(pin, QString::fromLatin1(attempt.typed));
    QVERIFY2(answerDialog(kErrorTitle, kOk, &attempt.message), attempt.what);
    // The dialog stays, its field emptied.
    QVERIFY(waitFor([&] {
      return QApplication::activeModalWidget() == pin && pinField(pin)->text().isEmpty();
    }));
    QVERIFY(pin->isVisible());
  }
  QVERIFY(cardWire()->cachedPas().isEmpty());
  QVERIFY(pressButton(pin, kCancel));
  QVERIFY(waitFor([&] { return quietOnStartScreen(harness); }));
  QCOMPARE(startScreen(harness)->statusText(), MainForm::initialStatusText());
}

void StartupTest::emptyPinSendsNothing() {
  AppHarness harness("startup", kPort);
  QVERIFY(harness.pcsc().started());
  QVERIFY(!harness.addToken("a", "--serial 4B454C564F0A01", 0).empty());
  harness.start();
  pressStart(harness);
  QVERIFY(answerDialog(kMessageTitle, kCancel, &kDefaultPuk));
  QDialog* pin = waitForPinDialog();
  QVERIFY(pin != nullptr);

  // A client that has made no call yet: any call would change its result.
  renewCardWire();
  const std::shared_ptr<client::CardWire> wire = cardWire();
  QCOMPARE(wire->result(), -1);
  typeInto(pinField(pin), QString());
  pressButton(pin, kOk);
  auto* message = find<QLabel>(pin, QStringLiteral("passwordError"));
  QVERIFY(message != nullptr);
  QVERIFY(waitFor([&] { return message->isVisible(); }));
  QCOMPARE(message->text(), QStringLiteral("Необходимо ввести ПИН код"));
  QTest::qWait(200);
  QCOMPARE(wire->result(), -1);
  QVERIFY(!dialogOpen(kErrorTitle));
  QVERIFY(pin->isVisible());
}

}  // namespace kelvo::app::test

QTEST_MAIN(kelvo::app::test::StartupTest)
#include "startup_test.moc"
