// The product's and the maker's logos, drawn from the SVG files bundled as
// resources, in the variant for a light or a dark background.
#pragma once

#include <QPixmap>

namespace kelvo::app {

enum class Logo { Product, Maker };

// The logo scaled to `height` device-independent units, for the current
// theme's brightness unless `dark` is given.
QPixmap logoPixmap(Logo logo, int height, bool dark);

}  // namespace kelvo::app
