/*
 * Converts a work mode to a number, a stored text and a tab index, and turns the stored text back
 * into a mode. Both text functions walk the same table and build the same prefixed form, so what
 * one writes the other reads back.
 */
#include "def.h"

#include <array>

namespace kelvo::app {
namespace {

struct ModeName {
  WorkMode mode;
  const char* name;
};

// In the order the stored text is compared.
constexpr std::array<ModeName, 4> kModeNames{{
    {WorkMode::ModeDS, "ModeDS"},
    {WorkMode::ModeTT, "ModeTT"},
    {WorkMode::ModeGR, "ModeGR"},
    {WorkMode::ModeUnknown, "ModeUnknown"},
}};

}  // namespace

int workModeNumber(WorkMode mode) {
  switch (mode) {
    case WorkMode::ModeDS:
      return 1;
    case WorkMode::ModeTT:
      return 2;
    case WorkMode::ModeGR:
      return 3;
    case WorkMode::ModeUnknown:
      // Breaks out to the shared return of 0, which also catches a value outside the enumeration.
      break;
  }
  return 0;
}

QString workModeText(WorkMode mode) {
  for (const ModeName& entry : kModeNames) {
    if (entry.mode == mode) {
      return QStringLiteral("WorkMode.") + QLatin1String(entry.name);
    }
  }
  return {};
}

std::optional<WorkMode> workModeFromText(const QString& text) {
  for (const ModeName& entry : kModeNames) {
    if (text == QStringLiteral("WorkMode.") + QLatin1String(entry.name)) {
      return entry.mode;
    }
  }
  return std::nullopt;
}

int workModeTab(WorkMode mode) {
  switch (mode) {
    case WorkMode::ModeTT:
      return 1;
    case WorkMode::ModeGR:
      return 2;
    default:
      return 0;
  }
}

}  // namespace kelvo::app
