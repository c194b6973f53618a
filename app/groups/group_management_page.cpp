/*
 * Builds a page with the group list above a grid of action tiles and carries out the action of the
 * pressed tile. A tile's handler starts run(), which waits for one dialog and then, for actions
 * that may alter the list, has showList() rebuild it from groupList(). The two share selected_:
 * the list's row signal writes it, showList() brings it back into range, and run() passes it to
 * the dialog as the group's index. busy_ keeps a second action from starting while a dialog is
 * open.
 */
#include "group_management_page.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <iterator>
#include <vector>

#include "app_bar.h"
#include "card_utils.h"
#include "groups/group_dialog.h"
#include "groups/group_invite_dialog.h"
#include "message_dialog.h"
#include "page_head.h"
#include "palette.h"
#include "tile_grid.h"
#include "ui_language.h"

namespace kelvo::app {
namespace {

constexpr int kSpacing = 12;

// The tiles: object name and caption, in the order of the grid.
struct Tile {
  // Also the button's object name, by which the language handler finds it again, so the names must
  // be unique.
  const char* name;
  const char* caption;
};
// The captions are only marked for translation here and looked up by tr() later, so the context
// string must stay the class's full name.
constexpr Tile kTiles[] = {
    {"tileCreateGroup", QT_TRANSLATE_NOOP("kelvo::app::GroupManagementPage", "Создать\r\nгруппу")},
    {"tileRenameGroup",
     QT_TRANSLATE_NOOP("kelvo::app::GroupManagementPage", "Переименовать\r\nгруппу")},
    {"tileChangePasGroup",
     QT_TRANSLATE_NOOP("kelvo::app::GroupManagementPage", "Сменить\r\nпарольную фразу")},
    {"tileDeleteGroup", QT_TRANSLATE_NOOP("kelvo::app::GroupManagementPage", "Удалить\r\nгруппу")},
    {"tileCreateRequest",
     QT_TRANSLATE_NOOP("kelvo::app::GroupManagementPage", "Создать\r\nзапрос")},
    {"tileAcceptInvite",
     QT_TRANSLATE_NOOP("kelvo::app::GroupManagementPage", "Принять\r\nприглашение")},
    {"tileAcceptRequest",
     QT_TRANSLATE_NOOP("kelvo::app::GroupManagementPage", "Принять запрос\r\nСоздать приглашение")},
};

}  // namespace

GroupManagementPage::GroupManagementPage(QWidget* parent) : Page(parent) {
  const auto [layout, bar] =
      addPageHead(this, QStringLiteral("groupManagementPage"), tr("Управление группами"));
  connect(bar, &AppBar::backPressed, this, [this] { closePage(); });

  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("groupList"));
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  // A row of -1 means that the list has no current row; selected_ then keeps its last value, and
  // showList() decides what an empty list selects.
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row >= 0) {
      selected_ = row;
    }
  });
  auto* listBox = new QVBoxLayout;
  listBox->setContentsMargins(kSpacing, kSpacing, kSpacing, 0);
  listBox->addWidget(list_);
  layout->addLayout(listBox, 1);

  // The actions in the order of kTiles.
  const Action actions[] = {Action::createGroup,  Action::renameGroup,   Action::changePasGroup,
                            Action::deleteGroup,  Action::createRequest, Action::acceptInvite,
                            Action::acceptRequest};
  // Compares the counts alone: two entries swapped in one array still compile and put the wrong
  // action behind a tile.
  static_assert(std::size(actions) == std::size(kTiles));
  std::vector<TileSpec> tiles;
  for (size_t i = 0; i < std::size(kTiles); ++i) {
    tiles.push_back(
        {tr(kTiles[i].caption), kTiles[i].name, [this, action = actions[i]] { run(action); }});
  }
  layout->addLayout(makeTileGrid(this, tiles, 2));

  showList();
  i18n::retranslated(this, [this, bar = bar] {
    const QString title = tr("Управление группами");
    setAccessibleName(title);
    if (auto* text = bar->titleArea()->findChild<QLabel*>(QStringLiteral("appBarTitleText"))) {
      text->setText(title);
      text->setAccessibleName(title);
    }
    list_->setAccessibleName(tr("Группы"));
    for (const Tile& tile : kTiles) {
      if (auto* button =
              findChild<QPushButton*>(QLatin1String(tile.name), Qt::FindDirectChildrenOnly)) {
        button->setText(tr(tile.caption));
        button->setAccessibleName(button->text());
      }
    }
  });
}

void GroupManagementPage::showList() {
  const QList<GroupRecord>& groups = groupList();
  // Never past the end (after a deletion of the last row); nothing selected
  // in an empty list.
  if (groups.isEmpty()) {
    selected_ = -1;
  } else if (selected_ < 0) {
    // Groups have appeared in a list that was empty, so -1 becomes the first row.
    selected_ = 0;
  } else if (selected_ >= groups.size()) {
    // With row 2 of three groups selected and that group deleted, two remain and the selection
    // becomes row 1.
    selected_ = static_cast<int>(groups.size()) - 1;
  }
  // clear() and the refill can move the current row; unblocked, the row handler could overwrite
  // selected_ before it is restored below.
  const QSignalBlocker blocker(list_);
  list_->clear();
  for (const GroupRecord& group : groups) {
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
  // The page can be destroyed while a dialog is awaited, so members are touched after a wait only
  // once this pointer is checked.
  const QPointer<GroupManagementPage> self(this);
  busy_ = true;
  if (needsGroup && (selected_ < 0 || selected_ >= groupList().size())) {
    co_await MessageDialog::show(this, tr("Ошибка"), tr("Необходимо выбрать группу"), tr("ОК"));
    if (self) {
      busy_ = false;
    }
    co_return;
  }
  const int index = needsGroup ? selected_ : 0;
  // Set for the dialogs that can change the names or the number of groups, whether they ended with
  // "OK" or not, since their result is not looked at.
  bool reread = false;
  switch (action) {
    case Action::createGroup:
      co_await GroupDialog::showGroupChangeDialog(this, GroupChangeMode::createGroup, 0);
      reread = true;
      break;
    case Action::renameGroup:
      co_await GroupDialog::showGroupChangeDialog(this, GroupChangeMode::renameGroup, index);
      reread = true;
      break;
    case Action::changePasGroup:
      co_await GroupDialog::showGroupChangeDialog(this, GroupChangeMode::changePasGroup, index);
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
  if (!self) {
    co_return;
  }
  busy_ = false;
  if (reread) {
    showList();
  }
}

}  // namespace kelvo::app
