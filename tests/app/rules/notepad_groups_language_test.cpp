// The notepad and group screens in English: every text they show (titles,
// labels, buttons, placeholders, tool tips, accessible names, list rows,
// menu entries) is English once English is installed, the user's data
// aside, and a change back to Russian while the screen and its dialog are
// open gives back exactly the Russian texts at once, without another event.
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>

#include "app_driver.h"
#include "card_utils.h"
#include "groups/group_dialog.h"
#include "groups/group_invite_dialog.h"
#include "groups/group_management_page.h"
#include "navigator.h"
#include "notepad/notepad_field_dialog.h"
#include "notepad/notepad_page.h"
#include "notepad/notepad_record_column_page.h"
#include "notepad/notepad_record_page.h"
#include "notepad/notepad_settings_page.h"
#include "notepad/notepad_table_dialog.h"
#include "notepad/notepad_template.h"
#include "page_test_setup.h"
#include "theme.h"
#include "ui_language.h"

namespace kelvo::app::test {

using i18n::Language;
using notepad::NotepadColumnType;
using notepad::NotepadRecord;
using notepad::NotepadRecordField;
using notepad::NotepadRecordMode;
using notepad::NotepadTable;

namespace {

// Every text a screen shows, by the widget and the kind of text: what a
// user reads or a screen reader says.
using Texts = QMap<QString, QString>;

// The app bar's own buttons: the bar's texts, not the screens'.
bool barButton(const QWidget* widget) {
  return widget->objectName() == QLatin1String("backButton") ||
         widget->objectName() == QLatin1String("menuButton");
}

// Adds the texts of one window to the map. The key holds the object's address, class, name and
// kind of text, so the same label is found again under the same key after a change of language.
// This works only while the widgets live on: a screen that rebuilt them instead of changing their
// texts would be likely to lose its keys and fail the comparison.
void collect(const QWidget* root, Texts& texts) {
  const auto add = [&texts](const QObject* object, const char* kind, const QString& text) {
    // Empty texts are left out, so a lookup gives an empty string both for a text that was cleared
    // and for one that is gone.
    if (!text.isEmpty()) {
      const QString where = QStringLiteral("%1 '%2' %3")
                                .arg(QLatin1String(object->metaObject()->className()),
                                     object->objectName(), QLatin1String(kind));
      // The address comes first, followed by a space; cyrillic() relies on this to cut it off for
      // its messages.
      texts.insert(QStringLiteral("%1 %2").arg(quintptr(object)).arg(where), text);
    }
  };
  add(root, "windowTitle", root->windowTitle());
  // findChildren does not return the root itself, so it is put in by hand.
  QList<const QWidget*> widgets{root};
  for (const QWidget* child : root->findChildren<QWidget*>()) {
    // Visible relative to the root, so an error label not yet shown is left out. That is why some
    // rows provoke the error before the texts are read.
    if (child->isVisibleTo(root) && !barButton(child)) {
      widgets.append(child);
    }
  }
  for (const QWidget* widget : widgets) {
    add(widget, "accessibleName", widget->accessibleName());
    add(widget, "toolTip", widget->toolTip());
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
      add(label, "text", label->text());
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
      add(button, "text", button->text());
    } else if (const auto* line = qobject_cast<const QLineEdit*>(widget)) {
      add(line, "placeholder", line->placeholderText());
      // Only a field that shows its characters gives its text; one that masks them gives just its
      // placeholder.
      if (line->echoMode() == QLineEdit::Normal) {
        add(line, "text", line->text());
      }
    } else if (const auto* box = qobject_cast<const QComboBox*>(widget)) {
      // All the choices are read, not only the current one, since the user sees them on opening
      // the box.
      for (int i = 0; i < box->count(); ++i) {
        add(box, QByteArray("item " + QByteArray::number(i)).constData(), box->itemText(i));
      }
    } else if (const auto* list = qobject_cast<const QListWidget*>(widget)) {
      for (int i = 0; i < list->count(); ++i) {
        add(list, QByteArray("row " + QByteArray::number(i)).constData(), list->item(i)->text());
      }
    }
  }
  // The entries of the menus (the app bar's), which show when opened.
  for (const QMenu* menu : root->findChildren<QMenu*>()) {
    // A closed menu is not visible and the loop above passes it over, so its entries are read here
    // whatever its state.
    for (const QAction* action : menu->actions()) {
      add(action, "text", action->text());
    }
  }
}

Texts textsOf(const QList<QPointer<QWidget>>& roots) {
  Texts texts;
  for (const QPointer<QWidget>& root : roots) {
    // The pointer turns null when the widget is destroyed. Its texts are then missing from the
    // map, which the comparisons in checkBothWays() notice.
    if (root) {
      collect(root, texts);
    }
  }
  return texts;
}

// The texts of `texts` that hold a Cyrillic letter once every piece of the
// user's data in `data` is taken out.
QStringList cyrillic(const Texts& texts, const QStringList& data) {
  static const QRegularExpression letter(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
  QStringList found;
  for (auto text = texts.cbegin(); text != texts.cend(); ++text) {
    QString rest = text.value();
    for (const QString& piece : data) {
      // Works on a copy. "Records in table 'Почта':" becomes "Records in table '':" and passes,
      // while an untranslated word around the name would still be found.
      rest.remove(piece);
    }
    if (rest.contains(letter)) {
      // Drops the address from the key, which would mean nothing in a failure message.
      found.append(text.key().section(QLatin1Char(' '), 1) + QStringLiteral(": ") + text.value());
    }
  }
  return found;
}

// Builds one field; the type is plain text unless a row asks for another.
NotepadRecordField field(const char* name, const char* value,
                         NotepadColumnType type = NotepadColumnType::TypeText) {
  return {name, value, type};
}

// A notepad with one table of the user's, with a named record and one
// without a value (its row shows the page's own text), and unsaved changes.
std::shared_ptr<notepad::Notepad> sampleNotepad() {
  auto notepad = std::make_shared<notepad::Notepad>();
  NotepadTable table;
  table.name = "Почта";
  table.records = {NotepadRecord{{field("Ящик", "рабочий")}}, NotepadRecord{}};
  notepad->tables.push_back(table);
  notepad->changed = true;
  notepad->cardVer = 6;
  return notepad;
}

// The user's data the sample screens show.
const QStringList kNotepadData{QStringLiteral("Почта"), QStringLiteral("Ящик"),
                               QStringLiteral("рабочий"), QStringLiteral("Логин"),
                               QStringLiteral("Пароль")};
// These names are taken out before the search for Cyrillic letters. A new Russian sample name has
// to be added to its list, or the English check reports it as untranslated.
const QStringList kGroupData{QStringLiteral("Работа"), QStringLiteral("Дом")};

}  // namespace

// Declared ahead because the function type below takes a pointer to the class, while the class in
// turn uses that type.
class NotepadGroupsLanguageTest;
// Opens a screen (a page and its dialogs) and answers the windows to check.
using Open = std::function<QList<QPointer<QWidget>>(NotepadGroupsLanguageTest*)>;

}  // namespace kelvo::app::test

