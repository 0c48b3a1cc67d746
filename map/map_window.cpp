#include "map/map_window.h"

#include "common/current_folder.h"
#include "common/shared_files.h"
#include "platform/numbers.h"

namespace vrk {

void MapWindowMain(Runtime& rt) {
  // Created once, never set back: each keeps its value from cycle to cycle.
  Text folderPath;
  PreferenceLines preferences;
  float scaleFactor = 0;
  Text crosshairFile;
  ImageHandle mapImage = -1;  // the map image that is the screen
  ImageHandle labelImage = -1;
  float labelX = 0, labelY = 0;
  Text coordText[2];
  int16_t coord[2] = {0, 0};
  float lineIndex = 0;
  float crossX = 0, crossY = 0;

  for (Line at = 1;;) {
    switch (at) {
      case 1:
        rt.SetWindowTitle(kMapWindowTitle);
        at = rt.Next(1, 3);
        break;
      case 3:
        folderPath = CurrentFolder(rt, 49);
        at = rt.Next(3, 4);
        break;
      case 4:  // lines 4 to 9
        ReadPreferences(rt, folderPath, &preferences);
        at = 11;
        break;
      case 11:
        scaleFactor = float(rt.TextToNumber(preferences.scaleText));
        at = rt.Next(11, 13);
        break;
      case 13:
        // Exact comparisons: "white" or "WHITE " choose no crosshair.
        if (TextEqual(preferences.colourWord, "WHITE")) crosshairFile = "crosshairswhite.png";
        at = rt.Next(13, 14);
        break;
      case 14:
        if (TextEqual(preferences.colourWord, "BLACK")) crosshairFile = "crosshairsblack.png";
        at = rt.Next(14, 16);
        break;

      case 16:  // the cycle starts here
        rt.Delay(0.5);
        at = rt.Next(16, 17);
        break;
      case 17: {
        // The map is loaded anew every cycle, so a picture changed on disk
        // shows at the next cycle. When it cannot be loaded the last map
        // stays the screen, and the marks drawn on it stay too: the
        // crosshair then no longer blinks.
        const ImageHandle loaded =
            rt.LoadImage(folderPath + "Maps\\" + preferences.mapPictureName, 32);
        rt.SetScreen(loaded);
        if (loaded != -1 && rt.ScreenHandle() == loaded) {
          if (mapImage != -1) rt.ReleaseImage(mapImage);
          mapImage = loaded;
        }
        at = rt.Next(17, 18);
        break;
      }
      case 18:
        if (labelImage != -1) rt.ReleaseImage(labelImage);
        labelImage = rt.LoadImage(folderPath + "Name Labels\\" + preferences.labelName, 32);
        at = rt.Next(18, 19);
        break;
      case 19:
        // At the place computed in the previous cycle: (0, 0) in the first.
        if (!preferences.labelName.empty()) rt.PutImage(labelImage, labelX, labelY);
        at = rt.Next(19, 23);
        break;
      case 23:  // lines 23 to 30
        ReadCoordinates(rt, coordText);
        at = 33;
        break;
      case 33:
        lineIndex = 1;
        at = rt.Next(33, 34);
        break;
      case 34: {
        rt.SubscriptCheck(int64_t(lineIndex), 1, 2);
        const int i = int(lineIndex) - 1;
        // Single precision, the nearest whole number (halves to even), then
        // its low 16 bits: 40000 gives -25536, 65536 and 1E+10 give 0.
        const float v = float(rt.TextToNumber(coordText[i]));
        coord[i] = LowSixteenBits(RoundToInteger(v));
        if (lineIndex < 2) {
          lineIndex = lineIndex + 1;
          at = rt.Next(34, 34);
        } else {
          at = rt.Next(34, 37);
        }
        break;
      }
      case 37:
        // The product and the difference in double precision; only the
        // stored result is single precision.
        crossX = float(double(coord[0]) * double(scaleFactor) - 8.0);
        at = rt.Next(37, 38);
        break;
      case 38:
        crossY = float(double(coord[1]) * double(scaleFactor) - 8.0);
        at = rt.Next(38, 39);
        break;
      case 39:
        labelX = float(double(crossX) + 18.0);
        at = rt.Next(39, 40);
        break;
      case 40:
        labelY = crossY;
        at = rt.Next(40, 42);
        break;
      case 42:
        rt.Delay(0.5);
        at = rt.Next(42, 44);
        break;
      case 44: {
        const ImageHandle crosshair = rt.LoadImage(crosshairFile, 32);
        rt.PutImage(crosshair, crossX, crossY);
        rt.ReleaseImage(crosshair);
        // While the first text screen is still the screen the drawing fails
        // (error 5) and the release above does nothing; free the picture
        // anyway, or every cycle would keep one more crosshair in memory.
        rt.FreeImage(crosshair);
        at = rt.Next(44, 16);
        break;
      }
    }
  }
}

}  // namespace vrk
