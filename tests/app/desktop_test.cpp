// The desktop window: the two arrangements (the pages re-arranged live on a
// resize, what was typed kept), the commands' shortcuts in both, and the
// token status that follows the readers, against a virtual token over
// pcscd.
#include <qcoro/qcorotask.h>
#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include "app_driver.h"
#include "app_harness.h"
#include "card_utils.h"
#include "common_container.h"
#include "main_page.h"
#include "my_app.h"
#include "navigator.h"
#include "test_secrets.h"
#include "token_status.h"

namespace kelvo::app::test {
namespace {

constexpr int kPort = 36550;
constexpr int kLongWaitMs = 60000;
// The status follows the readers "within about a second": the reader
// watch's wait returns at once; reading the identity takes a few calls.
constexpr int kStatusMs = 2000;
const QSize kNarrow(480, 800);
const QSize kWide(1280, 800);
const char kSerial[] = "4B454C564F0D01";

using kelvo::test::secrets::kPhrase;

// Shortcuts go to the active window; once a dialog has gone the offscreen
// platform does not hand the activation back by itself.
void activate(QWidget* widget) {
  QVERIFY(activateWindowOf(widget));
}

// The key as a user presses it with the focus in `field`.
void pressKey(QWidget* field, Qt::Key key) {
  activate(field);
  field->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(field, key, Qt::ControlModifier);
}

QRect geometryIn(const QWidget* widget, const QWidget* root) {
  return QRect(widget->mapTo(root, QPoint(0, 0)), widget->size());
}

// The widths a widget is given, one entry for each change of its width.
class WidthLog : public QObject {
 public:
  explicit WidthLog(QWidget* widget) { widget->installEventFilter(this); }
  QList<int> widths;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) {
      const auto* resize = static_cast<QResizeEvent*>(event);
      if (resize->size().width() != resize->oldSize().width()) {
        widths.append(resize->size().width());
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

class DesktopTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanupTestCase();
  void layoutSwitchKeepsTheFields();
  void wideRowsLineUp();
  void wideWindowWidensTheWorkspace();
  void switchWrapsTheFieldsOnce();
  void shortcutsWorkFromAnyField_data();
  void shortcutsWorkFromAnyField();
  void pageCommandsAndQuit();
  void statusReadKeepsTheSession();
  void statusFollowsTheToken();
  void groupChooserByKeyboard();

 private:
  MainPage* mainPage() const {
    return qobject_cast<MainPage*>(harness_->app()->navigator()->top());
  }
  CommonContainer* workspace() const {
    MainPage* page = mainPage();
    return page != nullptr ? page->currentWorkspace() : nullptr;
  }
  std::unique_ptr<AppHarness> harness_;
  std::string state_;
};

void DesktopTest::initTestCase() {
  harness_ = std::make_unique<AppHarness>("desktop", kPort);
  QVERIFY(harness_->pcsc().started());
  state_ = harness_->addToken("a", std::string("--serial ") + kSerial, 0);
  QVERIFY(!state_.empty());
  harness_->start();
  QVERIFY(harness_->startToMainPage());
  QVERIFY(waitFor([&] { return workspace() != nullptr && workspace()->startedUp(); }));
}

void DesktopTest::cleanupTestCase() {
  harness_.reset();
}

// Stacked when narrow, side by side when wide, and back, the typed texts
// and the direction kept; the wide window's side bar, menu bar and status
// bar take the place of the tabs and the "⋮" button.
void DesktopTest::layoutSwitchKeepsTheFields() {
  harness_->resize(kNarrow);
  CommonContainer* space = workspace();
  QVERIFY(space != nullptr);
  MyApp* app = harness_->app();
  auto* upper = find<QPlainTextEdit>(space, QStringLiteral("upperField"));
  auto* lower = find<QPlainTextEdit>(space, QStringLiteral("lowerField"));
  auto* phrase = find<QLineEdit>(space, QStringLiteral("pasPhraseField"));
  typeInto(upper, QStringLiteral("Meeting on Thursday"));
  typeInto(phrase, QString::fromLatin1(kPhrase));
  QCOMPARE(space->state().operation, EncOperation::OpEncrypt);

  const auto stacked = [&] {
    const QRect u = geometryIn(upper, space);
    const QRect l = geometryIn(lower, space);
    return l.top() > u.bottom() && l.left() == u.left();
  };
  const auto sideBySide = [&] {
    const QRect u = geometryIn(upper, space);
    const QRect l = geometryIn(lower, space);
    return l.left() > u.right() && l.top() == u.top();
  };
  const auto shown = [&](const char* name) {
    auto* widget = app->findChild<QWidget*>(QLatin1String(name));
    return widget != nullptr && widget->isVisible();
  };
  QTRY_VERIFY(stacked());
  QVERIFY(shown("modeTabs") && !shown("sideBar") && !shown("menuBar") && !shown("statusBar"));

  for (int round = 0; round < 2; ++round) {
    harness_->resize(kWide);
    QTRY_VERIFY(sideBySide());
    QCOMPARE(app->layoutClass(), LayoutClass::Wide);
    QVERIFY(!shown("modeTabs") && shown("sideBar") && shown("menuBar") && shown("statusBar"));
    QVERIFY(!shown("menuButton"));
    QCOMPARE(upper->toPlainText(), QStringLiteral("Meeting on Thursday"));
    QCOMPARE(phrase->text(), QString::fromLatin1(kPhrase));
    QCOMPARE(space->state().operation, EncOperation::OpEncrypt);

    harness_->resize(kNarrow);
    QTRY_VERIFY(stacked());
    QVERIFY(shown("modeTabs") && !shown("sideBar") && !shown("menuBar") && shown("menuButton"));
    QCOMPARE(upper->toPlainText(), QStringLiteral("Meeting on Thursday"));
    QCOMPARE(phrase->text(), QString::fromLatin1(kPhrase));
  }

  // The side bar chooses the mode as the tabs do; the tabs follow it.
  harness_->resize(kWide);
  click(find<QAbstractButton>(app, QStringLiteral("sideModeTT")));
  auto* tabs = app->findChild<QTabBar*>(QStringLiteral("modeTabs"));
  QTRY_COMPARE(tabs->currentIndex(), 1);
  QTRY_VERIFY(workspace() != nullptr && workspace()->mode() == WorkMode::ModeTT);
  auto* other = workspace();
  QTRY_VERIFY(geometryIn(find<QPlainTextEdit>(other, QStringLiteral("lowerField")), other).left() >
              geometryIn(find<QPlainTextEdit>(other, QStringLiteral("upperField")), other).right());
  click(find<QAbstractButton>(app, QStringLiteral("sideModeDS")));
  QTRY_COMPARE(tabs->currentIndex(), 0);
  QCOMPARE(workspace(), space);
  click(find<QPushButton>(space, QStringLiteral("clearButton")));
  harness_->resize(kNarrow);
}

// Wide, the pass phrase and the action row end where the lower field ends
// (clear of its icon column), and the side bar's entries are one list: each
// an icon's room (its own or a blank one) beside its text, so that all texts
// start at one line, also after an action's text changes. Narrow, the action
// row spans the workspace as before.
void DesktopTest::wideRowsLineUp() {
  MyApp* app = harness_->app();
  CommonContainer* space = workspace();
  QVERIFY(space != nullptr);
  auto* lower = find<QPlainTextEdit>(space, QStringLiteral("lowerField"));
  auto* upper = find<QPlainTextEdit>(space, QStringLiteral("upperField"));
  auto* phrase = find<QLineEdit>(space, QStringLiteral("pasPhraseField"));
  auto* mainButton = find<QPushButton>(space, QStringLiteral("mainButton"));
  auto* clear = find<QPushButton>(space, QStringLiteral("clearButton"));
  typeInto(upper, QStringLiteral("Meeting on Thursday"));
  QTRY_VERIFY(phrase->isVisible());

  harness_->resize(kWide);
  QTRY_VERIFY(geometryIn(lower, space).left() > geometryIn(upper, space).right());
  QTRY_COMPARE(geometryIn(clear, space).right(), geometryIn(lower, space).right());
  QCOMPARE(geometryIn(phrase, space).right(), geometryIn(lower, space).right());
  QCOMPARE(geometryIn(mainButton, space).left(), geometryIn(upper, space).left());

  const char* const entries[] = {"sideModeDS",    "sideModeTT",    "sideModeGR",
                                 "sideNotepad",   "sideGroups",    "sidePasswords",
                                 "sideDevice",    "sideSettings",  "sideAbout"};
  const auto checkEntries = [&] {
    for (const char* name : entries) {
      auto* entry = find<QToolButton>(app, QLatin1String(name));
      QVERIFY2(entry != nullptr, name);
      QVERIFY2(entry->toolButtonStyle() == Qt::ToolButtonTextBesideIcon, name);
      QVERIFY2(!entry->icon().isNull(), name);
      QCOMPARE(entry->iconSize(), QSize(24, 24));
      QCOMPARE(entry->x(), find<QToolButton>(app, QStringLiteral("sideModeDS"))->x());
    }
  };
  checkEntries();
  auto* notepad = find<QToolButton>(app, QStringLiteral("sideNotepad"));
  QAction* action = notepad->defaultAction();
  QVERIFY(action != nullptr);
  const QString text = action->text();
  action->setText(text + QStringLiteral(" "));
  action->setText(text);
  checkEntries();

  harness_->resize(kNarrow);
  QTRY_VERIFY(geometryIn(lower, space).top() > geometryIn(upper, space).bottom());
  auto* row = find<QWidget>(space, QStringLiteral("actionRow"));
  QTRY_COMPARE(geometryIn(clear, space).right(), geometryIn(row, space).right());
  click(clear);
}

// A wide window made wider (maximised) gives the workspace all the width
// beside the side bar: the main page is no readable-width column.
void DesktopTest::wideWindowWidensTheWorkspace() {
  MyApp* app = harness_->app();
  CommonContainer* space = workspace();
  QVERIFY(space != nullptr);
  auto* side = find<QWidget>(app, QStringLiteral("sideBar"));
  for (const QSize& size : {kWide, QSize(1600, 900), kWide}) {
    harness_->resize(size);
    QTRY_VERIFY(side->isVisible());
    QTRY_COMPARE(geometryIn(space, app).left(), geometryIn(side, app).right() + 1);
    QCOMPARE(geometryIn(space, app).right(), app->width() - 1);
  }
  harness_->resize(kNarrow);
  QTRY_COMPARE(geometryIn(space, app).width(), app->width());
}

// A switch of arrangement lays each text field out once, at its new width:
// every width a field passes through re-wraps all of its text.
void DesktopTest::switchWrapsTheFieldsOnce() {
  CommonContainer* space = workspace();
  QVERIFY(space != nullptr);
  auto* upper = find<QPlainTextEdit>(space, QStringLiteral("upperField"));
  auto* lower = find<QPlainTextEdit>(space, QStringLiteral("lowerField"));
  harness_->resize(kNarrow);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  for (const QSize& size : {kWide, kNarrow, kWide, kNarrow}) {
    WidthLog upperLog(upper->viewport());
    WidthLog lowerLog(lower->viewport());
    const int upperBefore = upper->viewport()->width();
    const int lowerBefore = lower->viewport()->width();
    harness_->resize(size);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    QVERIFY(upper->viewport()->width() != upperBefore);
    QVERIFY(lower->viewport()->width() != lowerBefore);
    QCOMPARE(upperLog.widths, QList<int>{upper->viewport()->width()});
    QCOMPARE(lowerLog.widths, QList<int>{lower->viewport()->width()});
  }
}

void DesktopTest::shortcutsWorkFromAnyField_data() {
  QTest::addColumn<QSize>("size");
  QTest::addColumn<QString>("from");
  QTest::newRow("narrow, pass phrase field") << kNarrow << QStringLiteral("pasPhraseField");
  QTest::newRow("wide, pass phrase field") << kWide << QStringLiteral("pasPhraseField");
  QTest::newRow("wide, text field") << kWide << QStringLiteral("upperField");
}

// Ctrl+E encrypts and Ctrl+D decrypts whichever field has the focus (the
// pass phrase field's own Ctrl+E, end of line, gives way); Ctrl+O opens the
// file chooser.
void DesktopTest::shortcutsWorkFromAnyField() {
  QFETCH(QSize, size);
  QFETCH(QString, from);
  harness_->resize(size);
  CommonContainer* space = workspace();
  QVERIFY(space != nullptr);
  auto* upper = find<QPlainTextEdit>(space, QStringLiteral("upperField"));
  auto* lower = find<QPlainTextEdit>(space, QStringLiteral("lowerField"));
  auto* phrase = find<QLineEdit>(space, QStringLiteral("pasPhraseField"));
  auto* focus = find<QWidget>(space, from);
  const QString plain = QStringLiteral("Keys on the table");
  typeInto(upper, plain);

  // Ctrl+E: the repetition is asked, then the text is encrypted.
  for (int press = 0; press < 2 && lower->toPlainText().isEmpty(); ++press) {
    typeInto(phrase, QString::fromLatin1(kPhrase));
    pressKey(focus, Qt::Key_E);
    QVERIFY(waitFor([&] { return !space->busy(); }, kLongWaitMs));
    QVERIFY2(!dialogOpen(QStringLiteral("Ошибка")), qPrintable(from));
  }
  QTRY_VERIFY(!lower->toPlainText().isEmpty());
  QCOMPARE(upper->toPlainText(), plain);

  // Ctrl+D from the lower field (or the one named) decrypts it back.
  const QString cipher = lower->toPlainText();
  upper->clear();
  typeInto(phrase, QString::fromLatin1(kPhrase));
  QWidget* decryptFrom = from == QStringLiteral("upperField") ? lower : focus;
  pressKey(decryptFrom, Qt::Key_D);
  QVERIFY(waitFor([&] { return !space->busy(); }, kLongWaitMs));
  QTRY_COMPARE(upper->toPlainText(), plain);
  QCOMPARE(lower->toPlainText(), cipher);

  // Ctrl+O: the chooser for a file to encrypt.
  pressKey(focus, Qt::Key_O);
  QDialog* chooser = waitForDialog(QStringLiteral("Выберите файл для зашифрования"));
  QVERIFY(qobject_cast<QFileDialog*>(chooser) != nullptr);
  chooser->reject();
  QTRY_VERIFY(!chooser->isVisible());
  QVERIFY(waitFor([&] { return !space->busy(); }));
  click(find<QPushButton>(space, QStringLiteral("clearButton")));
}

// The menu bar's entries are the main page's actions: they open the pages
// and are off while another page is shown; Ctrl+Q closes the window.
void DesktopTest::pageCommandsAndQuit() {
  harness_->resize(kWide);
  MyApp* app = harness_->app();
  MainPage* main = mainPage();
  QVERIFY(main != nullptr);
  auto* bar = app->findChild<QMenuBar*>(QStringLiteral("menuBar"));
  QVERIFY(bar != nullptr);
  QStringList menus;
  for (const QAction* menu : bar->actions()) {
    menus << menu->text().remove(QLatin1Char('&'));
  }
  QCOMPARE(menus, (QStringList{QStringLiteral("Файл"), QStringLiteral("Носитель"),
                               QStringLiteral("Вид"), QStringLiteral("Справка")}));
  auto* tokenMenu = app->findChild<QMenu*>(QStringLiteral("tokenMenu"));
  QAction* passwords = main->command("passwordsAction");
  QVERIFY(tokenMenu->actions().contains(passwords));
  passwords->trigger();
  QTRY_VERIFY(app->navigator()->top() != main);
  QVERIFY(!passwords->isEnabled());
  QVERIFY(!main->command("encryptAction")->isEnabled());
  click(find<QWidget>(app->navigator()->top(), QStringLiteral("backButton")));
  QTRY_COMPARE(app->navigator()->top(), main);
  QVERIFY(passwords->isEnabled());

  // The theme entries switch the theme and are checked as it is.
  auto* dark = app->findChild<QAction*>(QStringLiteral("darkThemeAction"));
  auto* light = app->findChild<QAction*>(QStringLiteral("lightThemeAction"));
  dark->trigger();
  QVERIFY(Theme::instance().isDark() && dark->isChecked());
  light->trigger();
  QVERIFY(!Theme::instance().isDark() && light->isChecked());

  harness_->resize(kNarrow);
  QWidget* field = find<QWidget>(workspace(), QStringLiteral("pasPhraseField"));
  pressKey(field, Qt::Key_Q);
  QTRY_VERIFY(!harness_->window()->isVisible());
  harness_->start();
  QVERIFY(harness_->startToMainPage());
}

// The reader watch first reports while the session made at the start is
// open (a quick start: the PIN was given before the status had read the
// token): the status takes the identity through the session's own client.
// A connection of a client of its own would reset the token, and the
// session's next call would fail as if another program had taken it.
void DesktopTest::statusReadKeepsTheSession() {
  TokenStatus::instance().setQuietTime(200);
  harness_->watchReaders();
  auto* line = harness_->app()->findChild<QLabel*>(QStringLiteral("tokenStatusLine"));
  QVERIFY(line != nullptr);
  QVERIFY2(waitFor([&] { return line->text().contains(QLatin1String(kSerial)); }, kStatusMs),
           qPrintable(line->text()));
  const QString sealed = QCoro::waitFor(cardWire()->readerEncryptMes(
      QStringLiteral("probe"), 1, QString::fromLatin1(kPhrase),
      QString()));
  QVERIFY2(!sealed.isEmpty(), qPrintable(QCoro::waitFor(cardWire()->readerGetError())));
}

// The status line names the reader and the token's serial number and
// version, warns while the PUK is the factory one, says "Носитель не
// подключён" once it is taken out and comes back when it is put in again,
// each within about a second; the device page shows the same.
void DesktopTest::statusFollowsTheToken() {
  TokenStatus::instance().setQuietTime(200);
  harness_->watchReaders();
  harness_->resize(kWide);
  MyApp* app = harness_->app();
  auto* line = app->findChild<QLabel*>(QStringLiteral("tokenStatusLine"));
  QVERIFY(line != nullptr && line->isVisible());
  const auto identified = [&] {
    return line->text().contains(QLatin1String(kSerial)) &&
           line->text().contains(QStringLiteral("версия")) &&
           line->text().contains(QStringLiteral("PUK по умолчанию"));
  };
  QVERIFY2(waitFor(identified, kStatusMs), qPrintable(line->text()));

  QVERIFY(harness_->pcsc().Remove("a"));
  QVERIFY2(waitFor([&] { return line->text() == QStringLiteral("Носитель не подключён"); },
                   kStatusMs),
           qPrintable(line->text()));
  QVERIFY(harness_->pcsc().Insert("a", state_, 0));
  QVERIFY2(waitFor(identified, kStatusMs), qPrintable(line->text()));

  // The device page, in both arrangements.
  mainPage()->command("deviceAction")->trigger();
  QTRY_VERIFY(app->navigator()->top() != nullptr &&
              app->navigator()->top()->objectName() == QStringLiteral("deviceSettingsPage"));
  for (const QSize& size : {kWide, kNarrow}) {
    harness_->resize(size);
    auto* identity = find<QLabel>(app->navigator()->top(), QStringLiteral("deviceIdentity"));
    QVERIFY(identity != nullptr);
    QTRY_VERIFY(identity->isVisible());
    QCOMPARE(identity->text(), line->text());
  }
  QVERIFY(harness_->pcsc().Remove("a"));
  auto* identity = find<QLabel>(app->navigator()->top(), QStringLiteral("deviceIdentity"));
  QVERIFY(waitFor([&] { return identity->text() == QStringLiteral("Носитель не подключён"); },
                  kStatusMs));
  QVERIFY(harness_->pcsc().Insert("a", state_, 0));
  QVERIFY(waitFor(identified, kStatusMs));
  click(find<QWidget>(app->navigator()->top(), QStringLiteral("backButton")));
  QTRY_VERIFY(mainPage() != nullptr);
}

// The group tab's chooser is a window screen readers see (not a Qt::Popup)
// and works with the keyboard alone: the tile by Tab and Space, the group by
// the arrows and Enter; Escape closes it without a choice.
void DesktopTest::groupChooserByKeyboard() {
  harness_->resize(kNarrow);
  const auto wire = cardWire();
  QVERIFY(QCoro::waitFor(checkAndReconnectReader(harness_->window())));
  for (const QString& name : {QStringLiteral("Alpha"), QStringLiteral("Beta")}) {
    QCOMPARE(QCoro::waitFor(wire->readerCreateGroup(name, QString::fromLatin1(kPhrase))), 0);
  }
  auto* tabs = harness_->app()->findChild<QTabBar*>(QStringLiteral("modeTabs"));
  tabs->setCurrentIndex(2);
  CommonContainer* space = nullptr;
  QVERIFY(waitFor([&] {
    space = workspace();
    return space != nullptr && space->mode() == WorkMode::ModeGR && space->startedUp();
  }));
  auto* tile = find<QToolButton>(space, QStringLiteral("groupTile"));
  auto* menu = space->findChild<QListWidget*>(QStringLiteral("groupMenu"));
  QVERIFY(tile != nullptr && menu != nullptr);
  activate(tile);
  // Tab reaches the tile from the field before it.
  find<QWidget>(space, QStringLiteral("shareLowerButton"))->setFocus(Qt::TabFocusReason);
  for (int i = 0; i < 3 && !tile->hasFocus(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  QVERIFY(tile->hasFocus());
  QTest::keyClick(tile, Qt::Key_Space);
  QTRY_VERIFY(menu->isVisible());
  QTRY_VERIFY(menu->hasFocus());
  QCOMPARE(menu->count(), 2);

  // In the accessibility tree, under the application.
  QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
  QAccessibleInterface* chooser = QAccessible::queryAccessibleInterface(menu->window());
  bool listed = false;
  for (int i = 0; i < application->childCount(); ++i) {
    listed = listed || application->child(i) == chooser;
  }
  QVERIFY(listed);

  QTest::keyClick(menu, Qt::Key_Escape);
  QTRY_VERIFY(!menu->isVisible());
  QVERIFY(space->state().selectedGroup.isEmpty());

  activate(tile);
  QTest::keyClick(tile, Qt::Key_Space);
  QTRY_VERIFY(menu->hasFocus());
  QTest::keyClick(menu, Qt::Key_Down);
  QTest::keyClick(menu, Qt::Key_Return);
  QTRY_COMPARE(space->state().selectedGroup, QStringLiteral("Beta"));
  QTRY_VERIFY(!menu->isVisible());
  tabs->setCurrentIndex(0);
}

}  // namespace kelvo::app::test

QTEST_MAIN(kelvo::app::test::DesktopTest)
#include "desktop_test.moc"
