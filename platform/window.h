// The real window and the start of a program.
#pragma once

#include <string>

#include "platform/runtime.h"

namespace vrk {

using MainRoutine = void (*)(Runtime&);

// Opens the window and runs the main routine on a program thread while the
// calling (main) thread owns the window: it redraws it from the screen image
// and takes its events until the program ends. Returns the exit code, or
// -1 with *initError set when the media layer cannot start.
int RunInWindow(MainRoutine mainRoutine, std::string* initError);

// The whole start of a program: the folder that holds it becomes the current
// folder, standard output and error go to "stdout.txt" and "stderr.txt"
// there (shared with the programs running there at the same time, and
// removed at the end when empty and no longer used; see standard_files.h),
// then RunInWindow. When the window cannot open, "Unable to init SDL: " and
// the reason go to "stderr.txt" and the exit code is 100.
int StartProgram(MainRoutine mainRoutine);

}  // namespace vrk
