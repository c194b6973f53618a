// MyApp: the root of the application's window. It holds the page stack,
// starts on the start screen and keeps the theme mode (system at first;
// right after the first frame the stored "darkTheme" choice, when there is
// one, switches it to dark or light).
//
// It also tells the pages the window's arrangement (narrow below
// kWideLayoutWidth, wide from there, live while the window is resized) and,
// in the wide one, shows a menu bar over the pages ("Файл", "Носитель",
// "Вид", "Справка": the main page's own actions and the window's, the
// themes and the interface language) and a status bar under them with the
// attached token.
#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "layout_class.h"
#include "opened_files.h"
#include "theme.h"

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QMenuBar;

namespace kelvo::app {

class MainPage;
class Navigator;

class MyApp : public QWidget {
  Q_OBJECT
 public:
  explicit MyApp(QWidget* parent = nullptr);
  ~MyApp() override;

  Navigator* navigator() const { return navigator_; }
  // Switches the theme at once (dark or light); the settings screen calls it.
  void changeTheme(bool dark);

  LayoutClass layoutClass() const { return layoutClass_; }

  // Files handed from outside (the command line, a second start): the shown
  // tab's workspace takes them in its file mode as soon as the main page is
  // shown and the workspace is free (after the start screen and the PIN on
  // a fresh start), with a notice for what it cannot take. Files handed
  // again before that replace those still waiting.
  void openFiles(const QStringList& paths, FileDirection direction);

  // The MyApp a widget lives in, or null.
  static MyApp* of(const QWidget* widget);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void applyStoredTheme();
  void makeMenuBar();
  void makeMenus();
  void pagesChanged();
  void showTokenStatus();
  void setLayoutClass(LayoutClass layoutClass);
  // Whether `key` is the shortcut of one of the window's commands now in
  // force.
  bool isCommandShortcut(const QKeyEvent* key) const;
  // Hands the waiting files to the workspace when it can take them.
  void deliverFiles();

  Navigator* navigator_ = nullptr;
  QMenuBar* menuBar_;
  QWidget* statusBar_;
  QLabel* tokenLine_;
  QList<QAction*> menuTitles_;
  QMenu* fileMenu_ = nullptr;
  QMenu* tokenMenu_ = nullptr;
  QMenu* viewMenu_ = nullptr;
  QMenu* helpMenu_ = nullptr;
  QAction* quitAction_ = nullptr;
  QActionGroup* themes_ = nullptr;
  QMenu* languageMenu_ = nullptr;
  // The view menu's own entries (the themes and the language), which stay
  // when the main page's entries change.
  QList<QAction*> viewFixed_;
  QPointer<MainPage> commandsOf_;
  LayoutClass layoutClass_ = LayoutClass::Narrow;
  QStringList waitingFiles_;
  FileDirection waitingDirection_ = FileDirection::ByName;
  bool deliveryPlanned_ = false;
};

}  // namespace kelvo::app
