// The settings and About screens as a user reaches them from the main page:
// each setting takes effect at once and survives a restart, the theme
// follows the desktop until it is chosen, the default mode picks the main
// page's tab, the pass phrase switches change what the main button asks,
// and About shows the version and opens the description as a local file, in
// the interface language.
// With KELVO_LOOK_DIR set, the main page is saved there in both themes.
#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <memory>

#include "about_page.h"
#include "app_driver.h"
#include "app_harness.h"
#include "common_container.h"
#include "fonts.h"
#include "main_page.h"
#include "navigator.h"
#include "settings_page.h"
#include "settings_store.h"
#include "theme.h"
#include "translations.h"
#include "ui_language.h"

namespace kelvo::app::test {
namespace {

// Does nothing unless KELVO_LOOK_DIR is set, so an ordinary run writes no pictures; a null widget
// is skipped as well. The name comes without its extension: "main-light" is saved as
// main-light.png in that folder, which is created when it is missing.
void snap(QWidget* widget, const QString& name) {
  const QString folder = qEnvironmentVariable("KELVO_LOOK_DIR");
  if (folder.isEmpty() || widget == nullptr) {
    return;
  }
  QDir().mkpath(folder);
  // The pointer goes two pixels inside the bottom right corner, so no control is drawn as hovered
  // just because the last click ended on it. The events are processed before the grab so that the
  // repaint is in the picture.
  QTest::mouseMove(widget, QPoint(widget->width() - 2, widget->height() - 2));
  QCoreApplication::processEvents();
  widget->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

// Clicks the switch part of a settings row.
void flip(QCheckBox* box) {
  // The point lies 20 pixels in from the right edge at half height: a row 300 wide and 40 high is
  // clicked at (280, 20).
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 20, box->height() / 2));
}

}  // namespace

// Qt Test runs the slots in the order of their declaration, between initTestCase and
// cleanupTestCase. The tests share one harness with one token, and each calls start() on it first.
// Stored settings and the installed language outlast a test, so a test that depends on the
// defaults clears the store, and one that changes the language puts Russian back.
class SettingsTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanupTestCase();
  void aboutShowsTheVersionAndOpensTheDescriptionLocally();
  void aboutOpensTheDescriptionOfTheInterfaceLanguage();
  void settingsTakeEffectAtOnceAndSurviveARestart();
  void passPhraseSwitchesOffEncryptWithOnePress();
  void languageChangesTheWindowAtOnceAndAtTheNextStart();

 private:
  // Null while a page of another type is on top, so the tests also use it to see whether they are
  // back on the main page.
  MainPage* mainPage() const;
  // Opens a page from the main page's menu and returns it once shown.
  template <typename PageType>
  PageType* openFromMenu(const char* action);

  // Made in initTestCase and released in cleanupTestCase; the tests in between restart the
  // application through it and never replace it.
  std::unique_ptr<AppHarness> harness_;
};

void SettingsTest::initTestCase() {
  // Set before the application starts, because the About test expects this very number in "Версия
  // 2.7.1".
  QCoreApplication::setApplicationVersion(QStringLiteral("2.7.1"));
  // As the host does, so that the screens look as they do for the user.
  loadApplicationFonts();
  harness_ = std::make_unique<AppHarness>("settings", 36350);
  // A failed check here makes Qt Test skip the test functions, so they can rely on a running
  // harness with a token in it.
  QVERIFY(harness_->pcsc().started());
  QVERIFY(!harness_->addToken("a", "--serial 4B454C564F0A50", 0).empty());
}

void SettingsTest::cleanupTestCase() {
  // The probe and the link opener are set through static functions and do not belong to the
  // harness, so releasing it would not reset them.
  Theme::setDesktopProbe({});
  AboutApplicationPage::setLinkOpener({});
  harness_.reset();
}

// The cast gives null for any page that is not a MainPage.
MainPage* SettingsTest::mainPage() const {
  return qobject_cast<MainPage*>(harness_->app()->navigator()->top());
}

