// The password screens as a user drives them: the checks of the three
// fields, each change reached through the menu and its tiles, the token's
// own refusals, and the links of the password dialog.
#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <functional>
#include <memory>
#include <string>

#include "../client/run_task.h"
#include "app_driver.h"
#include "app_flows.h"
#include "app_harness.h"
#include "card_utils.h"
#include "main_form.h"
#include "main_page.h"
#include "navigator.h"
#include "password_change_page.h"
#include "password_change_select_page.h"
#include "password_dialog.h"
#include "test_secrets.h"

namespace kelvo::app::test {
namespace {

// Drives the application's password screens through a test harness and checks what the user sees
// as well as what the token accepts afterwards. Small helpers find widgets by object name, type
// into the three fields and walk from the main page to a change screen; the test methods combine
// them with dialog answers. Asynchronous work, such as a client call or a pushed page, is started
// with launch, and its outcome is then polled with waitFor until done is set. The client returned
// by cardWire() is shared with the screens, so the tests can read its cached passwords and last
// result, or ask the token directly.
constexpr int kPort = 36390;
using kelvo::test::secrets::kNewNotepadPassword;
using kelvo::test::secrets::kNewPin;
using kelvo::test::secrets::kNewPuk;
using kelvo::test::secrets::kNewWipePassword;
using kelvo::test::secrets::kNotepadPassword;
using kelvo::test::secrets::kPuk;
using kelvo::test::secrets::kWipePassword;

// These strings are matched against what the application displays: titles pick out the dialog,
// captions the button in it. If a text changes in the application, the waits that use it fail.
const QString kMessageTitle = QStringLiteral("Сообщение");
const QString kErrorTitle = QStringLiteral("Ошибка");
const QString kPinTitle = QStringLiteral("ПИН код");
const QString kOk = QStringLiteral("ОК");
const QString kCancel = QStringLiteral("Отмена");

// Runs a client operation to its end; -99 when it does not end.
qint64 code(QCoro::Task<qint64> task) {
  // The task is moved into launch, and the outcome it returns is read only once done is set. A
  // timeout and a task that ended without a value both give -99, which differs from the codes
  // expected here (0, 107, 108), so the caller's comparison fails in either case.
  const auto outcome = launch(std::move(task));
  return waitFor([&] { return outcome->done; }) ? outcome->value.value_or(-99) : -99;
}

// Callers use the result without a null check, so the name has to be the object name of an
// existing line edit.
QLineEdit* field(QWidget* page, const char* name) {
  return find<QLineEdit>(page, QLatin1String(name));
}

// The message under a field, "" while none shows.
QString message(QWidget* page, const char* fieldName) {
  // The label is found by the field's object name plus "Error", so "newField" leads to
  // "newFieldError". A label that does not exist reads the same as one that is hidden.
  auto* label = find<QLabel>(page, QLatin1String(fieldName) + QStringLiteral("Error"));
  return label != nullptr && label->isVisible() ? label->text() : QString();
}

QString title(QWidget* page) {
  // A missing title label gives an empty string, so the caller's comparison fails instead of a
  // null pointer being followed.
  auto* label = find<QLabel>(page, QStringLiteral("appBarTitleText"));
  return label != nullptr ? label->text() : QString();
}

// Only types the values; the caller submits them, because the button and the Enter key are both
// tried.
void fill(QWidget* page, const QString& current, const QString& fresh, const QString& repeat) {
  typeInto(field(page, "currentField"), current);
  typeInto(field(page, "newField"), fresh);
  typeInto(field(page, "repeatField"), repeat);
}

// From the main page through "Управление паролями" and a tile to the change
// screen.
PasswordChangePage* openThroughMenu(AppHarness& harness, const QString& tile) {
  // Returns null as soon as a step does not find its page or widget, so callers test one pointer
  // for the whole route. The tile argument is the object name of the button, not its caption.
  auto* main = top<MainPage>(harness);
  auto* entry = main != nullptr ? find<QAction>(main, QStringLiteral("passwordsAction")) : nullptr;
  if (entry == nullptr) {
    return nullptr;
  }
  // The action is triggered directly, so no menu has to be open on the screen.
  entry->trigger();
  auto* select = waitForTop<PasswordChangeSelectPage>(harness);
  auto* button = select != nullptr ? find<QAbstractButton>(select, tile) : nullptr;
  if (button == nullptr) {
    return nullptr;
  }
  click(button);
  return waitForTop<PasswordChangePage>(harness);
}

// The harness on the main page with token "a" attached; its state file, or
// "" when that failed.
std::string startWithToken(AppHarness& harness) {
  // The token is added before the application starts. The returned state file is needed later by a
  // test that pulls the token and inserts it again with the same contents.
  if (!harness.pcsc().started()) {
    return {};
  }
  const std::string state = harness.addToken("a", "--serial 4B454C564F0A01", 0);
  if (state.empty()) {
    return {};
  }
  harness.start();
  return harness.startToMainPage() ? state : std::string();
}

}  // namespace

// Qt Test runs the private slots in the order of their declaration. The slot ending in _data is
// not a test of its own: it supplies the rows for the method whose name it extends, which then
// runs once per row.
class PasswordsTest : public QObject {
  Q_OBJECT
 private slots:
  void fieldChecksSendNothing();
  void changesThroughTheTiles_data();
  void changesThroughTheTiles();
  void refusalsShowTheTokensText();
  void pinDialogLinks();
};

// No token is attached here, and the pages are pushed straight onto the navigator. What appears
// under the fields therefore has to come from the screen's own checks.
void PasswordsTest::fieldChecksSendNothing() {
  // The texts are UTF-8 literals, hence the fromUtf8 conversions in the loop. A new case needs a
  // non-empty repeatMessage, because the loop waits for that message to know that the checks have
  // run.
  struct Case {
    const char* what;
    PasChangeMode mode;
    const char* title;
    const char* firstName;  // label and hint of the first field
    const char* newHint;    // hint of the second and third fields
    const char* current;
    const char* fresh;
    const char* repeat;
    bool enter;  // Enter in the third field instead of the button
    const char* currentMessage;
    const char* newMessage;
    const char* repeatMessage;
  };
  // One press reports all fields together. In the last row the new value is empty and the
  // repetition is "kvNOTE-abcd", so the second field asks for a value while the third says the two
  // differ. With the repetition itself empty, as in the wipe password row, the third field asks
  // for it and does not speak of a difference.
  const Case cases[] = {
      {"PIN change, all empty", PasChangeMode::changePIN, "Сменить ПИН", "ПИН", "Новый ПИН", "", "",
       "", false, "Необходимо ввести ПИН", "Необходимо ввести новый ПИН",
       "Необходимо повторно ввести новый ПИН"},
      {"PIN change, repetition differs", PasChangeMode::changePIN, "Сменить ПИН", "ПИН",
       "Новый ПИН", kPin, kNewPin, "kvPIN-5523", true, "", "",
       "Введённые значения нового ПИН не совпадают"},
      {"PUK change, all empty", PasChangeMode::changePUK, "Сменить PUK", "PUK", "Новый PUK", "", "",
       "", false, "Необходимо ввести PUK", "Необходимо ввести новый PUK",
       "Необходимо повторно ввести новый PUK"},
      {"PIN unblock, all empty", PasChangeMode::unblockPIN, "Разблокировать ПИН", "PUK",
       "Новый ПИН", "", "", "", true, "Необходимо ввести PUK", "Необходимо ввести новый ПИН",
       "Необходимо повторно ввести новый ПИН"},
      {"wipe password, no repetition", PasChangeMode::changeClear, "Пароль очистки",
       "Пароль очистки", "Новый Пароль очистки", kWipePassword, kNewWipePassword, "", false, "", "",
       "Необходимо повторно ввести новый Пароль очистки"},
      {"notepad password, no current, differing", PasChangeMode::changePasNote,
       "Сменить пароль Блокнота", "Пароль Блокнота", "Новый Пароль Блокнота", "", "kvNOTE-abcd",
       "kvNOTE-abce", true, "Необходимо ввести Пароль Блокнота", "",
       "Введённые значения нового Пароль Блокнота не совпадают"},
      {"notepad unblock, no new value", PasChangeMode::unblockPasNote,
       "Разблокировать пароль Блокнота", "PUK", "Новый Пароль Блокнота", kPuk, "", "kvNOTE-abcd",
       false, "", "Необходимо ввести новый Пароль Блокнота",
       "Введённые значения нового Пароль Блокнота не совпадают"},
  };
  AppHarness harness("passwords", kPort);
  QVERIFY(harness.pcsc().started());
  harness.start();
  Navigator* navigator = harness.app()->navigator();
  for (const Case& c : cases) {
    auto* page = new PasswordChangePage(c.mode);
    // This outcome stays pending while the screen is open and is checked again after the back
    // arrow.
    const auto closed = launch(navigator->push(page));
    QVERIFY2(title(page) == QString::fromUtf8(c.title), c.what);
    QVERIFY2(find<QLabel>(page, QStringLiteral("currentFieldLabel"))->text() ==
                 QString::fromUtf8(c.firstName),
             c.what);
    QVERIFY2(field(page, "currentField")->placeholderText() == QString::fromUtf8(c.firstName),
             c.what);
    QVERIFY2(find<QLabel>(page, QStringLiteral("repeatFieldLabel"))->text() ==
                 QStringLiteral("Повторите ввод"),
             c.what);
    for (const char* name : {"newField", "repeatField"}) {
      QVERIFY2(field(page, name)->placeholderText() == QString::fromUtf8(c.newHint), c.what);
      QVERIFY2(field(page, name)->maxLength() == 127, c.what);
      QVERIFY2(field(page, name)->echoMode() == QLineEdit::Password, c.what);
    }
    // The first field takes up to 255 characters against 127 for the other two, so it is checked
    // outside the loop.
    QVERIFY2(field(page, "currentField")->maxLength() == 255, c.what);
    QVERIFY2(field(page, "currentField")->echoMode() == QLineEdit::Password, c.what);
    QVERIFY2(field(page, "currentField")->hasFocus(), c.what);

    // A client that has made no call: any token call would change its result.
    renewCardWire();
    // Fetched after the renewal, so the result read below belongs to this case's client and not to
    // one used in an earlier case.
    const std::shared_ptr<client::CardWire> wire = cardWire();
    fill(page, QString::fromUtf8(c.current), QString::fromUtf8(c.fresh),
         QString::fromUtf8(c.repeat));
    // Enter in the last field and a click on the button have to lead to the same checks.
    if (c.enter) {
      QTest::keyClick(field(page, "repeatField"), Qt::Key_Return);
    } else {
      click(find<QWidget>(page, QStringLiteral("changeButton")));
    }
    // The wait is on the third field because each row expects a message there; the other two are
    // then compared without waiting.
    QVERIFY2(waitFor([&] { return !message(page, "repeatField").isEmpty(); }), c.what);
    QVERIFY2(message(page, "currentField") == QString::fromUtf8(c.currentMessage), c.what);
    QVERIFY2(message(page, "newField") == QString::fromUtf8(c.newMessage), c.what);
    QVERIFY2(message(page, "repeatField") == QString::fromUtf8(c.repeatMessage), c.what);
    // Gives a late token call or dialog time to appear. Without the pause the two negative checks
    // below could pass too early.
    QTest::qWait(100);
    QVERIFY2(wire->result() == -1, c.what);
    QVERIFY2(QApplication::activeModalWidget() == nullptr, c.what);

    // The back arrow closes the screen without a result.
    click(find<QWidget>(page, QStringLiteral("backButton")));
    QVERIFY2(waitFor([&] { return closed->done; }), c.what);
    // The fallback QVariant(1) is valid, so an outcome without a value fails the check. Only an
    // invalid QVariant delivered by the closed screen passes.
    QVERIFY2(!closed->value.value_or(QVariant(1)).isValid(), c.what);
    // The next case starts from the same form, with no page left over from this one.
    QVERIFY2(top<MainForm>(harness) != nullptr, c.what);
  }
}

// How a changed secret is proved on the token.
enum class Secret { Pin, Puk, Wipe };

void PasswordsTest::changesThroughTheTiles_data() {
  // The values of a row have to follow the order and types of these columns. A plain literal is
  // stored as a QString by QTestData's own stream operator, so it fits the text columns.
  QTest::addColumn<QString>("tile");
  QTest::addColumn<QString>("title");
  QTest::addColumn<QString>("current");
  QTest::addColumn<QString>("fresh");
  QTest::addColumn<QString>("success");
  QTest::addColumn<bool>("blockPinFirst");
  // Holds a Secret converted to int; the test casts it back to choose the proof.
  QTest::addColumn<int>("secret");
  QTest::newRow("PIN") << "tileChangePIN"
                       << "Сменить ПИН" << QString::fromLatin1(kPin) << QString::fromLatin1(kNewPin)
                       << "Новый ПИН успешно установлен!" << false << int(Secret::Pin);
  // The current value is the PUK here, yet the secret to prove is the PIN, since that is what the
  // screen replaces.
  QTest::newRow("blocked PIN unblocked")
      << "tileUnblockPIN"
      << "Разблокировать ПИН" << QString::fromLatin1(kPuk) << QString::fromLatin1(kNewPin)
      << "ПИН разблокирован и новое значение успешно установлено!" << true << int(Secret::Pin);
  QTest::newRow("PUK") << "tileChangePUK"
                       << "Сменить PUK" << QString::fromLatin1(kPuk) << QString::fromLatin1(kNewPuk)
                       << "Новый PUK успешно установлен!" << false << int(Secret::Puk);
  QTest::newRow("wipe password") << "tileChangeClear"
                                 << "Пароль очистки" << QString::fromLatin1(kWipePassword)
                                 << QString::fromLatin1(kNewWipePassword)
                                 << "Пароль очистки успешно установлен!" << false
                                 << int(Secret::Wipe);
}

// Each row gets its own harness and token, so a changed or blocked secret does not reach the next
// row. After the screen has reported success, the token itself is asked whether the old value is
// refused and the new one accepted.
void PasswordsTest::changesThroughTheTiles() {
  QFETCH(QString, tile);
  QFETCH(QString, title);
  QFETCH(QString, current);
  QFETCH(QString, fresh);
  QFETCH(QString, success);
  QFETCH(bool, blockPinFirst);
  QFETCH(int, secret);
  AppHarness harness("passwords", kPort);
  const std::string state = startWithToken(harness);
  QVERIFY(!state.empty());
  const QString oldPin = QString::fromLatin1(kPin);
  // Three wrong PINs are each answered with 107. The correct PIN then gives 108 instead of 0,
  // which shows that the PIN is blocked before the screen is opened.
  if (blockPinFirst) {
    for (const char* wrong : {"kvPIN-9999", "kvPIN-0000", "kvPIN-4444"}) {
      QCOMPARE(code(cardWire()->readerVerifyPin(QString::fromLatin1(wrong))), 107);
    }
    QCOMPARE(code(cardWire()->readerVerifyPin(oldPin)), 108);
  }

  PasswordChangePage* page = openThroughMenu(harness, tile);
  QVERIFY(page != nullptr);
  // The fetched variable title hides the helper function of the same name, so the function needs
  // its full qualification.
  QCOMPARE(::kelvo::app::test::title(page), title);
  fill(page, current, fresh, fresh);
  click(find<QWidget>(page, QStringLiteral("changeButton")));
  QVERIFY(answerDialog(kMessageTitle, kOk, &success));
  // The screen closes, back to the tiles.
  auto* select = waitForTop<PasswordChangeSelectPage>(harness);
  QVERIFY(select != nullptr);

  const std::shared_ptr<client::CardWire> wire = cardWire();
  switch (static_cast<Secret>(secret)) {
    case Secret::Pin: {
      // The new PIN is the cached one: pulled and put back, the token gets
      // it from the guard without the PIN dialog.
      QVERIFY(wire->cachedPas() == fresh);
      // The refused old PIN must not displace the cached new one, because the reconnection below
      // depends on the cache.
      QCOMPARE(code(wire->readerVerifyPin(oldPin)), 107);
      QVERIFY(harness.pcsc().Remove("a"));
      QVERIFY(harness.pcsc().Insert("a", state, 0));
      // The select page is on top again and serves as the page from which the reconnection is
      // started.
      const auto guard = launch(checkAndReconnectReader(select));
      bool pinAsked = false;
      QVERIFY(waitFor([&] {
        // Sampled at each poll and kept once true, so a PIN dialog that was seen and has closed
        // before the guard ends still counts.
        pinAsked = pinAsked || dialogOpen(kPinTitle);
        return guard->done;
      }));
      QVERIFY(!pinAsked);
      QVERIFY(guard->value.value_or(false));
      // No PIN is passed, yet the call has to succeed on the token that was put back.
      QCOMPARE(code(wire->readerVerifyPin(QString())), 0);
      break;
    }
    case Secret::Puk:
      // The old value is tried first and has to be refused; the new one must still be accepted
      // after that failed attempt.
      QCOMPARE(code(wire->readerVerifyPUK(current)), 107);
      QCOMPARE(code(wire->readerVerifyPUK(fresh)), 0);
      {
        // The enclosing block is required: without it the jump to the next case label would bypass
        // the initialisation of flag, which C++ does not allow. The value is tested for presence
        // first, so a missing answer is not taken for a cleared flag.
        const auto flag = launch(wire->readerGetDefPUKFlag());
        QVERIFY(waitFor([&] { return flag->done; }));
        QVERIFY(flag->value.has_value());
        QVERIFY(!*flag->value);
      }
      break;
    case Secret::Wipe:
      QCOMPARE(code(wire->readerVerifyClear(current)), 107);
      QCOMPARE(code(wire->readerVerifyClear(fresh)), 0);
      break;
  }
}

void PasswordsTest::refusalsShowTheTokensText() {
  struct Case {
    const char* what;
    PasChangeMode mode;
    const char* current;
    const char* fresh;
    const char* text;
  };
  // The rows fill all three fields and repeat the new value exactly, so the screen's own checks
  // let them through and the refusal comes from the token. "123" has three characters, one fewer
  // than the minimum named in the expected text.
  const Case cases[] = {
      {"wrong PIN", PasChangeMode::changePIN, "kvPIN-9999", kNewPin, "Ошибка: Неверный пароль."},
      {"wrong notepad password", PasChangeMode::changePasNote, "kvNOTE-9999", kNewNotepadPassword,
       "Ошибка: Неверный пароль."},
      {"new wipe password too short", PasChangeMode::changeClear, kWipePassword, "123",
       "Ошибка: Пароль неправильной длины. Минимальная длина пароля 4 символа."},
  };
  AppHarness harness("passwords", kPort);
  QVERIFY(!startWithToken(harness).empty());
  Navigator* navigator = harness.app()->navigator();
  // The rows share one token, so failed attempts add up. Only one wrong PIN is sent, well short of
  // the three that block it in changesThroughTheTiles.
  for (const Case& c : cases) {
    auto* page = new PasswordChangePage(c.mode);
    const auto closed = launch(navigator->push(page));
    const QString current = QString::fromUtf8(c.current);
    const QString fresh = QString::fromUtf8(c.fresh);
    fill(page, current, fresh, fresh);
    click(find<QWidget>(page, QStringLiteral("changeButton")));
    const QString text = QString::fromUtf8(c.text);
    QVERIFY2(answerDialog(kErrorTitle, kOk, &text), c.what);
    // The screen stays with the fields as typed, and says nothing else.
    QTest::qWait(100);
    QVERIFY2(top<PasswordChangePage>(harness) == page, c.what);
    QVERIFY2(!closed->done, c.what);
    QVERIFY2(!dialogOpen(kMessageTitle) && !dialogOpen(kErrorTitle), c.what);
    QVERIFY2(field(page, "currentField")->text() == current, c.what);
    QVERIFY2(field(page, "newField")->text() == fresh, c.what);
    QVERIFY2(field(page, "repeatField")->text() == fresh, c.what);
    // Closes the page so that its task ends and the next row does not open on top of it.
    click(find<QWidget>(page, QStringLiteral("backButton")));
    QVERIFY2(waitFor([&] { return closed->done; }), c.what);
  }
  // Nothing was changed: the secrets are the issued ones.
  QCOMPARE(code(cardWire()->readerVerifyPin(QString::fromLatin1(kPin))), 0);
  QCOMPARE(code(cardWire()->readerVerifyNotePas(QString::fromLatin1(kNotepadPassword))), 0);
  // The "123" attempt came with the correct wipe password, so this shows that the refused new
  // value did not replace it.
  QCOMPARE(code(cardWire()->readerVerifyClear(QString::fromLatin1(kWipePassword))), 0);
}

// Performs the start step by step instead of calling startToMainPage, because it has to stop at
// the PIN dialog and use its link.
void PasswordsTest::pinDialogLinks() {
  AppHarness harness("passwords", kPort);
  QVERIFY(harness.pcsc().started());
  QVERIFY(!harness.addToken("a", "--serial 4B454C564F0A01", 0).empty());
  harness.start();

  // The PIN dialog's link leads to the password screens; back from them,
  // the dialog is there again.
  click(find<QWidget>(harness.app(), QStringLiteral("startUsbButton")));
  const QString question = QStringLiteral("Установлено значение PUK по умолчанию! Смените PUK!");
  // Declining to change the default PUK lets the start continue to the PIN dialog.
  QVERIFY(answerDialog(kMessageTitle, kCancel, &question));
  QDialog* pin = waitForDialog(kPinTitle);
  QVERIFY(pin != nullptr);
  auto* link = find<QAbstractButton>(pin, QStringLiteral("passwordLink"));
  QVERIFY(link != nullptr);
  QCOMPARE(link->text(), QStringLiteral("Забыли или заблокировали ПИН?"));
  click(link);
  auto* select = waitForTop<PasswordChangeSelectPage>(harness);
  QVERIFY(select != nullptr);
  // The dialog is hidden, not closed, while the password screens are open. The same pointer is
  // therefore used again after the back arrow.
  QVERIFY(!pin->isVisible());
  click(find<QWidget>(select, QStringLiteral("backButton")));
  QVERIFY(waitFor([&] { return pin->isVisible(); }));
  QVERIFY(top<MainForm>(harness) != nullptr);
  typeInto(find<QLineEdit>(pin, QStringLiteral("passwordField")), QString::fromLatin1(kPin));
  QVERIFY(pressButton(pin, kOk));
  auto* main = waitForTop<MainPage>(harness);
  QVERIFY(main != nullptr);

  // The notepad password dialog's link unblocks the notepad password with
  // the PUK; the dialog then accepts the new password.
  const auto asked = launch(showPinValidate(main, PasMode::ModePasNote));
  QDialog* note = waitForDialog(QStringLiteral("Пароль Блокнота"));
  QVERIFY(note != nullptr);
  link = find<QAbstractButton>(note, QStringLiteral("passwordLink"));
  QVERIFY(link != nullptr);
  QCOMPARE(link->text(), QStringLiteral("Забыли или заблокировали пароль?"));
  click(link);
  auto* page = waitForTop<PasswordChangePage>(harness);
  QVERIFY(page != nullptr);
  QCOMPARE(page->mode(), PasChangeMode::unblockPasNote);
  QCOMPARE(title(page), QStringLiteral("Разблокировать пароль Блокнота"));
  // The first field takes the PUK, so the old notepad password is not needed.
  fill(page, QString::fromLatin1(kPuk), QString::fromLatin1(kNewNotepadPassword),
       QString::fromLatin1(kNewNotepadPassword));
  click(find<QWidget>(page, QStringLiteral("changeButton")));
  const QString unblocked =
      QStringLiteral("Пароль Блокнота разблокирован и новое значение успешно установлено!");
  QVERIFY(answerDialog(kMessageTitle, kOk, &unblocked));
  QVERIFY(waitFor([&] { return note->isVisible(); }));
  // Comparing pointers shows that the same main page is back, not a new one.
  QVERIFY(top<MainPage>(harness) == main);
  typeInto(find<QLineEdit>(note, QStringLiteral("passwordField")),
           QString::fromLatin1(kNewNotepadPassword));
  QVERIFY(pressButton(note, kOk));
  QVERIFY(waitFor([&] { return asked->done; }));
  QVERIFY(asked->value.value_or(false));
  // Besides accepting the new password, the dialog has to leave it in the client's cache.
  QVERIFY(cardWire()->cachedNotePas() == QString::fromLatin1(kNewNotepadPassword));
}

}  // namespace kelvo::app::test

// Creates the QApplication that widgets need. The moc file is included below because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_MAIN(kelvo::app::test::PasswordsTest)
#include "passwords_test.moc"
