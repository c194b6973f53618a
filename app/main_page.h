// MainPage: the app bar with the menu and three icon tabs (for self,
// point-to-point, group), and the selected tab's workspace below. Each tab
// keeps its workspace and its contents while the user switches tabs; a
// workspace is made when its tab is first shown.
#pragma once

#include <qcoro/qcorotask.h>

#include <array>

#include "def.h"
#include "navigator.h"

class QStackedWidget;
class QTabBar;

namespace kelvo::app {

class CommonContainer;

class MainPage : public Page {
  Q_OBJECT
 public:
  explicit MainPage(const ApplSettings& settings, QWidget* parent = nullptr);

  // The workspace of a mode, or null while its tab was never shown.
  CommonContainer* workspace(WorkMode mode) const;
  int currentTab() const;

  QCoro::Task<void> callSettingPage();
  QCoro::Task<void> callPasswordPage();
  // Fills the cached group list, opens the group management screen and,
  // once it has closed, drops the group tab's group choice.
  QCoro::Task<void> callGroupManagementPage();
  QCoro::Task<void> callDeviceSettingsPage();
  QCoro::Task<void> callAboutPage();
  // Opens the notepad and completes when its screen has closed.
  QCoro::Task<void> callNotepad();
  // Forgets the client (a fresh one) and returns to a new start screen.
  void callStartPage();

 private:
  void showTab(int index);
  void readSettings();

  ApplSettings settings_;
  QTabBar* tabs_;
  QStackedWidget* body_;
  std::array<CommonContainer*, 3> workspaces_{};
  bool notepadOpening_ = false;
};

}  // namespace kelvo::app
