// PasswordDialog: asks for the PIN, the PUK, the wipe password or the
// notepad password and verifies it on the token. Its title and the name in
// its texts depend on the mode; one hidden-entry field (at most 255
// characters) focused on opening; "Отмена" closes it with "Cancel"; "ОК" or
// Enter checks the field and verifies the value. A wrong or blocked
// password keeps the dialog open with the field emptied; a click outside
// does not close it. In mode ModePIN the link "Забыли или заблокировали
// ПИН?" opens the password management screen, in mode ModePasNote "Забыли
// или заблокировали пароль?" opens the notepad password unblocking.
#pragma once

#include <qcoro/qcorotask.h>
#include <QDialog>

#include "def.h"
#include "dialog_form.h"

namespace kelvo::app {

// The title and the name used in the texts of each mode.
QString pasModeName(PasMode mode);

class PasswordDialog : public QDialog {
  Q_OBJECT
 public:
  PasswordDialog(QWidget* parent, PasMode pasMode, bool shouldDisconnect);
  ~PasswordDialog() override;

  // Opens the dialog over `context` and completes with true only when the
  // password was verified (the dialog closed with "OK").
  static QCoro::Task<bool> showPinValidate(QWidget* context, PasMode pasMode = PasMode::ModePIN,
                                           bool shouldDisconnect = true);

 public slots:
  void reject() override;

 protected:
  // At the top centre of the window, like the message dialogs, clear of
  // the page's own controls.
  void showEvent(QShowEvent* event) override;

 private:
  QCoro::Task<void> verifyPIN();
  void openLink();

  PasMode pasMode_;
  bool shouldDisconnect_;
  bool busy_ = false;
  FormField field_;
};

// Shorthand for PasswordDialog::showPinValidate.
inline QCoro::Task<bool> showPinValidate(QWidget* context, PasMode pasMode = PasMode::ModePIN,
                                         bool shouldDisconnect = true) {
  return PasswordDialog::showPinValidate(context, pasMode, shouldDisconnect);
}

}  // namespace kelvo::app
