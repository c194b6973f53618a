// The bottom of the pages that edit a record or its template: a divider
// line, then "Отмена" and "ОК" at the right, "ОК" as large as "Отмена".
#pragma once

#include <QString>

class QPushButton;
class QVBoxLayout;
class QWidget;

namespace kelvo::app {

struct OkCancel {
  QPushButton* cancel;
  QPushButton* ok;
};

// Adds the divider and the buttons to the page's `layout`; the caller
// connects the buttons.
OkCancel addOkCancel(QWidget* page, QVBoxLayout* layout, const QString& cancelName,
                     const QString& okName);

}  // namespace kelvo::app
