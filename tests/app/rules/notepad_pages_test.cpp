// The notepad's record screen, template screen, record template store and
// secret clipboard, driven as a user would drive them, without tokens: the
// pages are pushed on a navigator in a shown window and closed with their
// buttons, arrows and keys.
#include <qcoro/qcorotask.h>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>
#include <optional>

#include "app_driver.h"
#include "icons.h"
#include "navigator.h"
#include "notepad/notepad_record_column_page.h"
#include "notepad/notepad_record_page.h"
#include "notepad/notepad_template.h"
#include "page_test_setup.h"
#include "secret_clipboard.h"
#include "palette.h"
#include "settings_store.h"
#include "theme.h"

// Lets the table of templateReading hold an optional record in a cell, since QTest::addColumn and
// QFETCH work through the meta type system. The macro has to stand outside every namespace, hence
// its place here.
Q_DECLARE_METATYPE(std::optional<kelvo::notepad::NotepadRecord>)

namespace kelvo::app::test {

using notepad::NotepadColumnType;
using notepad::NotepadRecord;
using notepad::NotepadRecordField;
using notepad::NotepadRecordMode;
using Kind = RecordAnswer::Kind;

namespace {

// Title of the questions both pages ask. Tests search for it to answer a question and also to show
// that none came up, so a changed title would make the negative checks pass for nothing.
const QString kWarning = QStringLiteral("Предупреждение");

// The literals become std::string bytes as they stand in the source, UTF-8 for Cyrillic. They end
// at the first NUL, so a value with an embedded NUL can't be built this way.
NotepadRecordField field(const char* name, const char* value,
                         NotepadColumnType type = NotepadColumnType::TypeText) {
  return {name, value, type};
}

// A record with one field of each type and values in all of them.
NotepadRecord fullRecord() {
  // Tests address these fields by position: 0 is one line of text, 1 is text with a line break, 2
  // the link, 3 the hidden value. Reordering them breaks the index checks below.
  NotepadRecord record;
  record.fields = {field("Название", "Почта"), field("Комментарий", "строка 1\nстрока 2"),
                   field("Ссылка", "mail.example.org", NotepadColumnType::TypeURL),
                   field("Пароль", "s3cr3t", NotepadColumnType::TypeSecret)};
  return record;
}

// Builds an entry by plain substitution without JSON escaping, so neither argument may hold a
// quote, a backslash or a line break. The type is an int rather than the enum so that the tables
// can also build entries with types out of range, such as 0, 4 and 9.
QString storedEntry(const char* name, const char* value, int type) {
  return QStringLiteral(R"({"field_name":"%1","field_value":"%2","field_type":%3})")
      .arg(QString::fromUtf8(name), QString::fromUtf8(value))
      .arg(type);
}

// Receives the URLs the pages open with the system's handler.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;

 public slots:
  // QDesktopServices calls this slot by its name as a string, so renaming it compiles and breaks
  // only at run time.
  void open(const QUrl& url) { opened.append(url); }
};

// Replaces the text of `box` by typing `text` on the keyboard, Cyrillic
// letters and line breaks included.
void typeText(QWidget* box, const QString& text) {
  // Works on the real key path: the selection made here is replaced by the first typed character,
  // so the box's own edit signals fire as they do for a user.
  box->setFocus(Qt::MouseFocusReason);
  QTest::keySequence(box, QKeySequence::SelectAll);
  // With nothing to type no character would replace the selection, so the Delete key empties the
  // box.
  if (text.isEmpty()) {
    QTest::keyClick(box, Qt::Key_Delete);
    return;
  }
  for (const QChar character : text) {
    // A line break goes in as the Return key, which a multi-line box turns into a new line. A
    // QLineEdit takes no line break from it, so texts with breaks belong in a QPlainTextEdit.
    if (character == QLatin1Char('\n')) {
      QTest::keyClick(box, Qt::Key_Return);
    } else {
      // QTest::keyClicks squeezes each character through Latin-1 and would lose Cyrillic. Here the
      // key code is unknown and the character travels as the event's text, which is what the box
      // inserts.
      QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(character), Qt::NoModifier);
    }
  }
}

// Puts `text` into `box` as a paste from the clipboard (replacing what it
// held), as a user brings in a long text.
void pasteInto(QWidget* box, const QString& text) {
  // Overwrites the clipboard and leaves the text there, so a test that checks the clipboard must
  // not paste in between. The text arrives as one edit, which keeps the 65,000-character cases
  // fast.
  QGuiApplication::clipboard()->setText(text);
  box->setFocus(Qt::MouseFocusReason);
  QTest::keySequence(box, QKeySequence::SelectAll);
  QTest::keySequence(box, QKeySequence::Paste);
}

// Reads either kind of value box. A null pointer or another kind of widget gives an empty string,
// so an emptiness check on its own does not show that the box was found.
QString textOf(const QWidget* box) {
  if (const auto* line = qobject_cast<const QLineEdit*>(box)) {
    return line->text();
  }
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(box)) {
    return plain->toPlainText();
  }
  return {};
}

// The parameters are taken by value because they live in the coroutine's frame past the caller's
// return. The shared cell stays empty while the page is open and is filled once push() resumes; a
// test that has ended already has left its cell alive for this late write.
QCoro::Task<void> pushAndKeep(Navigator* navigator, Page* page,
                              std::shared_ptr<std::optional<QVariant>> result) {
  *result = co_await navigator->push(page);
}

}  // namespace

// Each test opens a page with open() or openRecord(), works its widgets by object name, and then
// reads result_ through closed() or answer(). QTest runs init() and cleanup() around each test and
// around each row of a data table, so no window, setting or result passes from one row to the
// next.
class NotepadPagesTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void templateStoreRoundTrip();
  // QTest takes a slot whose name ends in _data as the table for the slot without that ending, and
  // does not run it as a test of its own.
  void templateReading_data();
  void templateReading();

  void createModeFocusesAndRefusesEmptyFirstField();
  void editModeEditsOnlyAfterTheEditButton();
  void cancelAndUneditedOkKeepTheRecord_data();
  void cancelAndUneditedOkKeepTheRecord();
  void deleteRecordAsks();
  void recordWithoutFields();
  void removeFieldInCreateModeAsksOnlyWithValue();
  void removeFieldInEditModeAlwaysAsks();
  void addFieldDialog();
  void addedFieldScrollsIntoView();
  void backAsksOnlyAfterChanges_data();
  void backAsksOnlyAfterChanges();
  void showTogglesTheEchoMode();
  void notepadIconsDraw();
  void openLink_data();
  void openLink();
  void copyButtons();
  void textBoxGrowsWithItsLines();
  void tooLongRecord_data();
  void tooLongRecord();

  void secretClipboardIsMarkedAndCleared();
  void secretClipboardKeepsWhatWasCopiedLater();
  void secretClearedWhenTheApplicationEnds();
  void newSecretDropsTheEarlierClear();

  void columnPageFirstFieldIsFixed();
  void columnTypeChangeAloneIsStored();
  void columnOkWithoutChangesStoresNothing();
  void columnEmptyNameRefused();
  void columnDeleteAndAdd();
  void columnTooLongName();
  void columnBackAsksOnlyAfterChanges();
  void escapeInAnOpenListClosesTheListOnly();

 private:
  // Pushes `page` over the base page; the result lands in `result_`.
  template <typename PageType>
  PageType* open(PageType* page);
  // Takes the record by value and moves it into the page, so callers may keep changing their own
  // copy to build the expected result.
  NotepadRecordPage* openRecord(NotepadRecord record, NotepadRecordMode mode);
  // The page's answer once it has closed.
  std::optional<RecordAnswer> answer();
  // Needs the cell that init() makes. It says only that the page has closed: a page that closes
  // without a value leaves a null QVariant, which still counts as closed.
  bool closed() const { return result_->has_value(); }
  QWidget* widget(const char* name, int index) const;
  // The type is part of the search: asking for a QLineEdit where the page built another kind of
  // box is meant to give null, and the tests use that to check which widget a field type gets.
  template <typename T>
  T* named(const char* name, int index = -1) const;
  // The number of field rows the open page shows.
  int shownRows(const char* valueName) const;

  // Holds the settings for the whole run. The directory is removed when the fixture is destroyed,
  // after the last test.
  QTemporaryDir settingsDir_;
  // After a dialog closes the offscreen platform activates no window, so
  // the widget that gets the focus shows as the window's focus widget.
  std::unique_ptr<QWidget> window_;
  // Owned by window_ as its child, so it dangles between cleanup() and the next init().
  Navigator* navigator_ = nullptr;
  // Turns null when the page is deleted after closing, so that named() can return null instead of
  // searching a destroyed page.
  QPointer<Page> page_;
  // Shared with the coroutine in pushAndKeep(). init() puts a new cell here for each test, so a
  // page of an earlier test that ends late writes into its own old cell.
  std::shared_ptr<std::optional<QVariant>> result_;
};