// Lets the function type be a column of a test table. The macro has to stand outside any namespace
// and name the type in full, which is why the namespace is closed and opened again around it.
Q_DECLARE_METATYPE(kelvo::app::test::Open)

namespace kelvo::app::test {

// Each row carries a function that opens a real screen, and checkBothWays() reads the texts of its
// windows three times: in Russian, in English, and in Russian again. The rows are only described
// in the _data slots; the screens open later, inside the test, between init() and cleanup(). The
// language, the settings and the group list are shared by the whole process, so those two put them
// back around each row.
class NotepadGroupsLanguageTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void builtInTemplateNamedWhenMade();
  void notepadScreens_data();
  void notepadScreens();
  void groupScreens_data();
  void groupScreens();

 private:
  // Opens the screen in Russian, then checks it in English and in Russian
  // again; `english` names texts the English screen must show.
  void checkBothWays(const Open& open, const QStringList& data, const QStringList& english);

 public:
  // Pushes `page` over the base page and waits until it shows.
  Page* push(Page* page);
  // Shows `dialog` over the window (not awaited; the test closes it).
  QDialog* show(QDialog* dialog);
  // Presses the dialog's "ОК" (an empty field then shows its error).
  static void pressOk(QDialog* dialog);

 private:
  // Declared before the window and therefore destroyed after it, so the folder outlasts the
  // widgets.
  QTemporaryDir settingsDir_;
  std::unique_ptr<QWidget> window_;
  // Owned by the window as its child. It is valid only from init() until cleanup() resets the
  // window.
  Navigator* navigator_ = nullptr;
};

