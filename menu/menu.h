// The menu program: the splash picture, the preferences dialog with its
// error trap, and the start of the two windows.
#pragma once

#include "platform/runtime.h"

namespace vrk {

inline const Text kMenuWindowTitle = "Throvnicapelbrisk: VORKASTelmidrune - MENU";

// MenuMain with its error trap MenuErrorHandler (lines 104 to 107).
void MenuMain(Runtime& rt);

}  // namespace vrk