void NotepadPagesTest::initTestCase() {
  // Has to come before any use of a default-constructed QSettings, because the place such an
  // object reads and writes follows from application-wide settings. The tests clear that store
  // repeatedly, so it must be the temporary one.
  setUpPageTests(QStringLiteral("Kelvo Cipher Notepad Pages"), settingsDir_.path());
}

void NotepadPagesTest::init() {
  // A template stored by an earlier test would otherwise replace the built-in one that many tests
  // start from.
  QSettings().clear();
  window_ = std::make_unique<QWidget>();
  // The fixed size matters to addedFieldScrollsIntoView(), which needs twenty rows to be taller
  // than the window.
  window_->resize(480, 800);
  auto* layout = new QVBoxLayout(window_.get());
  layout->setContentsMargins(0, 0, 0, 0);
  navigator_ = new Navigator(window_.get());
  layout->addWidget(navigator_);
  // The base page lies under the page being tested, so that closing the latter has somewhere to
  // return to. Its own result is never awaited.
  navigator_->push(new Page);
  window_->show();
  // Focus and visibility checks need a window that is really on screen; without this wait the
  // first focus check could run too early.
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  // Empty optional: no page has closed yet.
  result_ = std::make_shared<std::optional<QVariant>>();
}

void NotepadPagesTest::cleanup() {
  // Dialogs left open by a failed check, then the queued resumptions and
  // deferred deletions, as the event loop would run them.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    // The list of top-level widgets holds window_ and hidden widgets too, so only visible dialogs
    // are picked. They are hidden and not deleted, since their owners still refer to them.
    if (qobject_cast<QDialog*>(widget) != nullptr && widget->isVisible()) {
      widget->hide();
    }
  }
  // Coroutines woken by the closed dialogs must run now, while the page and the navigator they go
  // back to still exist.
  QTest::qWait(10);
  // Destroys the navigator and the pages in it; the wait after it lets the remaining deferred
  // deletions run before the next test builds a new window.
  window_.reset();
  QTest::qWait(10);
  QSettings().clear();
}

template <typename PageType>
PageType* NotepadPagesTest::open(PageType* page) {
  // The coroutine runs at once up to its first suspension, and goes on after the returned task is
  // dropped, since a QCoro task does not cancel its coroutine. A test that opens a second page
  // must first set *result_ back to nullopt, or closed() would report the first page's end.
  page_ = page;
  pushAndKeep(navigator_, page, result_);
  return page;
}

NotepadRecordPage* NotepadPagesTest::openRecord(NotepadRecord record, NotepadRecordMode mode) {
  return open(new NotepadRecordPage(std::move(record), mode));
}

std::optional<RecordAnswer> NotepadPagesTest::answer() {
  // Runs the event loop until the page closes, for five seconds at most. A timeout gives nullopt,
  // which callers check before they look into the answer, so a page that stays open fails the test
  // without a crash.
  if (!waitFor([this] { return closed(); }, 5000)) {
    return std::nullopt;
  }
  const QVariant& value = **result_;
  // A page closed without a value counts as a default-constructed answer. A value of some other
  // type, below, is a failure and must not be mistaken for that.
  if (value.isNull()) {
    return RecordAnswer{};
  }
  if (!value.canConvert<RecordAnswer>()) {
    return std::nullopt;
  }
  return value.value<RecordAnswer>();
}

QWidget* NotepadPagesTest::widget(const char* name, int index) const {
  return named<QWidget>(name, index);
}

template <typename T>
T* NotepadPagesTest::named(const char* name, int index) const {
  // The page may be gone already, for example when a lookup follows its closing; null then fails
  // the caller's check.
  if (page_ == nullptr) {
    return nullptr;
  }
  // Rows carry their index in the object name, so ("fieldValue", 2) looks for "fieldValue2", while
  // the default index of -1 looks for the bare name, as in "addFieldButton".
  const QString full =
      index < 0 ? QLatin1String(name) : QLatin1String(name) + QString::number(index);
  return find<T>(page_, full);
}

// Counts upwards from index 0 and stops at the first row that is missing or hidden, so it relies
// on rows being numbered without gaps: with rows 0, 1 and 2 shown and 3 hidden it returns 3. Both
// pages use it, each with its own box name.
int NotepadPagesTest::shownRows(const char* valueName) const {
  int count = 0;
  while (QWidget* box = widget(valueName, count)) {
    if (!box->isVisible()) {
      break;
    }
    ++count;
  }
  return count;
}

// ---- The record template in the preference store ----

void NotepadPagesTest::templateStoreRoundTrip() {
  // The texts hold what a list of JSON strings could trip over: quotes, a backslash, a comma, a
  // line break, an empty name, and a value that is itself JSON.
  NotepadRecord record;
  record.fields = {field("Имя, \"в кавычках\" \\ и запятая", "значение\nс переводом строки"),
                   field("Я", "", NotepadColumnType::TypeURL),
                   field("", "{\"field_type\":1}", NotepadColumnType::TypeSecret)};
  storeDefaultRecord(record);
  std::optional<NotepadRecord> read = getDefaultRecord();
  QVERIFY(read.has_value());
  // The sizes are compared first to give a readable number on failure; the equality after it only
  // says yes or no.
  QCOMPARE(read->fields.size(), record.fields.size());
  QVERIFY(*read == record);

  // Each entry is compact JSON with its keys in the stored order.
  const QStringList stored = QSettings().value(kDefNoteRecordKey).toStringList();
  QCOMPARE(stored.size(), 3);
  QCOMPARE(stored.at(1), storedEntry("Я", "", 2));
  // The inner quotes of the value must be escaped in the entry, or the reader would take the value
  // for a nested object.
  const QString escaped =
      QString::fromUtf8(R"({"field_name":"","field_value":"{\"field_type\":1}","field_type":3})");
  QCOMPARE(stored.at(2), escaped);

  // A single field, read back from the store's file.
  NotepadRecord single;
  // A list of one string is a case of its own: in an INI file it is stored like a plain string,
  // and the comma in the name must not split it into two entries.
  single.fields = {field("a,b", "c", NotepadColumnType::TypeURL)};
  storeDefaultRecord(single);
  // Pushes the pending change out to the file before the read below.
  QSettings().sync();
  read = getDefaultRecord();
  QVERIFY(read.has_value());
  QVERIFY(*read == single);

  // The JSON object of one field and back.
  for (const NotepadRecordField& one : record.fields) {
    const QJsonObject object = fieldToJson(one);
    // Exactly three keys: an extra one would change the stored form even though the reading back
    // might still succeed.
    QCOMPARE(object.size(), 3);
    const std::optional<NotepadRecordField> back = fieldFromJson(object);
    QVERIFY(back.has_value());
    QVERIFY(*back == one);
  }
}