// Triggers the named action of the main page, then watches the navigator until a page of the
// wanted type is on top and visible. The result is null when the main page is not on top or has no
// such action, so callers check it before use.
template <typename PageType>
PageType* SettingsTest::openFromMenu(const char* action) {
  MainPage* page = mainPage();
  if (page == nullptr) {
    return nullptr;
  }
  auto* entry = page->findChild<QAction*>(QLatin1String(action));
  if (entry == nullptr) {
    return nullptr;
  }
  entry->trigger();
  PageType* opened = nullptr;
  // The top page is read anew on each poll, since the new page need not be there when trigger()
  // returns; `opened` lives outside the lambda to carry the last result out.
  waitFor([&] {
    opened = qobject_cast<PageType*>(harness_->app()->navigator()->top());
    return opened != nullptr && opened->isVisible();
  });
  return opened;
}

// Works through a replaced link opener: each click must hand over exactly one address, which is
// recorded here instead of going to the system.
void SettingsTest::aboutShowsTheVersionAndOpensTheDescriptionLocally() {
  harness_->start();
  QVERIFY(harness_->startToMainPage());
  QList<QUrl> opened;
  AboutApplicationPage::setLinkOpener([&opened](const QUrl& url) {
    opened.append(url);
    return true;
  });
  auto* about = openFromMenu<AboutApplicationPage>("aboutAction");
  QVERIFY(about != nullptr);
  auto* version = find<QWidget>(about, QStringLiteral("versionText"));
  QVERIFY(version != nullptr);
  QCOMPARE(version->accessibleName(), QStringLiteral("Версия 2.7.1"));

  click(find<QPushButton>(about, QStringLiteral("descriptionLink")));
  // The size is checked first because takeFirst() needs a non-empty list. Taking the entry out
  // leaves the list empty, so the next click is again expected to make it 1.
  QCOMPARE(opened.size(), 1);
  const QUrl description = opened.takeFirst();
  QVERIFY2(description.isLocalFile(), qPrintable(description.toString()));
  QFile copy(description.toLocalFile());
  QVERIFY(copy.open(QIODevice::ReadOnly));
  QFile bundled(QStringLiteral(":/kelvo/docs/description.html"));
  QVERIFY(bundled.open(QIODevice::ReadOnly));
  const QByteArray document = copy.readAll();
  QCOMPARE(document, bundled.readAll());
  // Equal bytes alone would also hold for two empty files, so the text must name the three modes
  // as well.
  for (const QString& mode :
       {QStringLiteral("Для себя"), QStringLiteral("Точка-точка"), QStringLiteral("Группа")}) {
    QVERIFY(QString::fromUtf8(document).contains(mode));
  }

  struct Contact {
    // A plain C string, as it serves both as the object name to look up and as the message when
    // the link is not found.
    const char* objectName;
    QString url;
  };
  const Contact contacts[] = {
      {"phoneLink", QStringLiteral("tel:+70000000000")},
      {"emailLink", QStringLiteral("mailto:info@example.org")},
      {"webLink", QStringLiteral("https://example.org")},
  };
  for (const Contact& contact : contacts) {
    auto* link = find<QPushButton>(about, QLatin1String(contact.objectName));
    QVERIFY2(link != nullptr, contact.objectName);
    click(link);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.takeFirst(), QUrl(contact.url));
  }

  // The system's back action returns to the main page.
  QTest::keyClick(about, Qt::Key_Escape);
  QTRY_VERIFY(mainPage() != nullptr);
}

