#include "settings_store.h"

#include <QSettings>
#include <QVariant>

namespace kelvo::app {
namespace {

// Reads each key in turn into `settings`; false when the stored work mode
// names none of the modes (the keys after it stay as they were).
bool readInto(ApplSettings& settings) {
  const QSettings store;
  const ApplSettings defaults;
  settings.askNullPasPhr = store.value(kAskNullPasPhrKey, defaults.askNullPasPhr).toBool();
  settings.askRepeatPasPhr = store.value(kAskRepeatPasPhrKey, defaults.askRepeatPasPhr).toBool();
  settings.darkTheme = store.value(kDarkThemeKey, defaults.darkTheme).toBool();
  // An absent mode gives the default, while unmatched text fails before defWorkMode is assigned.
  if (store.contains(kDefWorkModeKey)) {
    const std::optional<WorkMode> mode = workModeFromText(store.value(kDefWorkModeKey).toString());
    if (!mode) {
      return false;
    }
    settings.defWorkMode = *mode;
  } else {
    settings.defWorkMode = defaults.defWorkMode;
  }
  settings.dirPath = store.value(kDefDirPathKey, defaults.dirPath).toString();
  return true;
}

}  // namespace

std::optional<ApplSettings> getSavedSettings() {
  ApplSettings settings;
  if (!readInto(settings)) {
    return std::nullopt;
  }
  return settings;
}

void readSavedSettingsInto(ApplSettings& settings) {
  readInto(settings);
}

std::optional<bool> storedDarkTheme() {
  const QSettings store;
  if (!store.contains(kDarkThemeKey)) {
    return std::nullopt;
  }
  return store.value(kDarkThemeKey).toBool();
}

i18n::LanguageChoice storedLanguageChoice() {
  const QSettings store;
  bool number = false;
  const int value = store.value(kInterfaceLanguageKey).toInt(&number);
  if (number && value == static_cast<int>(i18n::LanguageChoice::Russian)) {
    return i18n::LanguageChoice::Russian;
  }
  if (number && value == static_cast<int>(i18n::LanguageChoice::English)) {
    return i18n::LanguageChoice::English;
  }
  return i18n::LanguageChoice::System;
}

void storeLanguageChoice(i18n::LanguageChoice choice) {
  QSettings store;
  store.setValue(kInterfaceLanguageKey, static_cast<int>(choice));
}

void storeFlag(const char* key, bool value) {
  QSettings store;
  store.setValue(key, value);
}

void storeWorkMode(WorkMode mode) {
  QSettings store;
  store.setValue(kDefWorkModeKey, workModeText(mode));
}

ApplSettings& sharedSettings() {
  // Starts with the defaults of ApplSettings; nothing is loaded here, so a caller has to pass it
  // to readSavedSettingsInto().
  static ApplSettings settings;
  return settings;
}

}  // namespace kelvo::app
