// GroupInviteDialog: the three steps of admitting a token to a group. The
// newcomer's token makes a request from a pass phrase; the administrator's
// token turns a request into an invitation for the selected group; the
// newcomer's token accepts the invitation under a name of its own. A request
// or invitation text is put on the clipboard and shown to be sent on.
#pragma once

#include <qcoro/qcorotask.h>

#include "dialog_form.h"
#include "groups/group_dialog.h"
#include "groups/group_token_dialog.h"

namespace kelvo::app {

enum class GroupInviteMode { createRequest, acceptRequest, acceptInvite };

// Longest request or invitation text a field takes.
inline constexpr int kGroupDataMaxLength = 255;

class GroupInviteDialog : public GroupTokenDialog {
  Q_OBJECT
 public:
  GroupInviteDialog(QWidget* parent, GroupInviteMode mode, int index);
  ~GroupInviteDialog() override;

  GroupInviteMode mode() const { return mode_; }

  // Opens the dialog over `context` and completes with true when it closed
  // with "OK".
  static QCoro::Task<bool> showGroupInviteDialog(QWidget* context, GroupInviteMode mode, int index);

 protected:
  void wipeFields() override;
  QLineEdit* firstEdit() const override;

 private:
  bool checkFields();
  QCoro::Task<void> confirm();

  GroupInviteMode mode_;
  int index_;
  FormField name_;
  FormField pasPhrase_;
  FormField data_;
};

}  // namespace kelvo::app
