/*
 * Lists the cached groups and starts a dialog for each tile. All tiles go through run(), which
 * lets one action through at a time, checks the selection where the action needs a group, awaits
 * the dialog and then has showList() rebuild the list if names or rows may have changed. The
 * dialogs update the cache behind groupList() themselves, so the page reads nothing from the
 * token. selected_ is the page's own record of the row and survives the rebuild.
 */
#include "group_management_page.h"

#include <QGridLayout>
#include <QListWidget>
#include <QPointer>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app_bar.h"
#include "card_utils.h"
#include "groups/group_dialog.h"
#include "groups/group_invite_dialog.h"
#include "message_dialog.h"
#include "page_head.h"
#include "palette.h"
#include "tile_grid.h"

namespace kelvo::app {
namespace {

constexpr int kSpacing = 12;

}  // namespace

GroupManagementPage::GroupManagementPage(QWidget* parent) : Page(parent) {
  const auto [layout, bar] = addPageHead(this, QStringLiteral("groupManagementPage"),
                                         QStringLiteral("Управление группами"));
  connect(bar, &AppBar::backPressed, this, [this] { closePage(); });

  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("groupList"));
  list_->setAccessibleName(QStringLiteral("Группы"));
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
    // A row of -1 means that no item is current. Ignoring it keeps the last real selection.
    if (row >= 0) {
      selected_ = row;
    }
  });
  auto* listBox = new QVBoxLayout;
  listBox->setContentsMargins(kSpacing, kSpacing, kSpacing, 0);
  listBox->addWidget(list_);
  layout->addLayout(listBox, 1);

  // Makes one click handler per tile, with the action captured by value because the handler
  // outlives this call. The task run() returns is dropped; the coroutine carries on without it.
  const auto start = [this](Action action) { return [this, action] { run(action); }; };
  layout->addLayout(makeTileGrid(
      this,
      {
          {QStringLiteral("Создать\r\nгруппу"), "tileCreateGroup", start(Action::createGroup)},
          {QStringLiteral("Переименовать\r\nгруппу"), "tileRenameGroup",
           start(Action::renameGroup)},
          {QStringLiteral("Сменить\r\nпарольную фразу"), "tileChangePasGroup",
           start(Action::changePasGroup)},
          {QStringLiteral("Удалить\r\nгруппу"), "tileDeleteGroup", start(Action::deleteGroup)},
          {QStringLiteral("Создать\r\nзапрос"), "tileCreateRequest", start(Action::createRequest)},
          {QStringLiteral("Принять\r\nприглашение"), "tileAcceptInvite",
           start(Action::acceptInvite)},
          {QStringLiteral("Принять запрос\r\nСоздать приглашение"), "tileAcceptRequest",
           start(Action::acceptRequest)},
      },
      2));

  showList();
}

// Brings selected_ into range first, then rebuilds the items from the cache and restores the
// highlight.
void GroupManagementPage::showList() {
  const QList<GroupRecord>& groups = groupList();
  // Never past the end (after a deletion of the last row); nothing selected
  // in an empty list.
  if (groups.isEmpty()) {
    selected_ = -1;
  } else if (selected_ < 0) {
    // The list was empty before and has a group now, so its first row becomes the selection.
    selected_ = 0;
  } else if (selected_ >= groups.size()) {
    // With three groups and row 2 selected, deleting that group leaves a size of 2, and the
    // selection moves to row 1.
    selected_ = static_cast<int>(groups.size()) - 1;
  }
  // Clearing and refilling moves the current row, and without the blocker those moves would reach
  // the handler that writes selected_. The view still repaints, as only the list widget's own
  // signals are held back.
  const QSignalBlocker blocker(list_);
  list_->clear();
  for (const GroupRecord& group : groups) {
    // Passing list_ as the parent appends the item and gives the list ownership, so clear()
    // deletes it next time.
    auto* item = new QListWidgetItem(group.name, list_);
    if (group.isAdmin) {
      item->setForeground(palette::kAccentOrange);
    }
  }
  list_->setCurrentRow(selected_);
}

QCoro::Task<void> GroupManagementPage::run(Action action) {
  if (busy_) {
    co_return;
  }
  const bool needsGroup = action == Action::renameGroup || action == Action::changePasGroup ||
                          action == Action::deleteGroup || action == Action::acceptRequest;
  const QPointer<GroupManagementPage> self(this);
  // Set before the first await, the error message included, so another tile cannot open a second
  // dialog meanwhile.
  busy_ = true;
  // Tested against the cache rather than the widget, because the dialogs use the index on the
  // cached list.
  if (needsGroup && (selected_ < 0 || selected_ >= groupList().size())) {
    co_await MessageDialog::show(this, QStringLiteral("Ошибка"),
                                 QStringLiteral("Необходимо выбрать группу"), QStringLiteral("ОК"));
    if (self) {
      busy_ = false;
    }
    co_return;
  }
  const int index = needsGroup ? selected_ : 0;
  bool reread = false;
  switch (action) {
    case Action::createGroup:
      // The result is not needed: redrawing after a cancelled dialog just shows the same list
      // again.
      co_await GroupDialog::showGroupChangeDialog(this, GroupChangeMode::createGroup, 0);
      reread = true;
      break;
    case Action::renameGroup:
      co_await GroupDialog::showGroupChangeDialog(this, GroupChangeMode::renameGroup, index);
      reread = true;
      break;
    case Action::changePasGroup:
      co_await GroupDialog::showGroupChangeDialog(this, GroupChangeMode::changePasGroup, index);
      // A new pass phrase changes neither names nor rows, so no reread is asked for; the same goes
      // for making a request or an invitation.
      break;
    case Action::deleteGroup:
      co_await GroupDialog::showGroupChangeDialog(this, GroupChangeMode::deleteGroup, index);
      reread = true;
      break;
    case Action::createRequest:
      co_await GroupInviteDialog::showGroupInviteDialog(this, GroupInviteMode::createRequest, 0);
      break;
    case Action::acceptInvite:
      co_await GroupInviteDialog::showGroupInviteDialog(this, GroupInviteMode::acceptInvite, 0);
      reread = true;
      break;
    case Action::acceptRequest:
      co_await GroupInviteDialog::showGroupInviteDialog(this, GroupInviteMode::acceptRequest,
                                                        index);
      break;
  }
  // The page may have been destroyed while the dialog was open, so no member is touched before
  // this test.
  if (!self) {
    co_return;
  }
  busy_ = false;
  if (reread) {
    showList();
  }
}

}  // namespace kelvo::app
