// The top of a page: the page's name and title, its column
// without margins and, first in the column, the app bar with the back arrow.
#pragma once

#include <QString>

class QVBoxLayout;
class QWidget;

namespace kelvo::app {

class AppBar;

struct PageHead {
  QVBoxLayout* layout;  // the page's column, the bar in it
  AppBar* bar;
};

// Names the page and lays out its head; the caller connects the bar's
// backPressed and adds its actions.
PageHead addPageHead(QWidget* page, const QString& objectName, const QString& title);

}  // namespace kelvo::app
