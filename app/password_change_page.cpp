#include "password_change_page.h"

namespace kelvo::app {

PasswordChangePage::PasswordChangePage(PasChangeMode mode, QWidget* parent)
    : Page(parent), mode_(mode) {
  setObjectName(QStringLiteral("passwordChangePage"));
}

}  // namespace kelvo::app
