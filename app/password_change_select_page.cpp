#include "password_change_select_page.h"

namespace kelvo::app {

PasswordChangeSelectPage::PasswordChangeSelectPage(QWidget* parent) : Page(parent) {
  setObjectName(QStringLiteral("passwordChangeSelectPage"));
}

}  // namespace kelvo::app