void NotepadGroupsLanguageTest::initTestCase() {
  setUpPageTests(QStringLiteral("Kelvo Cipher Language Pages"), settingsDir_.path());
}

void NotepadGroupsLanguageTest::init() {
  // Nothing an earlier test stored, such as a record template, may reach this one.
  QSettings().clear();
  i18n::install(Language::Russian);
  window_ = std::make_unique<QWidget>();
  window_->resize(480, 800);
  auto* layout = new QVBoxLayout(window_.get());
  layout->setContentsMargins(0, 0, 0, 0);
  navigator_ = new Navigator(window_.get());
  layout->addWidget(navigator_);
  // The base page that the screens are pushed over.
  navigator_->push(new Page);
  window_->show();
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void NotepadGroupsLanguageTest::cleanup() {
  // A dialog is a window of its own even when it has a parent, so it is found among the top-level
  // widgets. Qt Test calls this after a failed row too, so no dialog stays open for the next.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (qobject_cast<QDialog*>(widget) != nullptr) {
      widget->hide();
      widget->deleteLater();
    }
  }
  // deleteLater() takes effect only when events are processed. The wait gives the dialogs time to
  // go before the window that holds their parent page is destroyed.
  QTest::qWait(10);
  window_.reset();
  QTest::qWait(10);
  // The list is global and would otherwise hand this row's groups to the next.
  groupList().clear();
  i18n::install(Language::Russian);
}

Page* NotepadGroupsLanguageTest::push(Page* page) {
  navigator_->push(page);
  // The result of the wait is not checked here; checkBothWays() fails if a window is still not
  // visible.
  waitFor([page] { return page->isVisible(); }, 5000);
  return page;
}

QDialog* NotepadGroupsLanguageTest::show(QDialog* dialog) {
  // Uses show() and not exec(), which would block the test until the dialog is closed.
  dialog->show();
  waitFor([dialog] { return dialog->isVisible(); }, 5000);
  return dialog;
}

void NotepadGroupsLanguageTest::pressOk(QDialog* dialog) {
  // Found by object name, so it works whatever language the button's text is in.
  click(find<QAbstractButton>(dialog, QStringLiteral("okButton")));
}

