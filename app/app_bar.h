// The app bar at the top of every page: an optional back arrow, the title
// (OurAppBarTitle), an optional menu button, and an optional widget along
// its bottom edge (the main page's tab bar). Brand blue in both themes.
#pragma once

#include <QWidget>

class QMenu;
class QToolButton;
class QVBoxLayout;

namespace kelvo::app {

class AppBar : public QWidget {
  Q_OBJECT
 public:
  // `title` may be empty (the logo alone).
  explicit AppBar(const QString& title, QWidget* parent = nullptr);

  // Shows the back arrow; pressing it emits backPressed.
  void showBackButton();
  // The menu behind the menu button, created on first use.
  QMenu* menu();
  // Puts `widget` along the bar's bottom edge.
  void setBottom(QWidget* widget);

 signals:
  void backPressed();

 private:
  QToolButton* back_ = nullptr;
  QToolButton* menuButton_ = nullptr;
  QMenu* menu_ = nullptr;
  QVBoxLayout* column_;
};

}  // namespace kelvo::app
