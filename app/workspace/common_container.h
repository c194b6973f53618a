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
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

#include "def.h"
#include "layout_class.h"
#include "message_port.h"
#include "opened_files.h"
#include "workspace_state.h"

class QBoxLayout;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace kelvo::app {

class CircleProgressDialog;
class FileQueue;
class FileQueueView;
class GroupMenu;
class OutputFile;
class ScreenAwakeHold;

class CommonContainer : public QWidget {
  Q_OBJECT
 public:
  explicit CommonContainer(WorkMode mode, QWidget* parent = nullptr);
  // Cancels a file run still going (its worker stops before its next block).
  ~CommonContainer() override;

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
  // "Зашифровать" (OpEncrypt) or "Расшифровать" from the keyboard or the
  // menu: the direction turned that way first, as a tap on the field with
  // the text would, then the main button's flow. Nothing while that field
  // is empty, or when the chosen file goes the other way.
  QCoro::Task<void> pressFor(EncOperation operation);

  // Stands the fields one above the other (narrow) or side by side (wide).
  void setLayoutClass(LayoutClass layoutClass);
  LayoutClass layoutClass() const { return layoutClass_; }
  // "Очистить все формы".
  void ClearButPress();
  // "Поделиться" for the upper or the lower side.
  QCoro::Task<void> ShareButPress(WorkspaceField side);
  // "Выбрать файл для зашифрования" (OpEncrypt) or "... для расшифрования".
  QCoro::Task<void> selectFileButPress(EncOperation operation);
  // Enters file mode for the chosen file (srcFilePath, srcFileName,
  // srcFileSize already set), to encrypt or decrypt it.
  void selectFileReaction(EncOperation operation);
  // Enters file mode for `path` as a chosen or dropped file would, to
  // encrypt (OpEncrypt) or decrypt it. False, with nothing changed, while a
  // flow is under way.
  bool openFile(const QString& path, EncOperation operation);
  // Enters file mode for `paths` handed over, chosen or dropped together:
  // one file (or a folder holding one) as openFile does, anything more as a
  // queue shown as a list, each entry going the way `direction` says. The
  // notice for the user when nothing could be taken ("" otherwise);
  // nothing changes while a flow is under way.
  QString openFiles(const QStringList& paths, FileDirection direction);
  // The queue shown, or null in single-file and text mode.
  const FileQueue* queue() const { return queue_.get(); }
  // The "Ускоренный" box was ticked or unticked by the user.
  QCoro::Task<void> onFastModeEncChanged(bool value);
  // "Предпросмотр файла".
  QCoro::Task<void> viewFileButPress();
  // A message of the file worker: its port, a progress map or its final text.
  void receiveMes(const QVariant& message);

  // The notice naming the tab's mode, shown for a moment when the
  // workspace first appears.
  void SnackBarFunc();

 signals:
  // The file worker's final text arrived.
  void workerFinished(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QCoro::Task<void> startUp();
  QCoro::Task<void> encryptText();
  QCoro::Task<void> encryptTextRun(const PressPlan& plan);
  QCoro::Task<void> encryptFileRun(const PressPlan& plan);
  // The output chosen in the save dialog, or nothing when cancelled.
  QCoro::Task<std::optional<QString>> askOutputPath(bool encrypting);
  // What one file's run through the worker came to.
  struct WorkerOutcome {
    bool created = false;  // the temporary output could be made
    QString createFailure;  // why not (may be empty)
    QString text;           // the worker's final text
    bool committed = false;
    QString refusedAtCommit;
  };
  // Why a file's run kept no output, as far as it is known without the
  // token: the output that could not be made (in `folder`) or kept (at
  // `dstPath`), else the worker's text ("ERROR" leaves the token layer's
  // error for the caller to ask).
  QString runFailure(const WorkerOutcome& outcome, const QString& folder,
                     const QString& dstPath) const;
  // One file through the worker, shared by the single file and the queue:
  // the temporary output beside `dstPath`, the progress dialog when not
  // shown yet, the worker with its start message, and the output committed
  // once the worker said "OK" (removed otherwise). The caller checks that
  // the workspace is still there.
  QCoro::Task<WorkerOutcome> runFileThroughWorker(const PressPlan& plan, const QString& srcPath,
                                                   const QString& dstPath, bool encrypting);
  // The progress dialog with "Прервать" and the screen kept awake; false
  // when the workspace went during the pause that lets it draw.
  QCoro::Task<bool> openRunScreen();
  void closeRunScreen();
  // The queue: every entry waiting, one pass phrase for all, each output
  // beside its source; at the end "Готово N из M" and the failures.
  QCoro::Task<void> encryptQueueRun(const PressPlan& plan);
  QCoro::Task<void> showQueueSummary(const FileQueue& queue);
  void enterQueue(std::shared_ptr<FileQueue> queue);
  // Shows or hides the list as the state says (the queue goes with file mode).
  void drawQueue();
  void showQueueProgress();
  // "Файлов в очереди: N" in the source side's field.
  void showQueueCount();
  void takeDroppedFile(WorkspaceField side, const QString& path);
  bool handleDrop(WorkspaceField side, QEvent* event);
  // Puts a text into a field without the change rules running.
  void showInField(WorkspaceField side, const QString& text);
  void sendCancel();
  void onUpperChanged();
  void onLowerChanged();
  void apply(const FieldEffect& effect);
  void copyAll(WorkspaceField side);
  void dropFocus();
  void redraw();
  void fitClearCaption();
  void redrawLabels();
  void placePasPhrase();
  void fillGroupMenu();
  void showGroupMenu();
  void chooseGroup(QListWidgetItem* entry);

  WorkspaceState state_;
  bool running_ = false;
  // Set while the screen itself writes into a field.
  bool settingFields_ = false;
  bool startedUp_ = false;
  bool shown_ = false;

  LayoutClass layoutClass_ = LayoutClass::Narrow;
  QVBoxLayout* layout_;
  QBoxLayout* fieldsRow_;
  QWidget* upperColumn_;
  QWidget* lowerColumn_;
  QLabel* upperLabel_;
  QPlainTextEdit* upperField_;
  QToolButton* selectEncButton_;
  QToolButton* selectDecButton_;
  QToolButton* previewButton_;
  QCheckBox* fastModeBox_;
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

  // The file run under way.
  std::unique_ptr<OutputFile> output_;
  std::unique_ptr<ScreenAwakeHold> awake_;
  std::unique_ptr<ReceivePort> screenPort_;
  SendPort workerPort_;
  bool cancelPending_ = false;  // "Прервать" pressed during this run
  QPointer<CircleProgressDialog> circle_;

  // The queue of file mode, with its list (made when first needed).
  std::shared_ptr<FileQueue> queue_;
  FileQueueView* queueView_ = nullptr;
  // While a queue runs: the entry with the worker (-1 between entries), the
  // queue's weight done and in all, and the time since the first entry.
  int queueIndex_ = -1;
  double queueDone_ = 0;
  double queueTotal_ = 0;
  QElapsedTimer queueClock_;
};

}  // namespace kelvo::app