void NotepadGroupsLanguageTest::checkBothWays(const Open& open, const QStringList& data,
                                              const QStringList& english) {
  const QList<QPointer<QWidget>> roots = open(this);
  QVERIFY(!roots.isEmpty());
  for (const QPointer<QWidget>& root : roots) {
    QVERIFY(root && root->isVisible());
  }
  const Texts russian = textsOf(roots);
  QVERIFY(!russian.isEmpty());
  // A check on the test itself: with no Russian text beyond the user's data, the search for
  // leftovers in English would pass without proving anything.
  QVERIFY2(!cyrillic(russian, data).isEmpty(), "the screen starts in Russian");

  QVERIFY(i18n::install(Language::English));
  // Read straight after the change with no event loop between, so a screen that put off its update
  // would still show Russian here.
  const Texts inEnglish = textsOf(roots);
  const QStringList left = cyrillic(inEnglish, data);
  QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char('\n'))));
  // Nothing lost on the way: every text the Russian screen shows has its
  // English, and the names given are among them.
  for (auto text = russian.cbegin(); text != russian.cend(); ++text) {
    // Looked up by key, so each widget must still exist and still have a text of the same kind.
    QVERIFY2(!inEnglish.value(text.key()).isEmpty(), qPrintable(text.key()));
  }
  const QList<QString> shown = inEnglish.values();
  for (const QString& name : english) {
    // The whole text has to match, not a part of it, down to colons and line breaks.
    QVERIFY2(shown.contains(name), qPrintable(name));
  }
  // The user's data stays as it is.
  for (const QString& piece : data) {
    bool there = false;
    for (const QString& text : shown) {
      there = there || text.contains(piece);
    }
    // Compared with the Russian screen because not every screen shows every name: a piece shown
    // before must still be there, and one that was absent must stay absent.
    QCOMPARE(there, russian.values().join(QLatin1Char('\n')).contains(piece));
  }

  i18n::install(Language::Russian);
  const Texts back = textsOf(roots);
  for (auto text = russian.cbegin(); text != russian.cend(); ++text) {
    QCOMPARE(back.value(text.key()), text.value());
  }
  // The loop proves that no Russian text is lost or changed; the equal size proves that none was
  // added.
  QCOMPARE(back.size(), russian.size());
}

// ---- The notepad ----

void NotepadGroupsLanguageTest::builtInTemplateNamedWhenMade() {
  const auto names = [](const NotepadRecord& record) {
    QStringList list;
    for (const NotepadRecordField& one : record.fields) {
      list.append(QString::fromStdString(one.name));
    }
    return list;
  };
  const QStringList russian{QStringLiteral("Название"), QStringLiteral("Комментарий"),
                            QStringLiteral("Ссылка"), QStringLiteral("Скрытая информация")};
  // The built-in record takes its field names from the language installed when it is made.
  QCOMPARE(names(builtInRecord()), russian);
  QVERIFY(i18n::install(Language::English));
  // Nothing has been stored yet since init() cleared the settings, so the built-in template is
  // offered, now with English names.
  const std::optional<NotepadRecord> offered = getDefaultRecord();
  QVERIFY(offered.has_value());
  QCOMPARE(names(*offered),
           (QStringList{QStringLiteral("Name"), QStringLiteral("Comment"), QStringLiteral("Link"),
                        QStringLiteral("Hidden information")}));
  // The order and the types do not depend on the language: the third field is a link in both.
  QCOMPARE(offered->fields[2].columnType, NotepadColumnType::TypeURL);

  // A template the user stored is data: its Russian names stay Russian.
  NotepadRecord stored;
  stored.fields = {field("Название", ""), field("Ссылка", "", NotepadColumnType::TypeURL)};
  // Stored while English is installed, so a template that was translated on reading would come
  // back different.
  storeDefaultRecord(stored);
  const std::optional<NotepadRecord> read = getDefaultRecord();
  QVERIFY(read.has_value());
  QVERIFY(*read == stored);

  // A record page made from a template shows the names it was given, in
  // either language.
  auto* page = static_cast<NotepadRecordPage*>(
      push(new NotepadRecordPage(builtInRecord(), NotepadRecordMode::ModeRecCreate)));
  // The record was made in English and its names are data from then on, so the change to Russian
  // below must leave the label alone, unlike the page's own texts.
  QCOMPARE(find<QLabel>(page, QStringLiteral("fieldName0"))->text(), QStringLiteral("Name"));
  i18n::install(Language::Russian);
  QCOMPARE(find<QLabel>(page, QStringLiteral("fieldName0"))->text(), QStringLiteral("Name"));
  QCOMPARE(find<QLabel>(page, QStringLiteral("fieldName0"))->accessibleName(),
           QStringLiteral("Name"));
}

