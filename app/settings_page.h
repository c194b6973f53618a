// SettingsPage: the preferences, each stored at once; leaving closes the
// page with a new ApplSettings (as a QVariant). The interface language is
// stored and applied at once too, outside the record.
#pragma once

#include <array>

#include "def.h"
#include "navigator.h"

class QBoxLayout;
class QButtonGroup;
class QCheckBox;
class QLabel;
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
  // The language's caption above its choices when narrow, beside them when
  // wide.
  void applyLayoutClass(LayoutClass layoutClass) override;

 private:
  void drawIcons();

  ApplSettings settings_;
  QCheckBox* askNullPasPhr_;
  QCheckBox* askRepeatPasPhr_;
  QCheckBox* darkTheme_;
  QButtonGroup* modes_;
  std::array<QToolButton*, 3> modeButtons_{};
  QBoxLayout* languageRow_;
  QLabel* languageLabel_;
  QButtonGroup* languages_;
  std::array<QToolButton*, 3> languageButtons_{};
  bool left_ = false;
};

}  // namespace kelvo::app
