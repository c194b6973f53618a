/*
 * Joins three workspaces, one for each work mode, under one set of commands, and opens the
 * application's other pages. The commands are QActions created once in makeCommands() and shared
 * by the "⋮" menu, the side bar and the shortcuts. The tab bar's current index is the record of
 * the mode: a tab or a mode action changes it, and its signal leads to showTab() and to the
 * action's check mark. Workspaces are created when first shown. The openers of the settings, group
 * and device pages wait for them to close, then update the workspaces concerned.
 */
#include "main_page.h"

#include <QAction>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "about_page.h"
#include "app_bar.h"
#include "card_utils.h"
#include "common_container.h"
#include "device/device_settings_page.h"
#include "groups/group_management_page.h"
#include "icons.h"
#include "main_form.h"
#include "mode_tab_bar.h"
#include "notepad/notepad_open.h"
#include "palette.h"
#include "password_change_select_page.h"
#include "settings_page.h"
#include "settings_store.h"
#include "theme.h"
#include "ui_language.h"

namespace kelvo::app {
namespace {

struct TabInfo {
  WorkMode mode;
  const char* icon;
  // Source text marked for translation; it serves as the tab's tooltip and as the caption of the
  // mode's action.
  const char* tooltip;
  const char* objectName;
};

// The position here is the index used for tabs_, body_, workspaces_ and modes_ alike, and
// workModeTab() must agree with it. A new order therefore has to be matched by the object names
// chosen in makeCommands() and makeSideBar().
const std::array<TabInfo, 3> kTabs{{
    {WorkMode::ModeDS, icon::kPerson, QT_TRANSLATE_NOOP("kelvo::app::MainPage", "Для себя"),
     "tabModeDS"},
    {WorkMode::ModeTT, icon::kTwoPersons, QT_TRANSLATE_NOOP("kelvo::app::MainPage", "Точка-точка"),
     "tabModeTT"},
    {WorkMode::ModeGR, icon::kGroup, QT_TRANSLATE_NOOP("kelvo::app::MainPage", "Группа"),
     "tabModeGR"},
}};

// The side bar's width in the wide arrangement.
constexpr int kSideBarWidth = 240;

}  // namespace

MainPage::MainPage(const ApplSettings& settings, QWidget* parent)
    : Page(parent), settings_(settings) {
  setObjectName(QStringLiteral("mainPage"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* bar = new AppBar(QString(), this);
  bar_ = bar;
  // The commands come before the menu and the side bar, which look them up by name or through
  // modes_.
  makeCommands();
  // The "⋮" menu, in its own order.
  QMenu* menu = bar->menu();
  for (const char* name : {"settingsAction", "passwordsAction", "groupsAction", "deviceAction",
                           "aboutAction", "notepadAction", "startPageAction"}) {
    menu->addAction(command(name));
  }

  tabs_ = new ModeTabBar(bar);
  tabs_->setObjectName(QStringLiteral("modeTabs"));
  tabs_->setExpanding(true);
  tabs_->setDrawBase(false);
  tabs_->setIconSize(QSize(28, 28));
  for (const TabInfo& tab : kTabs) {
    // The tab shows an icon alone; its caption goes into the tooltip and the accessible name
    // below.
    const int index = tabs_->addTab(appIcon(QLatin1String(tab.icon), Qt::white), QString());
    tabs_->setTabData(index, QLatin1String(tab.objectName));
  }
  i18n::retranslated(tabs_, [tabs = tabs_] {
    tabs->setAccessibleName(tr("Режим работы"));
    for (int index = 0; index < static_cast<int>(kTabs.size()); ++index) {
      const QString caption = tr(kTabs[index].tooltip);
      tabs->setTabToolTip(index, caption);
      tabs->setAccessibleTabName(index, caption);
    }
  });
  bar->setBottom(tabs_);
  layout->addWidget(bar);

  body_ = new QStackedWidget(this);
  body_->setObjectName(QStringLiteral("mainPageBody"));
  // Placeholders hold the three stack positions until showTab() puts a workspace in their place.
  for (int i = 0; i < 3; ++i) {
    auto* placeholder = new QWidget(body_);
    body_->addWidget(placeholder);
  }
  // The side bar, left of the workspace in the wide arrangement only.
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  sideBar_ = makeSideBar();
  sideBar_->hide();
  row->addWidget(sideBar_);
  row->addWidget(body_, 1);
  layout->addLayout(row, 1);

  const int initial = workModeTab(settings_.defWorkMode);
  tabs_->setCurrentIndex(initial);
  // Called directly because the signal is not connected yet, and a tab already current would not
  // emit it anyway.
  showTab(initial);
  connect(tabs_, &QTabBar::currentChanged, this, &MainPage::showTab);
  // setChecked() does not emit triggered(), so marking the action does not set the tab again.
  const auto checkMode = [this](int index) {
    if (modes_ != nullptr && index >= 0 && index < modes_->actions().size()) {
      modes_->actions().at(index)->setChecked(true);
    }
  };
  checkMode(initial);
  connect(tabs_, &QTabBar::currentChanged, this, checkMode);

  // Right after the first frame: the shared record from the store.
  QTimer::singleShot(0, this, &MainPage::readSettings);
}

// The text is kept as a pointer and translated anew by the handler, so it has to be a string
// literal marked for this class's context. An empty shortcut leaves the action without one.
QAction* MainPage::addCommand(const char* text, const char* name, const QKeySequence& shortcut) {
  auto* action = new QAction(this);
  action->setObjectName(QLatin1String(name));
  i18n::retranslated(action, [action, text] { action->setText(tr(text)); });
  if (!shortcut.isEmpty()) {
    action->setShortcut(shortcut);
  }
  // The shortcuts work wherever the focus is in the window while this page
  // is shown.
  action->setShortcutContext(Qt::WindowShortcut);
  // Adding the action to the page lets its shortcut work even while neither the menu nor the side
  // bar shows it.
  addAction(action);
  return action;
}

void MainPage::makeCommands() {
  // The workspace's commands.
  const auto onWorkspace = [this](auto what) {
    return [this, what] {
      if (CommonContainer* workspace = currentWorkspace()) {
        what(workspace);
      }
    };
  };
  connect(addCommand(QT_TR_NOOP("Открыть файл для зашифрования…"), "openFileAction",
                     QKeySequence(Qt::CTRL | Qt::Key_O)),
          &QAction::triggered, this, onWorkspace([](CommonContainer* workspace) {
            workspace->selectFileButPress(EncOperation::OpEncrypt);
          }));
  connect(addCommand(QT_TR_NOOP("Открыть файл для расшифрования…"), "openEncryptedFileAction",
                     QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)),
          &QAction::triggered, this, onWorkspace([](CommonContainer* workspace) {
            workspace->selectFileButPress(EncOperation::OpDecrypt);
          }));
  connect(
      addCommand(QT_TR_NOOP("Зашифровать"), "encryptAction", QKeySequence(Qt::CTRL | Qt::Key_E)),
      &QAction::triggered, this, onWorkspace([](CommonContainer* workspace) {
        workspace->pressFor(EncOperation::OpEncrypt);
      }));
  connect(
      addCommand(QT_TR_NOOP("Расшифровать"), "decryptAction", QKeySequence(Qt::CTRL | Qt::Key_D)),
      &QAction::triggered, this, onWorkspace([](CommonContainer* workspace) {
        workspace->pressFor(EncOperation::OpDecrypt);
      }));
  connect(addCommand(QT_TR_NOOP("Очистить все формы"), "clearAction",
                     QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backspace)),
          &QAction::triggered, this,
          onWorkspace([](CommonContainer* workspace) { workspace->ClearButPress(); }));

  // The menu's entries.
  connect(addCommand(QT_TR_NOOP("Настройки приложения"), "settingsAction"), &QAction::triggered,
          this, [this] { callSettingPage(); });
  connect(addCommand(QT_TR_NOOP("Управление паролями"), "passwordsAction"), &QAction::triggered,
          this, [this] { callPasswordPage(); });
  connect(addCommand(QT_TR_NOOP("Управление группами"), "groupsAction"), &QAction::triggered, this,
          [this] { callGroupManagementPage(); });
  connect(addCommand(QT_TR_NOOP("Управление носителем"), "deviceAction"), &QAction::triggered, this,
          [this] { callDeviceSettingsPage(); });
  connect(addCommand(QT_TR_NOOP("О приложении"), "aboutAction"), &QAction::triggered, this,
          [this] { callAboutPage(); });
  connect(addCommand(QT_TR_NOOP("Блокнот"), "notepadAction"), &QAction::triggered, this,
          [this] { callNotepad(); });
  connect(addCommand(QT_TR_NOOP("Стартовая страница"), "startPageAction"), &QAction::triggered,
          this, [this] { callStartPage(); });

  // The three modes, for the side bar (the tabs show the same choice).
  modes_ = new QActionGroup(this);
  modes_->setExclusive(true);
  const int keys[] = {Qt::Key_1, Qt::Key_2, Qt::Key_3};
  for (int i = 0; i < static_cast<int>(kTabs.size()); ++i) {
    const TabInfo& tab = kTabs[i];
    // For i = 1 this makes "modeTTAction" with Ctrl+2.
    QAction* mode = addCommand(tab.tooltip,
                               i == 0 ? "modeDSAction" : (i == 1 ? "modeTTAction" : "modeGRAction"),
                               QKeySequence(Qt::CTRL | keys[i]));
    mode->setCheckable(true);
    mode->setIcon(appIcon(QLatin1String(tab.icon), palette::kTeal));
    modes_->addAction(mode);
    // Goes through the tab bar rather than to showTab(), so tabs, stack and check mark change
    // together.
    connect(mode, &QAction::triggered, this, [this, i] { tabs_->setCurrentIndex(i); });
  }
}

// Finds actions parented directly to the page, as addCommand() makes them; an unknown name gives
// nullptr.
QAction* MainPage::command(const char* name) const {
  return findChild<QAction*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
}

QWidget* MainPage::makeSideBar() {
  auto* side = new QWidget(this);
  side->setObjectName(QStringLiteral("sideBar"));
  i18n::retranslated(side, [side] { side->setAccessibleName(tr("Разделы")); });
  side->setAttribute(Qt::WA_StyledBackground, true);
  side->setProperty("role", QStringLiteral("sideBar"));
  side->setFixedWidth(kSideBarWidth);
  auto* column = new QVBoxLayout(side);
  column->setContentsMargins(8, 12, 8, 12);
  column->setSpacing(2);
  const auto entry = [side, column](QAction* action, const char* name) {
    auto* button = new QToolButton(side);
    button->setObjectName(QLatin1String(name));
    // The button takes its text, icon and checked state from the action and triggers it, so the
    // mode buttons follow the tab with no further code here.
    button->setDefaultAction(action);
    // Every entry with an icon beside its text, so that the texts start at
    // one line: an entry whose action has no icon keeps a blank one's room
    // (again after each change of the action, which resets the button's
    // icon to the action's before it signals the change).
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const auto keepRoom = [button, action] {
      if (action->icon().isNull()) {
        QPixmap blank(24, 24);
        blank.fill(Qt::transparent);
        button->setIcon(QIcon(blank));
      }
    };
    keepRoom();
    QObject::connect(action, &QAction::changed, button, keepRoom);
    button->setIconSize(QSize(24, 24));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumHeight(40);
    button->setAutoRaise(true);
    i18n::retranslated(button, [button, action] { button->setAccessibleName(action->text()); });
    // A click leaves the keyboard focus where it was, such as in a text field; the Tab key still
    // reaches the button.
    button->setFocusPolicy(Qt::TabFocus);
    column->addWidget(button);
  };
  const char* const modeButtons[] = {"sideModeDS", "sideModeTT", "sideModeGR"};
  for (int i = 0; i < modes_->actions().size(); ++i) {
    entry(modes_->actions().at(i), modeButtons[i]);
  }
  auto* line = new QFrame(side);
  line->setFrameShape(QFrame::HLine);
  line->setObjectName(QStringLiteral("sideBarLine"));
  column->addSpacing(8);
  column->addWidget(line);
  column->addSpacing(8);
  const std::pair<const char*, const char*> entries[] = {
      {"notepadAction", "sideNotepad"},     {"groupsAction", "sideGroups"},
      {"passwordsAction", "sidePasswords"}, {"deviceAction", "sideDevice"},
      {"settingsAction", "sideSettings"},   {"aboutAction", "sideAbout"},
  };
  for (const auto& [action, name] : entries) {
    entry(command(action), name);
  }
  column->addStretch();
  return side;
}

// Shows either the side bar or the tabs with the menu button, and passes the arrangement to the
// workspaces that exist; one created later is given it in showTab(). The hidden tab bar still
// holds the current mode.
void MainPage::applyLayoutClass(LayoutClass layoutClass) {
  const bool wide = layoutClass == LayoutClass::Wide;
  sideBar_->setVisible(wide);
  tabs_->setVisible(!wide);
  bar_->setMenuButtonShown(!wide);
  for (CommonContainer* workspace : workspaces_) {
    if (workspace != nullptr) {
      workspace->setLayoutClass(layoutClass);
    }
  }
}

void MainPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
}

