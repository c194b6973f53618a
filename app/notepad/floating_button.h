// The notepad screens' round floating button (accent colour, a white icon),
// kept at the bottom right corner of its parent, over the content.
#pragma once

#include <QToolButton>

namespace kelvo::app {

inline constexpr int kFloatingSize = 56;
inline constexpr int kFloatingMargin = 16;
// Room a list leaves under its last row while the button is there, so that
// the button never covers that row.
inline constexpr int kFloatingRoom = kFloatingSize + 2 * kFloatingMargin;

class FloatingButton : public QToolButton {
  Q_OBJECT
 public:
  FloatingButton(const QString& iconName, const QString& toolTip, QWidget* area);
  QSize sizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void place();
};

}  // namespace kelvo::app
