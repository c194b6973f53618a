// Qt's own texts (standard dialogs, context menus of text fields, ...) in
// Russian, like the rest of the interface.
#pragma once

namespace kelvo::app {

// Loads Qt's Russian translation ("qtbase_ru" from Qt's translations
// folder) and installs it into the application, once. True when it is
// installed.
bool loadQtRussian();

}  // namespace kelvo::app