void SettingsTest::aboutOpensTheDescriptionOfTheInterfaceLanguage() {
  // QVERIFY and QCOMPARE leave the function on failure. The guard runs on that way out too, so the
  // later tests, which expect Russian texts, do not start in English.
  const auto russianAgain = qScopeGuard([] { i18n::install(i18n::Language::Russian); });
  harness_->start();
  QVERIFY(harness_->startToMainPage());
  QList<QUrl> opened;
  AboutApplicationPage::setLinkOpener([&opened](const QUrl& url) {
    opened.append(url);
    return true;
  });
  auto* about = openFromMenu<AboutApplicationPage>("aboutAction");
  QVERIFY(about != nullptr);
  auto* link = find<QPushButton>(about, QStringLiteral("descriptionLink"));
  QVERIFY(link != nullptr);

  // The language is changed on the open page: the document follows the
  // language installed when the link is pressed. Each language's copy is
  // its embedded document byte for byte, and the two are not the same.
  struct Case {
    i18n::Language language;
    const char* resource;
    // Held as UTF-8 and converted with fromUtf8() below; read as Latin-1, the Cyrillic names would
    // never match.
    const char* modes[3];
  };
  // English comes first: the application is in Russian at this point, so the first round is a real
  // change, and the second one changes back. The checks after the loop also rely on index 0 being
  // the English copy.
  const Case cases[] = {
      {i18n::Language::English,
       ":/kelvo/docs/description_en.html",
       {"For myself", "Point to point", "Group"}},
      {i18n::Language::Russian,
       ":/kelvo/docs/description.html",
       {"Для себя", "Точка-точка", "Группа"}},
  };
  QStringList paths;
  QList<QByteArray> documents;
  for (const Case& test : cases) {
    QVERIFY(i18n::install(test.language));
    // The link was found once, before the loop, so a new text here shows that the open page was
    // retranslated in place.
    QCOMPARE(link->text(), test.language == i18n::Language::English
                               ? QStringLiteral("About the application")
                               : QStringLiteral("Описание приложения"));
    click(link);
    QCOMPARE(opened.size(), 1);
    const QUrl description = opened.takeFirst();
    QVERIFY2(description.isLocalFile(), qPrintable(description.toString()));
    QFile copy(description.toLocalFile());
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QFile bundled(QLatin1String(test.resource));
    QVERIFY2(bundled.open(QIODevice::ReadOnly), test.resource);
    const QByteArray document = copy.readAll();
    QCOMPARE(document, bundled.readAll());
    const QString text = QString::fromUtf8(document);
    for (const char* mode : test.modes) {
      QVERIFY2(text.contains(QString::fromUtf8(mode)), mode);
    }
    // One Cyrillic letter is enough for true. The English document must have none, which catches a
    // passage left untranslated, and the Russian one must have some.
    const bool cyrillic = std::any_of(text.begin(), text.end(),
                                      [](QChar c) { return c.script() == QChar::Script_Cyrillic; });
    QCOMPARE(cyrillic, test.language == i18n::Language::Russian);
    paths.append(description.toLocalFile());
    documents.append(document);
  }
  // Both copies stay, each under its own name.
  QVERIFY(paths[0] != paths[1]);
  QVERIFY(documents[0] != documents[1]);
  // The English copy is read again after the Russian one was opened: had the second click written
  // over the first file, the contents would differ now.
  QFile english(paths[0]);
  QVERIFY(english.open(QIODevice::ReadOnly));
  QCOMPARE(english.readAll(), documents[0]);

  QTest::keyClick(about, Qt::Key_Escape);
  QTRY_VERIFY(mainPage() != nullptr);
}

