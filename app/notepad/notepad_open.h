// Opening the notepad from the main page: the token attached, the notepad
// area made on old tokens, the PIN or the notepad password verified, the
// current copy read (a damaged one cleared on request), then the notepad
// screen on it.
#pragma once

#include <qcoro/qcorotask.h>

class QWidget;

namespace kelvo::app {

// Opens the notepad screen over `context`'s page stack, or says why it
// cannot; completes when the notepad screen has closed (or nothing opened).
QCoro::Task<void> NotepadOpen(QWidget* context);

}  // namespace kelvo::app
