// The app bar at the top of every page: an optional back arrow, the title
// (OurAppBarTitle), an optional menu button, and an optional widget along
// its bottom edge (the main page's tab bar). Brand blue in both themes.
#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace kelvo::app {

class OurAppBarTitle;

class AppBar : public QWidget {
  Q_OBJECT
 public:
  // `title` may be empty (the logo alone).
  explicit AppBar(const QString& title, QWidget* parent = nullptr);

  // Shows `title` in place of the title the bar was made with (a bar made
  // with a title; the page's binding to the interface language calls it).
  void setTitle(const QString& title);

  // Shows the back arrow; pressing it emits backPressed.
  void showBackButton();
  // The menu behind the menu button, created on first use.
  QMenu* menu();
  // Shows or hides the menu button of a bar that has a menu (the wide
  // window offers the same entries in its menu bar and side bar).
  void setMenuButtonShown(bool shown);
  // Puts `widget` along the bar's bottom edge.
  void setBottom(QWidget* widget);
  // Adds an icon button on the right, before the menu button, in the order
  // of the calls; the caller connects it and shows or hides it.
  QToolButton* addAction(const QString& iconName, const QString& toolTip, const char* objectName);
  // Adds a small icon just right of the title (a state sign); the caller
  // shows or hides it.
  QLabel* addTitleBadge(const QString& iconName, const QColor& color, const QString& toolTip,
                        const char* objectName);
  // The centred title (logo and text), for pages that react to a tap on it.
  QWidget* titleArea() const { return title_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A press the bar's buttons left alone; inside the title it is a tap on
  // the title.
  void mousePressEvent(QMouseEvent* event) override;

 signals:
  void backPressed();
  void titleTapped();

 private:
  QToolButton* back_ = nullptr;
  QToolButton* menuButton_ = nullptr;
  QMenu* menu_ = nullptr;
  QVBoxLayout* column_;
  QWidget* title_ = nullptr;
  OurAppBarTitle* titleWidget_ = nullptr;
  QHBoxLayout* actions_ = nullptr;
  QList<QLabel*> badges_;

  void placeBadges();
};

}  // namespace kelvo::app
