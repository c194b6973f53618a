// The user's preferences in the platform's preference store (QSettings,
// organisation "Kelvo", application "Kelvo Cipher"): the keys, how they are
// read into an ApplSettings record, and the one-key writes of the settings
// screen.
#pragma once

#include <QString>

#include <optional>

#include "def.h"
#include "ui_language.h"

namespace kelvo::app {

inline constexpr char kDefDirPathKey[] = "defDirPath";
inline constexpr char kAskNullPasPhrKey[] = "askNullPasPhr";
inline constexpr char kAskRepeatPasPhrKey[] = "askRepeatPasPhr";
inline constexpr char kDarkThemeKey[] = "darkTheme";
inline constexpr char kDefWorkModeKey[] = "defWorkMode";
inline constexpr char kDefNoteRecordKey[] = "defNoteRecord";
inline constexpr char kInterfaceLanguageKey[] = "interfaceLanguage";

// A record read from the store: absent keys give the defaults. Nothing when
// the stored work mode names none of the four modes (the reading ends there).
std::optional<ApplSettings> getSavedSettings();

// The main page's reading into its shared record: each key in turn, an
// absent key giving the default; an unmatched work mode ends the reading,
// leaving what was read so far and the record's previous mode.
void readSavedSettingsInto(ApplSettings& settings);

// The stored "darkTheme", or nothing while the key is absent.
std::optional<bool> storedDarkTheme();

// The stored interface language ("interfaceLanguage": 0 as in the system,
// 1 Russian, 2 English); as in the system while the key is absent or holds
// anything else.
i18n::LanguageChoice storedLanguageChoice();
void storeLanguageChoice(i18n::LanguageChoice choice);

// One key each, written at once; a failed write is not reported.
void storeFlag(const char* key, bool value);
void storeWorkMode(WorkMode mode);

// The shared record the workspaces consult when their main button is
// pressed, and the file side for the starting folder.
ApplSettings& sharedSettings();

}  // namespace kelvo::app