// Three starts over one store: no choice on a dark desktop follows the desktop, a stored light
// theme wins over the dark desktop, and a stored dark theme wins over a light one.
void SettingsTest::settingsTakeEffectAtOnceAndSurviveARestart() {
  QSettings store;
  // An absent theme key is not the same as false: absent gives ThemeMode::System, while false, as
  // stored further down, gives ThemeMode::Light.
  store.clear();
  // Before the switch was ever used the theme follows the desktop.
  Theme::setDesktopProbe([] { return true; });
  harness_->start();
  // Polled, as the theme need not be applied yet when start() returns.
  QTRY_VERIFY(Theme::instance().isDark());
  QCOMPARE(Theme::instance().mode(), ThemeMode::System);
  QVERIFY(harness_->startToMainPage());
  QCOMPARE(mainPage()->currentTab(), 0);

  auto* settings = openFromMenu<SettingsPage>("settingsAction");
  QVERIFY(settings != nullptr);
  auto* askNull = find<QCheckBox>(settings, QStringLiteral("askNullPasPhrSwitch"));
  auto* askRepeat = find<QCheckBox>(settings, QStringLiteral("askRepeatPasPhrSwitch"));
  auto* dark = find<QCheckBox>(settings, QStringLiteral("darkThemeSwitch"));
  auto* modeGR = find<QToolButton>(settings, QStringLiteral("defModeGR"));
  QVERIFY(askNull && askRepeat && dark && modeGR);
  // The dark switch is off although the screen is dark at this point: it shows the user's own
  // choice, not the look taken from the desktop. That is why the first flip below gives Dark and
  // the second Light.
  QVERIFY(askNull->isChecked() && askRepeat->isChecked() && !dark->isChecked());

  // The theme switch: stored and applied at once, both ways.
  flip(dark);
  QCOMPARE(Theme::instance().mode(), ThemeMode::Dark);
  // QSettings objects on the same location in one process see each other's changes at once, so
  // this one needs no sync() to read what the page stored.
  QCOMPARE(store.value(kDarkThemeKey), QVariant(true));
  flip(dark);
  QCOMPARE(Theme::instance().mode(), ThemeMode::Light);
  QVERIFY(!Theme::instance().isDark());
  // Lightness runs from 0 to 255, so above 128 is the lighter half. This checks that the theme
  // reached the window's palette and not only the Theme object.
  QVERIFY(harness_->window()->palette().color(QPalette::Window).lightness() > 128);
  // Switching off stores false and does not remove the key, so the theme does not go back to
  // following the desktop.
  QCOMPARE(store.value(kDarkThemeKey), QVariant(false));

  flip(askNull);
  flip(askRepeat);
  QCOMPARE(store.value(kAskNullPasPhrKey), QVariant(false));
  QCOMPARE(store.value(kAskRepeatPasPhrKey), QVariant(false));
  click(modeGR);
  QVERIFY(modeGR->isChecked());
  // The mode is stored as this text, not as a number; the start-up test writes the same strings to
  // choose the tab.
  QCOMPARE(store.value(kDefWorkModeKey).toString(), QStringLiteral("WorkMode.ModeGR"));

  // Leaving by the back arrow hands the main page the values shown.
  click(find<QToolButton>(settings, QStringLiteral("backButton")));
  QTRY_VERIFY(mainPage() != nullptr);
  // Compared as a whole below, so a field not set here has to keep its default for the test to
  // pass.
  ApplSettings expected;
  expected.askNullPasPhr = false;
  expected.askRepeatPasPhr = false;
  expected.darkTheme = false;
  expected.defWorkMode = WorkMode::ModeGR;
  QTRY_VERIFY(sharedSettings() == expected);
  snap(harness_->window(), QStringLiteral("main-light"));

  // A restart: the stored choice wins over the (dark) desktop, and the main
  // page opens on the group tab.
  harness_->start();
  // The probe still reports a dark desktop, so Light can only come from the store.
  QTRY_COMPARE(Theme::instance().mode(), ThemeMode::Light);
  QVERIFY(!Theme::instance().isDark());
  QVERIFY(harness_->startToMainPage());
  // Tab 2 is the group tab; before a mode was stored, the same page opened on tab 0.
  QCOMPARE(mainPage()->currentTab(), 2);

  // The page and its switches found earlier belong to the run before the restart, so they are
  // looked up again.
  settings = openFromMenu<SettingsPage>("settingsAction");
  QVERIFY(settings != nullptr);
  askNull = find<QCheckBox>(settings, QStringLiteral("askNullPasPhrSwitch"));
  askRepeat = find<QCheckBox>(settings, QStringLiteral("askRepeatPasPhrSwitch"));
  dark = find<QCheckBox>(settings, QStringLiteral("darkThemeSwitch"));
  modeGR = find<QToolButton>(settings, QStringLiteral("defModeGR"));
  QVERIFY(!askNull->isChecked() && !askRepeat->isChecked() && !dark->isChecked());
  QVERIFY(modeGR->isChecked());
  flip(dark);
  QVERIFY(Theme::instance().isDark());
  // Alt+Left, the desktop's back action.
  QTest::keyClick(settings, Qt::Key_Left, Qt::AltModifier);
  QTRY_VERIFY(mainPage() != nullptr);
  QTRY_VERIFY(sharedSettings().darkTheme);
  snap(harness_->window(), QStringLiteral("main-dark"));

  // Dark stored, light desktop: dark at the next start.
  Theme::setDesktopProbe([] { return false; });
  // The probe is replaced before the start, so following the desktop would give a light theme and
  // only the stored value explains Dark.
  harness_->start();
  QTRY_COMPARE(Theme::instance().mode(), ThemeMode::Dark);
}