void NotepadPagesTest::templateReading_data() {
  // QVariant is used for the cell because the table needs a state that a string list can't
  // express, a key that was never written.
  QTest::addColumn<QVariant>("stored");  // an invalid QVariant: the key absent
  QTest::addColumn<std::optional<NotepadRecord>>("expected");

  const NotepadRecord builtIn = builtInRecord();
  // A failed check in a _data slot returns before any row is added. The size is tested ahead of
  // the indexing that follows, which would otherwise run past the end.
  QCOMPARE(builtIn.fields.size(), size_t{4});
  QCOMPARE(QString::fromStdString(builtIn.fields[0].name), QStringLiteral("Название"));
  QCOMPARE(QString::fromStdString(builtIn.fields[1].name), QStringLiteral("Комментарий"));
  QCOMPARE(QString::fromStdString(builtIn.fields[2].name), QStringLiteral("Ссылка"));
  QCOMPARE(QString::fromStdString(builtIn.fields[3].name), QStringLiteral("Скрытая информация"));
  // Parallel to the four names above. Both tables of types and names are pinned here because the
  // rows below, and tests of both pages, take builtInRecord() as their expected value.
  const NotepadColumnType types[] = {NotepadColumnType::TypeText, NotepadColumnType::TypeText,
                                     NotepadColumnType::TypeURL, NotepadColumnType::TypeSecret};
  for (size_t i = 0; i < 4; ++i) {
    QCOMPARE(builtIn.fields[i].columnType, types[i]);
    QVERIFY(builtIn.fields[i].value.empty());
  }

  NotepadRecord oneLink;
  oneLink.fields = {field("q", "", NotepadColumnType::TypeURL)};
  NotepadRecord two;
  two.fields = {field("Логин", "admin"), field("Ключ", "", NotepadColumnType::TypeSecret)};
  // The expected result for damaged settings: no record at all. The reader must tell this apart
  // from an absent key or an empty list, where the built-in record comes back.
  const std::optional<NotepadRecord> nothing;

  QTest::newRow("absent key") << QVariant() << std::optional(builtIn);
  QTest::newRow("empty list") << QVariant(QStringList{}) << std::optional(builtIn);
  QTest::newRow("one-letter link field")
      << QVariant(QStringList{storedEntry("q", "", 2)}) << std::optional(oneLink);
  QTest::newRow("two fields in order")
      << QVariant(QStringList{storedEntry("Логин", "admin", 1), storedEntry("Ключ", "", 3)})
      << std::optional(two);
  QTest::newRow("keys in another order")
      << QVariant(QStringList{R"({"field_type":2,"field_value":"","field_name":"q"})"})
      << std::optional(oneLink);
  // The object is cut off after its first pair.
  QTest::newRow("not JSON") << QVariant(QStringList{R"({"field_name":"q",)"}) << nothing;
  QTest::newRow("field_type 4") << QVariant(QStringList{storedEntry("q", "", 4)}) << nothing;
  QTest::newRow("field_type 0") << QVariant(QStringList{storedEntry("q", "", 0)}) << nothing;
  // The type must be a whole number; rounding or truncating 2.5 would let it pass as a link.
  QTest::newRow("field_type 2.5") << QVariant(QStringList{
                                         R"({"field_name":"q","field_value":"","field_type":2.5})"})
                                  << nothing;
  QTest::newRow("field_type as text")
      << QVariant(QStringList{R"({"field_name":"q","field_value":"","field_type":"2"})"})
      << nothing;
  QTest::newRow("field_name a number")
      << QVariant(QStringList{R"({"field_name":7,"field_value":"","field_type":1})"}) << nothing;
  QTest::newRow("field_value missing")
      << QVariant(QStringList{R"({"field_name":"q","field_type":1})"}) << nothing;
  QTest::newRow("an array") << QVariant(QStringList{R"(["q","",1])"}) << nothing;
  // One bad entry makes the whole template unreadable. The good one before it must not come back
  // alone, which would silently shorten the template.
  QTest::newRow("a good entry, then a bad one")
      << QVariant(QStringList{storedEntry("q", "", 2), storedEntry("w", "", 9)}) << nothing;
}

void NotepadPagesTest::templateReading() {
  QFETCH(QVariant, stored);
  QFETCH(std::optional<NotepadRecord>, expected);
  // For the row with an invalid QVariant nothing is written, so the key stays absent after the
  // clear in init().
  if (stored.isValid()) {
    QSettings().setValue(kDefNoteRecordKey, stored);
  }
  const std::optional<NotepadRecord> read = getDefaultRecord();
  // Once both sides agree on having a value, testing expected alone is enough to dereference both.
  QCOMPARE(read.has_value(), expected.has_value());
  if (expected) {
    QVERIFY(*read == *expected);
  }
}

// ---- The record page ----

void NotepadPagesTest::createModeFocusesAndRefusesEmptyFirstField() {
  openRecord(builtInRecord(), NotepadRecordMode::ModeRecCreate);
  QWidget* first = widget("fieldValue", 0);
  QVERIFY(first != nullptr);
  // The focus arrives through the event loop, so this polls and does not check just once.
  QTRY_VERIFY(first->hasFocus());
  QCOMPARE(named<QLabel>("fieldName", 0)->text(), QStringLiteral("Название"));
  QCOMPARE(named<QLabel>("fieldName", 3)->text(), QStringLiteral("Скрытая информация"));
  QCOMPARE(shownRows("fieldValue"), 4);

  // Editing from the start: boxes enabled, the add button and the delete
  // buttons of all fields but the first there; no edit or delete action.
  QVERIFY(first->isEnabled());
  QVERIFY(named<QToolButton>("addFieldButton")->isVisible());
  // The first field can't be removed, so its button does not exist at all, whereas the other rows'
  // buttons exist and are merely hidden when editing is off.
  QVERIFY(widget("deleteFieldButton", 0) == nullptr);
  for (int i = 1; i < 4; ++i) {
    QVERIFY(named<QToolButton>("deleteFieldButton", i)->isVisible());
  }
  QVERIFY(named<QToolButton>("editRecordButton") == nullptr);
  QVERIFY(named<QToolButton>("deleteRecordButton") == nullptr);
  // A link gets "Перейти", a hidden value "Показать" and a one-line box.
  QVERIFY(named<QToolButton>("openLinkButton", 2) != nullptr);
  QVERIFY(named<QToolButton>("showButton", 3) != nullptr);
  QVERIFY(named<QToolButton>("showButton", 0) == nullptr);
  QVERIFY(qobject_cast<QPlainTextEdit*>(widget("fieldValue", 2)) != nullptr);
  // The hidden value needs a QLineEdit because a QPlainTextEdit has no echo mode to mask text
  // with.
  auto* secret = named<QLineEdit>("fieldValue", 3);
  QVERIFY(secret != nullptr);
  QCOMPARE(secret->echoMode(), QLineEdit::Password);

  // Only the second field filled: refused, the message under the first.
  typeText(widget("fieldValue", 1), QStringLiteral("комментарий"));
  // Only the first field is mandatory; the second one's text must not make up for its absence.
  click(named<QPushButton>("recordOkButton"));
  QLabel* error = named<QLabel>("fieldError", 0);
  QTRY_VERIFY(error->isVisible());
  QCOMPARE(error->text(), QStringLiteral("Первое поле не может быть пустым"));
  QVERIFY(!closed());

  // Typing clears the message; then the record is answered with the
  // typed values and the template's names and types.
  typeText(first, QStringLiteral("Банк"));
  // Checked without polling: the message has to go in the same step as the keystroke.
  QVERIFY(!error->isVisible());
  typeText(secret, QStringLiteral("пин 1234"));
  click(named<QPushButton>("recordOkButton"));
  // The hidden value is gone from its box as the page closes.
  QVERIFY(secret->text().isEmpty());
  const std::optional<RecordAnswer> result = answer();
  QVERIFY(result.has_value());
  QCOMPARE(result->kind, Kind::Replace);
  // The link, field 2, was left empty and is expected back empty: fields other than the first may
  // stay blank.
  NotepadRecord expected = builtInRecord();
  expected.fields[0].value = "Банк";
  expected.fields[1].value = "комментарий";
  expected.fields[3].value = "пин 1234";
  QVERIFY(result->record == expected);
}

void NotepadPagesTest::editModeEditsOnlyAfterTheEditButton() {
  openRecord(fullRecord(), NotepadRecordMode::ModeRecEdit);
  auto* edit = named<QToolButton>("editRecordButton");
  QVERIFY(edit != nullptr && edit->isVisible());
  QCOMPARE(edit->toolTip(), QStringLiteral("Редактировать"));
  QCOMPARE(named<QToolButton>("deleteRecordButton")->toolTip(), QStringLiteral("Удалить запись"));
  QCOMPARE(textOf(widget("fieldValue", 1)), QStringLiteral("строка 1\nстрока 2"));
  QCOMPARE(textOf(widget("fieldValue", 3)), QStringLiteral("s3cr3t"));
  // Until the edit button is pressed, the record is only shown: boxes disabled, and no way to add
  // or remove a field.
  for (int i = 0; i < 4; ++i) {
    QVERIFY2(!widget("fieldValue", i)->isEnabled(), qPrintable(QString::number(i)));
  }
  for (int i = 1; i < 4; ++i) {
    // Present but hidden, unlike in field 0, where there is no such button.
    QVERIFY(!named<QToolButton>("deleteFieldButton", i)->isVisible());
  }
  QVERIFY(!named<QToolButton>("addFieldButton")->isVisible());

  click(edit);
  // The button is checkable and its state shows that editing is on. There is no way back to
  // viewing, which the second press below confirms.
  QVERIFY(edit->isChecked());
  for (int i = 0; i < 4; ++i) {
    QVERIFY(widget("fieldValue", i)->isEnabled());
  }
  QVERIFY(named<QToolButton>("deleteFieldButton", 3)->isVisible());
  QVERIFY(named<QToolButton>("addFieldButton")->isVisible());
  // A second press leaves editing on.
  click(edit);
  QVERIFY(edit->isChecked());
  QVERIFY(widget("fieldValue", 0)->isEnabled());

  typeText(widget("fieldValue", 0), QStringLiteral("Почта 2"));
  typeText(widget("fieldValue", 2), QStringLiteral("https://mail.example.org/in"));
  typeText(widget("fieldValue", 3), QStringLiteral("n3w"));
  click(named<QPushButton>("recordOkButton"));
  const std::optional<RecordAnswer> result = answer();
  QVERIFY(result.has_value());
  QCOMPARE(result->kind, Kind::Replace);
  // Field 1 was not touched, so its line break must come through the box unchanged.
  NotepadRecord expected = fullRecord();
  expected.fields[0].value = "Почта 2";
  expected.fields[2].value = "https://mail.example.org/in";
  expected.fields[3].value = "n3w";
  QVERIFY(result->record == expected);
}

