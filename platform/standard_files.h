// Standard output and error of a program: "stdout.txt" and "stderr.txt" in
// the current folder, the program folder.
//
// The programs of the tool run side by side in one folder and so write the
// same two files: the menu starts the map and entry windows and ends at
// once, while they have just opened those same names. Each program holds a
// shared lock (flock) on its files while it runs; a program that finds no
// other holder starts the files afresh, one that finds others writes on
// at their end. At its end a program removes a file only when nobody else
// holds it, the name still is the file it opened, and the file is empty.
#pragma once

#include <sys/types.h>

namespace vrk {

// The file behind one of the two descriptors, as it was opened.
struct StandardFile {
  bool open = false;  // false: the descriptor is on /dev/null
  dev_t device = 0;
  ino_t inode = 0;
};

struct StandardFiles {
  StandardFile output;  // descriptor 1, "stdout.txt"
  StandardFile error;   // descriptor 2, "stderr.txt"
};

// Keeps descriptors 0, 1 and 2 open, on /dev/null where they are closed,
// so that no later open takes their numbers; then points 1 at "stdout.txt"
// and 2 at "stderr.txt" in the current folder. A file that cannot be made
// leaves its descriptor on /dev/null.
StandardFiles OpenStandardFiles();

// At a normal end: removes each of the two files that no other program
// holds, that the name still is, and that is empty.
void RemoveUnusedStandardFiles(const StandardFiles& files);

}  // namespace vrk