// showTab() creates the workspace if needed, so a valid tab index gives a workspace, and nullptr
// means that the index is out of range.
CommonContainer* MainPage::currentWorkspace() {
  const int index = tabs_->currentIndex();
  if (index < 0 || index >= static_cast<int>(workspaces_.size())) {
    return nullptr;
  }
  showTab(index);
  return workspaces_[index];
}

void MainPage::readSettings() {
  readSavedSettingsInto(sharedSettings());
}

void MainPage::showTab(int index) {
  if (index < 0 || index >= static_cast<int>(workspaces_.size())) {
    return;
  }
  if (workspaces_[index] == nullptr) {
    auto* workspace = new CommonContainer(kTabs[index].mode, body_);
    workspace->setLayoutClass(layoutClass());
    QWidget* placeholder = body_->widget(index);
    // The new page pushes the placeholder one place on, and removing that restores the positions.
    // For index 1, the stack p0, p1, p2 becomes p0, w, p1, p2 and then p0, w, p2.
    body_->insertWidget(index, workspace);
    body_->removeWidget(placeholder);
    // removeWidget() does not delete the widget, so it is released here.
    placeholder->deleteLater();
    workspaces_[index] = workspace;
  }
  body_->setCurrentIndex(index);
}

// Gives nullptr for a mode whose tab has not been shown yet as well as for ModeUnknown, and
// creates nothing, unlike currentWorkspace().
CommonContainer* MainPage::workspace(WorkMode mode) const {
  const int index = workModeTab(mode);
  return mode == WorkMode::ModeUnknown ? nullptr : workspaces_[index];
}

