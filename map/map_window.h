// The map window program: the map picture with a blinking crosshair at the
// last coordinates typed, and the name label beside it.
#pragma once

#include "platform/runtime.h"

namespace vrk {

inline const Text kMapWindowTitle = "MAP - Throvnicapelbrisk: VORKASTelmidrune";

void MapWindowMain(Runtime& rt);

}  // namespace vrk
