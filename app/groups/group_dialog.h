// GroupDialog: creates, renames or deletes a group of the token, or changes
// a group's pass phrase. "ОК" checks the fields, runs the session guard and
// the token call behind the progress screen and keeps the cached group list
// in step with the token; "Отмена" closes it. Every field is emptied (a pass
// phrase overwritten) when the dialog closes.
#pragma once

#include <qcoro/qcorotask.h>
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace kelvo::app {

enum class GroupChangeMode { createGroup, renameGroup, deleteGroup, changePasGroup };

// Longest group name and pass phrase a field takes.
inline constexpr int kGroupNameMaxLength = 30;
inline constexpr int kGroupPasPhraseMaxLength = 30;

// A labelled one-line field with its error line below, as the group
// dialogs lay them out.
struct GroupField {
  QString label;
  QLineEdit* edit = nullptr;
  QLabel* error = nullptr;
};

class GroupDialog : public QDialog {
  Q_OBJECT
 public:
  GroupDialog(QWidget* parent, GroupChangeMode mode, int index);
  ~GroupDialog() override;

  GroupChangeMode mode() const { return mode_; }

  // Opens the dialog over `context` and completes with true when it closed
  // with "OK".
  static QCoro::Task<bool> showGroupChangeDialog(QWidget* context, GroupChangeMode mode, int index);

 public slots:
  void done(int result) override;
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool checkFields();
  QCoro::Task<void> confirm();
  void wipeFields();

  GroupChangeMode mode_;
  int index_;
  QString groupName_;
  GroupField first_;
  GroupField pasPhrase_;
  bool busy_ = false;
};

// Builds a labelled field with its error line into `layout` (a QVBoxLayout).
GroupField addGroupField(QWidget* owner, QVBoxLayout* layout, const QString& label,
                         const char* objectName, int maxLength, bool hidden);
// Shows `problem` under the field and focuses it.
void showGroupFieldError(const GroupField& field, const QString& problem);
// Overwrites and empties every field given (skipping absent ones).
void wipeGroupField(GroupField& field);

}  // namespace kelvo::app
