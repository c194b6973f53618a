// The device screens as users drive them with two virtual tokens: the wipe
// (warning, wipe password, group cache emptied, old texts no longer
// opening), duplication of A onto B with the token swap done in between
// (A's texts open on B, A's notepad is on B), the stops before anything is
// wiped (a wrong PIN or PUK, a notepad that cannot be read cleanly,
// duplication data that is empty or malformed), two tokens at the
// connection message, and the hidden way to the backup page.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <optional>
#include <string>

#include "app_bar.h"
#include "app_driver.h"
#include "app_flows.h"
#include "app_harness.h"
#include "card_utils.h"
#include "device/device_settings_page.h"
#include "device/dubl_card_page.h"
#include "device/dubl_card_page_new.h"
#include "device/dubl_routines.h"
#include "device_flows.h"
#include "main_page.h"
#include "navigator.h"
#include "notepad/notepad_logic.h"
#include "test_secrets.h"

namespace kelvo::app::test {
namespace {

// Every test here builds its own harness on this one port, which works because Qt Test runs them
// one after another and each harness is gone before the next is built. The English test uses a
// different port.
constexpr int kPort = 36510;
constexpr char kSerialA[] = "4B454C564F0F01";
constexpr char kSerialB[] = "4B454C564F0F02";
// B's PUK has to differ from A's: one step passes kPukA as B's PUK and expects it to be refused.
const QString kPinB = QString::fromLatin1(kelvo::test::secrets::kPinB);
const QString kPukA = QString::fromLatin1(kelvo::test::secrets::kPuk);
const QString kPukB = QString::fromLatin1(kelvo::test::secrets::kPukB);
const std::string kOptionsB = std::string("--serial ") + kSerialB + " --pin " +
                              kelvo::test::secrets::kPinB + " --puk " + kelvo::test::secrets::kPukB;

// answerConnect compares the whole dialog text with this one, line breaks included, so it must
// match the application's wording letter for letter.
const QString kAttachMain = QStringLiteral(
    "Подключите только основное устройство КЕЛВО, с которого будет делаться дублирование. "
    "Другие КЕЛВО надо отключить.");
const QString kAttachTarget = QStringLiteral(
    "Подключите только устройство КЕЛВО, котрое будет дублем основного. Другие КЕЛВО надо "
    "отключить.\r\nВнимание! Вся предыдущая информация с данного КЕЛВО будет удалена!");

// PerformDubl in duplication mode onto the attached token, `out` set when
// it ends.
QCoro::Task<void> performInto(std::optional<QString>* out, QWidget* context, QString dublData,
                              QByteArray block) {
  *out = co_await PerformDubl(context, {}, {}, dublData, block, kPukB, kPinB, true);
}

// Runs PerformDubl to its end, answering every connection message with
// "ОК"; `asked` tells whether one came (whether the token was reached).
QString performAnswering(QWidget* context, const QString& dublData, const QByteArray& block,
                         bool* asked) {
  // The coroutine writes its result through a pointer to this variable, so the variable is
  // declared before the task and is destroyed after it.
  std::optional<QString> result;
  QCoro::Task<void> task = performInto(&result, context, dublData, block);
  *asked = false;
  // The condition does work as well as test: the coroutine is held up by its message box, so each
  // poll first answers an open message and then looks whether the result has arrived.
  const bool ended = waitFor(
      [&] {
        if (dialogOpen(kMessageTitle)) {
          *asked = true;
          // The title was seen open just before, so the short timeout is enough and a poll without
          // a message doesn't block here.
          pressButton(waitForDialog(kMessageTitle, 1000), kOk);
        }
        return result.has_value();
      },
      60000);
  // PerformDubl returns an empty string on success, so a run that timed out needs a text of its
  // own; otherwise a caller that expects success couldn't tell the two apart.
  return ended ? *result : QStringLiteral("(did not end)");
}

}  // namespace

// Each test provisions its own tokens, so none depends on what an earlier one left on them. Within
// a test, though, the steps build on each other, and moving one changes which token is attached
// for the next.
class DeviceTest : public QObject {
  Q_OBJECT
 private slots:
  // Qt Test calls this once, before the first test and so before any harness exists.
  void initTestCase() { AppHarness::useInstantWaits(); }
  void wipeEmptiesTheToken();
  void duplicationStopsBeforeWiping();
  void duplicationCopiesKeysAndNotepad();
  void duplicationRefusesMalformedDataBeforeTheWipe();
  void hiddenWayToTheBackupPage();
};

// Goes through the wipe three times on one page: declined at the warning, stopped by a wrong
// password, then carried out. The group cache is the quick sign of a wipe after each pass; the
// token itself is read only at the end.
void DeviceTest::wipeEmptiesTheToken() {
  AppHarness harness("device", kPort);
  QVERIFY(harness.pcsc().started());
  QVERIFY(!harness.addToken("a", std::string("--serial ") + kSerialA, 0).empty());
  // Sealed under the keys the token has before the wipe, and kept outside the block so that the
  // last check can try to open it again.
  QString sealed;
  {
    // The block ends the probe's connection before the application starts and needs the token for
    // itself.
    Probe probe(QString::fromLatin1(kPin));
    QVERIFY(probe.ok());
    QVERIFY(probe.createGroup(QStringLiteral("Работа")));
    sealed = probe.encrypt(QStringLiteral("до очистки"));
    QVERIFY(!sealed.isEmpty());
  }
  harness.start();
  QVERIFY(harness.startToMainPage());
  // The entry follows "Управление группами".
  auto* main = waitForTop<MainPage>(harness);
  auto* deviceAction = find<QAction>(main, QStringLiteral("deviceAction"));
  QCOMPARE(deviceAction->text(), QStringLiteral("Управление носителем"));
  auto* menu = main->findChild<QMenu*>(QStringLiteral("appBarMenu"));
  QVERIFY(menu != nullptr);
  const QList<QAction*> entries = menu->actions();
  QCOMPARE(entries.at(entries.indexOf(deviceAction) - 1)->text(),
           QStringLiteral("Управление группами"));
  // The cache is filled by hand with one entry, so that the size stays 1 after the two stopped
  // attempts and falls to 0 only through the real wipe.
  groupList() = {GroupRecord{true, QStringLiteral("Работа")}};

  DeviceSettingsPage* page = openDevice(harness);
  QVERIFY(page != nullptr);
  const QString warning = QStringLiteral(
      "Внимание! Все ключи и группы будут удалены. Расшифрование ранее зашифрованных сообщений "
      "с помощью данного экземпляра КЕЛВО будет невозможно!\r\nНажмите 'ОК' для подтверждения "
      "действия.");
  // Declined: nothing asked, nothing wiped.
  press(page, "tileClear");
  QVERIFY(answerDialog(QStringLiteral("Предупреждение"), kCancel, &warning));
  // That a dialog does not appear can't be waited for, so the test gives it 200 ms to show up
  // before checking.
  QTest::qWait(200);
  QVERIFY(!dialogOpen(QStringLiteral("Пароль очистки")));
  QCOMPARE(groupList().size(), 1);

  // A wrong wipe password stops too.
  press(page, "tileClear");
  QVERIFY(answerDialog(QStringLiteral("Предупреждение"), kOk, &warning));
  QDialog* password = waitForDialog(QStringLiteral("Пароль очистки"));
  QVERIFY(password != nullptr);
  typeInto(find<QLineEdit>(password, QStringLiteral("passwordField")),
           QStringLiteral("kvWIPE-1111"));
  // A wrong password doesn't close this dialog: the error opens over it, and the same pointer is
  // used again below to cancel.
  QVERIFY(pressButton(password, kOk));
  QVERIFY(answerDialog(kErrorTitle, kOk));
  // Lets the flow that was waiting on the error message go on before the next button is pressed,
  // as press() does.
  QTest::qWait(20);
  QVERIFY(pressButton(password, kCancel));
  QVERIFY(waitFor([] { return !dialogOpen(QStringLiteral("Пароль очистки")); }));
  QCOMPARE(groupList().size(), 1);

  press(page, "tileClear");
  QVERIFY(answerDialog(QStringLiteral("Предупреждение"), kOk, &warning));
  // The earlier password dialog was cancelled, so the pointer has to be taken anew from the one
  // this attempt opens.
  password = waitForDialog(QStringLiteral("Пароль очистки"));
  QVERIFY(password != nullptr);
  typeInto(find<QLineEdit>(password, QStringLiteral("passwordField")),
           QString::fromLatin1(kelvo::test::secrets::kWipePassword));
  QVERIFY(pressButton(password, kOk));
  const QString done = QStringLiteral("Все данные с КЕЛВО удалены");
  QVERIFY(answerDialog(kMessageTitle, kOk, &done));
  // Checked without waiting, so the cache must already be empty by the time the closing message
  // has been answered.
  QVERIFY(groupList().isEmpty());

  // The token still opens with the same PIN after the wipe; what is lost is its groups and keys.
  // The error text is checked too, so that the empty decryption counts as a failure and not as an
  // empty message.
  Probe probe(QString::fromLatin1(kPin));
  QVERIFY(probe.ok());
  QVERIFY(probe.groups().isEmpty());
  QVERIFY(probe.decrypt(sealed).isEmpty());
  QVERIFY(!probe.error().isEmpty());
}

// One long run over a single duplication page. The attached token changes from step to step, and
// each step relies on the swap made before it. Until the last duplication, B must keep its own
// group and text, which the probe in the middle confirms.
void DeviceTest::duplicationStopsBeforeWiping() {
  AppHarness harness("device", kPort);
  QVERIFY(harness.pcsc().started());
  const std::string stateA = harness.addToken("a", std::string("--serial ") + kSerialA, 0);
  QVERIFY(!stateA.empty());
  const std::string stateB = harness.addToken("b", kOptionsB, 1);
  QVERIFY(!stateB.empty());
  QString sealedB;
  // Probe connects to whatever token is attached, so A is taken out to make sure that the group
  // and text are made on B.
  QVERIFY(harness.pcsc().Remove("a"));
  {
    Probe probe(kPinB);
    QVERIFY(probe.ok());
    QVERIFY(probe.createGroup(QStringLiteral("Своя")));
    // Opens only while B still has its own keys, so it later proves that the refused attempts did
    // not wipe B.
    sealedB = probe.encrypt(QStringLiteral("текст B"));
    QVERIFY(!sealedB.isEmpty());
  }
  // Inserting with the state string that addToken returned brings back the same token with its
  // contents, not a fresh one. All later swaps rely on this.
  QVERIFY(harness.pcsc().Insert("a", stateA, 0));
  // Two tokens attached at the start screen would stop it: B waits aside.
  QVERIFY(harness.pcsc().Remove("b"));
  harness.start();
  QVERIFY(harness.startToMainPage());
  DublCardPage* page = openDubl(harness);
  QVERIFY(page != nullptr);

  // Every field is needed, in order; each then gets a value of its kind.
  const struct {
    const char* field;
    const char* problem;
    const char* typed;
  } needed[] = {{"srcPukField", "Необходимо ввести PUK основного КЕЛВО", "kvPUK-x"},
                {"srcPinField", "Необходимо ввести ПИН основного КЕЛВО", "kvPIN-x"},
                {"dstPukField", "Необходимо ввести PUK дубля КЕЛВО", "kvPUK-y"},
                {"dstPinField", "Необходимо ввести ПИН дубял КЕЛВО", "kvPIN-y"}};
  // Each pass presses first and types afterwards. With all fields empty the first press reports
  // srcPukField; once that is filled the second reports srcPinField, and so on. The fourth field
  // is filled after the last press, so no duplication starts here.
  for (const auto& row : needed) {
    press(page, "dublButton");
    auto* error = find<QLabel>(page, QLatin1String(row.field) + QStringLiteral("Error"));
    QVERIFY2(waitFor([&] { return error->isVisible(); }), row.field);
    QCOMPARE(error->text(), QString::fromUtf8(row.problem));
    auto* edit = find<QLineEdit>(page, QLatin1String(row.field));
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
    QCOMPARE(edit->maxLength(), 255);
    typeInto(edit, QString::fromLatin1(row.typed));
  }

  // Cancelled at the first message.
  fillDubl(page, kPukA, QStringLiteral("kvPIN-9999"), kPukB, kPinB);
  press(page, "dublButton");
  QVERIFY(answerConnect(kAttachMain, kCancel));
  QCOMPARE(takeError(), QStringLiteral("Действие отменено"));

  // A wrong PIN of the main token: its message, nothing read.
  press(page, "dublButton");
  QVERIFY(answerConnect(kAttachMain));
  QString error = takeError();
  // The size check demands a reason after the prefix; the bare prefix would pass startsWith alone.
  QVERIFY2(error.startsWith(QStringLiteral("Операция не выполнена! ")) &&
               error.size() > QStringLiteral("Операция не выполнена! ").size(),
           qPrintable(error));
  // The running mark must be cleared when a run fails, not just when it succeeds.
  QVERIFY(!isPrecessRun());

  // A connection that fails brings the message back with its prefix, once
  // however often it fails: two tokens at the main token's message, none at
  // the target's. Then a wrong PUK of the target: refused before the wipe.
  QVERIFY(harness.pcsc().Insert("b", stateB, 1));
  QTest::qWait(1500);
  // Only the third value is wrong: it is A's PUK given as B's. Both PINs are right, so the run
  // gets as far as the target's step.
  fillDubl(page, kPukA, QString::fromLatin1(kPin), kPukA, kPinB);
  press(page, "dublButton");
  QVERIFY(answerConnect(kAttachMain));
  QVERIFY(waitFor([] { return dialogOpen(kMessageTitle); }, 30000));
  QVERIFY(harness.pcsc().Remove("b"));
  QTest::qWait(1500);
  // B is out and A is alone again, so this answer connects and the run moves on to the target's
  // message.
  QVERIFY(answerConnect(kNotConnected + kAttachMain));
  QVERIFY(waitFor([] { return dialogOpen(kMessageTitle); }, 30000));
  // B was removed earlier, so now no token is attached, and the next two answers both fail to
  // connect.
  QVERIFY(harness.pcsc().Remove("a"));
  QTest::qWait(1500);
  QVERIFY(answerConnect(kAttachTarget));
  QVERIFY(answerConnect(kNotConnected + kAttachTarget));
  QVERIFY(waitFor([] { return dialogOpen(kMessageTitle); }, 30000));
  QVERIFY(harness.pcsc().Insert("b", stateB, 1));
  QTest::qWait(1500);
  // After two failures the text still has a single prefix. A prefix added to the previous text
  // instead of the original one would appear twice here.
  QVERIFY(answerConnect(kNotConnected + kAttachTarget));
  error = takeError();
  // A wrong PUK is reported with the prefix about clearing the card, while the wrong PIN below
  // gets the general one; the two cases are told apart by this.
  QVERIFY2(error.startsWith(QStringLiteral("Не удалось очистить карту! ")) &&
               error.size() > QStringLiteral("Не удалось очистить карту! ").size(),
           qPrintable(error));
  QVERIFY(!isPrecessRun());

  // A wrong PIN of the target: refused before the wipe too.
  QVERIFY(harness.pcsc().Remove("b"));
  QVERIFY(harness.pcsc().Insert("a", stateA, 0));
  QTest::qWait(1500);
  fillDubl(page, kPukA, QString::fromLatin1(kPin), kPukB, QStringLiteral("kvPIN-9999"));
  press(page, "dublButton");
  QVERIFY(answerConnect(kAttachMain));
  QVERIFY(waitFor([] { return dialogOpen(kMessageTitle); }, 30000));
  QVERIFY(harness.pcsc().Remove("a"));
  QVERIFY(harness.pcsc().Insert("b", stateB, 1));
  QTest::qWait(1500);
  QVERIFY(answerConnect(kAttachTarget));
  error = takeError();
  QVERIFY2(error.startsWith(QStringLiteral("Операция не выполнена! ")) &&
               error.size() > QStringLiteral("Операция не выполнена! ").size(),
           qPrintable(error));
  {
    // This one check covers both refusals, the wrong PUK and the wrong PIN: B still opens its old
    // text and lists its group.
    Probe probe(kPinB);
    QVERIFY(probe.ok());
    QCOMPARE(probe.decrypt(sealedB), QStringLiteral("текст B"));
    // The list gives the name with a character of code 1 before it, although the group was created
    // as plain text. The escape ends after 01 because the Cyrillic letter that follows is not a
    // hexadecimal digit.
    QCOMPARE(probe.groups(), QStringList{QStringLiteral("\x01Своя")});
  }

  // A notepad on A that cannot be read cleanly: the user is asked; stopping
  // ends before the target is asked for, going on carries the rest without
  // the notepad.
  QVERIFY(harness.pcsc().Remove("b"));
  QVERIFY(harness.pcsc().Insert("a", stateA, 0));
  QTest::qWait(1500);
  {
    Probe probe(QString::fromLatin1(kPin));
    QVERIFY(probe.ok());
    // A valid notepad is written first, so that there is a header to parse and a current copy to
    // damage.
    QVERIFY(probe.saveTables(sampleTables()));
    // The stream of the current copy damaged past its tag and length.
    const QByteArray header = probe.readRaw(0, 30);
    QCOMPARE(header.size(), 30);
    notepad::NotepadHeader parsed;
    QVERIFY(parsed.fromArray(reinterpret_cast<const uint8_t*>(header.constData()), 30));
    // The header names the copy in use: 1 selects copy1Offset, any other value copy2Offset. Damage
    // to the other copy might go unnoticed.
    const int current = parsed.activeCopy == 1 ? parsed.copy1Offset : parsed.copy2Offset;
    // Overwrites bytes 10 to 17 of that copy. The header and the copy's first ten bytes stay as
    // they were, so the notepad is still found but its content no longer reads cleanly.
    QCOMPARE(probe.writeRaw(current + 10, QByteArray(8, '\x55')), qint64{0});
  }
  fillDubl(page, kPukA, QString::fromLatin1(kPin), kPukB, kPinB);
  press(page, "dublButton");
  QVERIFY(answerConnect(kAttachMain));
  const QString question = QString::fromUtf8(kDamagedNoteQuestion);
  QVERIFY(answerDialog(QStringLiteral("Предупреждение"), kCancel, &question));
  QCOMPARE(takeError(), QStringLiteral("Действие отменено"));
  QVERIFY(!dialogOpen(kMessageTitle));
  QVERIFY(top<DublCardPage>(harness) == page);
  // The fields survive the stop, which is why the next press needs no fillDubl.
  QVERIFY(find<QLineEdit>(page, QStringLiteral("srcPukField"))->text() == kPukA);

  // Made on A while its notepad is still damaged; opening it on B at the end shows that the keys
  // were carried over without the notepad.
  QString sealedA;
  {
    Probe probe(QString::fromLatin1(kPin));
    QVERIFY(probe.ok());
    sealedA = probe.encrypt(QStringLiteral("текст A"));
    QVERIFY(!sealedA.isEmpty());
  }
  press(page, "dublButton");
  QVERIFY(answerConnect(kAttachMain));
  QVERIFY(answerDialog(QStringLiteral("Предупреждение"), kOk, &question));
  QVERIFY(waitFor([] { return dialogOpen(kMessageTitle); }, 30000));
  QVERIFY(harness.pcsc().Remove("a"));
  QVERIFY(harness.pcsc().Insert("b", stateB, 1));
  QTest::qWait(1500);
  QVERIFY(answerConnect(kAttachTarget));
  const QString done = QStringLiteral("Дублирование КЕЛВО успешно завершено");
  QVERIFY(answerDialog(kMessageTitle, kOk, &done));
  // B is opened with its own PIN even though it now holds A's keys: the PIN typed for the
  // duplicate applies, not the main token's.
  Probe probe(kPinB);
  QVERIFY(probe.ok());
  QCOMPARE(probe.decrypt(sealedA), QStringLiteral("текст A"));
  const auto tables = probe.tables();
  // tables() gives nothing for a notepad that can't be read, so a value with no tables in it means
  // that B has a readable, empty notepad.
  QVERIFY(tables.has_value());
  QVERIFY(tables->empty());
}

// The plain successful path: A gets a group, a notepad and a sealed text, the tokens are swapped
// at the target's message, and B is then compared with what was noted from A.
void DeviceTest::duplicationCopiesKeysAndNotepad() {
  AppHarness harness("device", kPort);
  QVERIFY(harness.pcsc().started());
  const std::string stateA = harness.addToken("a", std::string("--serial ") + kSerialA, 0);
  QVERIFY(!stateA.empty());
  // Provision prepares B without attaching it; it is inserted only at the swap, so A is the single
  // token when the application starts.
  const std::string stateB = harness.pcsc().Provision("b", kOptionsB);
  QVERIFY(!stateB.empty());
  QString sealed;
  QStringList groupsA;
  {
    Probe probe(QString::fromLatin1(kPin));
    QVERIFY(probe.ok());
    QVERIFY(probe.createGroup(QStringLiteral("Общая")));
    QVERIFY(probe.saveTables(sampleTables()));
    sealed = probe.encrypt(QStringLiteral("для себя"));
    QVERIFY(!sealed.isEmpty());
    // Noted as the token lists it, so that the comparison with B needs no knowledge of how names
    // are stored.
    groupsA = probe.groups();
  }
  harness.start();
  QVERIFY(harness.startToMainPage());
  DublCardPage* page = openDubl(harness);
  QVERIFY(page != nullptr);
  fillDubl(page, kPukA, QString::fromLatin1(kPin), kPukB, kPinB);
  press(page, "dublButton");
  QVERIFY(answerConnect(kAttachMain));
  // The target's message shows that reading A is over; removing A any earlier could break off the
  // read.
  QVERIFY(waitFor([] { return dialogOpen(kMessageTitle); }, 30000));
  QVERIFY(harness.pcsc().Remove("a"));
  QVERIFY(harness.pcsc().Insert("b", stateB, 0));
  QTest::qWait(1500);
  QVERIFY(answerConnect(kAttachTarget));
  const QString done = QStringLiteral("Дублирование КЕЛВО успешно завершено");
  QVERIFY(answerDialog(kMessageTitle, kOk, &done));
  // On success the duplication page closes and the device page is on top again; after the errors
  // in the other test it stayed open.
  QVERIFY(waitForTop<DeviceSettingsPage>(harness) != nullptr);
  QVERIFY(!isPrecessRun());

  Probe probe(kPinB);
  QVERIFY(probe.ok());
  QCOMPARE(probe.decrypt(sealed), QStringLiteral("для себя"));
  QCOMPARE(probe.groups(), groupsA);
  const auto tables = probe.tables();
  QVERIFY(tables.has_value());
  QVERIFY(*tables == sampleTables());
}

// The target's step given duplication data that is empty, not
// hexadecimal or not whole records, or a notepad block that does not
// unpack: refused before the token is even asked for, and the token keeps
// its keys, groups and notepad. Its own whole data goes through.
void DeviceTest::duplicationRefusesMalformedDataBeforeTheWipe() {
  AppHarness harness("device", kPort);
  QVERIFY(harness.pcsc().started());
  QVERIFY(!harness.addToken("b", kOptionsB, 0).empty());
  QString sealed;
  QStringList groups;
  {
    Probe probe(kPinB);
    QVERIFY(probe.ok());
    QVERIFY(probe.createGroup(QStringLiteral("Своя")));
    QVERIFY(probe.saveTables(sampleTables()));
    sealed = probe.encrypt(QStringLiteral("текст B"));
    QVERIFY(!sealed.isEmpty());
    groups = probe.groups();
  }
  // A real export of the token and its notepad block.
  QString exported;
  QByteArray block;
  {
    // Probe has no call for the export, so the same steps are done by hand: init, connect, verify
    // the PIN, then export with the PUK. The disconnect leaves the token free for the runs below.
    const auto wire = newCardWire();
    await(wire->readerInit());
    QCOMPARE(await(wire->readerConnect(nullptr)), qint64{0});
    QCOMPARE(await(wire->readerVerifyPin(kPinB)), qint64{0});
    exported = await(wire->readerGetDublData(kPukB));
    block = await(DublNoteGet(wire)).block;
    await(wire->readerDisconnect());
  }
  // The cases below cut and patch this text at fixed places, so it must begin with 01 and be long
  // enough.
  QVERIFY(exported.startsWith(QStringLiteral("01")) && exported.size() > 8);
  QVERIFY(!block.isEmpty());
  harness.start();

  // Dividing by 4 and then doubling gives an even number of digits, so the cut falls between
  // bytes: 70 digits give 17 * 2 = 34, which is 17 bytes. The case then tests a cut record and not
  // an odd digit.
  const QString half = exported.left(exported.size() / 4 * 2);
  // Apart from the first two, each case spoils one thing in a real export. The ZZ case replaces
  // digits 10 and 11 and keeps the length, so only the characters are wrong; the last case has
  // whole data and half a notepad block.
  const struct {
    const char* label;
    QString data;
    QByteArray block;
  } cases[] = {
      {"empty", QString(), QByteArray()},
      {"garbage", QStringLiteral("не дубликат"), QByteArray()},
      {"not hexadecimal", exported.left(10) + QStringLiteral("ZZ") + exported.mid(12), block},
      {"the first half of a real export", half, block},
      {"a record of length 0", exported + QStringLiteral("0100"), block},
      {"a lone trailing byte", exported + QStringLiteral("01"), block},
      {"first byte not 01", QStringLiteral("02") + exported.mid(2), block},
      {"an odd number of digits", exported + QStringLiteral("0"), block},
      {"a notepad block that does not unpack", exported, block.left(block.size() / 2)},
  };
  for (const auto& c : cases) {
    bool asked = false;
    const QString error = performAnswering(harness.window(), c.data, c.block, &asked);
    QVERIFY2(error == QStringLiteral("Ошибка формирования информации для дублирования."),
             qPrintable(QString::fromUtf8(c.label) + QStringLiteral(": ") + error));
    // No connection message came, so the refusal happened before the token was reached.
    QVERIFY2(!asked, c.label);
    QVERIFY(!isPrecessRun());
    // The token is read again after every case, so a loss is reported under the label of the case
    // that caused it.
    Probe probe(kPinB);
    QVERIFY2(probe.ok(), c.label);
    QVERIFY2(probe.groups() == groups, c.label);
    QVERIFY2(probe.decrypt(sealed) == QStringLiteral("текст B"), c.label);
    const auto tables = probe.tables();
    QVERIFY2(tables.has_value() && *tables == sampleTables(), c.label);
  }

  bool asked = false;
  // The unspoiled export must succeed, shown by the empty string. It also proves that
  // performAnswering does notice a message, which gives the unset flag in the loop its meaning.
  QCOMPARE(performAnswering(harness.window(), exported, block, &asked), QString());
  QVERIFY(asked);
  Probe probe(kPinB);
  QVERIFY(probe.ok());
  // B received its own export, so the same groups, text and notepad must be there after the
  // duplication.
  QCOMPARE(probe.groups(), groups);
  QCOMPARE(probe.decrypt(sealed), QStringLiteral("текст B"));
  const auto tables = probe.tables();
  QVERIFY(tables.has_value() && *tables == sampleTables());
}

// The way in is five taps in turn: title, PIN field, title, PIN field, title. Two near misses must
// leave the page where it is before the full sequence opens the backup page.
void DeviceTest::hiddenWayToTheBackupPage() {
  AppHarness harness("device", kPort);
  QVERIFY(harness.pcsc().started());
  QVERIFY(!harness.addToken("a", std::string("--serial ") + kSerialA, 0).empty());
  harness.start();
  QVERIFY(harness.startToMainPage());
  DublCardPage* page = openDubl(harness);
  QVERIFY(page != nullptr);
  QWidget* title = page->findChild<AppBar*>()->titleArea();
  auto* field = find<QLineEdit>(page, QStringLiteral("srcPinField"));
  // The letter t taps the title and any other letter taps the PIN field, so a sequence can be
  // written as a short string.
  const auto tap = [&](char what) {
    QTest::mouseClick(what == 't' ? title : static_cast<QWidget*>(field), Qt::LeftButton);
  };
  // Four taps with the title doubled at the start: the longest unbroken alternation is title,
  // field, title, which is too short.
  for (const char what : std::string("ttft")) {
    tap(what);
  }
  QTest::qWait(200);
  QVERIFY(top<DublCardPage>(harness) == page);
  // A tap on another field starts over: title, field, title, another
  // field, then field and title do not open it.
  QTest::mouseClick(find<QLineEdit>(page, QStringLiteral("dstPukField")), Qt::LeftButton);
  for (const char what : std::string("tft")) {
    tap(what);
  }
  QTest::mouseClick(find<QLineEdit>(page, QStringLiteral("dstPukField")), Qt::LeftButton);
  // Together with the three taps before the interruption these would make the full five, so the
  // page stays only if the tap on the other field cleared the count.
  for (const char what : std::string("ft")) {
    tap(what);
  }
  QTest::qWait(200);
  QVERIFY(top<DublCardPage>(harness) == page);
  // The previous string ended with a title tap, so this begins with a second title in a row. That
  // tap has to count as a new start, or the sequence would not complete.
  for (const char what : std::string("tftft")) {
    tap(what);
  }
  auto* backup = waitForTop<DublCardPageNew>(harness);
  QVERIFY(backup != nullptr);
  for (const char* tile : {"tileCreateRequest", "tileAcceptRequest", "tileAcceptDubl"}) {
    QVERIFY2(find<QWidget>(backup, QLatin1String(tile)) != nullptr, tile);
  }
}

}  // namespace kelvo::app::test

// Supplies main() with a QApplication, which the widgets need. The moc output is included after it
// because the class with Q_OBJECT is defined in a source file, not in a header.
QTEST_MAIN(kelvo::app::test::DeviceTest)
#include "device_test.moc"
