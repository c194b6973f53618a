#include "settings_page.h"

namespace kelvo::app {

SettingsPage::SettingsPage(const ApplSettings& settings, QWidget* parent)
    : Page(parent), settings_(settings) {
  setObjectName(QStringLiteral("settingsPage"));
}

}  // namespace kelvo::app
