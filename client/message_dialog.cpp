// The prompt's texts and interface live in the header; the widget belongs to
// the screens.
#include "message_dialog.h"
