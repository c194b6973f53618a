#include "about_page.h"

namespace kelvo::app {

AboutApplicationPage::AboutApplicationPage(QWidget* parent) : Page(parent) {
  setObjectName(QStringLiteral("aboutPage"));
}

}  // namespace kelvo::app
