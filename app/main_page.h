// MainPage: the app bar with the menu and three icon tabs (for self,
// point-to-point, group), and the selected tab's workspace below. Each tab
// keeps its workspace and its contents while the user switches tabs; a
// workspace is made when its tab is first shown.
//
// Each command of the page is one QAction with its shortcut (the "⋮" menu,
// the wide window's side bar and menu bar all show the same actions). In
// the wide arrangement a side bar with the three modes and the menu's
// entries, each with its name, takes the place of the tabs and the "⋮"
// button.
#pragma once

#include <qcoro/qcorotask.h>

#include <array>

#include "def.h"
#include "navigator.h"

class QAction;
class QActionGroup;
class QStackedWidget;
class QTabBar;
class QWidget;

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

  // The page's commands, by their objectName ("encryptAction",
  // "settingsAction", ...); null for a name it has none of.
  QAction* command(const char* name) const;
  // The workspace of the shown tab, made if need be.
  CommonContainer* currentWorkspace();

 protected:
  void applyLayoutClass(LayoutClass layoutClass) override;
  // The main page fills the window in both arrangements (the side bar and
  // the workspace), so a resize never narrows it to the readable column.
  void resizeEvent(QResizeEvent* event) override;

 private:
  void showTab(int index);
  void readSettings();
  // A window command named `name`; `text` is its caption's source text
  // (marked with QT_TR_NOOP), shown in the interface language.
  QAction* addCommand(const char* text, const char* name, const QKeySequence& shortcut = {});
  void makeCommands();
  QWidget* makeSideBar();

  ApplSettings settings_;
  QTabBar* tabs_;
  QStackedWidget* body_;
  QWidget* sideBar_ = nullptr;
  class AppBar* bar_ = nullptr;
  QActionGroup* modes_ = nullptr;
  std::array<CommonContainer*, 3> workspaces_{};
  bool notepadOpening_ = false;
};

}  // namespace kelvo::app
