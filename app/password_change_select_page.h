// PasswordChangeSelectPage: four tiles leading to the password change
// screen in its PIN, PIN unblocking, PUK and wipe password modes.
#pragma once

#include "navigator.h"

namespace kelvo::app {

class PasswordChangeSelectPage : public Page {
  Q_OBJECT
 public:
  explicit PasswordChangeSelectPage(QWidget* parent = nullptr);
};

}  // namespace kelvo::app