int MainPage::currentTab() const {
  return tabs_->currentIndex();
}

QCoro::Task<void> MainPage::callSettingPage() {
  const QPointer<MainPage> self(this);
  Navigator* navigator = Navigator::of(this);
  if (navigator == nullptr) {
    co_return;
  }
  const QVariant result = co_await navigator->push(new SettingsPage(sharedSettings()));
  // A page closed without an ApplSettings value leaves the shared record unchanged. The record is
  // updated before the check of self, so the choice is kept even if this page has gone.
  if (result.canConvert<ApplSettings>()) {
    sharedSettings() = result.value<ApplSettings>();
  }
  if (!self) {
    co_return;
  }
  for (const WorkMode mode : {WorkMode::ModeDS, WorkMode::ModeTT}) {
    // A workspace not opened yet is null and is skipped.
    if (CommonContainer* child = workspace(mode)) {
      child->methodUpdateChild();
    }
  }
}

QCoro::Task<void> MainPage::callPasswordPage() {
  if (Navigator* navigator = Navigator::of(this)) {
    co_await navigator->push(new PasswordChangeSelectPage);
  }
}

QCoro::Task<void> MainPage::callGroupManagementPage() {
  const QPointer<MainPage> self(this);
  // Awaited before the page is made, because GroupManagementPage fills its list from groupList()
  // in its constructor.
  co_await GetGroupList(this);
  if (!self) {
    co_return;
  }
  Navigator* navigator = Navigator::of(this);
  if (navigator == nullptr) {
    co_return;
  }
  co_await navigator->push(new GroupManagementPage);
  if (!self) {
    co_return;
  }
  // The chosen group may have been renamed or deleted meanwhile.
  if (CommonContainer* child = workspace(WorkMode::ModeGR)) {
    child->methodDeselectGroup();
  }
}