void NotepadGroupsLanguageTest::notepadScreens_data() {
  QTest::addColumn<Open>("open");
  QTest::addColumn<QStringList>("english");

  QTest::newRow("tables and the new table dialog with its error")
      << Open([](NotepadGroupsLanguageTest* test) -> QList<QPointer<QWidget>> {
           Page* page = test->push(new NotepadPage(sampleNotepad()));
           QDialog* dialog = test->show(new NotepadTableDialog(page));
           // The name is still empty, so pressing the button brings up the "Enter a table name!"
           // text that the row expects.
           pressOk(dialog);
           return {page, dialog};
         })
      << QStringList{QStringLiteral("Notepad"),
                     QStringLiteral("Tables:"),
                     QStringLiteral("Notepad settings"),
                     QStringLiteral("Back to encryption"),
                     QStringLiteral("Enter the name of the new table"),
                     QStringLiteral("Enter a table name!"),
                     QStringLiteral("Cancel")};
  // The sample table's second record has no fields, which gives the "(empty record)" row.
  QTest::newRow("records of a table")
      << Open([](NotepadGroupsLanguageTest* test) -> QList<QPointer<QWidget>> {
           Page* page = test->push(new NotepadPage(sampleNotepad()));
           auto* list = find<QListWidget>(page, QStringLiteral("notepadList"));
           // A real click in the middle of the first row, in the viewport's coordinates, opens the
           // table as a user would.
           QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                             list->visualItemRect(list->item(0)).center());
           // The delete action showing is the sign that the page has gone from the tables to the
           // records; reading earlier would catch the wrong list.
           waitFor([page] {
             return find<QToolButton>(page, QStringLiteral("deleteTableAction"))->isVisible();
           });
           return {page};
         })
      << QStringList{QStringLiteral("Records in table 'Почта':"), QStringLiteral("(empty record)"),
                     QStringLiteral("Delete table"), QStringLiteral("Save changes")};
  QTest::newRow("a record being edited and the new field dialog")
      << Open([](NotepadGroupsLanguageTest* test) -> QList<QPointer<QWidget>> {
           NotepadRecord record;
           // A text, a link and a secret field, so that the buttons belonging to the different
           // types are on the screen together. The names and the value come from the list of user
           // data, so they do not count as untranslated.
           record.fields = {field("Почта", "рабочий"),
                            field("Логин", "", NotepadColumnType::TypeURL),
                            field("Пароль", "", NotepadColumnType::TypeSecret)};
           Page* page = test->push(new NotepadRecordPage(record, NotepadRecordMode::ModeRecEdit));
           click(find<QToolButton>(page, QStringLiteral("editRecordButton")));
           // The record has three fields, so the new one is the fourth; the number turns up in the
           // expected "Field 4".
           QDialog* dialog = test->show(new NotepadFieldDialog(page, 4));
           return {page, dialog};
         })
      << QStringList{QStringLiteral("Record"), QStringLiteral("Show"),   QStringLiteral("Open"),
                     QStringLiteral("Copy"),   QStringLiteral("Delete"), QStringLiteral("Field 4"),
                     QStringLiteral("Hidden"), QStringLiteral("OK")};
  QTest::newRow("the record template with an empty name")
      << Open([](NotepadGroupsLanguageTest* test) -> QList<QPointer<QWidget>> {
           NotepadRecord record;
           // The second field has no name, which is what the check answers with "The field cannot
           // be empty".
           record.fields = {field("Почта", ""), field("", "", NotepadColumnType::TypeURL)};
           Page* page = test->push(new NotepadRecordColumnPage(record));
           // A change, so that "ОК" checks the names.
           auto* type = find<QComboBox>(page, QStringLiteral("columnType1"));
           // Chosen by position, not by text, so the step does not depend on the language.
           type->setCurrentIndex(2);
           click(find<QAbstractButton>(page, QStringLiteral("columnOkButton")));
           return {page};
         })
      << QStringList{QStringLiteral("Record template"), QStringLiteral("The field cannot be empty"),
                     QStringLiteral("Link"), QStringLiteral("Field name")};
  QTest::newRow("the notepad settings")
      << Open([](NotepadGroupsLanguageTest* test) -> QList<QPointer<QWidget>> {
           return {test->push(new NotepadSettingsPage(sampleNotepad()))};
         })
      << QStringList{QStringLiteral("Notepad settings"),
                     QStringLiteral("Turn on the additional Notepad password"),
                     QStringLiteral("Change the record template")};
}

