// DublCardPage: duplication of the main token onto a second one. The four
// hidden fields take the PUK and PIN of both tokens; "OK" reads the main
// token, asks for the swap and writes the duplicate (which is wiped only
// after its PIN and PUK were verified). The backup page opens from here
// through a hidden tap sequence.
#pragma once

#include <qcoro/qcorotask.h>

#include "backup_tap_counter.h"
#include "dialog_form.h"
#include "navigator.h"

namespace kelvo::app {

class DublCardPage : public Page {
  Q_OBJECT
 public:
  explicit DublCardPage(QWidget* parent = nullptr);
  ~DublCardPage() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool checkFields();
  QCoro::Task<void> dubl();
  QCoro::Task<void> openBackupPage();

  FormField srcPuk_;
  FormField srcPin_;
  FormField dstPuk_;
  FormField dstPin_;
  BackupTapCounter taps_;
  bool busy_ = false;
};

}  // namespace kelvo::app
