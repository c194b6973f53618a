// The application's colours (opaque RGB) and the font family of all text.
#pragma once

#include <QColor>

namespace kelvo::app::palette {

inline const QColor kBrandBlue{0x01, 0x20, 0x69};
inline const QColor kTeal{0x46, 0x9F, 0xB0};          // encryption
inline const QColor kAccentOrange{0xFF, 0x57, 0x22};  // decryption, group administrator
inline const QColor kPaleBlue{0xCC, 0xE6, 0xEB};      // text on the dark theme
inline const QColor kGrey{0x75, 0x75, 0x75};          // nothing pending

inline constexpr char kFontFamily[] = "Montserrat";

}  // namespace kelvo::app::palette
