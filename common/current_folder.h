// The program's current folder, as the command interpreter reports it.
#pragma once

#include "platform/runtime.h"

namespace vrk {

// Runs "CD > DOS-DATA.INF", reads the first line of that file and deletes
// it. Returns the folder with a backslash behind it, or empty text when the
// captured output is empty. Its steps carry the lines firstLine to
// firstLine + 12 (49 to 61 in the map window, 110 to 122 in the menu). With
// a run-time error pending at the call, it runs no step and returns empty
// text.
Text CurrentFolder(Runtime& rt, Line firstLine);

}  // namespace vrk
