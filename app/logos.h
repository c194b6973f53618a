// The product's and the maker's logos, drawn from the SVG files bundled as
// resources, in the variant for a light or a dark background.
#pragma once

#include <QPixmap>

namespace kelvo::app {

enum class Logo { Product, Maker };

// The logo scaled to `height` device-independent units, in the variant for
// a dark background when `dark`, else for a light one.
QPixmap logoPixmap(Logo logo, int height, bool dark);
// The same, scaled to `width` units instead.
QPixmap logoPixmapForWidth(Logo logo, int width, bool dark);

}  // namespace kelvo::app
