// The window's two arrangements: the narrow one (a phone's: one column,
// icon tabs, the "⋮" menu) and the wide one of a desktop window (a side bar,
// fields side by side, a menu bar and a status bar). The window crosses from
// one to the other at one width, live while it is resized; the pages stay
// the same widgets and only re-arrange them.
#pragma once

namespace kelvo::app {

enum class LayoutClass { Narrow, Wide };

// The least width of the wide arrangement.
inline constexpr int kWideLayoutWidth = 900;
// The widest the content of a management or settings page gets in the wide
// arrangement: wider lines and tiles read worse.
inline constexpr int kReadableWidth = 720;

constexpr LayoutClass layoutClassFor(int width) {
  return width >= kWideLayoutWidth ? LayoutClass::Wide : LayoutClass::Narrow;
}

}  // namespace kelvo::app
