// The application's font: the Montserrat files bundled as resources
// (":/kelvo/fonts/*.ttf"), registered with the font database and made the
// application's font family. When none is bundled the system font stays.
#pragma once

namespace kelvo::app {

// Registers the bundled fonts and, when Montserrat is among them, sets it
// as the application's font family. Returns how many files were registered.
// Call once, after the QApplication is made.
int loadApplicationFonts();

}  // namespace kelvo::app
