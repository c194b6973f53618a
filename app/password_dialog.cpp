#include "password_dialog.h"

namespace kelvo::app {

QString pasModeName(PasMode mode) {
  switch (mode) {
    case PasMode::ModePIN:
      return QStringLiteral("ПИН код");
    case PasMode::ModePUK:
      return QStringLiteral("PUK код");
    case PasMode::ModeClear:
      return QStringLiteral("Пароль очистки");
    case PasMode::ModePasNote:
      return QStringLiteral("Пароль Блокнота");
  }
  return {};
}

PasswordDialog::PasswordDialog(QWidget* parent, PasMode pasMode, bool shouldDisconnect)
    : QDialog(parent), pasMode_(pasMode), shouldDisconnect_(shouldDisconnect) {}
PasswordDialog::~PasswordDialog() = default;
void PasswordDialog::reject() {}
QCoro::Task<void> PasswordDialog::verifyPIN() { co_return; }
void PasswordDialog::openLink() {}
QCoro::Task<bool> PasswordDialog::showPinValidate(QWidget*, PasMode, bool) { co_return false; }

}  // namespace kelvo::app