void NotepadPagesTest::cancelAndUneditedOkKeepTheRecord_data() {
  QTest::addColumn<int>("mode");
  QTest::addColumn<bool>("pressEdit");
  QTest::addColumn<QString>("button");
  // The column holds the mode as an int, so the enum needs no meta type. Create mode has no edit
  // button, hence false for pressEdit there. In the last row nothing can be typed, and even ОК
  // must answer Keep.
  QTest::newRow("edit mode, edited, Отмена")
      << int(NotepadRecordMode::ModeRecEdit) << true << "recordCancelButton";
  QTest::newRow("create mode, edited, Отмена")
      << int(NotepadRecordMode::ModeRecCreate) << false << "recordCancelButton";
  QTest::newRow("edit mode, not editing, ОК")
      << int(NotepadRecordMode::ModeRecEdit) << false << "recordOkButton";
}

void NotepadPagesTest::cancelAndUneditedOkKeepTheRecord() {
  QFETCH(int, mode);
  QFETCH(bool, pressEdit);
  QFETCH(QString, button);
  openRecord(fullRecord(), static_cast<NotepadRecordMode>(mode));
  if (pressEdit) {
    click(named<QToolButton>("editRecordButton"));
  }
  QWidget* secret = widget("fieldValue", 3);
  // Boxes are enabled in the rows that edit and disabled in the row that only views, so this
  // chooses the typing without another column.
  if (secret->isEnabled()) {
    typeText(widget("fieldValue", 0), QStringLiteral("другое"));
    typeText(secret, QStringLiteral("другой"));
  }
  // Shown, so that its box keeps an undo history.
  click(named<QToolButton>("showButton", 3));
  click(find<QPushButton>(page_, button));
  // The hidden value is gone from its box as the page closes, undo history
  // included.
  QVERIFY(textOf(secret).isEmpty());
  // A line edit offers no undo while it masks its text, so without showing the value first this
  // check would pass whether or not the history had been cleared.
  QVERIFY(!qobject_cast<QLineEdit*>(secret)->isUndoAvailable());
  const std::optional<RecordAnswer> result = answer();
  QVERIFY(result.has_value());
  QCOMPARE(result->kind, Kind::Keep);
  // "Отмена" is itself the decision to drop the changes, so it asks nothing, in contrast to the
  // back arrow.
  QVERIFY(!dialogOpen(kWarning));
}

void NotepadPagesTest::deleteRecordAsks() {
  openRecord(fullRecord(), NotepadRecordMode::ModeRecEdit);
  const QString text = QStringLiteral("Удалить запись?");
  click(named<QToolButton>("deleteRecordButton"));
  // Passing &text makes the helper compare the question as well as press the button.
  QVERIFY(answerDialog(kWarning, QStringLiteral("Отмена"), &text));
  // Gives a page that wrongly closes on "Отмена" time to do so; without the wait the next check
  // would pass too early.
  QTest::qWait(50);
  QVERIFY(!closed());

  click(named<QToolButton>("deleteRecordButton"));
  QVERIFY(answerDialog(kWarning, QStringLiteral("Да"), &text));
  const std::optional<RecordAnswer> result = answer();
  QVERIFY(result.has_value());
  QCOMPARE(result->kind, Kind::Delete);
}

void NotepadPagesTest::recordWithoutFields() {
  // Create mode: nothing to fill, ОК answers an empty record as Keep.
  openRecord(NotepadRecord{}, NotepadRecordMode::ModeRecCreate);
  QCOMPARE(shownRows("fieldValue"), 0);
  click(named<QPushButton>("recordOkButton"));
  std::optional<RecordAnswer> result = answer();
  QVERIFY(result.has_value());
  QCOMPARE(result->kind, Kind::Keep);

  // Edit mode: the add button works once editing is on; the added field is
  // the first one, without a delete button.
  *result_ = std::nullopt;
  // The cell was emptied just before, since answer() would otherwise return the first page's
  // result at once. From here on page_ refers to the new page.
  openRecord(NotepadRecord{}, NotepadRecordMode::ModeRecEdit);
  QCOMPARE(shownRows("fieldValue"), 0);
  click(named<QToolButton>("editRecordButton"));
  click(named<QToolButton>("addFieldButton"));
  QDialog* dialog = waitForDialog(QStringLiteral("Выберите имя и тип создаваемого поля"));
  QVERIFY(dialog != nullptr);
  // The suggested name counts the existing fields plus one: none here gives №1, and four in
  // addFieldDialog() give №5.
  QCOMPARE(find<QLineEdit>(dialog, QStringLiteral("newFieldName"))->text(),
           QStringLiteral("Поле №1"));
  QVERIFY(pressButton(dialog, QStringLiteral("ОК")));
  QTRY_COMPARE(shownRows("fieldValue"), 1);
  QVERIFY(widget("deleteFieldButton", 0) == nullptr);
  // The window's focus widget is compared, not hasFocus(), because no window is active after the
  // dialog has closed.
  QTRY_COMPARE(window_->focusWidget(), widget("fieldValue", 0));
  typeText(widget("fieldValue", 0), QStringLiteral("первое"));
  click(named<QPushButton>("recordOkButton"));
  result = answer();
  QVERIFY(result.has_value());
  QCOMPARE(result->kind, Kind::Replace);
  NotepadRecord expected;
  expected.fields = {field("Поле №1", "первое")};
  QVERIFY(result->record == expected);
}

void NotepadPagesTest::removeFieldInCreateModeAsksOnlyWithValue() {
  openRecord(builtInRecord(), NotepadRecordMode::ModeRecCreate);
  const QString question = QStringLiteral("Удалить поле?");

  // An added field removed while empty: no question.
  click(named<QToolButton>("addFieldButton"));
  QVERIFY(
      answerDialog(QStringLiteral("Выберите имя и тип создаваемого поля"), QStringLiteral("ОК")));
  // The four built-in fields plus the new one, which gets index 4.
  QTRY_COMPARE(shownRows("fieldValue"), 5);
  click(named<QToolButton>("deleteFieldButton", 4));
  QTRY_COMPARE(shownRows("fieldValue"), 4);
  QVERIFY(!dialogOpen(kWarning));

  // With a value it asks; "Отмена" keeps the field.
  typeText(widget("fieldValue", 1), QStringLiteral("второе"));
  typeText(widget("fieldValue", 3), QStringLiteral("тайна"));
  click(named<QToolButton>("deleteFieldButton", 1));
  QVERIFY(answerDialog(kWarning, QStringLiteral("Отмена"), &question));
  // Time for a wrong removal to show before the rows are counted.
  QTest::qWait(50);
  QCOMPARE(shownRows("fieldValue"), 4);

  // "Да" removes it; the fields after it move up with what was typed.
  click(named<QToolButton>("deleteFieldButton", 1));
  QVERIFY(answerDialog(kWarning, QStringLiteral("Да"), &question));
  QTRY_COMPARE(shownRows("fieldValue"), 3);
  // With field 1 gone, the link moves from index 2 to 1 and the hidden field from 3 to 2. The
  // typed value must move with its name, not stay at its old index.
  QCOMPARE(named<QLabel>("fieldName", 1)->text(), QStringLiteral("Ссылка"));
  QCOMPARE(named<QLabel>("fieldName", 2)->text(), QStringLiteral("Скрытая информация"));
  QCOMPARE(textOf(widget("fieldValue", 2)), QStringLiteral("тайна"));

  // An empty built-in field goes without a question too.
  click(named<QToolButton>("deleteFieldButton", 1));
  // Index 1 is now the link, still empty, so it goes at once. What remains is the first field and
  // the hidden one.
  QTRY_COMPARE(shownRows("fieldValue"), 2);
  QVERIFY(!dialogOpen(kWarning));

  typeText(widget("fieldValue", 0), QStringLiteral("имя"));
  click(named<QPushButton>("recordOkButton"));
  const std::optional<RecordAnswer> result = answer();
  QVERIFY(result.has_value());
  QCOMPARE(result->kind, Kind::Replace);
  NotepadRecord expected;
  expected.fields = {field("Название", "имя"),
                     field("Скрытая информация", "тайна", NotepadColumnType::TypeSecret)};
  QVERIFY(result->record == expected);
}

