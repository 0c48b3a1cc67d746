// The two files the programs share, "preferences.txt" and "coordtemp.txt":
// the steps that write and read them, with the lines of the programs that
// run them.
#pragma once

#include "platform/runtime.h"

namespace vrk {

inline const Text kPreferencesFile = "preferences.txt";
inline const Text kCoordinatesFile = "coordtemp.txt";

// The four lines of the preferences file, as texts.
struct PreferenceLines {
  Text mapPictureName;
  Text colourWord;
  Text scaleText;
  Text labelName;
};

// The map window's lines 4 to 9: reads folderPath + "preferences.txt" as
// file number 2, one line per step.
void ReadPreferences(Runtime& rt, const Text& folderPath, PreferenceLines* lines);

// The menu's lines 85 to 90: writes "preferences.txt" as file number 1.
void WritePreferences(Runtime& rt, const Text& mapPictureName, const Text& colourWord,
                      float scaleFactor, const Text& labelName);

// The map window's lines 23 to 30: reads the first two lines of
// "coordtemp.txt" as file number 1 into the two slots; slots that get no line
// keep their texts.
void ReadCoordinates(Runtime& rt, Text coordText[2]);

// The entry window's lines 15 to 18: rewrites "coordtemp.txt" as file number
// 1 with x and y.
void WriteCoordinates(Runtime& rt, float x, float y);

}  // namespace vrk
