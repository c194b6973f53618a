#include "my_app.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QResizeEvent>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

#include "common_container.h"
#include "main_form.h"
#include "message_dialog.h"
#include "main_page.h"
#include "navigator.h"
#include "settings_store.h"
#include "token_status.h"
#include "translations.h"
#include "ui_language.h"

namespace kelvo::app {

MyApp::MyApp(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("myApp"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  Theme::installStyle();
  makeMenuBar();
  layout->setMenuBar(menuBar_);
  navigator_ = new Navigator(this);
  layout->addWidget(navigator_, 1);
  // The status bar: one line with the attached token.
  statusBar_ = new QWidget(this);
  statusBar_->setObjectName(QStringLiteral("statusBar"));
  auto* statusRow = new QHBoxLayout(statusBar_);
  statusRow->setContentsMargins(8, 3, 8, 3);
  tokenLine_ = new QLabel(statusBar_);
  tokenLine_->setObjectName(QStringLiteral("tokenStatusLine"));
  tokenLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  statusRow->addWidget(tokenLine_, 1);
  statusBar_->hide();
  layout->addWidget(statusBar_);
  connect(&TokenStatus::instance(), &TokenStatus::changed, this, &MyApp::showTokenStatus);
  i18n::retranslated(this, [this] { showTokenStatus(); });

  connect(navigator_, &QStackedWidget::currentChanged, this, &MyApp::pagesChanged);
  Theme::instance().apply(ThemeMode::System);
  navigator_->replace(new MainForm);
  // Window shortcuts win over the keys a focused field would take for
  // itself (a line edit's Ctrl+E).
  qApp->installEventFilter(this);
  // After the first frame: the stored theme, when one was ever chosen.
  QTimer::singleShot(0, this, &MyApp::applyStoredTheme);
}

MyApp::~MyApp() {
  qApp->removeEventFilter(this);
}

void MyApp::makeMenuBar() {
  // The window's own menu bar, never the desktop's global one: asking the
  // desktop for one costs a start a D-Bus round trip, and the bar is shown
  // only in the wide arrangement anyway.
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
  menuBar_ = new QMenuBar(this);
  menuBar_->setObjectName(QStringLiteral("menuBar"));
  menuBar_->setNativeMenuBar(false);
  menuBar_->hide();
  // The titles at once; the menus behind them right after the first frame
  // (a start paints sooner without them, and nothing can open a menu
  // before the window is shown).
  for (const char* name : {"fileMenu", "tokenMenu", "viewMenu", "helpMenu"}) {
    menuTitles_.append(menuBar_->addAction(QString()));
    menuTitles_.last()->setObjectName(QLatin1String(name) + QStringLiteral("Title"));
  }

  quitAction_ = new QAction(this);
  quitAction_->setObjectName(QStringLiteral("quitAction"));
  quitAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  quitAction_->setShortcutContext(Qt::WindowShortcut);
  connect(quitAction_, &QAction::triggered, this, [this] { window()->close(); });
  addAction(quitAction_);
  i18n::retranslated(this, [this] {
    const QString titles[] = {tr("&Файл"), tr("&Носитель"), tr("&Вид"), tr("&Справка")};
    for (int i = 0; i < menuTitles_.size(); ++i) {
      menuTitles_[i]->setText(titles[i]);
      if (QMenu* menu = menuTitles_[i]->menu()) {
        menu->setTitle(titles[i]);
      }
    }
    quitAction_->setText(tr("Выход"));
  });
  QTimer::singleShot(0, this, &MyApp::makeMenus);
}

void MyApp::makeMenus() {
  if (fileMenu_ != nullptr) {
    return;
  }
  const auto menu = [this](int index, const char* name) {
    auto* made = new QMenu(menuTitles_[index]->text(), menuBar_);
    made->setObjectName(QLatin1String(name));
    menuTitles_[index]->setMenu(made);
    return made;
  };
  fileMenu_ = menu(0, "fileMenu");
  tokenMenu_ = menu(1, "tokenMenu");
  viewMenu_ = menu(2, "viewMenu");
  helpMenu_ = menu(3, "helpMenu");

  themes_ = new QActionGroup(this);
  themes_->setExclusive(true);
  const auto theme = [this](const char* name, bool dark) {
    auto* action = new QAction(themes_);
    action->setObjectName(QLatin1String(name));
    action->setCheckable(true);
    connect(action, &QAction::triggered, this, [this, dark] {
      storeFlag(kDarkThemeKey, dark);
      changeTheme(dark);
    });
    return action;
  };
  QAction* light = theme("lightThemeAction", false);
  QAction* dark = theme("darkThemeAction", true);
  viewMenu_->addAction(light);
  viewMenu_->addAction(dark);
  const auto checkTheme = [light, dark] {
    (Theme::instance().isDark() ? dark : light)->setChecked(true);
  };
  connect(&Theme::instance(), &Theme::changed, this, checkTheme);
  checkTheme();

  // The interface language, the same choice as the settings screen's: a
  // pick stores it and applies it at once; after each change the choice
  // stored is the one checked.
  viewMenu_->addSeparator();
  languageMenu_ = viewMenu_->addMenu(QString());
  languageMenu_->setObjectName(QStringLiteral("languageMenu"));
  auto* languages = new QActionGroup(languageMenu_);
  languages->setExclusive(true);
  const std::pair<i18n::LanguageChoice, const char*> choices[] = {
      {i18n::LanguageChoice::System, "languageSystemAction"},
      {i18n::LanguageChoice::Russian, "languageRussianAction"},
      {i18n::LanguageChoice::English, "languageEnglishAction"},
  };
  QList<QAction*> languageActions;
  for (const auto& [choice, name] : choices) {
    auto* action = new QAction(languages);
    action->setObjectName(QLatin1String(name));
    action->setCheckable(true);
    action->setData(static_cast<int>(choice));
    connect(action, &QAction::triggered, this, [choice] { chooseLanguage(choice); });
    languageMenu_->addAction(action);
    languageActions.append(action);
  }
  viewFixed_ = viewMenu_->actions();
  i18n::retranslated(languageMenu_, [this, light, dark, languageActions] {
    light->setText(tr("Светлая тема"));
    dark->setText(tr("Тёмная тема"));
    languageMenu_->setTitle(tr("Язык интерфейса"));
    // Each language named in itself, in every interface language.
    const QString names[] = {tr("Как в системе"), QStringLiteral("Русский"),
                             QStringLiteral("English")};
    const i18n::LanguageChoice stored = storedLanguageChoice();
    for (int i = 0; i < languageActions.size(); ++i) {
      languageActions[i]->setText(names[i]);
      languageActions[i]->setChecked(languageActions[i]->data().toInt() ==
                                     static_cast<int>(stored));
    }
  });
  commandsOf_ = nullptr;
  pagesChanged();
}

// The menus hold the main page's actions while there is a main page (the
// start screen has none: quitting and the themes only), each enabled while
// the main page is the page shown.
void MyApp::openFiles(const QStringList& paths, FileDirection direction) {
  if (paths.isEmpty()) {
    return;
  }
  waitingFiles_ = paths;
  waitingDirection_ = direction;
  deliverFiles();
}

void MyApp::deliverFiles() {
  deliveryPlanned_ = false;
  if (waitingFiles_.isEmpty() || navigator_ == nullptr) {
    return;
  }
  auto* main = qobject_cast<MainPage*>(navigator_->currentWidget());
  if (main == nullptr) {
    // The start screen or another page: pagesChanged tries again when the
    // main page is back on top.
    return;
  }
  CommonContainer* workspace = main->currentWorkspace();
  if (workspace == nullptr || !workspace->startedUp() || workspace->busy()) {
    // Its start-up calls or a flow of its own: again a little later.
    deliveryPlanned_ = true;
    QTimer::singleShot(200, this, &MyApp::deliverFiles);
    return;
  }
  // One file as before, several (or a folder) as a queue.
  const QString notice = workspace->openFiles(std::exchange(waitingFiles_, {}), waitingDirection_);
  if (!notice.isEmpty()) {
    MessageDialog::show(this, tr("Предупреждение"), notice, tr("ОК"));
  }
}

void MyApp::pagesChanged() {
  if (!deliveryPlanned_) {
    QTimer::singleShot(0, this, &MyApp::deliverFiles);
    deliveryPlanned_ = true;
  }
  if (navigator_ == nullptr || fileMenu_ == nullptr) {
    return;
  }
  MainPage* main = nullptr;
  for (int i = 0; i < navigator_->count() && main == nullptr; ++i) {
    main = qobject_cast<MainPage*>(navigator_->widget(i));
  }
  if (main != commandsOf_) {
    commandsOf_ = main;
    fileMenu_->clear();
    tokenMenu_->clear();
    helpMenu_->clear();
    // The view menu keeps the themes and the language; the settings follow
    // them.
    const QList<QAction*> view = viewMenu_->actions();
    for (QAction* action : view) {
      if (!viewFixed_.contains(action)) {
        viewMenu_->removeAction(action);
      }
    }
    if (main != nullptr) {
      for (const char* name : {"openFileAction", "openEncryptedFileAction"}) {
        fileMenu_->addAction(main->command(name));
      }
      fileMenu_->addSeparator();
      for (const char* name : {"encryptAction", "decryptAction", "clearAction"}) {
        fileMenu_->addAction(main->command(name));
      }
      fileMenu_->addSeparator();
      for (const char* name : {"startPageAction", "passwordsAction", "groupsAction",
                               "deviceAction", "notepadAction"}) {
        tokenMenu_->addAction(main->command(name));
      }
      viewMenu_->addSeparator();
      for (const char* name : {"modeDSAction", "modeTTAction", "modeGRAction"}) {
        viewMenu_->addAction(main->command(name));
      }
      viewMenu_->addSeparator();
      viewMenu_->addAction(main->command("settingsAction"));
      helpMenu_->addAction(main->command("aboutAction"));
    }
    fileMenu_->addAction(quitAction_);
  }
  const bool mainShown = main != nullptr && navigator_->currentWidget() == main;
  if (main != nullptr) {
    for (QAction* action : main->actions()) {
      action->setEnabled(mainShown);
    }
  }
  tokenMenu_->setEnabled(mainShown);
  helpMenu_->setEnabled(mainShown);
}

void MyApp::showTokenStatus() {
  const QString line = TokenStatus::instance().line();
  tokenLine_->setText(line);
  tokenLine_->setAccessibleName(line);
}

void MyApp::setLayoutClass(LayoutClass layoutClass) {
  if (layoutClass_ == layoutClass) {
    return;
  }
  layoutClass_ = layoutClass;
  const bool wide = layoutClass == LayoutClass::Wide;
  // Showing a widget lays out its visible ancestors at once, at the sizes
  // they have then: the menu bar would lay every page out in the old
  // arrangement at the new width, the side bar the main page at its old
  // width, and each width a text field passes through re-wraps all of its
  // text. The window's layouts are held while the arrangement changes, so
  // the resize that follows lays everything out once, in the new
  // arrangement at the new width.
  QList<QLayout*> held;
  const auto hold = [&held](QWidget* widget) {
    QLayout* layout = widget->layout();
    if (layout != nullptr && layout->isEnabled()) {
      layout->setEnabled(false);
      held.append(layout);
    }
  };
  hold(this);
  for (QWidget* child : findChildren<QWidget*>()) {
    if (!child->isWindow()) {
      hold(child);
    }
  }
  menuBar_->setVisible(wide);
  statusBar_->setVisible(wide);
  navigator_->setLayoutClass(layoutClass);
  for (QLayout* layout : held) {
    layout->setEnabled(true);
  }
}

bool MyApp::isCommandShortcut(const QKeyEvent* key) const {
  const QKeySequence pressed(key->keyCombination());
  QList<QAction*> commands{quitAction_};
  if (commandsOf_ != nullptr && navigator_->currentWidget() == commandsOf_) {
    commands << commandsOf_->actions();
  }
  for (const QAction* action : commands) {
    if (action->isEnabled() && !action->shortcut().isEmpty() &&
        action->shortcut().matches(pressed) == QKeySequence::ExactMatch) {
      return true;
    }
  }
  return false;
}

bool MyApp::eventFilter(QObject* watched, QEvent* event) {
  // The arrangement for the new width is chosen before this widget's layout
  // hands the new size down, so that the resize does not first lay the
  // pages out in the old arrangement at the new width and then again (each
  // width a text field passes through re-wraps all of its text).
  if (watched == this && event->type() == QEvent::Resize) {
    setLayoutClass(layoutClassFor(static_cast<QResizeEvent*>(event)->size().width()));
  }
  if (event->type() == QEvent::ShortcutOverride) {
    auto* widget = qobject_cast<QWidget*>(watched);
    // A field of this window would take the key for itself: left
    // unaccepted, the key goes to the window's shortcut instead.
    if (widget != nullptr && widget == QApplication::focusWidget() && isAncestorOf(widget) &&
        isCommandShortcut(static_cast<QKeyEvent*>(event))) {
      event->ignore();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void MyApp::applyStoredTheme() {
  // An empty optional differs from a stored false: the first keeps the system theme, the second
  // selects the light one.
  if (const std::optional<bool> dark = storedDarkTheme()) {
    changeTheme(*dark);
  }
}

void MyApp::changeTheme(bool dark) {
  Theme::instance().apply(dark ? ThemeMode::Dark : ThemeMode::Light);
}

MyApp* MyApp::of(const QWidget* widget) {
  // The search starts with the widget itself, so passing the MyApp returns it.
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    if (auto* app = qobject_cast<MyApp*>(const_cast<QWidget*>(w))) {
      return app;
    }
  }
  return nullptr;
}

}  // namespace kelvo::app
