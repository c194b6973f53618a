// SettingsPage: the preferences, each stored at once; leaving closes the
// page with a new ApplSettings (as a QVariant).
#pragma once

#include "def.h"
#include "navigator.h"

namespace kelvo::app {

class SettingsPage : public Page {
  Q_OBJECT
 public:
  explicit SettingsPage(const ApplSettings& settings, QWidget* parent = nullptr);

 private:
  ApplSettings settings_;
};

}  // namespace kelvo::app
