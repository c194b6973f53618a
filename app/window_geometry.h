// The window's size and place between runs: a first start opens at a
// desktop size that fits the screen's free area, later starts come back
// where the window was closed (size, position, maximised state), as the
// preference store keeps it.
#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace kelvo::app {

inline constexpr char kWindowGeometryKey[] = "windowGeometry";
// The size of a first start, when the screen has room for it.
inline constexpr QSize kFirstStartSize(1100, 720);
// The smallest window: a phone's.
inline constexpr QSize kMinimumWindowSize(400, 600);

// The first start's size on a screen whose free area is `available`: the
// desktop size, cut down to the area, never below the minimum.
QSize firstStartSize(const QRect& available);

// Gives `window` its stored geometry; without one (or an unusable one) the
// first start's size, centred in its screen's free area.
void restoreWindowGeometry(QWidget* window);
// Stores `window`'s geometry for the next start.
void saveWindowGeometry(const QWidget* window);

}  // namespace kelvo::app
