#include "app_bar.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include "icons.h"
#include "our_app_bar_title.h"
#include "palette.h"

namespace kelvo::app {
namespace {

// The bar's own row (without a bottom widget): the logo alone, or the logo
// with the title under it, with even room above and below.
constexpr int kBarHeight = 56;
constexpr int kTitledBarHeight = 68;
constexpr int kButtonSize = 40;

QToolButton* barButton(QWidget* parent, const char* objectName, const QString& iconName,
                       const QString& accessibleName) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QLatin1String(objectName));
  button->setIcon(appIcon(iconName, Qt::white));
  button->setIconSize(QSize(24, 24));
  button->setFixedSize(kButtonSize, kButtonSize);
  button->setAutoRaise(true);
  button->setAccessibleName(accessibleName);
  button->setToolTip(accessibleName);
  return button;
}

}  // namespace

AppBar::AppBar(const QString& title, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("appBar"));
  setAttribute(Qt::WA_StyledBackground, true);
  setProperty("role", QStringLiteral("appBar"));

  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);

  auto* rowBox = new QWidget(this);
  rowBox->setObjectName(QStringLiteral("appBarRow"));
  rowBox->setFixedHeight(title.isEmpty() ? kBarHeight : kTitledBarHeight);
  auto* row = new QHBoxLayout(rowBox);
  row->setContentsMargins(8, 0, 8, 0);
  back_ = barButton(this, "backButton", icon::kBack, QStringLiteral("Назад"));
  back_->hide();
  connect(back_, &QToolButton::clicked, this, &AppBar::backPressed);
  row->addWidget(back_);
  // Equal room on both sides keeps the title centred.
  auto* leftRoom = new QWidget(this);
  leftRoom->setFixedWidth(kButtonSize);
  row->addWidget(leftRoom);
  row->addStretch();
  auto* titleWidget = new OurAppBarTitle(title, this);
  row->addWidget(titleWidget, 0, Qt::AlignVCenter);
  row->addStretch();
  menuButton_ = barButton(this, "menuButton", icon::kMenu, QStringLiteral("Меню"));
  menuButton_->setPopupMode(QToolButton::InstantPopup);
  menuButton_->setProperty("hideMenuIndicator", true);
  menuButton_->hide();
  row->addWidget(menuButton_);
  auto* rightRoom = new QWidget(this);
  rightRoom->setFixedWidth(kButtonSize);
  row->addWidget(rightRoom);
  leftRoom->setObjectName(QStringLiteral("appBarLeftRoom"));
  rightRoom->setObjectName(QStringLiteral("appBarRightRoom"));
  column_->addWidget(rowBox);
}

void AppBar::showBackButton() {
  back_->show();
  if (auto* room = findChild<QWidget*>(QStringLiteral("appBarLeftRoom"))) {
    room->hide();
  }
}

QMenu* AppBar::menu() {
  if (menu_ == nullptr) {
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("appBarMenu"));
    menu_->setAccessibleName(QStringLiteral("Меню"));
    menuButton_->setMenu(menu_);
    menuButton_->show();
    if (auto* room = findChild<QWidget*>(QStringLiteral("appBarRightRoom"))) {
      room->hide();
    }
  }
  return menu_;
}

void AppBar::setBottom(QWidget* widget) {
  column_->addWidget(widget);
}

}  // namespace kelvo::app
