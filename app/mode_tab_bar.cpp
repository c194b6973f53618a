/*
 * Paints the whole tab bar itself instead of calling QTabBar's own painting, so a tab's text would
 * not appear. Each tab is drawn in layers: hover tint, icon, underline, focus frame. Layout,
 * selection and input remain QTabBar's.
 */
#include "mode_tab_bar.h"

#include <QPainter>
#include <QStyleOptionTab>

#include "palette.h"

namespace kelvo::app {
namespace {
constexpr int kUnderline = 3;
}

ModeTabBar::ModeTabBar(QWidget* parent) : QTabBar(parent) {
  setMouseTracking(true);
}

void ModeTabBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A paint event carries no mouse position, so it is read from the cursor and turned into the
  // bar's coordinates.
  const QPoint mouse = mapFromGlobal(QCursor::pos());
  for (int i = 0; i < count(); ++i) {
    const QRect area = tabRect(i);
    const bool selected = i == currentIndex();
    if (!selected && underMouse() && area.contains(mouse)) {
      painter.fillRect(area, QColor(255, 255, 255, 20));
    }
    const QSize size = iconSize();
    // QRect::center() rounds down for even sizes, and the + 1 makes up for it. In a 120x48 tab
    // with a 28 unit icon, x is 59 - 14 + 1 = 46, which leaves 46 on both sides; y is 23 - 14 - 1
    // + 1 = 9, slightly raised for the underline.
    const QRect iconArea(area.center().x() - size.width() / 2 + 1,
                         area.center().y() - size.height() / 2 - kUnderline / 2 + 1, size.width(),
                         size.height());
    painter.setOpacity(selected ? 1.0 : 0.7);
    tabIcon(i).paint(&painter, iconArea, Qt::AlignCenter);
    // Reset so that the underline and the next tab's tint are not dimmed.
    painter.setOpacity(1.0);
    if (selected) {
      // bottom() is the last row inside the tab: for a height of 48 it is 47, so the underline
      // covers rows 45 to 47.
      painter.fillRect(QRect(area.left(), area.bottom() - kUnderline + 1, area.width(), kUnderline),
                       palette::kAccentOrange);
    }
    if (hasFocus() && selected) {
      QStyleOptionFocusRect focus;
      focus.initFrom(this);
      // The lower inset of 5 leaves two free rows between the focus frame and the underline.
      focus.rect = area.adjusted(4, 4, -4, -kUnderline - 2);
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
  }
}

}  // namespace kelvo::app