void NotepadPagesTest::removeFieldInEditModeAlwaysAsks() {
  NotepadRecord record = fullRecord();
  // The field is emptied on purpose: in create mode this removal would go through without a
  // question, in edit mode it must ask all the same.
  record.fields[1].value.clear();
  openRecord(record, NotepadRecordMode::ModeRecEdit);
  click(named<QToolButton>("editRecordButton"));
  const QString question = QStringLiteral("Удалить поле?");
  click(named<QToolButton>("deleteFieldButton", 1));
  QVERIFY(answerDialog(kWarning, QStringLiteral("Да"), &question));
  QTRY_COMPARE(shownRows("fieldValue"), 3);
  click(named<QPushButton>("recordOkButton"));
  const std::optional<RecordAnswer> result = answer();
  QVERIFY(result.has_value());
  QCOMPARE(result->kind, Kind::Replace);
  // The local copy gets the same removal and then serves as the expected record.
  record.fields.erase(record.fields.begin() + 1);
  QVERIFY(result->record == record);
}

void NotepadPagesTest::addFieldDialog() {
  openRecord(builtInRecord(), NotepadRecordMode::ModeRecCreate);
  // Serves both as the window title to search for and as the text expected inside the dialog.
  const QString title = QStringLiteral("Выберите имя и тип создаваемого поля");

  // "Отмена" adds nothing.
  click(named<QToolButton>("addFieldButton"));
  QVERIFY(answerDialog(title, QStringLiteral("Отмена")));
  QTest::qWait(50);
  QCOMPARE(shownRows("fieldValue"), 4);

  click(named<QToolButton>("addFieldButton"));
  QDialog* dialog = waitForDialog(title);
  QVERIFY(dialog != nullptr);
  QCOMPARE(dialog->objectName(), QStringLiteral("addFieldDialog"));
  QCOMPARE(dialogText(dialog), title);
  auto* name = find<QLineEdit>(dialog, QStringLiteral("newFieldName"));
  auto* type = find<QComboBox>(dialog, QStringLiteral("newFieldType"));
  QVERIFY(name != nullptr && type != nullptr);
  QCOMPARE(name->text(), QStringLiteral("Поле №5"));
  QTRY_VERIFY(name->hasFocus());
  QCOMPARE(type->count(), 3);
  QCOMPARE(type->itemText(0), QStringLiteral("Текст"));
  QCOMPARE(type->itemText(1), QStringLiteral("Ссылка"));
  QCOMPARE(type->itemText(2), QStringLiteral("Скрытое"));
  QCOMPARE(type->currentIndex(), 0);
  // The label must be tied to the input as its buddy; finding the right words alone would not show
  // that a screen reader can connect the two.
  bool labelled = false;
  for (const QLabel* label : dialog->findChildren<QLabel*>()) {
    labelled = labelled || (label->text() == QStringLiteral("Имя поля") && label->buddy() == name);
  }
  QVERIFY(labelled);

  // The name emptied and the hidden type chosen.
  typeText(name, QString());
  // The list runs text, link, hidden, so index 2 asks for the hidden type. The new row below must
  // then come with a masked QLineEdit and a show button.
  type->setCurrentIndex(2);
  QVERIFY(pressButton(dialog, QStringLiteral("ОК")));
  QTRY_COMPARE(shownRows("fieldValue"), 5);
  // An empty name is accepted here, while the template page refuses one, as
  // columnEmptyNameRefused() shows.
  QCOMPARE(named<QLabel>("fieldName", 4)->text(), QString());
  auto* added = named<QLineEdit>("fieldValue", 4);
  QVERIFY(added != nullptr);
  QCOMPARE(added->echoMode(), QLineEdit::Password);
  QVERIFY(named<QToolButton>("showButton", 4) != nullptr);
  QTRY_COMPARE(window_->focusWidget(), added);

  typeText(widget("fieldValue", 0), QStringLiteral("x"));
  typeText(added, QStringLiteral("y"));
  click(named<QPushButton>("recordOkButton"));
  const std::optional<RecordAnswer> result = answer();
  QVERIFY(result.has_value());
  QCOMPARE(result->kind, Kind::Replace);
  QCOMPARE(result->record.fields.size(), size_t{5});
  // The new field must be appended last, keeping the empty name and the chosen type.
  QVERIFY(result->record.fields[4] == field("", "y", NotepadColumnType::TypeSecret));
}

void NotepadPagesTest::addedFieldScrollsIntoView() {
  NotepadRecord record;
  for (int i = 0; i < 20; ++i) {
    record.fields.push_back(field("Поле", "значение"));
  }
  openRecord(record, NotepadRecordMode::ModeRecCreate);
  auto* scroll = named<QScrollArea>("recordScroll");
  QVERIFY(scroll != nullptr);
  // The scroll range is known only after the layout has run. A range of zero would mean that all
  // rows fit and the rest of the test proves nothing.
  QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
  QCOMPARE(scroll->verticalScrollBar()->value(), 0);

  click(named<QToolButton>("addFieldButton"));
  QVERIFY(
      answerDialog(QStringLiteral("Выберите имя и тип создаваемого поля"), QStringLiteral("ОК")));
  QTRY_COMPARE(shownRows("fieldValue"), 21);
  QWidget* added = widget("fieldValue", 20);
  // Waits for the focus first, then for the scrolling, as the two need not happen in the same pass
  // of the event loop.
  QTRY_COMPARE(window_->focusWidget(), added);
  QTRY_VERIFY(scroll->verticalScrollBar()->value() > 0);
  // Maps the box into the viewport's coordinates; contains() then demands that its top and its
  // bottom both lie in the visible part, so a half-shown row fails.
  const QRect inViewport(added->mapTo(scroll->viewport(), QPoint(0, 0)), added->size());
  QVERIFY2(scroll->viewport()->rect().contains(inViewport),
           qPrintable(QStringLiteral("box at %1,%2 in a viewport of height %3")
                          .arg(inViewport.top())
                          .arg(inViewport.bottom())
                          .arg(scroll->viewport()->height())));
  // The floating button does not cover the new row's buttons.
  auto* copy = named<QToolButton>("copyButton", 20);
  auto* add = named<QToolButton>("addFieldButton");
  // Both rectangles must share one origin. The copy button is mapped to the scroll area, while
  // add->pos() is relative to the add button's parent, so the comparison holds as long as that
  // parent starts at the same point as the scroll area.
  QVERIFY(!QRect(copy->mapTo(scroll, QPoint(0, 0)), copy->size())
               .intersects(QRect(add->pos(), add->size())));
}

void NotepadPagesTest::backAsksOnlyAfterChanges_data() {
  QTest::addColumn<bool>("useKey");
  QTest::addColumn<bool>("edit");
  QTest::addColumn<bool>("addField");
  // Arrow and key must behave alike. Adding a field counts as a change even when nothing is typed
  // in it, which is what the last row covers.
  QTest::newRow("arrow, no changes") << false << false << false;
  QTest::newRow("Escape, no changes") << true << false << false;
  QTest::newRow("arrow, typed") << false << true << false;
  QTest::newRow("Escape, typed") << true << true << false;
  QTest::newRow("arrow, field added") << false << false << true;
}

void NotepadPagesTest::backAsksOnlyAfterChanges() {
  QFETCH(bool, useKey);
  QFETCH(bool, edit);
  QFETCH(bool, addField);
  openRecord(fullRecord(), NotepadRecordMode::ModeRecEdit);
  click(named<QToolButton>("editRecordButton"));
  if (edit) {
    typeText(widget("fieldValue", 1), QStringLiteral("правка"));
  }
  if (addField) {
    click(named<QToolButton>("addFieldButton"));
    QVERIFY(
        answerDialog(QStringLiteral("Выберите имя и тип создаваемого поля"), QStringLiteral("ОК")));
    QTRY_COMPARE(shownRows("fieldValue"), 5);
  }
  const bool changed = edit || addField;
  const auto goBack = [&] {
    if (useKey) {
      // Escape goes to the widget that has the focus in the window, as on a real keyboard, and has
      // to find its way up to the page from there. The page itself takes it if nothing is focused.
      QWidget* focused = window_->focusWidget();
      QTest::keyClick(focused != nullptr ? focused : page_.data(), Qt::Key_Escape);
    } else {
      click(find<QToolButton>(page_, QStringLiteral("backButton")));
    }
  };
  const QString question = QStringLiteral("Удалить внесённые изменения в запись?");
  goBack();
  // The first round refuses, and the page must stay open and still know about its changes: the
  // second attempt has to ask again.
  if (changed) {
    QVERIFY(answerDialog(kWarning, QStringLiteral("Отмена"), &question));
    QTest::qWait(50);
    QVERIFY(!closed());
    goBack();
    QVERIFY(answerDialog(kWarning, QStringLiteral("Да"), &question));
  }
  const std::optional<RecordAnswer> result = answer();
  QVERIFY(result.has_value());
  // Leaving by back never delivers the edits, with or without a question.
  QCOMPARE(result->kind, Kind::Keep);
  if (!changed) {
    QVERIFY(!dialogOpen(kWarning));
  }
}

