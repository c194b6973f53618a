// GroupManagementPage: the token's groups (administered ones in the accent
// colour) with the selected row highlighted, and seven tiles below that
// create, rename, delete a group, change its pass phrase and run the three
// steps of admitting a token to a group. The list shows the cached group
// list, read again after every dialog that may change it; the selection is
// kept and, after a deletion, never points past the end of the list.
#pragma once

#include <qcoro/qcorotask.h>

#include "navigator.h"

class QListWidget;

namespace kelvo::app {

class GroupManagementPage : public Page {
  Q_OBJECT
 public:
  explicit GroupManagementPage(QWidget* parent = nullptr);

  // The selected row, or -1 while the list is empty.
  int selectedIndex() const { return selected_; }

 private:
  enum class Action {
    createGroup,
    renameGroup,
    changePasGroup,
    deleteGroup,
    createRequest,
    acceptInvite,
    acceptRequest,
  };
  QCoro::Task<void> run(Action action);
  void showList();

  QListWidget* list_ = nullptr;
  int selected_ = 0;
  bool busy_ = false;
};

}  // namespace kelvo::app
