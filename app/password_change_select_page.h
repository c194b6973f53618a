// PasswordChangeSelectPage: four tiles leading to the password change
// screen in its PIN, PIN unblocking, PUK and wipe password modes, two by
// two in the middle of the page. The notepad password is changed and
// unblocked from the notepad, not from here.
#pragma once

#include <qcoro/qcorotask.h>

#include "def.h"
#include "navigator.h"

namespace kelvo::app {

class PasswordChangeSelectPage : public Page {
  Q_OBJECT
 public:
  explicit PasswordChangeSelectPage(QWidget* parent = nullptr);

  // Opens the change screen in `mode` over this page and waits until it is
  // closed.
  QCoro::Task<void> openChangePage(PasChangeMode mode);
};

}  // namespace kelvo::app