// Presses the main button twice with no pass phrase entered: with the default switches a warning
// must come first, and with both off the text must be encrypted without a question.
void SettingsTest::passPhraseSwitchesOffEncryptWithOnePress() {
  QSettings store;
  store.clear();
  Theme::setDesktopProbe([] { return false; });
  harness_->start();
  QVERIFY(harness_->startToMainPage());
  MainPage* page = mainPage();
  QVERIFY(page != nullptr);

  // Returns false instead of using QVERIFY, whose bare return does not compile in a lambda that
  // returns a value. Each call looks the page and its fields up again.
  const auto press = [this] {
    MainPage* current = mainPage();
    auto* upper = find<QPlainTextEdit>(current, QStringLiteral("upperField"));
    auto* button = find<QPushButton>(current, QStringLiteral("mainButton"));
    if (upper == nullptr || button == nullptr) {
      return false;
    }
    // Key events go to the active window, so typing without this step could miss the field.
    if (!activateWindowOf(upper)) {
      return false;
    }
    // A text edit takes its mouse clicks on the viewport, so the click goes there and not to the
    // frame around it.
    QTest::mouseClick(upper->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    typeInto(upper, QStringLiteral("Meeting at 10:00"));
    // The label shows what a press would do. If it does not offer encryption for the typed text,
    // the button is left alone.
    if (button->text() != QStringLiteral("Зашифровать")) {
      return false;
    }
    click(button);
    return true;
  };

  // With the defaults an empty pass phrase is questioned first.
  QVERIFY(press());
  QVERIFY(answerDialog(QStringLiteral("Предупреждение"), QStringLiteral("Отмена")));
  auto* workspace = find<CommonContainer>(page, QStringLiteral("commonContainer"));
  QVERIFY(workspace != nullptr);
  // The cancelled run has to end before the settings are opened, or the second press could meet a
  // busy workspace.
  QTRY_VERIFY(!workspace->busy());

  auto* settings = openFromMenu<SettingsPage>("settingsAction");
  QVERIFY(settings != nullptr);
  // A flip toggles and does not set a value; it means "off" here only because the store was
  // cleared and both switches start on.
  flip(find<QCheckBox>(settings, QStringLiteral("askNullPasPhrSwitch")));
  flip(find<QCheckBox>(settings, QStringLiteral("askRepeatPasPhrSwitch")));
  click(find<QToolButton>(settings, QStringLiteral("backButton")));
  // The very same page object must come back, which keeps `page` usable for the lookups that
  // follow.
  QTRY_VERIFY(mainPage() == page);
  QTRY_VERIFY(!sharedSettings().askNullPasPhr && !sharedSettings().askRepeatPasPhr);

  // Both off: one press encrypts, and no message asks anything.
  auto* lower = find<QPlainTextEdit>(page, QStringLiteral("lowerField"));
  QVERIFY(lower != nullptr);
  QVERIFY(press());
  bool asked = false;
  // The wait ends on either outcome, so an unwanted message fails the test at once and not after
  // the full timeout.
  const bool encrypted = waitFor([&] {
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget* widget : widgets) {
      if (widget->isVisible() && widget->objectName() == QStringLiteral("messageDialog")) {
        asked = true;
      }
    }
    return asked || !lower->toPlainText().isEmpty();
  });
  // Checked before `encrypted`, because the wait also returns true when a message was seen. On a
  // timeout `asked` stays false and the next check fails instead.
  QVERIFY2(!asked, "a message was shown");
  QVERIFY(encrypted);
  // The typed text has 16 characters, so a result that merely repeats it could not pass.
  QVERIFY(lower->toPlainText().size() > 73);
}

