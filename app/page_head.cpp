/*
 * Gives a page that has no layout yet a margin-free column topped by an AppBar, and returns both
 * for the caller to fill and connect.
 */
#include "page_head.h"

#include <QVBoxLayout>

#include "app_bar.h"

namespace kelvo::app {

PageHead addPageHead(QWidget* page, const QString& objectName, const QString& title) {
  page->setObjectName(objectName);
  page->setAccessibleName(title);

  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* bar = new AppBar(title, page);
  bar->showBackButton();
  layout->addWidget(bar);
  return {layout, bar};
}

}  // namespace kelvo::app
