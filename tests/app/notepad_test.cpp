// The notepad screens as a user drives them against virtual tokens: tables
// and records added, edited and deleted, the unsaved-changes questions, the
// save reading back from the token, a damaged notepad cleared on request,
// the notepad password policy (also across a token pulled and put back), the
// settings page by token version, clearing the notepad, and a notepad too
// large to store refused before the token is asked.
#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <string>

#include "../client/run_task.h"
#include "app_driver.h"
#include "app_flows.h"
#include "app_harness.h"
#include "card_utils.h"
#include "main_page.h"
#include "navigator.h"
#include "notepad/notepad_format.h"
#include "notepad/notepad_logic.h"
#include "notepad/notepad_page.h"
#include "notepad/notepad_record_page.h"
#include "notepad/notepad_settings_page.h"
#include "password_dialog.h"
#include "test_secrets.h"

namespace kelvo::app::test {
namespace {

using notepad::NotepadPolicyMode;

constexpr int kPort = 36470;
using kelvo::test::secrets::kNotepadPassword;
using kelvo::test::secrets::kPuk;
using kelvo::test::secrets::kWipePassword;

const QString kWarningTitle = QStringLiteral("Предупреждение");
const QString kMessageTitle = QStringLiteral("Сообщение");
const QString kErrorTitle = QStringLiteral("Ошибка");
const QString kTableDialogTitle = QStringLiteral("Введите имя создаваемой Таблицы");
const QString kOk = QStringLiteral("ОК");
const QString kYes = QStringLiteral("Да");
const QString kNo = QStringLiteral("Нет");
const QString kCancel = QStringLiteral("Отмена");

// Texts of the list's rows.
QStringList rows(NotepadPage* page) {
  QStringList texts;
  auto* list = find<QListWidget>(page, QStringLiteral("notepadList"));
  for (int i = 0; list != nullptr && i < list->count(); ++i) {
    texts << list->item(i)->text();
  }
  return texts;
}

void clickRow(NotepadPage* page, int row) {
  QTest::qWait(20);
  auto* list = find<QListWidget>(page, QStringLiteral("notepadList"));
  const QRect rect = list->visualItemRect(list->item(row));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

QString emptyText(NotepadPage* page) {
  auto* label = find<QLabel>(page, QStringLiteral("notepadEmptyText"));
  return label->isVisible() ? label->text() : QString();
}

bool shown(QWidget* page, const char* name) {
  auto* widget = find<QWidget>(page, QLatin1String(name));
  return widget != nullptr && widget->isVisible();
}

// Clicks the widget `name` of `page`, once the flow that closed the last
// dialog has gone on (it resumes from the event loop).
void press(QWidget* page, const char* name) {
  QTest::qWait(20);
  click(find<QWidget>(page, QLatin1String(name)));
}

void triggerMenu(QWidget* page, const char* name) {
  QTest::qWait(20);
  find<QAction>(page, QLatin1String(name))->trigger();
}

// Types `secret` into the password dialog of `mode` and confirms it.
bool answerPassword(PasMode mode, const char* secret) {
  QDialog* dialog = waitForDialog(pasModeName(mode));
  if (dialog == nullptr) {
    return false;
  }
  typeInto(find<QLineEdit>(dialog, QStringLiteral("passwordField")), QString::fromLatin1(secret));
  return pressButton(dialog, kOk);
}

// From the main page through the menu entry "Блокнот".
NotepadPage* openNotepad(AppHarness& harness) {
  auto* main = waitForTop<MainPage>(harness);
  if (main == nullptr) {
    return nullptr;
  }
  triggerMenu(main, "notepadAction");
  return waitForTop<NotepadPage>(harness);
}

// Adds a table through the floating button and its dialog.
bool addTable(NotepadPage* page, const QString& name) {
  press(page, "addButton");
  QDialog* dialog = waitForDialog(kTableDialogTitle);
  if (dialog == nullptr) {
    return false;
  }
  find<QLineEdit>(dialog, QStringLiteral("tableName"))->setText(name);
  return pressButton(dialog, kOk) && waitFor([&] { return rows(page).contains(name); });
}

// Adds a record to the open table with `title` as its first value.
bool addRecord(AppHarness& harness, NotepadPage* page, const QString& title) {
  const qsizetype before = rows(page).size();
  press(page, "addButton");
  auto* record = waitForTop<NotepadRecordPage>(harness);
  if (record == nullptr) {
    return false;
  }
  find<QPlainTextEdit>(record, QStringLiteral("fieldValue0"))->setPlainText(title);
  press(record, "recordOkButton");
  return waitFor([&] { return rows(page).size() == before + 1; });
}

// Leaves the notepad with the back arrow from the list of tables, answering
// the save question with `answer` (nothing when none is expected).
bool leave(AppHarness& harness, NotepadPage* page, const QString& answer = {}) {
  press(page, "backButton");
  if (!answer.isEmpty() && !answerDialog(kWarningTitle, answer)) {
    return false;
  }
  if (answer == kYes && !answerDialog(kMessageTitle, kOk)) {
    return false;
  }
  return waitForTop<MainPage>(harness) != nullptr;
}

// The notepad stored on the token, read with the application's client.
std::shared_ptr<notepad::Notepad> stored() {
  auto notepad = std::make_shared<notepad::Notepad>();
  const std::shared_ptr<client::CardWire> wire = cardWire();
  // The PIN again after a reconnect (the cached one).
  const auto pin = launch(verifyPin(false));
  waitFor([&] { return pin->done; });
  const auto info = launch(wire->readerGetNoteInf());
  waitFor([&] { return info->done; });
  const auto read = launch(ReadNote(notepad, info->value.value_or(QList<int>()), wire));
  waitFor([&] { return read->done; });
  return read->value.value_or(-99) == kNoteOk ? notepad : nullptr;
}

// The harness on the main page with a token of `options` in slot 0; the
// token's state file, or "" when that failed.
std::string startWith(AppHarness& harness, const std::string& token, const std::string& options) {
  if (!harness.pcsc().started()) {
    return {};
  }
  const std::string state = harness.addToken(token, options, 0);
  if (state.empty()) {
    return {};
  }
  harness.start();
  return harness.startToMainPage() ? state : std::string();
}

}  // namespace

class NotepadTest : public QObject {
  Q_OBJECT
 private slots:
  void tablesRecordsAndTheSaveQuestion();
  void recordsEditedAndDeleted();
  void damagedNotepadClearedOnRequest();
  void notepadPasswordPolicyAcrossAReconnect();
  void olderTokens();
  void clearingTheNotepad();
  void tooLargeRefusedBeforeTheToken();
};

void NotepadTest::tablesRecordsAndTheSaveQuestion() {
  AppHarness harness("notepad", kPort);
  QVERIFY(!startWith(harness, "a", "--version 6").empty());
  // "Блокнот" chosen twice in a row opens one notepad.
  auto* main = waitForTop<MainPage>(harness);
  QVERIFY(main != nullptr);
  find<QAction>(main, QStringLiteral("notepadAction"))->trigger();
  find<QAction>(main, QStringLiteral("notepadAction"))->trigger();
  NotepadPage* page = waitForTop<NotepadPage>(harness);
  QVERIFY(page != nullptr);
  QTest::qWait(300);
  QCOMPARE(harness.app()->navigator()->count(), 2);
  QCOMPARE(emptyText(page), QStringLiteral("Блокнот пока не содержит ни одной таблицы. Нажмите "
                                           "кнопку ниже для создания таблицы."));
  QVERIFY(!shown(page, "saveAction"));
  QVERIFY(!shown(page, "changedBadge"));

  // The name is required; "Отмена" adds nothing.
  press(page, "addButton");
  QDialog* dialog = waitForDialog(kTableDialogTitle);
  QVERIFY(dialog != nullptr);
  QCOMPARE(dialog->focusWidget(), find<QLineEdit>(dialog, QStringLiteral("tableName")));
  QVERIFY(pressButton(dialog, kOk));
  auto* error = find<QLabel>(dialog, QStringLiteral("tableNameError"));
  QVERIFY(waitFor([&] { return error->isVisible(); }));
  QCOMPARE(error->text(), QStringLiteral("Необходимо ввести имя таблицы!"));
  QVERIFY(pressButton(dialog, kCancel));
  QVERIFY(waitFor([&] { return !dialogOpen(kTableDialogTitle); }));
  QVERIFY(!page->notepad()->changed);

  // A name of one space is a name.
  QVERIFY(addTable(page, QStringLiteral("Почта")));
  QVERIFY(addTable(page, QStringLiteral(" ")));
  QCOMPARE(rows(page), (QStringList{QStringLiteral("Почта"), QStringLiteral(" ")}));
  QVERIFY(page->notepad()->changed);
  QVERIFY(shown(page, "changedBadge"));
  QVERIFY(shown(page, "unsavedWarning"));
  QVERIFY(shown(page, "saveAction"));

  clickRow(page, 0);
  QVERIFY(waitFor([&] { return !page->showingTables(); }));
  QCOMPARE(emptyText(page),
           QStringLiteral("Таблица 'Почта' пока не содержит ни одной записи. Нажмите кнопку ниже "
                          "для создания записи."));
  QVERIFY(shown(page, "deleteTableAction"));
  QVERIFY(addRecord(harness, page, QStringLiteral("Ящик на работе")));
  QVERIFY(addRecord(harness, page, QStringLiteral("Личный ящик")));
  QCOMPARE(rows(page),
           (QStringList{QStringLiteral("Ящик на работе"), QStringLiteral("Личный ящик")}));
  QCOMPARE(find<QLabel>(page, QStringLiteral("notepadListHeading"))->text(),
           QStringLiteral("Список записей в таблице 'Почта':"));

  // Back from the records goes to the tables and asks nothing; from the
  // tables it asks to save.
  press(page, "backButton");
  QVERIFY(waitFor([&] { return page->showingTables(); }));
  QVERIFY(!dialogOpen(kWarningTitle));
  QVERIFY(leave(harness, page, kYes));

  const auto saved = stored();
  QVERIFY(saved != nullptr);
  QCOMPARE(saved->tables.size(), size_t{2});
  QCOMPARE(saved->tables[0].name, std::string("Почта"));
  QCOMPARE(saved->tables[0].records.size(), size_t{2});
  QCOMPARE(saved->tables[0].records[1].fields[0].value, std::string("Личный ящик"));
  // The new records started from the built-in template.
  QCOMPARE(saved->tables[0].records[0].fields.size(), size_t{4});
  QCOMPARE(saved->tables[0].records[0].fields[3].columnType,
           notepad::NotepadColumnType::TypeSecret);

  // Reopened: read back from the token. Deleting every table hides the save
  // action, and leaving then asks nothing and writes nothing.
  page = openNotepad(harness);
  QVERIFY(page != nullptr);
  QCOMPARE(rows(page), (QStringList{QStringLiteral("Почта"), QStringLiteral(" ")}));
  QVERIFY(!page->notepad()->changed);
  for (int i = 0; i < 2; ++i) {
    clickRow(page, 0);
    QVERIFY(waitFor([&] { return !page->showingTables(); }));
    press(page, "deleteTableAction");
    QVERIFY(answerDialog(kWarningTitle, kYes));
    QVERIFY(waitFor([&] { return page->showingTables(); }));
  }
  QVERIFY(!emptyText(page).isEmpty());
  QVERIFY(!shown(page, "saveAction"));
  QVERIFY(leave(harness, page));
  QCOMPARE(stored()->tables.size(), size_t{2});

  // "Нет" leaves without saving.
  page = openNotepad(harness);
  QVERIFY(page != nullptr);
  QVERIFY(addTable(page, QStringLiteral("Ссылки")));
  QVERIFY(leave(harness, page, kNo));
  QCOMPARE(stored()->tables.size(), size_t{2});
}

void NotepadTest::recordsEditedAndDeleted() {
  AppHarness harness("notepad", kPort);
  QVERIFY(!startWith(harness, "a", "--version 6").empty());
  NotepadPage* page = openNotepad(harness);
  QVERIFY(page != nullptr);
  QVERIFY(addTable(page, QStringLiteral("Сайты")));
  clickRow(page, 0);
  QVERIFY(waitFor([&] { return !page->showingTables(); }));
  for (const char* title : {"first", "second", "third"}) {
    QVERIFY(addRecord(harness, page, QString::fromLatin1(title)));
  }

  // Edited: the edit button, a new first value, "ОК".
  clickRow(page, 1);
  auto* record = waitForTop<NotepadRecordPage>(harness);
  QVERIFY(record != nullptr);
  auto* value = find<QPlainTextEdit>(record, QStringLiteral("fieldValue0"));
  QVERIFY(!value->isEnabled());
  press(record, "editRecordButton");
  QVERIFY(value->isEnabled());
  value->setPlainText(QStringLiteral("second, edited"));
  press(record, "recordOkButton");
  QVERIFY(waitFor([&] { return top<NotepadPage>(harness) == page; }));

  // Edited and cancelled: unchanged.
  clickRow(page, 0);
  record = waitForTop<NotepadRecordPage>(harness);
  QVERIFY(record != nullptr);
  press(record, "editRecordButton");
  find<QPlainTextEdit>(record, QStringLiteral("fieldValue0"))->setPlainText(QStringLiteral("x"));
  press(record, "recordCancelButton");
  QVERIFY(waitFor([&] { return top<NotepadPage>(harness) == page; }));

  // Deleted after the question.
  clickRow(page, 2);
  record = waitForTop<NotepadRecordPage>(harness);
  QVERIFY(record != nullptr);
  press(record, "deleteRecordButton");
  QVERIFY(answerDialog(kWarningTitle, kYes));
  QVERIFY(waitFor([&] { return top<NotepadPage>(harness) == page; }));
  QCOMPARE(rows(page), (QStringList{QStringLiteral("first"), QStringLiteral("second, edited")}));

  // Saved with the warning line's own button; the changes sign goes.
  press(page, "saveNowButton");
  QVERIFY(answerDialog(kMessageTitle, kOk));
  QVERIFY(waitFor([&] { return !shown(page, "changedBadge"); }));
  QVERIFY(!shown(page, "unsavedWarning"));
  const auto saved = stored();
  QVERIFY(saved != nullptr);
  QCOMPARE(saved->tables[0].records.size(), size_t{2});
  QCOMPARE(saved->tables[0].records[1].fields[0].value, std::string("second, edited"));
  QCOMPARE(saved->header.activeCopy, uint8_t{1});
}

void NotepadTest::damagedNotepadClearedOnRequest() {
  AppHarness harness("notepad", kPort);
  QVERIFY(!startWith(harness, "a", "--version 5").empty());
  // A header that names copy 1 under a CRC that does not match.
  QByteArray header(30, '\0');
  header[0] = 1;
  header[2] = 30;
  header[5] = 0x12;
  const auto written = launch(cardWire()->readerWriteNote(0, header));
  QVERIFY(waitFor([&] { return written->done; }));
  QCOMPARE(written->value.value_or(-99), 0);

  const QString damaged = QStringLiteral(
      "Данные блокнота повреждены! Работа с блокнотом возможна после его очитски!\r\nУдалить "
      "все данные блокнота?");
  auto* main = waitForTop<MainPage>(harness);
  triggerMenu(main, "notepadAction");
  QVERIFY(answerDialog(kErrorTitle, kCancel, &damaged));
  QTest::qWait(200);
  QVERIFY(top<MainPage>(harness) != nullptr);

  triggerMenu(main, "notepadAction");
  QVERIFY(answerDialog(kErrorTitle, kOk, &damaged));
  NotepadPage* page = waitForTop<NotepadPage>(harness);
  QVERIFY(page != nullptr);
  QVERIFY(page->notepad()->tables.empty());
  QCOMPARE(page->notepad()->header.activeCopy, uint8_t{0});
  QVERIFY(page->notepad()->copySize > 0);
}

void NotepadTest::notepadPasswordPolicyAcrossAReconnect() {
  AppHarness harness("notepad", kPort);
  AppHarness::useInstantWaits();
  const std::string state = startWith(harness, "a", "--version 6");
  QVERIFY(!state.empty());
  NotepadPage* page = openNotepad(harness);
  QVERIFY(page != nullptr);

  // The policy switched on the settings page, with the PUK.
  triggerMenu(page, "notepadSettingsAction");
  auto* settings = waitForTop<NotepadSettingsPage>(harness);
  QVERIFY(settings != nullptr);
  auto* policy = find<QAbstractButton>(settings, QStringLiteral("tilePolicy"));
  QCOMPARE(policy->text(), QStringLiteral("Включить дополнительный пароль Блокнота"));
  click(policy);
  QVERIFY(answerDialog(kWarningTitle, kOk));
  QVERIFY(answerPassword(PasMode::ModePUK, kPuk));
  const QString on = QStringLiteral("Доступ к Блокноту по дополнительному паролю включён");
  QVERIFY(answerDialog(kMessageTitle, kOk, &on));
  QCOMPARE(policy->text(), QStringLiteral("Выключить дополнительный пароль Блокнота"));
  press(settings, "backButton");
  QVERIFY2(waitFor([&] { return top<NotepadPage>(harness) == page; }),
           qPrintable(harness.app()->navigator()->top()->objectName() + QStringLiteral(" ") +
                      (QApplication::activeModalWidget()
                           ? QApplication::activeModalWidget()->windowTitle()
                           : QString())));

  // The save that follows works under the new policy: the notepad password
  // is asked for.
  QVERIFY(addTable(page, QStringLiteral("Банки")));
  press(page, "saveAction");
  QVERIFY(answerPassword(PasMode::ModePasNote, kNotepadPassword));
  QVERIFY(answerDialog(kMessageTitle, kOk));
  QVERIFY(waitFor([&] { return !page->notepad()->changed; }));

  // The token pulled and put back: the save reconnects with the cached PIN
  // and notepad password and asks nothing.
  QVERIFY(addTable(page, QStringLiteral("Почта")));
  QVERIFY(harness.pcsc().Remove("a"));
  QVERIFY(harness.pcsc().Insert("a", state, 0));
  press(page, "saveAction");
  QDialog* answer = waitForDialog(kMessageTitle);
  QVERIFY2(answer != nullptr, qPrintable(QApplication::activeModalWidget() != nullptr
                                             ? QApplication::activeModalWidget()->windowTitle()
                                             : QStringLiteral("no dialog")));
  QCOMPARE(dialogText(answer), QStringLiteral("Блокнот сохранён на носителе"));
  QVERIFY(pressButton(answer, kOk));
  QVERIFY(leave(harness, page));

  // Opened again under the policy, after the token was pulled and put
  // back: the cached PIN and notepad password serve.
  QVERIFY(harness.pcsc().Remove("a"));
  QVERIFY(harness.pcsc().Insert("a", state, 0));
  page = openNotepad(harness);
  QVERIFY(page != nullptr);
  QCOMPARE(rows(page), (QStringList{QStringLiteral("Банки"), QStringLiteral("Почта")}));
  QCOMPARE(page->notepad()->policy, NotepadPolicyMode::ModePolicyNote);
  QVERIFY(leave(harness, page));

  // A new session: opening asks for the notepad password.
  harness.start();
  QVERIFY(harness.startToMainPage());
  auto* main = waitForTop<MainPage>(harness);
  triggerMenu(main, "notepadAction");
  QVERIFY(answerPassword(PasMode::ModePasNote, kNotepadPassword));
  page = waitForTop<NotepadPage>(harness);
  QVERIFY(page != nullptr);
  QCOMPARE(static_cast<int>(rows(page).size()), 2);
}

void NotepadTest::olderTokens() {
  struct Case {
    const char* options;
    bool passwordTiles;
  };
  const Case cases[] = {
      {"--version 3 --model st23l80", false},
      {"--version 5", false},
      {"--version 6 --model st23l80", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string what = c.options;
    AppHarness harness("notepad", kPort);
    QVERIFY2(!startWith(harness, "t" + std::to_string(n++), c.options).empty(), what.c_str());
    // Opened twice: an old token's area is made once and then used.
    for (int round = 0; round < 2; ++round) {
      NotepadPage* page = openNotepad(harness);
      QVERIFY2(page != nullptr, what.c_str());
      QCOMPARE(static_cast<int>(rows(page).size()), round);
      if (round == 0) {
        QVERIFY(addTable(page, QStringLiteral("T")));
        triggerMenu(page, "notepadSettingsAction");
        auto* settings = waitForTop<NotepadSettingsPage>(harness);
        QVERIFY2(settings != nullptr, what.c_str());
        QCOMPARE(shown(settings, "tilePolicy"), c.passwordTiles);
        QCOMPARE(shown(settings, "tileChangeNotePas"), c.passwordTiles);
        QCOMPARE(shown(settings, "tileUnblockNotePas"), c.passwordTiles);
        QVERIFY2(shown(settings, "tileTemplate"), what.c_str());
        press(settings, "backButton");
        QVERIFY(waitFor([&] { return top<NotepadPage>(harness) == page; }));
        QVERIFY2(leave(harness, page, kYes), what.c_str());
      } else {
        QVERIFY2(leave(harness, page), what.c_str());
      }
    }
  }
}

void NotepadTest::clearingTheNotepad() {
  AppHarness harness("notepad", kPort);
  AppHarness::useInstantWaits();
  const std::string state = startWith(harness, "a", "--version 6");
  QVERIFY(!state.empty());
  NotepadPage* page = openNotepad(harness);
  QVERIFY(page != nullptr);
  QVERIFY(addTable(page, QStringLiteral("Старое")));
  press(page, "saveAction");
  QVERIFY(answerDialog(kMessageTitle, kOk));
  QVERIFY(waitFor([&] { return !page->notepad()->changed; }));

  // The token pulled and put back: the wipe password reconnects.
  QVERIFY(harness.pcsc().Remove("a"));
  QVERIFY(harness.pcsc().Insert("a", state, 0));

  // Declined at the question: nothing happens.
  triggerMenu(page, "clearNotepadAction");
  QVERIFY(answerDialog(kWarningTitle, kCancel));
  QTest::qWait(200);
  QCOMPARE(static_cast<int>(rows(page).size()), 1);

  const QString question = QStringLiteral(
      "Внимание! Все данные блокнота будут удалены!\r\nНажмите 'ОК' для подтверждения "
      "действия.");
  triggerMenu(page, "clearNotepadAction");
  QVERIFY(answerDialog(kWarningTitle, kOk, &question));
  QVERIFY(answerPassword(PasMode::ModeClear, kWipePassword));
  QVERIFY(answerDialog(kMessageTitle, kOk));
  QVERIFY(waitFor([&] { return page->notepad()->tables.empty(); }));
  QVERIFY(!page->notepad()->changed);
  QVERIFY(!emptyText(page).isEmpty());
  const auto onToken = stored();
  QVERIFY(onToken != nullptr);
  QVERIFY(onToken->tables.empty());
  QCOMPARE(onToken->header.activeCopy, uint8_t{0});
}

void NotepadTest::tooLargeRefusedBeforeTheToken() {
  AppHarness harness("notepad", kPort);
  QVERIFY(harness.pcsc().started());
  harness.start();
  // Three records of 30,000 bytes each: each fits, the table does not.
  auto notepad = std::make_shared<notepad::Notepad>();
  notepad::NotepadTable table;
  table.name = "Big";
  for (int i = 0; i < 3; ++i) {
    notepad::NotepadRecord record;
    record.fields.push_back(
        {"Name", std::string(30000, 'a' + i), notepad::NotepadColumnType::TypeText});
    table.records.push_back(record);
  }
  notepad->tables.push_back(table);
  notepad->changed = true;
  auto* page = new NotepadPage(notepad);
  const auto closed = launch(harness.app()->navigator()->push(page));
  renewCardWire();
  const std::shared_ptr<client::CardWire> wire = cardWire();
  press(page, "saveAction");
  QDialog* error = waitForDialog(kErrorTitle);
  QVERIFY(error != nullptr);
  QVERIFY2(dialogText(error).startsWith(QStringLiteral("Таблица 'Big' слишком велика")),
           qPrintable(dialogText(error)));
  QVERIFY(pressButton(error, kOk));
  // No token call was made, and the changes are still there.
  QCOMPARE(wire->result(), -1);
  QVERIFY(notepad->changed);
  QVERIFY(shown(page, "changedBadge"));

  // Leaving with "Да" and a save that fails keeps the page and its changes;
  // "Нет" then leaves.
  press(page, "backButton");
  QVERIFY(answerDialog(kWarningTitle, kYes));
  QVERIFY(answerDialog(kErrorTitle, kOk));
  QTest::qWait(200);
  QVERIFY(!closed->done);
  QCOMPARE(harness.app()->navigator()->top(), page);
  press(page, "backButton");
  QVERIFY(answerDialog(kWarningTitle, kNo));
  QVERIFY(waitFor([&] { return closed->done; }));
}

}  // namespace kelvo::app::test

QTEST_MAIN(kelvo::app::test::NotepadTest)
#include "notepad_test.moc"
