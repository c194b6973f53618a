// The application's shared definitions: work modes, the settings record and
// the small enumerations the screens name.
#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

namespace kelvo::app {

// The work mode of a tab: for self, point-to-point, group.
enum class WorkMode { ModeDS, ModeTT, ModeGR, ModeUnknown };

// The number the token is sent for a work mode: 1, 2, 3, and 0 for
// ModeUnknown.
int workModeNumber(WorkMode mode);
// The stored text form: "WorkMode." followed by the value's name.
QString workModeText(WorkMode mode);
// The mode whose text form `text` is, compared in the order ModeDS, ModeTT,
// ModeGR, ModeUnknown; nothing when it names none of them.
std::optional<WorkMode> workModeFromText(const QString& text);
// The tab a mode opens: 0, 1, 2; anything else the first.
int workModeTab(WorkMode mode);

// The user's preferences as the screens work with them.
struct ApplSettings {
  bool askNullPasPhr = true;
  bool askRepeatPasPhr = true;
  bool darkTheme = false;
  WorkMode defWorkMode = WorkMode::ModeDS;
  QString dirPath;

  bool operator==(const ApplSettings&) const = default;
};

// The operation the workspace's main button would run.
enum class EncOperation { OpEncrypt, OpDecrypt, OpUnknown };

// What the password dialog asks for.
enum class PasMode { ModePIN, ModePUK, ModeClear, ModePasNote };

// What the password change screen does.
enum class PasChangeMode {
  changePIN,
  changePUK,
  unblockPIN,
  changeClear,
  changePasNote,
  unblockPasNote
};

// Dialog results, compared by the callers.
inline const QString kResultOk = QStringLiteral("OK");
inline const QString kResultCancel = QStringLiteral("Cancel");

}  // namespace kelvo::app

Q_DECLARE_METATYPE(kelvo::app::ApplSettings)
