// The session guard as a user meets it: the token pulled and put back
// between two operations, another token attached instead, two tokens at a
// reconnection, the attempt limit, and pages or clients that go while the
// guard waits for the token.
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QTest>

#include <cstdlib>

#include <memory>
#include <optional>
#include <string>

#include "../client/run_task.h"
#include "app_driver.h"
#include "app_flows.h"
#include "app_harness.h"
#include "card_utils.h"
#include "main_page.h"
#include "navigator.h"
#include "test_secrets.h"

namespace kelvo::app::test {
namespace {

using client::test::Outcome;

constexpr int kPort = 36370;
constexpr char kSerialA[] = "4B454C564F0A01";
constexpr char kSerialB[] = "4B454C564F0B02";
using kelvo::test::secrets::kPinB;

const QString kPinTitle = QStringLiteral("ПИН код");
const QString kErrorTitle = QStringLiteral("Ошибка");
const QString kOk = QStringLiteral("ОК");
const QString kCancel = QStringLiteral("Отмена");
const QString kNoConnection = QStringLiteral(
    "Не удалось соединиться с устройством Келво. \r\nПодключите устройство КЕЛВО и нажмите "
    "кнопку 'ОК'");
const QString kWrongToken = QStringLiteral(
    "Не то устройство КЕЛВО. \r\nПодключите устройство КЕЛВО, с которым работали, и нажмите "
    "кнопку 'ОК'");
const QString kSeveralTokens = QStringLiteral(
    "Подключено более одного устройства КЕЛВО. \r\nПодключите ровно одно устройство КЕЛВО и "
    "нажмите кнопку 'ОК'");
const QString kBusy = QStringLiteral(
    "Носитель занят другой программой. \r\nДождитесь окончания её работы и нажмите кнопку "
    "'ОК'");
const QString kAttemptLimit = QStringLiteral(
    "Не удалось соединиться с устройством КЕЛВО. \r\nПревышено максимальное количество попыток "
    "присоединения. Попробуйте перезапустить приложение.");

// Starts a coroutine and returns where its outcome will be.
std::shared_ptr<Outcome<bool>> startGuard(QWidget* context, bool askPin = true,
                                          bool cachedReader = false) {
  return launch(checkAndReconnectReader(context, askPin, cachedReader));
}

// Waits until the guard has ended; records whether a dialog titled
// `watched` showed meanwhile.
bool guardEnds(const Outcome<bool>& run, const QString& watched, bool* seen) {
  return waitFor([&] {
    *seen = *seen || dialogOpen(watched);
    return run.done;
  });
}

// Whether the token, over the app-wide client, has the PIN verified now.
bool pinVerifiedOnToken() {
  const auto asked = launch(cardWire()->readerVerifyPin(QString()));
  return waitFor([&] { return asked->done; }) && asked->value == 0;
}

MainPage* mainPage(AppHarness& harness) {
  return qobject_cast<MainPage*>(harness.app()->navigator()->top());
}

// A harness on the main page with token "a" attached; its state file.
std::string startWithTokenA(AppHarness& harness) {
  const std::string state = harness.addToken("a", std::string("--serial ") + kSerialA, 0);
  if (!state.empty()) {
    harness.start();
    if (!harness.startToMainPage()) {
      return {};
    }
  }
  return state;
}

}  // namespace

class GuardTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { AppHarness::useInstantWaits(); }
  void tokenPutBackReconnectsWithTheCachedPin();
  void anotherTokenAsksForItsPin();
  void cachedReaderRefusesAnotherToken();
  void twoTokensAtAReconnection();
  void fiftyAttemptsThenTheLimit();
  void pageGoneWhileTheGuardWaits_data();
  void pageGoneWhileTheGuardWaits();
  void renewedClientWhileTheGuardWaits();
  void anotherProgramKeepsTheToken();
};

void GuardTest::tokenPutBackReconnectsWithTheCachedPin() {
  AppHarness harness("guard", kPort);
  QVERIFY(harness.pcsc().started());
  const std::string state = startWithTokenA(harness);
  QVERIFY(!state.empty());
  MainPage* page = mainPage(harness);

  // Still attached and verified: nothing to show.
  auto run = startGuard(page);
  bool errorSeen = false;
  QVERIFY(guardEnds(*run, kErrorTitle, &errorSeen));
  QVERIFY(run->value.value_or(false));
  QVERIFY(!errorSeen);

  // Pulled between two operations: the next one's guard asks for it.
  QVERIFY(harness.pcsc().Remove("a"));
  run = startGuard(page);
  QDialog* message = waitForDialog(kErrorTitle);
  QVERIFY(message != nullptr);
  QCOMPARE(dialogText(message), kNoConnection);
  // Put back (the token lost its verification): "ОК" reconnects and
  // verifies the cached PIN without asking.
  QVERIFY(harness.pcsc().Insert("a", state, 0));
  QVERIFY(pressButton(message, kOk));
  bool pinAsked = false;
  QVERIFY(guardEnds(*run, kPinTitle, &pinAsked));
  QVERIFY(run->value.value_or(false));
  QVERIFY(!pinAsked);
  QVERIFY(pinVerifiedOnToken());
}

