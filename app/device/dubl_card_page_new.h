// DublCardPageNew: the backup copy's three steps, each a run of DublDialog:
// the request made on the backup token, the backup file made on the main
// token, and the file written back onto the backup token.
#pragma once

#include <qcoro/qcorotask.h>

#include "dubl_dialog.h"
#include "navigator.h"

namespace kelvo::app {

class DublCardPageNew : public Page {
  Q_OBJECT
 public:
  explicit DublCardPageNew(QWidget* parent = nullptr);

 private:
  QCoro::Task<void> run(DublMode mode);

  bool busy_ = false;
};

}  // namespace kelvo::app