void NotepadPagesTest::showTogglesTheEchoMode() {
  openRecord(fullRecord(), NotepadRecordMode::ModeRecEdit);
  auto* secret = named<QLineEdit>("fieldValue", 3);
  auto* show = named<QToolButton>("showButton", 3);
  QVERIFY(secret != nullptr && show != nullptr);
  QCOMPARE(show->toolTip(), QStringLiteral("Показать"));
  QCOMPARE(show->accessibleName(), QStringLiteral("Показать"));
  QCOMPARE(secret->echoMode(), QLineEdit::Password);
  // Comparing cache keys tells whether the button got another icon without comparing pixels.
  const qint64 hiddenIcon = show->icon().cacheKey();

  // Editing is still off at this point, so the value can be shown in a record that is only being
  // viewed.
  click(show);
  QCOMPARE(secret->echoMode(), QLineEdit::Normal);
  QVERIFY(show->isChecked());
  QVERIFY(show->icon().cacheKey() != hiddenIcon);
  click(show);
  QCOMPARE(secret->echoMode(), QLineEdit::Password);
  QVERIFY(!show->isChecked());

  // The shown state follows the field when an earlier field goes.
  click(show);
  click(named<QToolButton>("editRecordButton"));
  click(named<QToolButton>("deleteFieldButton", 2));
  QVERIFY(answerDialog(kWarning, QStringLiteral("Да")));
  QTRY_COMPARE(shownRows("fieldValue"), 3);
  // The secret moved from index 3 to 2 when the link was removed. The box is looked up again by
  // name, because the pointer taken earlier may belong to a row that was replaced.
  QCOMPARE(named<QLineEdit>("fieldValue", 2)->echoMode(), QLineEdit::Normal);
  QCOMPARE(named<QLineEdit>("fieldValue", 2)->text(), QStringLiteral("s3cr3t"));
}

void NotepadPagesTest::notepadIconsDraw() {
  // Each icon of the notepad screens loads and puts ink in its square, in
  // the colour asked for.
  for (const char* name : {icon::kAdd, icon::kDelete, icon::kEdit, icon::kSave, icon::kWarning,
                           icon::kEye, icon::kEyeOff, icon::kOpenLink}) {
    const QIcon drawn = appIcon(QLatin1String(name), palette::kAccentOrange);
    QVERIFY2(!drawn.isNull(), name);
    // Drawing into a pixmap is the real test: an icon can be non-null and still paint nothing.
    const QImage image = drawn.pixmap(QSize(24, 24)).toImage();
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        // Pixels at the edges are partly transparent and their colour is subject to rounding, so
        // only fully opaque ones are compared.
        if (pixel.alpha() == 255) {
          QCOMPARE(pixel.rgb(), palette::kAccentOrange.rgb());
          ++inked;
        }
      }
    }
    // At a scale of 1 the square has 576 pixels; more than 20 opaque ones rule out an empty
    // drawing, and thin line icons still pass.
    QVERIFY2(inked > 20, name);
  }
}

void NotepadPagesTest::openLink_data() {
  QTest::addColumn<QString>("value");
  QTest::addColumn<QString>("opened");  // empty: nothing opened
  QTest::newRow("host only") << "example.org"
                             << "http://example.org";
  QTest::newRow("full link with spaces around") << "  https://example.org/a?b=1  "
                                                << "https://example.org/a?b=1";
  QTest::newRow("empty") << ""
                         << "";
}

void NotepadPagesTest::openLink() {
  QFETCH(QString, value);
  QFETCH(QString, opened);
  UrlCatcher catcher;
  // Both schemes are caught, because the expected links use both; an uncaught one would go to the
  // system's browser.
  QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
  QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
  NotepadRecord record;
  record.fields = {field("Название", "сайт"), field("Ссылка", "", NotepadColumnType::TypeURL)};
  // Set apart from the rest since field() takes a C string and the table holds a QString.
  record.fields[1].value = value.toStdString();
  openRecord(record, NotepadRecordMode::ModeRecEdit);
  auto* button = named<QToolButton>("openLinkButton", 1);
  QVERIFY(button != nullptr);
  QCOMPARE(button->toolTip(), QStringLiteral("Перейти"));
  click(button);
  // For the empty row this leaves time for a wrong opening to arrive, and it has to come before
  // the handlers are removed.
  QTest::qWait(20);
  // The handlers refer to an object on this function's stack, so they are taken off before it
  // goes.
  QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  if (opened.isEmpty()) {
    QVERIFY(catcher.opened.isEmpty());
  } else {
    QCOMPARE(catcher.opened.size(), 1);
    QCOMPARE(catcher.opened.first(), QUrl(opened));
  }
}

void NotepadPagesTest::copyButtons() {
  openRecord(fullRecord(), NotepadRecordMode::ModeRecCreate);
  // The format by which clipboard managers such as KDE's recognise a password and leave it out of
  // their history.
  const QString hint = QStringLiteral("x-kde-passwordManagerHint");
  QClipboard* clipboard = QGuiApplication::clipboard();

  // The current text of the box, not the one the page opened with.
  typeText(widget("fieldValue", 1), QStringLiteral("новое\nзначение"));
  auto* copy = named<QToolButton>("copyButton", 1);
  QCOMPARE(copy->toolTip(), QStringLiteral("Копировать"));
  click(copy);
  QCOMPARE(clipboard->text(), QStringLiteral("новое\nзначение"));
  QVERIFY(!clipboard->mimeData()->hasFormat(hint));

  // Field 3 is the hidden one, so its copy must carry the mark; the value is still masked on
  // screen at this moment.
  click(named<QToolButton>("copyButton", 3));
  QCOMPARE(clipboard->text(), QStringLiteral("s3cr3t"));
  QVERIFY(clipboard->mimeData()->hasFormat(hint));
  QCOMPARE(clipboard->mimeData()->data(hint), QByteArray("secret"));

  // The ordinary copy after a secret one replaces all of the clipboard's data, so the mark must
  // not linger.
  click(named<QToolButton>("copyButton", 2));
  QCOMPARE(clipboard->text(), QStringLiteral("mail.example.org"));
  QVERIFY(!clipboard->mimeData()->hasFormat(hint));
}

void NotepadPagesTest::textBoxGrowsWithItsLines() {
  openRecord(fullRecord(), NotepadRecordMode::ModeRecCreate);
  auto* box = named<QPlainTextEdit>("fieldValue", 0);
  QTRY_VERIFY(box->isVisible());
  typeText(box, QStringLiteral("одна строка"));
  QTest::qWait(20);
  // Measured only after the layout has settled, as it is the yardstick for both height checks
  // below.
  const int oneLine = box->height();
  // Builds "1" to "6" on six lines. More than twice the height of one line is asked for, not six
  // times, because the box's margins do not grow with the text.
  QString lines = QStringLiteral("1");
  for (int i = 2; i <= 6; ++i) {
    lines += QStringLiteral("\n") + QString::number(i);
  }
  typeText(box, lines);
  QTRY_VERIFY(box->height() > oneLine * 2);
  // Every line shows: the box has nothing left to scroll, and the last line
  // lies inside it.
  QTRY_COMPARE(box->verticalScrollBar()->maximum(), 0);
  // textCursor() returns a copy, so moving it to the end does not scroll the box and can't
  // influence what is measured.
  QTextCursor end = box->textCursor();
  end.movePosition(QTextCursor::End);
  QVERIFY(box->cursorRect(end).bottom() <= box->viewport()->height());
  QCOMPARE(box->verticalScrollBar()->value(), 0);
  // Other fields keep their single line.
  QVERIFY(named<QPlainTextEdit>("fieldValue", 2)->height() < oneLine + 4);
}

void NotepadPagesTest::tooLongRecord_data() {
  QTest::addColumn<QStringList>("values");  // one text field each, names empty
  QTest::addColumn<int>("errorField");      // -1: no field message
  QTest::addColumn<bool>("recordTooLarge");

  // One field: its element (5 + value) and its 2-byte length make the body.
  QTest::newRow("largest single value")
      << QStringList{QString(65528, QLatin1Char('a'))} << -1 << false;
  // 5 + 65,529 = 65,534 still fits the element's 16-bit length, but the 2-byte length before it
  // brings the body to 65,536, one over. The row above ends at exactly 65,535. The blame is
  // therefore on the record and not on a field.
  QTest::newRow("one byte more: the record")
      << QStringList{QString(65529, QLatin1Char('a'))} << -1 << true;
  // Too long by itself, before the element's 5 bytes are added.
  QTest::newRow("value over 65,535 bytes")
      << QStringList{QString(65536, QLatin1Char('a'))} << 0 << false;
  // The value fits in 65,535 bytes, but its element is 5 + 65,531 = 65,536. The "x" keeps the
  // first field from being refused as empty.
  QTest::newRow("field element over the limit")
      << QStringList{QStringLiteral("x"), QString(65531, QLatin1Char('a'))} << 1 << false;
  // 32,768 Cyrillic letters: half the characters, twice the bytes.
  QTest::newRow("bytes, not characters")
      << QStringList{QStringLiteral("x"), QString(32768, QChar(0x044F))} << 1 << false;
  // Each element takes 40,005 bytes and 2 for its length, together 80,014, so neither field is at
  // fault and the whole record is.
  QTest::newRow("fields fit, the record does not")
      << QStringList{QString(40000, QLatin1Char('a')), QString(40000, QLatin1Char('b'))} << -1
      << true;
}

