// NotepadPage ("Блокнот"): the notepad's tables, or the records of one
// table, edited in memory without the token. The app bar holds the back
// arrow, the save and table delete buttons and the menu ("Настройки
// Блокнота", "Удаление Блокнота", "О приложении", "Вернуться к
// шифрованию"); a red sign beside the title and a line above the list say
// that changes are not saved yet. A round button at the bottom adds a table
// or a record. Saving reconnects to the token through the session guard.
#pragma once

#include <qcoro/qcorotask.h>

#include <memory>

#include "navigator.h"
#include "notepad/notepad_format.h"

class QAction;
class QLabel;
class QListWidget;
class QPushButton;
class QToolButton;
class QWidget;

namespace kelvo::app {

class AppBar;

class NotepadPage : public Page {
  Q_OBJECT
 public:
  explicit NotepadPage(std::shared_ptr<notepad::Notepad> notepad, QWidget* parent = nullptr);

  std::shared_ptr<notepad::Notepad> notepad() const { return notepad_; }
  bool showingTables() const { return showingTables_; }
  int openTable() const { return openTable_; }

  // The back arrow: from the records back to the tables; from the tables,
  // after the save question when something changed, out of the notepad
  // (unless the save asked for failed).
  QCoro::Task<void> returnStep();
  // Writes the notepad to the token; true when it was saved.
  QCoro::Task<bool> saveStep();
  // "Удаление Блокнота": clears the token's notepad after the wipe password.
  QCoro::Task<void> clearStep();
  QCoro::Task<void> addTable();
  QCoro::Task<void> deleteTable();
  QCoro::Task<void> addRecord();
  QCoro::Task<void> editRecord(int index);

 private:
  // Runs one user action unless another is under way.
  template <typename Action>
  void run(Action action);
  void redraw();
  // Every text of the page, from its state, in the interface's language.
  void drawTexts();
  void rowActivated(int row);
  QCoro::Task<void> openSettings();
  QCoro::Task<void> openAbout();
  void backRequested();

  std::shared_ptr<notepad::Notepad> notepad_;
  bool showingTables_ = true;
  int openTable_ = 0;
  bool scrollToEnd_ = false;
  bool busy_ = false;

  AppBar* bar_ = nullptr;
  QAction* settingsEntry_ = nullptr;
  QAction* clearEntry_ = nullptr;
  QAction* aboutEntry_ = nullptr;
  QAction* leaveEntry_ = nullptr;
  QLabel* warningText_ = nullptr;
  QToolButton* saveNow_ = nullptr;
  QToolButton* saveAction_ = nullptr;
  QToolButton* deleteAction_ = nullptr;
  QLabel* changedBadge_ = nullptr;
  QLabel* emptyText_ = nullptr;
  QWidget* listBox_ = nullptr;
  QWidget* warning_ = nullptr;
  QLabel* heading_ = nullptr;
  QListWidget* list_ = nullptr;
  QToolButton* addButton_ = nullptr;
};

}  // namespace kelvo::app
