// CommonContainer: the encryption workspace of one work-mode tab. Top to
// bottom: the plaintext field with its copy and share buttons, the pass
// phrase field (above the action row when encrypting, below it when
// decrypting, never on the group tab), the action row with the main button
// and "Очистить все формы", the ciphertext field with its buttons, and on
// the group tab the current group's tile. The main button encrypts the
// upper field into the lower one or decrypts the lower one into the upper
// one, the direction following the field the user worked in last.
//
// The state and its rules are WorkspaceState's; this widget draws it and
// runs the flows that talk to the token.
#pragma once

#include <qcoro/qcorotask.h>
#include <QWidget>

#include "def.h"
#include "workspace_state.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace kelvo::app {

class GroupMenu;

class CommonContainer : public QWidget {
  Q_OBJECT
 public:
  explicit CommonContainer(WorkMode mode, QWidget* parent = nullptr);

  WorkMode mode() const { return state_.mode; }
  const WorkspaceState& state() const { return state_; }
  // Whether the calls made when the workspace was created (releasing the
  // token and, on the group tab, reading the group list) have ended.
  bool startedUp() const { return startedUp_; }
  // Whether a flow of the main button (or the start-up calls) is under way,
  // its dialogs included.
  bool busy() const { return running_; }

  // Redraws after the settings changed.
  void methodUpdateChild();
  // Forgets the chosen group (after the group screens closed).
  void methodDeselectGroup();

  // The main button.
  QCoro::Task<void> EncryptButPress();
  // "Очистить все формы".
  void ClearButPress();
  // "Поделиться" for the upper or the lower side.
  QCoro::Task<void> ShareButPress(WorkspaceField side);
  // The notice naming the tab's mode, shown for a moment when the
  // workspace first appears.
  void SnackBarFunc();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QCoro::Task<void> startUp();
  QCoro::Task<void> encryptText();
  void onUpperChanged();
  void onLowerChanged();
  void apply(const FieldEffect& effect);
  void copyAll(WorkspaceField side);
  void dropFocus();
  void redraw();
  void redrawLabels();
  void placePasPhrase();
  void fillGroupMenu();
  void showGroupMenu();
  void chooseGroup(QListWidgetItem* entry);

  WorkspaceState state_;
  bool running_ = false;
  bool startedUp_ = false;
  bool shown_ = false;

  QVBoxLayout* layout_;
  QLabel* upperLabel_;
  QPlainTextEdit* upperField_;
  QToolButton* previewButton_;
  QWidget* pasPhraseBox_;
  QLabel* pasPhraseLabel_;
  QLineEdit* pasPhraseField_;
  QWidget* actionRow_;
  QPushButton* mainButton_;
  QPushButton* clearButton_;
  QLabel* lowerLabel_;
  QPlainTextEdit* lowerField_;
  QToolButton* groupTile_ = nullptr;
  GroupMenu* groupMenu_ = nullptr;
};

}  // namespace kelvo::app