void NotepadPagesTest::tooLongRecord() {
  QFETCH(QStringList, values);
  QFETCH(int, errorField);
  QFETCH(bool, recordTooLarge);
  NotepadRecord record;
  // The page opens with empty fields and gets the values by paste, so the limits are tested on
  // what was entered and not on what was passed in.
  for (qsizetype i = 0; i < values.size(); ++i) {
    record.fields.push_back(field("", ""));
  }
  openRecord(record, NotepadRecordMode::ModeRecCreate);
  for (qsizetype i = 0; i < values.size(); ++i) {
    pasteInto(widget("fieldValue", static_cast<int>(i)), values.at(i));
    // Shows that the box kept the whole text; a box that cut it short would make the limit checks
    // pass or fail for the wrong reason.
    QCOMPARE(textOf(widget("fieldValue", static_cast<int>(i))).size(), values.at(i).size());
  }
  click(named<QPushButton>("recordOkButton"));
  // The three outcomes exclude one another: a dialog for the record, a message under one field, or
  // a closed page with the answer.
  if (recordTooLarge) {
    const QString text = QStringLiteral("Запись слишком велика для Блокнота");
    QVERIFY(answerDialog(QStringLiteral("Ошибка"), QStringLiteral("ОК"), &text));
    QTest::qWait(50);
    QVERIFY(!closed());
  } else if (errorField >= 0) {
    QLabel* error = named<QLabel>("fieldError", errorField);
    QTRY_VERIFY(error->isVisible());
    QCOMPARE(error->text(), QStringLiteral("Слишком длинный текст: не больше 65 535 байт"));
    QTest::qWait(50);
    QVERIFY(!closed());
    QVERIFY(!dialogOpen(QStringLiteral("Ошибка")));
    // Only the field at fault may carry a message.
    for (qsizetype i = 0; i < values.size(); ++i) {
      if (i != errorField) {
        QVERIFY(!named<QLabel>("fieldError", static_cast<int>(i))->isVisible());
      }
    }
  } else {
    const std::optional<RecordAnswer> result = answer();
    QVERIFY(result.has_value());
    QCOMPARE(result->kind, Kind::Replace);
    // The accepted row sits exactly on the limit, so a limit that is one too strict fails here.
    QCOMPARE(result->record.bodySize(), size_t{65535});
  }
}

// ---- The secret clipboard ----

void NotepadPagesTest::secretClipboardIsMarkedAndCleared() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // A short lifetime makes the clearing observable within the test.
  copySecretToClipboard(QStringLiteral("тайна"), std::chrono::milliseconds(200));
  QCOMPARE(clipboard->text(), QStringLiteral("тайна"));
  // The data belongs to the clipboard and is replaced when the content changes, so the pointer is
  // not used after the clearing below.
  const QMimeData* data = clipboard->mimeData();
  QVERIFY(data->hasFormat(QStringLiteral("text/plain")));
  QVERIFY(data->formats().contains(QStringLiteral("x-kde-passwordManagerHint")));
  QCOMPARE(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
  QCOMPARE(data->data(QStringLiteral("text/plain")), QStringLiteral("тайна").toUtf8());
  QTRY_VERIFY_WITH_TIMEOUT(clipboard->text().isEmpty(), 3000);

  // A plain copy carries no hint and stays.
  copyToClipboard(QStringLiteral("открыто"));
  QVERIFY(!clipboard->mimeData()->hasFormat(QStringLiteral("x-kde-passwordManagerHint")));
  // Longer than the 200 ms of the secret before it, so a clear left over from that copy would have
  // struck by now.
  QTest::qWait(300);
  QCOMPARE(clipboard->text(), QStringLiteral("открыто"));
}

void NotepadPagesTest::secretClipboardKeepsWhatWasCopiedLater() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  copySecretToClipboard(QStringLiteral("тайна"), std::chrono::milliseconds(200));
  // Takes the secret's place while its clear is still due. When the 200 ms are up, the clear must
  // notice that the clipboard no longer holds the secret.
  copyToClipboard(QStringLiteral("другое"));
  QTest::qWait(500);
  QCOMPARE(clipboard->text(), QStringLiteral("другое"));
}

void NotepadPagesTest::secretClearedWhenTheApplicationEnds() {
  // What the application does as it ends: the pending secret goes, what
  // was copied after it stays.
  QClipboard* clipboard = QGuiApplication::clipboard();
  // Uses the default lifetime, since the clearing is asked for directly and no timer is waited
  // for.
  copySecretToClipboard(QStringLiteral("тайна"));
  clearSecretFromClipboard();
  // Checked without polling: as the application ends no event loop may be left to finish the job,
  // so the clearing has to be done when the call returns.
  QVERIFY(clipboard->text().isEmpty());
  copySecretToClipboard(QStringLiteral("тайна"));
  copyToClipboard(QStringLiteral("другое"));
  clearSecretFromClipboard();
  QCOMPARE(clipboard->text(), QStringLiteral("другое"));
}

void NotepadPagesTest::newSecretDropsTheEarlierClear() {
  // The same secret copied again just before the first copy's time is up:
  // only the second copy's time counts.
  QClipboard* clipboard = QGuiApplication::clipboard();
  // The first clear is due at 300 ms. The second copy, made at about 150 ms, is due at about 3,150
  // ms. At about 750 ms the text must still be there, which fails if the first clear was not
  // dropped.
  copySecretToClipboard(QStringLiteral("тайна"), std::chrono::milliseconds(300));
  QTest::qWait(150);
  // The text is the same both times on purpose: comparing the clipboard's content can't tell the
  // two copies apart, so the earlier clear has to be cancelled or recognised in another way.
  copySecretToClipboard(QStringLiteral("тайна"), std::chrono::milliseconds(3000));
  QTest::qWait(600);
  QCOMPARE(clipboard->text(), QStringLiteral("тайна"));
  QTRY_VERIFY_WITH_TIMEOUT(clipboard->text().isEmpty(), 6000);
}

// ---- The template page ----

void NotepadPagesTest::columnPageFirstFieldIsFixed() {
  open(new NotepadRecordColumnPage(builtInRecord()));
  QCOMPARE(page_->objectName(), QStringLiteral("notepadRecordColumnPage"));
  QCOMPARE(shownRows("columnName"), 4);
  QCOMPARE(named<QLineEdit>("columnName", 0)->text(), QStringLiteral("Название"));
  // The first field has neither a type list nor a delete button; only its name can be changed.
  QVERIFY(widget("columnType", 0) == nullptr);
  QVERIFY(widget("deleteColumnButton", 0) == nullptr);
  // The list's index is the stored type less one: text is 1 in the store and 0 here, link 2 and 1,
  // hidden 3 and 2.
  const int expectedTypes[] = {0, 1, 2};
  for (int i = 1; i < 4; ++i) {
    auto* type = named<QComboBox>("columnType", i);
    QVERIFY(type != nullptr && type->isVisible());
    QCOMPARE(type->currentIndex(), expectedTypes[i - 1]);
    QCOMPARE(type->itemText(2), QStringLiteral("Скрытое"));
    auto* remove = named<QToolButton>("deleteColumnButton", i);
    QVERIFY(remove != nullptr && remove->isVisible());
    QCOMPARE(remove->accessibleName(), QStringLiteral("Удалить"));
  }
  QVERIFY(named<QToolButton>("addColumnButton")->isVisible());
  QVERIFY(!named<QToolButton>("addColumnButton")->accessibleName().isEmpty());
}

void NotepadPagesTest::columnTypeChangeAloneIsStored() {
  NotepadRecord stored;
  // The link field has a value although this page shows only names and types, so the test can tell
  // whether an invisible value survives.
  stored.fields = {field("Имя", ""), field("Адрес", "https://", NotepadColumnType::TypeURL)};
  storeDefaultRecord(stored);
  open(new NotepadRecordColumnPage(*getDefaultRecord()));
  named<QComboBox>("columnType", 1)->setCurrentIndex(2);
  click(named<QPushButton>("columnOkButton"));
  QTRY_VERIFY(closed());
  // This page gives no answer of its own; its outcome is read from the store, which is why
  // answer() is not used for it.
  QVERIFY((*result_)->isNull());
  // The type follows the choice; the value is kept as the template held it.
  NotepadRecord expected = stored;
  expected.fields[1].columnType = NotepadColumnType::TypeSecret;
  const std::optional<NotepadRecord> read = getDefaultRecord();
  QVERIFY(read.has_value());
  QVERIFY(*read == expected);
}