void GuardTest::anotherTokenAsksForItsPin() {
  AppHarness harness("guard", kPort);
  QVERIFY(harness.pcsc().started());
  QVERIFY(!startWithTokenA(harness).empty());
  QVERIFY(harness.pcsc().Remove("a"));
  const std::string optionsB = std::string("--serial ") + kSerialB + " --pin " + kPinB;
  QVERIFY(!harness.addToken("b", optionsB, 0).empty());
  groupList() = {GroupRecord{true, QStringLiteral("of token a")}};

  auto run = startGuard(mainPage(harness));
  QDialog* pin = waitForDialog(kPinTitle);
  QVERIFY(pin != nullptr);
  QVERIFY(!dialogOpen(kErrorTitle));
  typeInto(find<QLineEdit>(pin, QStringLiteral("passwordField")), QString::fromLatin1(kPinB));
  QVERIFY(pressButton(pin, kOk));
  QVERIFY(waitFor([&] { return run->done; }));
  QVERIFY(run->value.value_or(false));
  // A new PIN entry may mean another token: its groups are read anew.
  QVERIFY(groupList().isEmpty());
  QCOMPARE(cardWire()->currentCardSn(), QString::fromLatin1(kSerialB));
  QVERIFY(cardWire()->cachedPas() == QString::fromLatin1(kPinB));
  QVERIFY(pinVerifiedOnToken());
}

void GuardTest::cachedReaderRefusesAnotherToken() {
  AppHarness harness("guard", kPort);
  QVERIFY(harness.pcsc().started());
  const std::string stateA = startWithTokenA(harness);
  QVERIFY(!stateA.empty());
  QVERIFY(harness.pcsc().Remove("a"));
  QVERIFY(!harness.addToken("b", std::string("--serial ") + kSerialB, 0).empty());

  auto run = startGuard(mainPage(harness), true, true);
  QDialog* message = waitForDialog(kErrorTitle);
  QVERIFY(message != nullptr);
  QCOMPARE(dialogText(message), kWrongToken);
  QVERIFY(!dialogOpen(kPinTitle));

  // The token worked with comes back: "ОК" goes on without the PIN dialog.
  QVERIFY(harness.pcsc().Remove("b"));
  QVERIFY(harness.pcsc().Insert("a", stateA, 0));
  QVERIFY(pressButton(message, kOk));
  bool pinAsked = false;
  QVERIFY(guardEnds(*run, kPinTitle, &pinAsked));
  QVERIFY(run->value.value_or(false));
  QVERIFY(!pinAsked);
  QCOMPARE(cardWire()->currentCardSn(), QString::fromLatin1(kSerialA));
  QVERIFY(pinVerifiedOnToken());
}

void GuardTest::twoTokensAtAReconnection() {
  AppHarness harness("guard", kPort);
  QVERIFY(harness.pcsc().started());
  const std::string stateA = startWithTokenA(harness);
  QVERIFY(!stateA.empty());
  // A second token arrives while the first one is pulled and put back.
  QVERIFY(!harness.addToken("b", std::string("--serial ") + kSerialB, 1).empty());
  QVERIFY(harness.pcsc().Remove("a"));
  QVERIFY(harness.pcsc().Insert("a", stateA, 0));

  auto run = startGuard(mainPage(harness));
  QDialog* message = waitForDialog(kErrorTitle);
  QVERIFY(message != nullptr);
  QCOMPARE(dialogText(message), kSeveralTokens);

  QVERIFY(harness.pcsc().Remove("b"));
  QVERIFY(pressButton(message, kOk));
  bool pinAsked = false;
  QVERIFY(guardEnds(*run, kPinTitle, &pinAsked));
  QVERIFY(run->value.value_or(false));
  QVERIFY(!pinAsked);
  QVERIFY(pinVerifiedOnToken());
}

void GuardTest::fiftyAttemptsThenTheLimit() {
  AppHarness harness("guard", kPort);
  QVERIFY(harness.pcsc().started());
  QVERIFY(!startWithTokenA(harness).empty());
  QVERIFY(harness.pcsc().Remove("a"));

  auto run = startGuard(mainPage(harness));
  int failures = 0;
  QDialog* message = nullptr;
  while ((message = waitForDialog(kErrorTitle)) != nullptr &&
         dialogText(message) == kNoConnection) {
    ++failures;
    QVERIFY(pressButton(message, kOk));
    if (failures > kMaxConnectAttempts) {
      break;
    }
  }
  QCOMPARE(failures, kMaxConnectAttempts);
  QVERIFY(message != nullptr);
  QCOMPARE(dialogText(message), kAttemptLimit);
  QVERIFY(!pressButton(message, kCancel));  // it offers "ОК" alone
  QVERIFY(pressButton(message, kOk));
  QVERIFY(waitFor([&] { return run->done; }));
  QVERIFY(run->value.has_value());
  QVERIFY(!*run->value);
}

