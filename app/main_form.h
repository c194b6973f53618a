// MainForm: the start screen. The user attaches a token and presses
// "Старт с USB"; the connect flow asks for exactly one token, connects,
// offers the PUK change while the PUK is the factory one, asks for the PIN
// and replaces this screen by the main page.
#pragma once

#include <qcoro/qcorotask.h>

#include "def.h"
#include "navigator.h"

class QLabel;

namespace kelvo::app {

class MainForm : public Page {
  Q_OBJECT
 public:
  explicit MainForm(QWidget* parent = nullptr);

  // The status line before any attempt, in the interface language.
  static QString initialStatusText();
  QString statusText() const;
  const ApplSettings& settings() const { return settings_; }

  // The USB connect flow behind "Старт с USB".
  QCoro::Task<void> startAppl();
  // Whether a connect flow is under way (the start button waits for it).
  bool flowRunning() const { return running_; }

 private:
  // Shows the status line of the last attempt (none yet, or failed) in the
  // interface language.
  void showStatus();
  void readSettings();

  QLabel* status_;
  bool failed_ = false;
  ApplSettings settings_;
  bool running_ = false;
};

}  // namespace kelvo::app