QCoro::Task<void> MainPage::callDeviceSettingsPage() {
  const QPointer<MainPage> self(this);
  Navigator* navigator = Navigator::of(this);
  if (navigator == nullptr) {
    co_return;
  }
  co_await navigator->push(new DeviceSettingsPage);
  // This page may have been destroyed during the wait; self is then null and workspace() must not
  // be called.
  if (!self) {
    co_return;
  }
  // A wipe removes every group.
  if (CommonContainer* child = workspace(WorkMode::ModeGR)) {
    child->methodDeselectGroup();
  }
}

QCoro::Task<void> MainPage::callNotepad() {
  // One notepad at a time: the menu stays usable while the first opening
  // connects, before anything modal shows.
  if (notepadOpening_) {
    co_return;
  }
  // Set before the first wait, so a second command from the menu or the side bar returns above. It
  // is cleared once NotepadOpen() completes, unless the page has gone.
  notepadOpening_ = true;
  const QPointer<MainPage> self(this);
  co_await NotepadOpen(this);
  if (self) {
    notepadOpening_ = false;
  }
}

QCoro::Task<void> MainPage::callAboutPage() {
  if (Navigator* navigator = Navigator::of(this)) {
    co_await navigator->push(new AboutApplicationPage);
  }
}

void MainPage::callStartPage() {
  // The wire and the group list are renewed before the start screen appears, which fetches
  // cardWire() when its button is pressed.
  renewCardWire();
  // The next start may be with another token: its groups are read afresh.
  ClearGroupList();
  if (Navigator* navigator = Navigator::of(this)) {
    navigator->replace(new MainForm);
  }
}

}  // namespace kelvo::app