// Switches the language from the settings page, then from the menu bar, then by way of a new
// start. Widgets found at the beginning are compared again after each switch, so their texts have
// to change without being built anew.
void SettingsTest::languageChangesTheWindowAtOnceAndAtTheNextStart() {
  QSettings store;
  store.clear();
  const auto russianAgain = qScopeGuard([] { i18n::install(i18n::Language::Russian); });
  Theme::setDesktopProbe([] { return false; });
  harness_->start();
  QVERIFY(harness_->startToMainPage());
  MainPage* page = mainPage();
  QVERIFY(page != nullptr);
  auto* tabs = find<QTabBar>(page, QStringLiteral("modeTabs"));
  QVERIFY(tabs != nullptr);
  MyApp* app = harness_->app();
  QAction* viewTitle = app->findChild<QAction*>(QStringLiteral("viewMenuTitle"));
  QVERIFY(viewTitle != nullptr);
  QTRY_VERIFY(app->findChild<QMenu*>(QStringLiteral("languageMenu")) != nullptr);
  const auto menuChoice = [app](const char* name) {
    auto* action = app->findChild<QAction*>(QLatin1String(name));
    return action != nullptr && action->isChecked();
  };
  QVERIFY(menuChoice("languageSystemAction"));

  // The Cancel button of Qt's own file dialog, opened from the main page.
  const auto fileDialogCancel = [this]() -> QString {
    // Failures come back as words such as "no file dialog", so that the comparison at the caller
    // shows which step went wrong.
    MainPage* shown = mainPage();
    if (shown == nullptr) {
      return QStringLiteral("no main page");
    }
    shown->command("openFileAction")->trigger();
    QFileDialog* dialog = nullptr;
    // This wait is reached only because trigger() returns while the dialog is open; a command that
    // blocked until the dialog closed would hang here.
    waitFor([&] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->objectName() == QStringLiteral("chooseFileDialog")) {
          dialog = qobject_cast<QFileDialog*>(widget);
        }
      }
      return dialog != nullptr;
    });
    if (dialog == nullptr) {
      return QStringLiteral("no file dialog");
    }
    // The button box is a child widget only in Qt's own dialog; a native one would have none to
    // find.
    auto* box = dialog->findChild<QDialogButtonBox*>();
    // The text is read before reject(), as the dialog need not outlive its closing.
    const QString text = box != nullptr && box->button(QDialogButtonBox::Cancel) != nullptr
                             ? box->button(QDialogButtonBox::Cancel)->text()
                             : QStringLiteral("no Cancel button");
    dialog->reject();
    // Closing the dialog does not end the command at once. Waiting until the workspace is idle
    // lets the caller open the dialog or another page next.
    waitFor([this] {
      CommonContainer* workspace = mainPage() != nullptr ? mainPage()->currentWorkspace() : nullptr;
      return workspace != nullptr && !workspace->busy();
    });
    return text;
  };
  QCOMPARE(fileDialogCancel(), QStringLiteral("Отмена"));

  auto* settings = openFromMenu<SettingsPage>("settingsAction");
  QVERIFY(settings != nullptr);
  auto* title = find<QLabel>(settings, QStringLiteral("appBarTitleText"));
  auto* english = find<QToolButton>(settings, QStringLiteral("languageEnglish"));
  auto* russian = find<QToolButton>(settings, QStringLiteral("languageRussian"));
  auto* system = find<QToolButton>(settings, QStringLiteral("languageSystem"));
  auto* dark = find<QCheckBox>(settings, QStringLiteral("darkThemeSwitch"));
  QVERIFY(title && english && russian && system && dark);
  QVERIFY(system->isChecked());
  QCOMPARE(title->text(), QStringLiteral("Настройки"));

  // English: the open page, the main page under it and the menus at once.
  click(english);
  // The language is stored as a number: 2 for English here, and 1 for Russian below.
  QCOMPARE(store.value(kInterfaceLanguageKey), QVariant(2));
  QVERIFY(english->isChecked() && !system->isChecked());
  QCOMPARE(i18n::current(), i18n::Language::English);
  QCOMPARE(title->text(), QStringLiteral("Settings"));
  QCOMPARE(dark->text(), QStringLiteral("Dark theme"));
  QCOMPARE(system->text(), QStringLiteral("As in the system"));
  // The tabs belong to the main page, which is covered by the settings page now and must be
  // translated all the same.
  QCOMPARE(tabs->tabToolTip(0), QStringLiteral("For myself"));
  QCOMPARE(page->command("encryptAction")->text(), QStringLiteral("Encrypt"));
  // The ampersand marks the menu's access key and is part of the text, so a translation without it
  // fails.
  QCOMPARE(viewTitle->text(), QStringLiteral("&View"));
  QVERIFY(menuChoice("languageEnglishAction") && !menuChoice("languageSystemAction"));
  // The English page in the narrowest and in the wide window.
  const QSize shown = harness_->window()->size();
  harness_->resize(QSize(360, 640));
  snap(harness_->window(), QStringLiteral("settings-en-narrow"));
  harness_->resize(QSize(1280, 800));
  snap(harness_->window(), QStringLiteral("settings-en-wide"));
  // Back to the size before the two pictures, so that the later steps run in the same window as
  // the earlier ones.
  harness_->resize(shown);
  click(find<QToolButton>(settings, QStringLiteral("backButton")));
  QTRY_VERIFY(mainPage() == page);
  snap(harness_->window(), QStringLiteral("main-en"));
  QCOMPARE(fileDialogCancel(), QStringLiteral("Cancel"));

  // Russian again, from the menu bar this time: the Russian texts come back.
  app->findChild<QAction*>(QStringLiteral("languageRussianAction"))->trigger();
  // Compared without waiting: the choice has to be stored and shown by the time trigger() returns.
  QCOMPARE(store.value(kInterfaceLanguageKey), QVariant(1));
  QCOMPARE(tabs->tabToolTip(0), QStringLiteral("Для себя"));
  QCOMPARE(page->command("encryptAction")->text(), QStringLiteral("Зашифровать"));
  QCOMPARE(viewTitle->text(), QStringLiteral("&Вид"));
  QCOMPARE(fileDialogCancel(), QStringLiteral("Отмена"));
  settings = openFromMenu<SettingsPage>("settingsAction");
  QVERIFY(settings != nullptr);
  // The choice was made in the menu, so the newly opened page must have picked it up from there.
  QVERIFY(find<QToolButton>(settings, QStringLiteral("languageRussian"))->isChecked());
  QCOMPARE(find<QLabel>(settings, QStringLiteral("appBarTitleText"))->text(),
           QStringLiteral("Настройки"));

  // English chosen, then a new start as the host makes it: the stored
  // choice before the window, the start screen in English.
  click(find<QToolButton>(settings, QStringLiteral("languageEnglish")));
  // Changes the running language only and leaves the stored choice at English. Without it English
  // would still be installed, and the next line could not show that the store brings it back.
  i18n::install(i18n::Language::Russian);
  QCOMPARE(installStoredLanguage(), i18n::Language::English);
  harness_->start();
  auto* start = find<QPushButton>(harness_->app(), QStringLiteral("startUsbButton"));
  QVERIFY(start != nullptr);
  QCOMPARE(start->text(), QStringLiteral("Start from USB"));
}

}  // namespace kelvo::app::test

// Makes the QApplication that the widgets need and runs the class. The moc file is included after
// it because a Q_OBJECT class declared in a source file needs its generated code in the same
// place.
QTEST_MAIN(kelvo::app::test::SettingsTest)
#include "settings_test.moc"
