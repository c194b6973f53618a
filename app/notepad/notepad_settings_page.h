// NotepadSettingsPage ("Настройки Блокнота"): large buttons that switch the
// notepad's access policy (the notepad password on or off), change or
// unblock the notepad password (tokens of version 6 and later) and open the
// record template.
#pragma once

#include <qcoro/qcorotask.h>

#include <memory>

#include "def.h"
#include "navigator.h"
#include "notepad/notepad_format.h"

class QPushButton;

namespace kelvo::app {

class NotepadSettingsPage : public Page {
  Q_OBJECT
 public:
  // The page shows and switches `notepad`'s policy: after a switch the open
  // notepad saves under the token's new policy.
  explicit NotepadSettingsPage(std::shared_ptr<notepad::Notepad> notepad,
                               QWidget* parent = nullptr);

  QCoro::Task<void> changePolicy();

 private:
  void leave();
  void showPolicy();
  QCoro::Task<void> openPasswordPage(PasChangeMode mode);
  QCoro::Task<void> openTemplate();

  std::shared_ptr<notepad::Notepad> notepad_;
  QPushButton* policyButton_ = nullptr;
};

}  // namespace kelvo::app