void NotepadPagesTest::columnOkWithoutChangesStoresNothing() {
  open(new NotepadRecordColumnPage(builtInRecord()));
  click(named<QPushButton>("columnOkButton"));
  QTRY_VERIFY(closed());
  // The key must be absent, not merely hold equal content: an untouched built-in template is not
  // written out. init() has cleared the store, so anything found here came from the page.
  QVERIFY(!QSettings().contains(kDefNoteRecordKey));

  // "Отмена" after changes stores nothing either.
  *result_ = std::nullopt;
  open(new NotepadRecordColumnPage(builtInRecord()));
  typeText(named<QLineEdit>("columnName", 0), QStringLiteral("Заголовок"));
  click(named<QPushButton>("columnCancelButton"));
  QTRY_VERIFY(closed());
  // As on the record page, "Отмена" drops the changes without a question.
  QVERIFY(!dialogOpen(kWarning));
  QVERIFY(!QSettings().contains(kDefNoteRecordKey));
}

void NotepadPagesTest::columnEmptyNameRefused() {
  open(new NotepadRecordColumnPage(builtInRecord()));
  typeText(named<QLineEdit>("columnName", 2), QString());
  click(named<QPushButton>("columnOkButton"));
  QLabel* error = named<QLabel>("columnError", 2);
  QTRY_VERIFY(error->isVisible());
  QCOMPARE(error->text(), QStringLiteral("Поле не может быть пустым"));
  // The message belongs to the empty field only. Unlike the record page, where only the first
  // field is mandatory, this one requires each name.
  QVERIFY(!named<QLabel>("columnError", 0)->isVisible());
  QTest::qWait(50);
  QVERIFY(!closed());
  // A refused ОК must store nothing, not even the names that were fine.
  QVERIFY(!QSettings().contains(kDefNoteRecordKey));

  typeText(named<QLineEdit>("columnName", 2), QStringLiteral("Сайт"));
  QVERIFY(!error->isVisible());
  click(named<QPushButton>("columnOkButton"));
  QTRY_VERIFY(closed());
  NotepadRecord expected = builtInRecord();
  expected.fields[2].name = "Сайт";
  QVERIFY(*getDefaultRecord() == expected);
}

void NotepadPagesTest::columnDeleteAndAdd() {
  open(new NotepadRecordColumnPage(builtInRecord()));
  // The last name is changed before field 1 is removed, so the check below shows that typed text
  // moves along from index 3 to 2.
  typeText(named<QLineEdit>("columnName", 3), QStringLiteral("Пароль"));
  click(named<QToolButton>("deleteColumnButton", 1));
  QTRY_COMPARE(shownRows("columnName"), 3);
  // Removing a field of the template asks nothing, since no value of a record is lost.
  QVERIFY(!dialogOpen(kWarning));
  QCOMPARE(named<QLineEdit>("columnName", 1)->text(), QStringLiteral("Ссылка"));
  QCOMPARE(named<QComboBox>("columnType", 1)->currentIndex(), 1);
  QCOMPARE(named<QLineEdit>("columnName", 2)->text(), QStringLiteral("Пароль"));
  QCOMPARE(named<QComboBox>("columnType", 2)->currentIndex(), 2);

  // An added field starts empty and focused; its empty name is refused.
  click(named<QToolButton>("addColumnButton"));
  QTRY_COMPARE(shownRows("columnName"), 4);
  auto* added = named<QLineEdit>("columnName", 3);
  QVERIFY(added->text().isEmpty());
  // hasFocus() is usable here because no dialog came between and the window is still active.
  QTRY_VERIFY(added->hasFocus());
  QCOMPARE(named<QComboBox>("columnType", 3)->currentIndex(), 0);
  click(named<QPushButton>("columnOkButton"));
  QTRY_VERIFY(named<QLabel>("columnError", 3)->isVisible());
  QVERIFY(!closed());
  typeText(added, QStringLiteral("Заметка"));
  click(named<QPushButton>("columnOkButton"));
  QTRY_VERIFY(closed());

  NotepadRecord expected;
  // Order matters in the comparison: the survivors keep their sequence and the added field comes
  // last, as text.
  expected.fields = {field("Название", ""), field("Ссылка", "", NotepadColumnType::TypeURL),
                     field("Пароль", "", NotepadColumnType::TypeSecret), field("Заметка", "")};
  QVERIFY(*getDefaultRecord() == expected);
}

void NotepadPagesTest::columnTooLongName() {
  open(new NotepadRecordColumnPage(builtInRecord()));
  QLabel* error = named<QLabel>("columnError", 1);
  // Three-byte characters; with an empty value a name may take 65,530
  // bytes (the field element, 5 + name + value, has a 16-bit length too).
  for (const int characters : {21846, 21844}) {
    // 21,846 characters take 65,538 bytes and are over by the name alone. 21,844 take 65,532,
    // which fits, but the element of 5 + 65,532 = 65,537 does not. Both must lead to the same
    // message.
    pasteInto(named<QLineEdit>("columnName", 1), QString(characters, QChar(0x20AC)));
    // The default limit of a QLineEdit is 32,767 characters, so these lengths fit; a lower one set
    // on the box would cut the paste and show up here.
    QCOMPARE(named<QLineEdit>("columnName", 1)->text().size(), characters);
    click(named<QPushButton>("columnOkButton"));
    QTRY_VERIFY(error->isVisible());
    QCOMPARE(error->text(), QStringLiteral("Слишком длинный текст: не больше 65 535 байт"));
    QTest::qWait(20);
    QVERIFY(!closed());
    QVERIFY(!QSettings().contains(kDefNoteRecordKey));
  }
  // 21,843 of them (65,529 bytes) are stored.
  pasteInto(named<QLineEdit>("columnName", 1), QString(21843, QChar(0x20AC)));
  click(named<QPushButton>("columnOkButton"));
  QTRY_VERIFY(closed());
  // Counts bytes of the UTF-8 name: 21,843 times 3. The element of 65,534 bytes stays within the
  // limit.
  QCOMPARE(getDefaultRecord()->fields[1].name.size(), size_t{65529});
}

void NotepadPagesTest::columnBackAsksOnlyAfterChanges() {
  open(new NotepadRecordColumnPage(builtInRecord()));
  click(find<QToolButton>(page_, QStringLiteral("backButton")));
  QTRY_VERIFY(closed());
  QVERIFY(!dialogOpen(kWarning));

  *result_ = std::nullopt;
  open(new NotepadRecordColumnPage(builtInRecord()));
  // A changed type is enough to count as a change, without any typing.
  named<QComboBox>("columnType", 2)->setCurrentIndex(0);
  const QString question = QStringLiteral("Удалить внесённые изменения в шаблон?");
  click(find<QToolButton>(page_, QStringLiteral("backButton")));
  QVERIFY(answerDialog(kWarning, QStringLiteral("Отмена"), &question));
  QTest::qWait(50);
  QVERIFY(!closed());
  // Sent to a name box, so the key must pass through the line edit up to the page. This second
  // attempt uses the key where the first used the arrow.
  QTest::keyClick(named<QLineEdit>("columnName", 0), Qt::Key_Escape);
  QVERIFY(answerDialog(kWarning, QStringLiteral("Да"), &question));
  QTRY_VERIFY(closed());
  // Agreeing to drop the changes must leave the store untouched.
  QVERIFY(!QSettings().contains(kDefNoteRecordKey));
}

void NotepadPagesTest::escapeInAnOpenListClosesTheListOnly() {
  open(new NotepadRecordColumnPage(builtInRecord()));
  auto* combo = named<QComboBox>("columnType", 1);
  combo->showPopup();
  QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
  // While the list is open, the focus is in the popup and not in the page, so the key is sent
  // where a user's key press would go.
  QWidget* list = QApplication::focusWidget();
  QVERIFY(list != nullptr);
  QTest::keyClick(list, Qt::Key_Escape);
  QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
  // Time for the page to close by mistake if the same key press also reached it.
  QTest::qWait(50);
  QVERIFY(!closed());
  QCOMPARE(combo->currentIndex(), 0);

  // The next Escape is the back step.
  QTest::keyClick(named<QLineEdit>("columnName", 1), Qt::Key_Escape);
  // Nothing was chosen in the list, so the page has no changes and closes without a question.
  QTRY_VERIFY(closed());
  QVERIFY(!dialogOpen(kWarning));
}

}  // namespace kelvo::app::test

// Builds a QApplication, runs the fixture and returns the number of failures; it defines main()
// and so stands outside the namespace. The generated code is included after it because the classes
// with Q_OBJECT are declared in a source file and not in a header.
QTEST_MAIN(kelvo::app::test::NotepadPagesTest)
#include "notepad_pages_test.moc"
