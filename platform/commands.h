// The few effects the programs need of a command interpreter, carried out
// directly. No command text is ever handed to a shell.
#pragma once

#include "platform/text.h"

namespace vrk {

class CommandInterpreter {
 public:
  virtual ~CommandInterpreter() = default;

  // Carries out the command in the current folder:
  //  - "CD > FILE" (any letter case): the current folder's full path and
  //    CR LF are written into FILE, replacing it;
  //  - "cd" / "chdir" followed by a folder, quoted or not: changes nothing;
  //  - a bare program name: starts that program, found without regard to
  //    letter case in the current folder, or else in the first folder of
  //    PATH that has it (in a folder, an exact-case match wins, else the
  //    first in name order); with wait, returns when it has ended; a program
  //    started without wait outlives its starter;
  //  - anything else: nothing.
  // Nothing is reported, also when a program cannot be started.
  virtual void Run(const Text& command, bool wait);
};

}  // namespace vrk
