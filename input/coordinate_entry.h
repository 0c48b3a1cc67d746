// The coordinate entry program: takes tile coordinate pairs from the
// keyboard and writes every accepted pair to the coordinates file.
#pragma once

#include "platform/runtime.h"

namespace vrk {

inline const Text kEntryWindowTitle = "Throvnicapelbrisk: VORKASTelmidrune - INPUT";

// A coordinate below this is refused; the limit itself passes, as the
// messages ("less than 8") say.
constexpr float kLowerLimit = 8;

void CoordinateEntryMain(Runtime& rt);

}  // namespace vrk
