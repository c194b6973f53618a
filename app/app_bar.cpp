/*
 * Draws the bar at the top of a page as two layers in one grid cell: the centred title, and over
 * it a row of buttons. Back, actions and menu button are laid out once by the constructor; the
 * back arrow and the menu button start hidden until showBackButton or menu shows them. Badges
 * stand outside the layouts, so placeBadges positions them by hand and eventFilter repeats that
 * whenever the title moves or changes size. Presses on the arrow and on the title leave the bar as
 * signals.
 */
#include "app_bar.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "icons.h"
#include "our_app_bar_title.h"
#include "palette.h"
#include "ui_language.h"

namespace kelvo::app {
namespace {

// The bar's own row (without a bottom widget): the logo alone, or the logo
// with the title under it, with even room above and below.
constexpr int kBarHeight = 56;
constexpr int kTitledBarHeight = 68;
constexpr int kButtonSize = 40;

// The name serves as tool tip as well. The constructor passes empty names for its two buttons and
// sets them in the function given to i18n::retranslated.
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
  // A plain QWidget subclass paints a style sheet background only with this attribute.
  setAttribute(Qt::WA_StyledBackground, true);
  setProperty("role", QStringLiteral("appBar"));

  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);

  auto* rowBox = new QWidget(this);
  rowBox->setObjectName(QStringLiteral("appBarRow"));
  // The height is chosen once, from the title given here. setTitle does not change it, so a bar
  // made without a title stays 56 high.
  rowBox->setFixedHeight(title.isEmpty() ? kBarHeight : kTitledBarHeight);
  // The title is centred on the whole bar, whatever buttons each side
  // holds; the buttons lie in a layer above it.
  auto* stack = new QGridLayout(rowBox);
  stack->setContentsMargins(8, 0, 8, 0);
  auto* titleWidget = new OurAppBarTitle(title, rowBox);
  titleWidget_ = titleWidget;
  stack->addWidget(titleWidget, 0, 0, Qt::AlignCenter);
  auto* buttons = new QWidget(rowBox);
  buttons->setObjectName(QStringLiteral("appBarButtons"));
  auto* row = new QHBoxLayout(buttons);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  back_ = barButton(buttons, "backButton", icon::kBack, QString());
  back_->hide();
  connect(back_, &QToolButton::clicked, this, &AppBar::backPressed);
  row->addWidget(back_);
  // The stretch keeps the back arrow at the left edge and pushes the actions and the menu button
  // to the right.
  row->addStretch();
  // A layout of its own marks the place of the actions, so buttons added later still come before
  // the menu button.
  actions_ = new QHBoxLayout;
  actions_->setSpacing(0);
  row->addLayout(actions_);
  menuButton_ = barButton(buttons, "menuButton", icon::kMenu, QString());
  menuButton_->setPopupMode(QToolButton::InstantPopup);
  menuButton_->setProperty("hideMenuIndicator", true);
  menuButton_->hide();
  row->addWidget(menuButton_);
  // The same cell as the title, without an alignment, so this layer fills the whole row while the
  // title stays centred beneath it.
  stack->addWidget(buttons, 0, 0);
  title_ = titleWidget;
  column_->addWidget(rowBox);
  i18n::retranslated(this, [this] {
    const QString back = tr("Назад");
    back_->setAccessibleName(back);
    back_->setToolTip(back);
    const QString menu = tr("Меню");
    menuButton_->setAccessibleName(menu);
    menuButton_->setToolTip(menu);
    // The menu is made on first use and may not exist yet when the language changes.
    if (menu_ != nullptr) {
      menu_->setAccessibleName(menu);
    }
  });
}

void AppBar::setTitle(const QString& title) {
  titleWidget_->setTitle(title);
}

QToolButton* AppBar::addAction(const QString& iconName, const QString& toolTip,
                               const char* objectName) {
  QToolButton* button = barButton(this, objectName, iconName, toolTip);
  actions_->addWidget(button);
  return button;
}

// The label is a child of the title's row but in no layout. Installing the same filter again for a
// second badge does no harm, since Qt keeps a filter once per object.
QLabel* AppBar::addTitleBadge(const QString& iconName, const QColor& color, const QString& toolTip,
                              const char* objectName) {
  // The badge sits just right of the centred title, outside the centring.
  auto* badge = new QLabel(title_->parentWidget());
  badge->setObjectName(QLatin1String(objectName));
  badge->setPixmap(appIcon(iconName, color).pixmap(QSize(18, 18)));
  badge->setToolTip(toolTip);
  badge->setAccessibleName(toolTip);
  badges_.append(badge);
  placeBadges();
  title_->installEventFilter(this);
  // The text is watched as well as the title, because it is the anchor when shown and can move
  // inside the title.
  if (QWidget* text = title_->findChild<QLabel*>(QStringLiteral("appBarTitleText"))) {
    text->installEventFilter(this);
  }
  return badge;
}

// A press that no button accepted travels up to the bar. The title's rectangle is mapped into the
// bar's coordinates, since the event's position is given in them.
void AppBar::mousePressEvent(QMouseEvent* event) {
  const QRect title(title_->mapTo(this, QPoint(0, 0)), title_->size());
  if (event->button() == Qt::LeftButton && title.contains(event->position().toPoint())) {
    emit titleTapped();
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

// The event is only observed: the base class result lets the title handle it as usual.
bool AppBar::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == title_ ||
       watched == title_->findChild<QLabel*>(QStringLiteral("appBarTitleText"))) &&
      (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
    placeBadges();
  }
  return QWidget::eventFilter(watched, event);
}

// QRect::right is the last column inside, so a text at x 100 and 50 wide ends at 149 and the first
// badge starts at 157. If that badge is 18 wide, the next starts at 157 + 18 + 4 = 179. A hidden
// badge keeps its place in the row.
void AppBar::placeBadges() {
  // Beside the title's text where there is one, else beside the logo.
  QWidget* anchor = title_->findChild<QLabel*>(QStringLiteral("appBarTitleText"));
  // isHidden is true only for an explicitly hidden text, so the choice is also right before the
  // window is on screen.
  if (anchor == nullptr || anchor->isHidden()) {
    anchor = title_;
  }
  QWidget* row = title_->parentWidget();
  const QRect area(anchor->mapTo(row, QPoint(0, 0)), anchor->size());
  int x = area.right() + 8;
  for (QLabel* badge : badges_) {
    badge->adjustSize();
    badge->move(x, area.center().y() - badge->height() / 2);
    badge->raise();
    x += badge->width() + 4;
  }
}

void AppBar::showBackButton() {
  back_->show();
}

// Later calls return the same menu, which the bar owns. The first call also shows the button and
// copies its current name, as the menu missed earlier language updates.
QMenu* AppBar::menu() {
  if (menu_ == nullptr) {
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("appBarMenu"));
    menu_->setAccessibleName(menuButton_->accessibleName());
    menuButton_->setMenu(menu_);
    menuButton_->show();
  }
  return menu_;
}

// Without a menu the button stays hidden whatever is asked, so that it never opens nothing.
void AppBar::setMenuButtonShown(bool shown) {
  menuButton_->setVisible(shown && menu_ != nullptr);
}

// The widget goes below the row in the outer column; a further call adds another one beneath it.
void AppBar::setBottom(QWidget* widget) {
  column_->addWidget(widget);
}

}  // namespace kelvo::app
