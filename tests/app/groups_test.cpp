// The group management screens as users drive them with two virtual tokens:
// the empty-list refusals and field checks, a group created, renamed and
// re-keyed on A, a token B joining it through a request and an invitation
// (a wrong pass phrase refused first), and deletions that keep the selection
// inside the list.
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <string>

#include "app_driver.h"
#include "app_flows.h"
#include "app_harness.h"
#include "card_utils.h"
#include "common_container.h"
#include "groups/group_management_page.h"
#include "main_page.h"
#include "navigator.h"
#include "palette.h"
#include "test_secrets.h"

namespace kelvo::app::test {
namespace {

constexpr int kPort = 36490;
constexpr char kSerialA[] = "4B454C564F0E01";
constexpr char kSerialB[] = "4B454C564F0E02";

const QString kOk = QStringLiteral("ОК");
const QString kCancel = QStringLiteral("Отмена");
const QString kErrorTitle = QStringLiteral("Ошибка");
const QString kMessageTitle = QStringLiteral("Сообщение");
const QString kChooseGroup = QStringLiteral("Необходимо выбрать группу");
const QString kRequestIntro = QStringLiteral(
    "Нижеприведенные данные необходимо отправить Администратору группы, в которую Вы хотите "
    "вступить. Данные автоматически скопированы в буфер обмена. \r\n\r\nДанные для "
    "отправки:\r\n");
const QString kInviteIntro = QStringLiteral(
    "Нижеприведенные данные необходимо отправить пользователю, приславшему запрос на "
    "вступление в группу. Данные автоматически скопированы в буфер обмена. \r\n\r\nДанные для "
    "отправки:\r\n");

QListWidget* listOf(GroupManagementPage* page) {
  return find<QListWidget>(page, QStringLiteral("groupList"));
}

QStringList rows(GroupManagementPage* page) {
  QStringList texts;
  QListWidget* list = listOf(page);
  for (int i = 0; i < list->count(); ++i) {
    texts << list->item(i)->text();
  }
  return texts;
}

bool shownAsAdmin(GroupManagementPage* page, int row) {
  return listOf(page)->item(row)->foreground().color() == palette::kAccentOrange;
}

void clickRow(GroupManagementPage* page, int row) {
  QTest::qWait(20);
  QListWidget* list = listOf(page);
  const QRect rect = list->visualItemRect(list->item(row));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

// Clicks `name` once the flow that closed the last dialog has gone on.
void press(QWidget* page, const char* name) {
  QTest::qWait(20);
  click(find<QWidget>(page, QLatin1String(name)));
}

// From the main page through the menu entry "Управление группами".
GroupManagementPage* openGroups(AppHarness& harness) {
  auto* main = waitForTop<MainPage>(harness);
  if (main == nullptr) {
    return nullptr;
  }
  QTest::qWait(20);
  find<QAction>(main, QStringLiteral("groupsAction"))->trigger();
  return waitForTop<GroupManagementPage>(harness);
}

struct Entry {
  const char* field;
  QString text;
};

// Waits for the dialog titled `title`, types every entry and presses "ОК".
bool fillDialog(const QString& title, std::initializer_list<Entry> entries) {
  QDialog* dialog = waitForDialog(title);
  if (dialog == nullptr) {
    return false;
  }
  for (const Entry& entry : entries) {
    auto* field = find<QLineEdit>(dialog, QLatin1String(entry.field));
    if (field == nullptr) {
      return false;
    }
    // The keyboard simulation takes Latin-1 only; other text is pasted.
    bool latin1 = true;
    for (const QChar c : entry.text) {
      latin1 = latin1 && c.unicode() < 0x80;
    }
    if (latin1) {
      typeInto(field, entry.text);
    } else {
      field->setText(entry.text);
    }
  }
  return pressButton(dialog, kOk);
}

// Runs a tile's dialog with `entries` and waits until it has closed.
bool runTile(GroupManagementPage* page, const char* tile, const QString& title,
             std::initializer_list<Entry> entries) {
  press(page, tile);
  return fillDialog(title, entries) && waitFor([&] { return !dialogOpen(title); });
}

// The text of the message titled `title`, closed with "ОК"; null string on
// failure.
QString takeMessage(const QString& title) {
  QDialog* dialog = waitForDialog(title);
  if (dialog == nullptr) {
    return {};
  }
  const QString text = dialogText(dialog);
  return pressButton(dialog, kOk) ? text : QString();
}

// The open message titled `title` that hands over `data`: the data stands
// whole in its own field inside a dialog no wider than the window, every
// digit shown without scrolling, and "Копировать" puts it on the clipboard
// again. Closes the message with "ОК".
bool checkHandOver(const QString& title, const QString& data, const QWidget* window) {
  QDialog* dialog = waitForDialog(title);
  if (dialog == nullptr) {
    return false;
  }
  auto* field = find<QPlainTextEdit>(dialog, QStringLiteral("messageData"));
  bool fine = field != nullptr && field->toPlainText() == data && field->isReadOnly();
  if (fine) {
    const QRect inWindow(window->mapToGlobal(QPoint(0, 0)), window->size());
    fine = inWindow.contains(dialog->frameGeometry()) &&
           field->verticalScrollBar()->maximum() == 0 &&
           field->horizontalScrollBar()->maximum() == 0;
    if (!fine) {
      qWarning() << "dialog" << dialog->frameGeometry() << "window" << inWindow << "scroll"
                 << field->verticalScrollBar()->maximum();
    }
  }
  QGuiApplication::clipboard()->clear();
  fine = fine && pressButton(dialog, QStringLiteral("Копировать")) &&
         QGuiApplication::clipboard()->text() == data;
  return pressButton(dialog, kOk) && fine;
}

// Restarts the application with only `in` attached (in place of `out`).
bool switchToken(AppHarness& harness, const std::string& out, const std::string& in,
                 const std::string& state) {
  if (!harness.pcsc().Remove(out) || !harness.pcsc().Insert(in, state, 0)) {
    return false;
  }
  // A new launch starts with an empty group cache; here the process stays.
  ClearGroupList();
  harness.start();
  return harness.startToMainPage();
}

// Leaves the group screen with the back arrow.
bool leave(AppHarness& harness, GroupManagementPage* page) {
  press(page, "backButton");
  return waitForTop<MainPage>(harness) != nullptr;
}

// The group tab's workspace with `name` chosen from its group menu; null
// when that failed.
CommonContainer* chooseInGroupTab(AppHarness& harness, const QString& name) {
  auto* main = waitForTop<MainPage>(harness);
  if (main == nullptr) {
    return nullptr;
  }
  auto* tabs = main->findChild<QTabBar*>(QStringLiteral("modeTabs"));
  QTest::mouseClick(tabs, Qt::LeftButton, {},
                    tabs->tabRect(workModeTab(WorkMode::ModeGR)).center());
  CommonContainer* workspace = nullptr;
  waitFor([&] {
    workspace = main->workspace(WorkMode::ModeGR);
    return workspace != nullptr && workspace->isVisible() && workspace->startedUp();
  });
  if (workspace == nullptr) {
    return nullptr;
  }
  click(find<QToolButton>(workspace, QStringLiteral("groupTile")));
  auto* menu = workspace->findChild<QListWidget*>(QStringLiteral("groupMenu"));
  if (menu == nullptr || !waitFor([&] { return menu->isVisible(); })) {
    return nullptr;
  }
  const QList<QListWidgetItem*> entries = menu->findItems(name, Qt::MatchExactly);
  if (entries.size() != 1) {
    return nullptr;
  }
  QTest::mouseClick(menu->viewport(), Qt::LeftButton, {},
                    menu->visualItemRect(entries.first()).center());
  const bool chosen = waitFor([&] { return workspace->state().selectedGroup == name; });
  return chosen ? workspace : nullptr;
}

// Runs the group tab's main button with `input` in `from` and returns what
// the other field holds afterwards (empty when nothing came).
QString runGroupTab(CommonContainer* workspace, const char* from, const char* to,
                    const QString& input) {
  auto* source = find<QPlainTextEdit>(workspace, QLatin1String(from));
  auto* target = find<QPlainTextEdit>(workspace, QLatin1String(to));
  if (!activateWindowOf(source)) {
    return {};
  }
  QTest::mouseClick(source->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
  typeInto(source, input);
  QTest::qWait(50);
  click(find<QPushButton>(workspace, QStringLiteral("mainButton")));
  waitFor([&] { return !target->toPlainText().isEmpty() || dialogOpen(kErrorTitle); }, 60000);
  return target->toPlainText();
}

}  // namespace

class GroupsTest : public QObject {
  Q_OBJECT
 private slots:
  void emptyListAndFieldChecks();
  void groupCreatedJoinedAndDeleted();
};

void GroupsTest::emptyListAndFieldChecks() {
  AppHarness harness("groups", kPort);
  QVERIFY(harness.pcsc().started());
  QVERIFY(!harness.addToken("a", std::string("--serial ") + kSerialA, 0).empty());
  harness.start();
  QVERIFY(harness.startToMainPage());
  // The menu entry follows "Управление паролями".
  auto* main = waitForTop<MainPage>(harness);
  QVERIFY(main != nullptr);
  auto* groupsAction = find<QAction>(main, QStringLiteral("groupsAction"));
  QVERIFY(groupsAction != nullptr);
  QCOMPARE(groupsAction->text(), QStringLiteral("Управление группами"));
  auto* menu = main->findChild<QMenu*>(QStringLiteral("appBarMenu"));
  QVERIFY(menu != nullptr);
  const QList<QAction*> entries = menu->actions();
  const qsizetype at = entries.indexOf(groupsAction);
  QVERIFY(at > 0);
  QCOMPARE(entries.at(at - 1)->text(), QStringLiteral("Управление паролями"));
  GroupManagementPage* page = openGroups(harness);
  QVERIFY(page != nullptr);
  QVERIFY(rows(page).isEmpty());
  QCOMPARE(page->selectedIndex(), -1);

  // Without a group the tiles that need one only say so.
  const struct {
    const char* tile;
    const char* dialog;
  } needGroup[] = {
      {"tileRenameGroup", "Переименовать группу"},
      {"tileChangePasGroup", "Сменить парольную фразу"},
      {"tileDeleteGroup", "Удалить группу"},
      {"tileAcceptRequest", "Принять запрос"},
  };
  for (const auto& row : needGroup) {
    press(page, row.tile);
    QVERIFY2(answerDialog(kErrorTitle, kOk, &kChooseGroup), row.tile);
    QTest::qWait(100);
    QVERIFY2(!dialogOpen(QString::fromUtf8(row.dialog)), row.tile);
  }

  // Empty fields are refused one at a time, and a 31st character is not
  // taken.
  press(page, "tileCreateGroup");
  QDialog* dialog = waitForDialog(QStringLiteral("Создать группу"));
  QVERIFY(dialog != nullptr);
  auto* name = find<QLineEdit>(dialog, QStringLiteral("groupNameField"));
  auto* pasPhrase = find<QLineEdit>(dialog, QStringLiteral("pasPhraseField"));
  QCOMPARE(pasPhrase->echoMode(), QLineEdit::Password);
  QVERIFY(pressButton(dialog, kOk));
  auto* nameError = find<QLabel>(dialog, QStringLiteral("groupNameFieldError"));
  QVERIFY(waitFor([&] { return nameError->isVisible(); }));
  QCOMPARE(nameError->text(), QStringLiteral("Необходимо ввести Имя группы"));
  typeInto(name, QString(31, QLatin1Char('n')));
  QCOMPARE(name->text().size(), 30);
  QVERIFY(pressButton(dialog, kOk));
  auto* pasError = find<QLabel>(dialog, QStringLiteral("pasPhraseFieldError"));
  QVERIFY(waitFor([&] { return pasError->isVisible(); }));
  QCOMPARE(pasError->text(), QStringLiteral("Необходимо ввести парольную фразу"));
  typeInto(pasPhrase, QString(31, QLatin1Char('p')));
  QCOMPARE(pasPhrase->text().size(), 30);
  QVERIFY(pressButton(dialog, kCancel));
  QVERIFY(waitFor([&] { return !dialogOpen(QStringLiteral("Создать группу")); }));
  QTest::qWait(100);
  QVERIFY(rows(page).isEmpty());
  QVERIFY(groupList().isEmpty());

  // The invitation's fields: name, hidden pass phrase, data, each needed.
  press(page, "tileAcceptInvite");
  dialog = waitForDialog(QStringLiteral("Принять приглашение"));
  QVERIFY(dialog != nullptr);
  QCOMPARE(find<QLineEdit>(dialog, QStringLiteral("groupNameField"))->placeholderText(),
           QStringLiteral("Задайте имя группы"));
  QCOMPARE(find<QLineEdit>(dialog, QStringLiteral("pasPhraseField"))->echoMode(),
           QLineEdit::Password);
  QCOMPARE(find<QLineEdit>(dialog, QStringLiteral("groupDataField"))->maxLength(), 255);
  typeInto(find<QLineEdit>(dialog, QStringLiteral("groupNameField")), QStringLiteral("x"));
  typeInto(find<QLineEdit>(dialog, QStringLiteral("pasPhraseField")), QStringLiteral("kvPHRASE-y"));
  QVERIFY(pressButton(dialog, kOk));
  auto* dataError = find<QLabel>(dialog, QStringLiteral("groupDataFieldError"));
  QVERIFY(waitFor([&] { return dataError->isVisible(); }));
  QCOMPARE(dataError->text(), QStringLiteral("Необходимо ввести данные"));
  QVERIFY(pressButton(dialog, kCancel));
  QVERIFY(waitFor([&] { return !dialogOpen(QStringLiteral("Принять приглашение")); }));
  QVERIFY(leave(harness, page));
}

void GroupsTest::groupCreatedJoinedAndDeleted() {
  AppHarness harness("groups", kPort);
  QVERIFY(harness.pcsc().started());
  const std::string stateA = harness.addToken("a", std::string("--serial ") + kSerialA, 0);
  QVERIFY(!stateA.empty());
  const std::string stateB = harness.pcsc().Provision("b", std::string("--serial ") + kSerialB);
  QVERIFY(!stateB.empty());
  harness.start();
  QVERIFY(harness.startToMainPage());

  // A: two groups created; each appears at the end in the administrator
  // colour.
  GroupManagementPage* page = openGroups(harness);
  QVERIFY(page != nullptr);
  const QString firstPhrase = QString::fromLatin1(kelvo::test::secrets::kPhrase);
  const QString phrase = QString::fromLatin1(kelvo::test::secrets::kOtherPhrase);
  QVERIFY(runTile(page, "tileCreateGroup", QStringLiteral("Создать группу"),
                  {{"groupNameField", QStringLiteral("Работа")}, {"pasPhraseField", firstPhrase}}));
  QVERIFY(waitFor([&] { return rows(page) == QStringList{QStringLiteral("Работа")}; }));
  QVERIFY(runTile(page, "tileCreateGroup", QStringLiteral("Создать группу"),
                  {{"groupNameField", QStringLiteral("Вторая")}, {"pasPhraseField", firstPhrase}}));
  QVERIFY(waitFor([&] { return rows(page).size() == 2; }));
  QCOMPARE(rows(page), (QStringList{QStringLiteral("Работа"), QStringLiteral("Вторая")}));
  QVERIFY(shownAsAdmin(page, 0));
  QVERIFY(shownAsAdmin(page, 1));
  QCOMPARE(groupList(), (QList<GroupRecord>{{true, QStringLiteral("Работа")},
                                            {true, QStringLiteral("Вторая")}}));

  // Renamed, and re-keyed: the new pass phrase is the one the request needs.
  clickRow(page, 0);
  QCOMPARE(page->selectedIndex(), 0);
  QVERIFY(runTile(page, "tileRenameGroup", QStringLiteral("Переименовать группу"),
                  {{"groupNameField", QStringLiteral("Проект")}}));
  QVERIFY(waitFor([&] { return rows(page).value(0) == QStringLiteral("Проект"); }));
  QVERIFY(runTile(page, "tileChangePasGroup", QStringLiteral("Сменить парольную фразу"),
                  {{"pasPhraseField", phrase}}));
  QTest::qWait(200);
  QVERIFY(!dialogOpen(kErrorTitle));
  QVERIFY(leave(harness, page));

  // The group tab's choice is dropped once the group screen has closed.
  CommonContainer* workspace = chooseInGroupTab(harness, QStringLiteral("Проект"));
  QVERIFY(workspace != nullptr);
  page = openGroups(harness);
  QVERIFY(page != nullptr);
  QVERIFY(leave(harness, page));
  QVERIFY(waitFor([&] { return workspace->state().selectedGroup.isEmpty(); }));

  // B: a request made with the group's pass phrase lands on the clipboard.
  QVERIFY(switchToken(harness, "a", "b", stateB));
  page = openGroups(harness);
  QVERIFY(page != nullptr);
  QVERIFY(rows(page).isEmpty());
  QGuiApplication::clipboard()->clear();
  press(page, "tileCreateRequest");
  // Enter in the pass phrase field presses "ОК".
  QDialog* requestDialog = waitForDialog(QStringLiteral("Создать запрос"));
  QVERIFY(requestDialog != nullptr);
  auto* requestPhrase = find<QLineEdit>(requestDialog, QStringLiteral("pasPhraseField"));
  QVERIFY(requestPhrase != nullptr);
  typeInto(requestPhrase, phrase);
  QTest::keyClick(requestPhrase, Qt::Key_Return);
  QDialog* requestMessage = waitForDialog(kMessageTitle);
  QVERIFY(requestMessage != nullptr);
  const QString message = dialogText(requestMessage);
  QVERIFY(message.startsWith(kRequestIntro));
  const QString request = message.mid(kRequestIntro.size());
  QVERIFY(request.size() >= 64);
  QCOMPARE(QGuiApplication::clipboard()->text(), request);
  QVERIFY(checkHandOver(kMessageTitle, request, harness.window()));
  QVERIFY(leave(harness, page));

  // A: the request becomes an invitation for the selected group.
  QVERIFY(switchToken(harness, "b", "a", stateA));
  page = openGroups(harness);
  QVERIFY(page != nullptr);
  QCOMPARE(rows(page), (QStringList{QStringLiteral("Проект"), QStringLiteral("Вторая")}));
  clickRow(page, 0);
  press(page, "tileAcceptRequest");
  QVERIFY(fillDialog(QStringLiteral("Принять запрос"), {{"groupDataField", request}}));
  QDialog* inviteMessage = waitForDialog(kMessageTitle);
  QVERIFY(inviteMessage != nullptr);
  const QString inviteText = dialogText(inviteMessage);
  QVERIFY(inviteText.startsWith(kInviteIntro));
  const QString invitation = inviteText.mid(kInviteIntro.size());
  QVERIFY(invitation.size() >= 64);
  QCOMPARE(QGuiApplication::clipboard()->text(), invitation);
  QVERIFY(checkHandOver(kMessageTitle, invitation, harness.window()));
  QVERIFY(leave(harness, page));

  // B: a wrong pass phrase is refused with the token's message and adds
  // nothing; the right one adds the group as a member group.
  QVERIFY(switchToken(harness, "a", "b", stateB));
  page = openGroups(harness);
  QVERIFY(page != nullptr);
  press(page, "tileAcceptInvite");
  QVERIFY(fillDialog(QStringLiteral("Принять приглашение"),
                     {{"groupNameField", QStringLiteral("Команда")},
                      {"pasPhraseField", firstPhrase},
                      {"groupDataField", invitation}}));
  QVERIFY(!takeMessage(kErrorTitle).isEmpty());
  QVERIFY(waitFor([] { return !dialogOpen(QStringLiteral("Принять приглашение")); }));
  QTest::qWait(100);
  QVERIFY(rows(page).isEmpty());
  QVERIFY(groupList().isEmpty());
  QVERIFY(runTile(page, "tileAcceptInvite", QStringLiteral("Принять приглашение"),
                  {{"groupNameField", QStringLiteral("Команда")},
                   {"pasPhraseField", phrase},
                   {"groupDataField", invitation}}));
  QVERIFY(waitFor([&] { return rows(page) == QStringList{QStringLiteral("Команда")}; }));
  QVERIFY(!shownAsAdmin(page, 0));
  QCOMPARE(groupList(), (QList<GroupRecord>{{false, QStringLiteral("Команда")}}));
  // Only the administrator's token re-keys a group: a member's refuses with
  // its message, and the group stays as it was.
  clickRow(page, 0);
  press(page, "tileChangePasGroup");
  QVERIFY(fillDialog(QStringLiteral("Сменить парольную фразу"),
                     {{"pasPhraseField", QStringLiteral("kvPHRASE-member")}}));
  QVERIFY(!takeMessage(kErrorTitle).isEmpty());
  QVERIFY(waitFor([] { return !dialogOpen(QStringLiteral("Сменить парольную фразу")); }));
  QCOMPARE(groupList(), (QList<GroupRecord>{{false, QStringLiteral("Команда")}}));
  QVERIFY(leave(harness, page));

  // A text A encrypts for its group opens on B under B's name for it.
  QVERIFY(switchToken(harness, "b", "a", stateA));
  workspace = chooseInGroupTab(harness, QStringLiteral("Проект"));
  QVERIFY(workspace != nullptr);
  const QString plain = QStringLiteral("group text");
  const QString ciphertext = runGroupTab(workspace, "upperField", "lowerField", plain);
  QDialog* failure = waitForDialog(kErrorTitle, 0);
  QVERIFY2(!ciphertext.isEmpty(), qPrintable(failure ? dialogText(failure) : QString()));
  QVERIFY(ciphertext != plain);

  // The token's own list, read afresh, holds the joined group.
  QVERIFY(switchToken(harness, "a", "b", stateB));
  page = openGroups(harness);
  QVERIFY(page != nullptr);
  QCOMPARE(rows(page), QStringList{QStringLiteral("Команда")});
  QVERIFY(!shownAsAdmin(page, 0));
  QVERIFY(leave(harness, page));
  workspace = chooseInGroupTab(harness, QStringLiteral("Команда"));
  QVERIFY(workspace != nullptr);
  QCOMPARE(runGroupTab(workspace, "lowerField", "upperField", ciphertext), plain);

  // A: deleting the last row moves the selection to the new last row;
  // deleting the only one leaves nothing selected.
  QVERIFY(switchToken(harness, "b", "a", stateA));
  page = openGroups(harness);
  QVERIFY(page != nullptr);
  clickRow(page, 1);
  QCOMPARE(page->selectedIndex(), 1);
  press(page, "tileDeleteGroup");
  QDialog* dialog = waitForDialog(QStringLiteral("Удалить группу"));
  QVERIFY(dialog != nullptr);
  QCOMPARE(find<QLabel>(dialog, QStringLiteral("groupDeleteQuestion"))->text(),
           QStringLiteral("Вы действительно хотите удалить группу Вторая?"));
  QVERIFY(pressButton(dialog, kOk));
  QVERIFY(waitFor([&] { return rows(page) == QStringList{QStringLiteral("Проект")}; }));
  QCOMPARE(page->selectedIndex(), 0);
  QCOMPARE(listOf(page)->currentRow(), 0);
  press(page, "tileDeleteGroup");
  QVERIFY(fillDialog(QStringLiteral("Удалить группу"), {}));
  QVERIFY(waitFor([&] { return rows(page).isEmpty(); }));
  QCOMPARE(page->selectedIndex(), -1);
  QVERIFY(groupList().isEmpty());
  press(page, "tileRenameGroup");
  QVERIFY(answerDialog(kErrorTitle, kOk, &kChooseGroup));
  QVERIFY(leave(harness, page));
}

}  // namespace kelvo::app::test

QTEST_MAIN(kelvo::app::test::GroupsTest)
#include "groups_test.moc"
