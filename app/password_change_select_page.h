// PasswordChangeSelectPage: four tiles leading to the password change
// screen in its PIN, PIN unblocking, PUK and wipe password modes, two by
// two in the middle of the page. The notepad password is changed and
// unblocked from the notepad, not from here.
#pragma once

#include <qcoro/qcorotask.h>
#include <QPushButton>

#include "def.h"
#include "navigator.h"

namespace kelvo::app {

// A tile of the selection: a large button with its caption wrapped inside.
class PasswordTile : public QPushButton {
  Q_OBJECT
 public:
  explicit PasswordTile(const QString& text, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class PasswordChangeSelectPage : public Page {
  Q_OBJECT
 public:
  explicit PasswordChangeSelectPage(QWidget* parent = nullptr);

  // Opens the change screen in `mode` over this page and waits until it is
  // closed.
  QCoro::Task<void> openChangePage(PasChangeMode mode);
};

}  // namespace kelvo::app
