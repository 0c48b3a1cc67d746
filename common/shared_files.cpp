/*
 * Passes settings and coordinates between the programs as short text files with one unnamed value
 * per line, so a writer and its reader must keep the same line order. The functions report their
 * steps to rt.Next under the calling program's line numbers, and the caller then goes on at a
 * fixed line of its own.
 */
#include "common/shared_files.h"

namespace vrk {

void ReadPreferences(Runtime& rt, const Text& folderPath, PreferenceLines* lines) {
  rt.OpenFile(folderPath + kPreferencesFile, FileMode::Input, 2);
  (void)rt.Next(4, 5);
  rt.LineInputFromFile(2, &lines->mapPictureName);
  (void)rt.Next(5, 6);
  rt.LineInputFromFile(2, &lines->colourWord);
  (void)rt.Next(6, 7);
  rt.LineInputFromFile(2, &lines->scaleText);
  (void)rt.Next(7, 8);
  rt.LineInputFromFile(2, &lines->labelName);
  (void)rt.Next(8, 9);
  rt.CloseFile(2);
  (void)rt.Next(9, 11);
}

// No folder goes before the name, so the file lands in the current folder. The scale factor is
// stored as text, which the map window turns back into a number.
void WritePreferences(Runtime& rt, const Text& mapPictureName, const Text& colourWord,
                      float scaleFactor, const Text& labelName) {
  rt.OpenFile(kPreferencesFile, FileMode::Output, 1);
  (void)rt.Next(85, 86);
  rt.PrintToFile(1, mapPictureName);
  (void)rt.Next(86, 87);
  rt.PrintToFile(1, colourWord);
  (void)rt.Next(87, 88);
  rt.PrintNumberToFile(1, scaleFactor);
  (void)rt.Next(88, 89);
  rt.PrintToFile(1, labelName);
  (void)rt.Next(89, 90);
  rt.CloseFile(1);
  (void)rt.Next(90, 93);
}

void ReadCoordinates(Runtime& rt, Text coordText[2]) {
  float lineIndex = 0;
  for (Line at = 23;;) {
    switch (at) {
      case 23:
        rt.OpenFile(kCoordinatesFile, FileMode::Input, 1);
        at = rt.Next(23, 24);
        break;
      case 24:
        lineIndex = 0;
        at = rt.Next(24, 25);
        break;
      case 25: {
        // The read ends at the file's end, when the open at line 23 failed,
        // and once slot 2 is filled: later lines are not used.
        const bool done = !rt.FileIsOpen(1) || lineIndex >= 2 || rt.EndOfFile(1) == -1;
        at = rt.Next(25, done ? 30 : 26);
        break;
      }
      case 26:
        // Raised before the read, so the count is also the slot counted from 1: the first line
        // gets 1 and goes to coordText[0].
        lineIndex = lineIndex + 1;
        at = rt.Next(26, 27);
        break;
      case 27:
        rt.SubscriptCheck(int64_t(lineIndex), 1, 2);
        if (!rt.ErrorPending()) rt.LineInputFromFile(1, &coordText[int(lineIndex) - 1]);
        at = rt.Next(27, 25);
        break;
      case 30:
        rt.CloseFile(1);
        (void)rt.Next(30, 33);
        return;
    }
  }
}

void WriteCoordinates(Runtime& rt, float x, float y) {
  rt.OpenFile(kCoordinatesFile, FileMode::Output, 1);
  (void)rt.Next(15, 16);
  rt.PrintNumberToFile(1, x);
  (void)rt.Next(16, 17);
  rt.PrintNumberToFile(1, y);
  (void)rt.Next(17, 18);
  rt.CloseFile(1);
  (void)rt.Next(18, 19);
}

}  // namespace vrk
