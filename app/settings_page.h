// SettingsPage: the preferences, each stored at once; leaving closes the
// page with a new ApplSettings (as a QVariant).
#pragma once

#include <array>

#include "def.h"
#include "navigator.h"

class QButtonGroup;
class QCheckBox;
class QToolButton;

namespace kelvo::app {

class SettingsPage : public Page {
  Q_OBJECT
 public:
  explicit SettingsPage(const ApplSettings& settings, QWidget* parent = nullptr);

  // The record the page would close with now: the four values shown and an
  // empty folder.
  ApplSettings shownSettings() const;

  // Closes the page with shownSettings() (the back arrow, Escape, Alt+Left).
  void leave();

 protected:
  // Escape and Alt+Left reaching the page itself (no shortcut matched).
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void drawIcons();

  ApplSettings settings_;
  QCheckBox* askNullPasPhr_;
  QCheckBox* askRepeatPasPhr_;
  QCheckBox* darkTheme_;
  QButtonGroup* modes_;
  std::array<QToolButton*, 3> modeButtons_{};
  bool left_ = false;
};

}  // namespace kelvo::app
