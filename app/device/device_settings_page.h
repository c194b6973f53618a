// DeviceSettingsPage: the attached token's management. "Сделать дубликат"
// opens the duplication page; "Очистить устройство" wipes the token after
// a warning and the wipe password, and empties the cached group list.
#pragma once

#include <qcoro/qcorotask.h>

#include "navigator.h"

namespace kelvo::app {

class DeviceSettingsPage : public Page {
  Q_OBJECT
 public:
  explicit DeviceSettingsPage(QWidget* parent = nullptr);

 private:
  QCoro::Task<void> openDublPage();
  QCoro::Task<void> clearDevice();

  bool busy_ = false;
};

}  // namespace kelvo::app
