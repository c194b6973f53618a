// The clipboard helpers are shared by the notepad, the workspace and the
// group and device dialogs; they live in the application's root folder.
#pragma once

#include "../secret_clipboard.h"