void NotepadGroupsLanguageTest::notepadScreens() {
  QFETCH(Open, open);
  QFETCH(QStringList, english);
  checkBothWays(open, kNotepadData, english);
}

// ---- The groups ----

void NotepadGroupsLanguageTest::groupScreens_data() {
  QTest::addColumn<Open>("open");
  QTest::addColumn<QStringList>("english");

  const auto withGroups = [](NotepadGroupsLanguageTest* test) {
    // Filled before the page is made, so that the page starts out with both groups: one that the
    // user administers and one that they do not.
    groupList() = {GroupRecord{true, QStringLiteral("Работа")},
                   GroupRecord{false, QStringLiteral("Дом")}};
    return test->push(new GroupManagementPage);
  };
  // The lambda is captured by value because the function runs in groupScreens(), after this one
  // has returned; a reference to it would be left dangling.
  QTest::newRow("the groups and the delete question")
      << Open([withGroups](NotepadGroupsLanguageTest* test) -> QList<QPointer<QWidget>> {
           Page* page = withGroups(test);
           // Index 0 is the group "Работа", whose name must appear unchanged inside the English
           // question.
           return {page, test->show(new GroupDialog(page, GroupChangeMode::deleteGroup, 0))};
         })
      << QStringList{QStringLiteral("Group management"), QStringLiteral("Accept\r\ninvitation"),
                     QStringLiteral("Delete group"),
                     QStringLiteral("Do you really want to delete the group Работа?")};
  QTest::newRow("creating a group, with its error")
      << Open([withGroups](NotepadGroupsLanguageTest* test) -> QList<QPointer<QWidget>> {
           Page* page = withGroups(test);
           QDialog* dialog = test->show(new GroupDialog(page, GroupChangeMode::createGroup, 0));
           // Both fields are empty here and the error expected is the one about the name.
           pressOk(dialog);
           return {page, dialog};
         })
      << QStringList{QStringLiteral("Create group"), QStringLiteral("Group name"),
                     QStringLiteral("Pass phrase"), QStringLiteral("Enter the group name")};
  QTest::newRow("accepting an invitation, with its error")
      << Open([withGroups](NotepadGroupsLanguageTest* test) -> QList<QPointer<QWidget>> {
           Page* page = withGroups(test);
           QDialog* dialog =
               test->show(new GroupInviteDialog(page, GroupInviteMode::acceptInvite, 0));
           // With a name filled in, the check gets as far as the pass phrase, so this row shows a
           // different error from the one before. The name is also user data that must outlast
           // both changes of language.
           find<QLineEdit>(dialog, QStringLiteral("groupNameField"))
               ->setText(QStringLiteral("Дом"));
           pressOk(dialog);
           return {page, dialog};
         })
      << QStringList{QStringLiteral("Accept invitation"),
                     QStringLiteral("Choose a name for the group"),
                     QStringLiteral("Group pass phrase"), QStringLiteral("Enter the pass phrase"),
                     QStringLiteral("Invitation from the group administrator")};
}

void NotepadGroupsLanguageTest::groupScreens() {
  QFETCH(Open, open);
  QFETCH(QStringList, english);
  checkBothWays(open, kGroupData, english);
}

}  // namespace kelvo::app::test

QTEST_MAIN(kelvo::app::test::NotepadGroupsLanguageTest)
#include "notepad_groups_language_test.moc"
