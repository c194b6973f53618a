// GroupDialog: creates, renames or deletes a group of the token, or changes
// a group's pass phrase. "ОК" checks the fields, runs the session guard and
// the token call behind the progress screen and keeps the cached group list
// in step with the token; "Отмена" closes it. Every field is emptied (a pass
// phrase overwritten) when the dialog closes.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>

#include "dialog_form.h"
#include "groups/group_token_dialog.h"

namespace kelvo::app {

enum class GroupChangeMode { createGroup, renameGroup, deleteGroup, changePasGroup };

// Longest group name and pass phrase a field takes.
inline constexpr int kGroupNameMaxLength = 30;
inline constexpr int kGroupPasPhraseMaxLength = 30;

class GroupDialog : public GroupTokenDialog {
  Q_OBJECT
 public:
  GroupDialog(QWidget* parent, GroupChangeMode mode, int index);
  ~GroupDialog() override;

  GroupChangeMode mode() const { return mode_; }

  // Opens the dialog over `context` and completes with true when it closed
  // with "OK".
  static QCoro::Task<bool> showGroupChangeDialog(QWidget* context, GroupChangeMode mode, int index);

 protected:
  void wipeFields() override;
  QLineEdit* firstEdit() const override { return first_.edit; }

 private:
  bool checkFields();
  QCoro::Task<void> confirm();

  GroupChangeMode mode_;
  int index_;
  QString groupName_;
  FormField first_;
  FormField pasPhrase_;
};

}  // namespace kelvo::app