void GuardTest::pageGoneWhileTheGuardWaits_data() {
  QTest::addColumn<bool>("tokenThere");
  QTest::addColumn<bool>("atTheMessage");
  // Replaced before the token's first reply reaches the guard.
  QTest::newRow("token attached, first reply pending") << true << false;
  QTest::newRow("token pulled, first reply pending") << false << false;
  // Replaced while the guard's message (a child of the page) is up.
  QTest::newRow("token pulled, message up") << false << true;
}

void GuardTest::pageGoneWhileTheGuardWaits() {
  QFETCH(bool, tokenThere);
  QFETCH(bool, atTheMessage);
  AppHarness harness("guard", kPort);
  QVERIFY(harness.pcsc().started());
  QVERIFY(!startWithTokenA(harness).empty());
  if (!tokenThere) {
    QVERIFY(harness.pcsc().Remove("a"));
  }
  Navigator* navigator = harness.app()->navigator();
  auto* page = new Page;
  const auto pushed = launch(navigator->push(page));
  QPointer<Page> watched(page);

  auto run = startGuard(page);
  QVERIFY(!run->done);
  if (atTheMessage) {
    QVERIFY(waitForDialog(kErrorTitle) != nullptr);
  }
  navigator->replace(new Page);
  bool dialogSeen = false;
  QVERIFY(waitFor([&] {
    dialogSeen = dialogSeen || (!atTheMessage && dialogOpen(kErrorTitle)) || dialogOpen(kPinTitle);
    return run->done && watched.isNull();
  }));
  QVERIFY(!dialogSeen);
  QVERIFY(!dialogOpen(kErrorTitle));
  // With the token there the guard had nothing to show and succeeds; else
  // it gives up once its page is gone.
  QVERIFY(run->value.has_value());
  QCOMPARE(*run->value, tokenThere);
  QVERIFY(waitFor([&] { return pushed->done; }));
}

void GuardTest::renewedClientWhileTheGuardWaits() {
  AppHarness harness("guard", kPort);
  QVERIFY(harness.pcsc().started());
  const std::string state = startWithTokenA(harness);
  QVERIFY(!state.empty());
  // Pulled and put back: the guard has a reconnection and a verification
  // of the cached PIN to make on the client it started with.
  QVERIFY(harness.pcsc().Remove("a"));
  QVERIFY(harness.pcsc().Insert("a", state, 0));
  std::weak_ptr<client::CardWire> old = cardWire();
  auto run = startGuard(mainPage(harness));
  renewCardWire();
  const std::shared_ptr<client::CardWire> fresh = cardWire();
  QVERIFY(!old.expired());  // held by the guard's pending call
  QVERIFY(waitFor([&] { return run->done; }));
  QVERIFY(run->value.value_or(false));
  QVERIFY(waitFor([&] { return old.expired(); }));
  // The new client was left alone.
  QCOMPARE(fresh->result(), -1);
  QVERIFY(fresh->currentCardSn().isEmpty());
  QVERIFY(fresh->cachedPas().isEmpty());
}

// Another program keeps the token in the middle of its work for longer than
// a connection waits: the guard says the token is busy (not that it cannot
// be reached), and once the other program is done "ОК" reconnects with the
// cached PIN.
void GuardTest::anotherProgramKeepsTheToken() {
  AppHarness harness("guard", kPort);
  QVERIFY(harness.pcsc().started());
  QVERIFY(!startWithTokenA(harness).empty());
  MainPage* page = mainPage(harness);

  const char* holder = std::getenv("PCSC_APDU");
  QVERIFY(holder != nullptr);
  QProcess other;
  other.start(QString::fromLocal8Bit(holder),
              {QString::fromLatin1(kelvo::test::PcscEnv::kReader0), QStringLiteral("hold:14000")});
  QVERIFY(waitFor([&] { return other.canReadLine() || other.state() == QProcess::NotRunning; }));
  QCOMPARE(other.readLine().trimmed(), QByteArray("held"));

  auto run = startGuard(page);
  QDialog* message = waitForDialog(kErrorTitle, 30000);
  QVERIFY(message != nullptr);
  QCOMPARE(dialogText(message), kBusy);
  QVERIFY(other.waitForFinished(20000));
  QCOMPARE(other.exitCode(), 0);
  QVERIFY(pressButton(message, kOk));
  bool pinAsked = false;
  QVERIFY(guardEnds(*run, kPinTitle, &pinAsked));
  QVERIFY(run->value.value_or(false));
  QVERIFY(!pinAsked);
  QVERIFY(pinVerifiedOnToken());
}

}  // namespace kelvo::app::test

QTEST_MAIN(kelvo::app::test::GuardTest)
#include "guard_test.moc"
