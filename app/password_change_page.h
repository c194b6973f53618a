// PasswordChangePage: changes the PIN, the PUK, the wipe or the notepad
// password, or unblocks the PIN or the notepad password with the PUK.
// Closes with "OK" after a successful change; the back arrow closes it
// with no result.
#pragma once

#include "def.h"
#include "navigator.h"

namespace kelvo::app {

class PasswordChangePage : public Page {
  Q_OBJECT
 public:
  explicit PasswordChangePage(PasChangeMode mode, QWidget* parent = nullptr);

 private:
  PasChangeMode mode_;
};

}  // namespace kelvo::app
