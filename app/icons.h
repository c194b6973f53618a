// The application's icons: monochrome SVG files bundled as resources
// (":/kelvo/icons/<name>.svg"), drawn in the colour asked for.
#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace kelvo::app {

// Names of the bundled icons.
namespace icon {
inline constexpr char kPerson[] = "person";
inline constexpr char kTwoPersons[] = "two-persons";
inline constexpr char kGroup[] = "group";
inline constexpr char kBack[] = "back";
inline constexpr char kMenu[] = "menu";
inline constexpr char kCopy[] = "copy";
inline constexpr char kShare[] = "share";
inline constexpr char kFileEncrypt[] = "file-encrypt";
inline constexpr char kFileDecrypt[] = "file-decrypt";
inline constexpr char kPreview[] = "preview";
inline constexpr char kArrowDown[] = "arrow-down";
inline constexpr char kArrowUp[] = "arrow-up";
inline constexpr char kClear[] = "clear";
inline constexpr char kAdd[] = "add";
inline constexpr char kDelete[] = "delete";
inline constexpr char kEdit[] = "edit";
inline constexpr char kSave[] = "save";
inline constexpr char kWarning[] = "warning";
inline constexpr char kEye[] = "eye";
inline constexpr char kEyeOff[] = "eye-off";
inline constexpr char kOpenLink[] = "open-link";
}  // namespace icon

// The icon `name` in `color` (at 24 units; it scales).
QIcon appIcon(const QString& name, const QColor& color);

}  // namespace kelvo::app
