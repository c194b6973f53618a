/*
 * Builds the screen with the menu and the three mode tabs, and leads from it to the other screens.
 * One index ties the parts together: a tab, its row in kTabs, its page in the stacked widget and
 * its slot in workspaces_ share the same number. Where a screen opened from the menu may affect
 * the workspaces, the action waits for it to close, checks that this page still exists and then
 * updates them.
 */
#include "main_page.h"

#include <QMenu>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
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
#include "password_change_select_page.h"
#include "settings_page.h"
#include "settings_store.h"
#include "theme.h"

namespace kelvo::app {
namespace {

struct TabInfo {
  WorkMode mode;
  const char* icon;
  const char* tooltip;
  const char* objectName;
};

// The row order is the tab order. showTab() takes the mode from the row at the tab's index, while
// workspace() finds the slot through workModeTab(), so the two must stay in agreement when a row
// is moved or added.
const std::array<TabInfo, 3> kTabs{{
    {WorkMode::ModeDS, icon::kPerson, "Для себя", "tabModeDS"},
    {WorkMode::ModeTT, icon::kTwoPersons, "Точка-точка", "tabModeTT"},
    {WorkMode::ModeGR, icon::kGroup, "Группа", "tabModeGR"},
}};

}  // namespace

MainPage::MainPage(const ApplSettings& settings, QWidget* parent)
    : Page(parent), settings_(settings) {
  setObjectName(QStringLiteral("mainPage"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* bar = new AppBar(QString(), this);
  QMenu* menu = bar->menu();
  // The object name identifies an entry independently of its visible text. The handlers drop the
  // task they start, and the coroutine runs on without them.
  const auto addEntry = [this, menu](const QString& text, const char* name, auto action) {
    QAction* entry = menu->addAction(text);
    entry->setObjectName(QLatin1String(name));
    connect(entry, &QAction::triggered, this, action);
  };
  addEntry(QStringLiteral("Настройки приложения"), "settingsAction", [this] { callSettingPage(); });
  addEntry(QStringLiteral("Управление паролями"), "passwordsAction",
           [this] { callPasswordPage(); });
  addEntry(QStringLiteral("Управление группами"), "groupsAction",
           [this] { callGroupManagementPage(); });
  addEntry(QStringLiteral("Управление носителем"), "deviceAction",
           [this] { callDeviceSettingsPage(); });
  addEntry(QStringLiteral("О приложении"), "aboutAction", [this] { callAboutPage(); });
  addEntry(QStringLiteral("Блокнот"), "notepadAction", [this] { callNotepad(); });
  addEntry(QStringLiteral("Стартовая страница"), "startPageAction", [this] { callStartPage(); });

  tabs_ = new ModeTabBar(bar);
  tabs_->setObjectName(QStringLiteral("modeTabs"));
  tabs_->setExpanding(true);
  tabs_->setDrawBase(false);
  tabs_->setIconSize(QSize(28, 28));
  tabs_->setAccessibleName(QStringLiteral("Режим работы"));
  for (const TabInfo& tab : kTabs) {
    // The tab has no text of its own, so the tooltip and the accessible name set below are what
    // names it.
    const int index = tabs_->addTab(appIcon(QLatin1String(tab.icon), Qt::white), QString());
    tabs_->setTabToolTip(index, QString::fromUtf8(tab.tooltip));
    tabs_->setAccessibleTabName(index, QString::fromUtf8(tab.tooltip));
    tabs_->setTabData(index, QLatin1String(tab.objectName));
  }
  bar->setBottom(tabs_);
  layout->addWidget(bar);

  body_ = new QStackedWidget(this);
  body_->setObjectName(QStringLiteral("mainPageBody"));
  // One placeholder for each tab fills the stack at once, so that stack and tab indices match
  // before a workspace exists.
  for (int i = 0; i < 3; ++i) {
    auto* placeholder = new QWidget(body_);
    body_->addWidget(placeholder);
  }
  layout->addWidget(body_, 1);

  // showTab() is called by hand because the signal is connected only afterwards. QTabBar would not
  // emit it for tab 0 in any case, as the first tab added is already the current one.
  const int initial = workModeTab(settings_.defWorkMode);
  tabs_->setCurrentIndex(initial);
  showTab(initial);
  connect(tabs_, &QTabBar::currentChanged, this, &MainPage::showTab);

  // Right after the first frame: the shared record from the store.
  QTimer::singleShot(0, this, &MainPage::readSettings);
}

void MainPage::readSettings() {
  // Fills the shared record, not settings_, which serves only to choose the first tab.
  readSavedSettingsInto(sharedSettings());
}

void MainPage::showTab(int index) {
  // QTabBar reports -1 when no tab is current, and the array must not be read with that.
  if (index < 0 || index >= static_cast<int>(workspaces_.size())) {
    return;
  }
  if (workspaces_[index] == nullptr) {
    auto* workspace = new CommonContainer(kTabs[index].mode, body_);
    // The placeholder is fetched before the insertion, since afterwards the index names the
    // workspace. For tab 1, [p0, p1, p2] becomes [p0, w, p1, p2] and then [p0, w, p2], so the
    // other tabs keep their indices. removeWidget() only takes a widget out of the stack, hence
    // the separate deletion.
    QWidget* placeholder = body_->widget(index);
    body_->insertWidget(index, workspace);
    body_->removeWidget(placeholder);
    placeholder->deleteLater();
    workspaces_[index] = workspace;
  }
  body_->setCurrentIndex(index);
}

CommonContainer* MainPage::workspace(WorkMode mode) const {
  const int index = workModeTab(mode);
  // ModeUnknown has no slot, so the array is not read for it.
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
  // Only a result that carries settings is taken over; any other leaves the shared record as it
  // was. This comes before the test of `self` because the record does not belong to the page, and
  // the new settings count even if the page has gone.
  if (result.canConvert<ApplSettings>()) {
    sharedSettings() = result.value<ApplSettings>();
  }
  if (!self) {
    co_return;
  }
  for (const WorkMode mode : {WorkMode::ModeDS, WorkMode::ModeTT}) {
    // A tab that was never shown has no workspace to refresh.
    if (CommonContainer* child = workspace(mode)) {
      child->methodUpdateChild();
    }
  }
}

QCoro::Task<void> MainPage::callPasswordPage() {
  // Outside a navigator there is nowhere to push the page, so the action does nothing.
  if (Navigator* navigator = Navigator::of(this)) {
    co_await navigator->push(new PasswordChangeSelectPage);
  }
}

QCoro::Task<void> MainPage::callGroupManagementPage() {
  const QPointer<MainPage> self(this);
  // The page may go away while the list is loading, so the navigator is looked up only after the
  // check that follows.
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
  // The screen's result is not looked at, so the group choice is dropped after every visit, with
  // or without a wipe.
  co_await navigator->push(new DeviceSettingsPage);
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
  // Set before the wait, so that a second click during it ends at the test above.
  notepadOpening_ = true;
  const QPointer<MainPage> self(this);
  co_await NotepadOpen(this);
  // The flag is a member, so it can be reset only while the page still exists.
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
  // The client is renewed before the new start screen is made, so that its connect flow picks up
  // the fresh one from cardWire().
  renewCardWire();
  // The next start may be with another token: its groups are read afresh.
  ClearGroupList();
  if (Navigator* navigator = Navigator::of(this)) {
    navigator->replace(new MainForm);
  }
}

}  // namespace kelvo::app
