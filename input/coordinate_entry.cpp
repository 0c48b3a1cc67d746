#include "input/coordinate_entry.h"

#include "common/banner.h"
#include "common/shared_files.h"

namespace vrk {

void CoordinateEntryMain(Runtime& rt) {
  float x = 0, y = 0;

  // The verdict goes on the last row, which stays through the next entry
  // and is blanked only by the clear after the next Enter.
  auto verdict = [&](const Text& message) {
    rt.LocateCursor(9, 1);
    rt.Print(message);
  };

  for (Line at = 1;;) {
    switch (at) {
      case 1:
        rt.SetWindowTitle(kEntryWindowTitle);
        at = rt.Next(1, 3);
        break;
      case 3:
        rt.SetScreen(rt.NewImage(400, 150, 32));
        at = rt.Next(3, 4);
        break;
      case 4:  // AskCoordinates: the banner and the prompt, without a clear
        at = rt.Next(4, 5);
        break;
      case 5:
        rt.LocateCursor(1, 1);
        rt.Print(kBannerRule);
        at = rt.Next(5, 6);
        break;
      case 6:
        rt.Print(kBannerTitle);
        at = rt.Next(6, 7);
        break;
      case 7:
        rt.Print(kBannerRule);
        at = rt.Next(7, 8);
        break;
      case 8:
        rt.PrintText("", true);
        at = rt.Next(8, 9);
        break;
      case 9:
        rt.Print("Input coordinates, seperated by a comma");
        at = rt.Next(9, 10);
        break;
      case 10:
        rt.PrintText("==>", false);
        if (!rt.InputLine({NumberField(&x), NumberField(&y)})) rt.StopProgram();
        at = rt.Next(10, 11);
        break;
      case 11:
        rt.ClearScreen();
        at = rt.Next(11, 12);
        break;
      case 12:
        if (x < kLowerLimit && y < kLowerLimit) {
          verdict("Do not enter a number less than 8 <xcor, ycor>");
          at = rt.Next(12, 4);
        } else {
          at = rt.Next(12, 13);
        }
        break;
      case 13:
        if (x < kLowerLimit) {
          verdict("Do not enter a number less than 8 <xcor>");
          at = rt.Next(13, 4);
        } else {
          at = rt.Next(13, 14);
        }
        break;
      case 14:
        if (y < kLowerLimit) {
          verdict("Do not enter a number less than 8 <ycor>");
          at = rt.Next(14, 4);
        } else {
          at = rt.Next(14, 15);
        }
        break;
      case 15:  // lines 15 to 18
        WriteCoordinates(rt, x, y);
        at = 19;
        break;
      case 19:
        // Shown after every accepted pair, also when a write failed: the
        // error reports are the only sign of that.
        verdict("<DATA SENT>");
        at = rt.Next(19, 4);
        break;
    }
  }
}

}  // namespace vrk
