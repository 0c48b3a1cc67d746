#include "common/current_folder.h"

#include "platform/numbers.h"

namespace vrk {

Text CurrentFolder(Runtime& rt, Line firstLine) {
  if (rt.ErrorPending()) return Text();
  // The steps are numbered as in the map window (49 to 61); the caller's
  // first line moves them for the error reports.
  const Line shift = firstLine - 49;
  Text result;
  int16_t outputSize = 0;
  Text folderLine;
  for (Line at = 49;;) {
    switch (at) {
      case 49:
        rt.RunShellCommand("CD > DOS-DATA.INF");
        at = rt.Next(49 + shift, 51);
        break;
      case 51:
        // Creates the file, empty, when the command left none.
        rt.OpenFile("DOS-DATA.INF", FileMode::Append, 1);
        at = rt.Next(51 + shift, 52);
        break;
      case 52:
        // Only the low 16 bits count: 65536 bytes read as empty, and a
        // length with bit 15 set as a (negative) capture.
        outputSize = LowSixteenBits(rt.FileLength(1));
        at = rt.Next(52 + shift, 53);
        break;
      case 53:
        rt.CloseFile(1);
        at = rt.Next(53 + shift, 54);
        break;
      case 54:
        rt.OpenFile("DOS-DATA.INF", FileMode::Input, 1);
        at = rt.Next(54 + shift, 55);
        break;
      case 55:
        at = rt.Next(55 + shift, outputSize != 0 ? 56 : 59);
        break;
      case 56:
        rt.LineInputFromFile(1, &folderLine);
        at = rt.Next(56 + shift, 57);
        break;
      case 57:
        // Behind whatever the line ends with: a root gives two backslashes.
        result = folderLine + "\\";
        at = rt.Next(57 + shift, 58);
        break;
      case 58:
        rt.CloseFile(1);
        at = rt.Next(58 + shift, 61);
        break;
      case 59:
        result.clear();
        rt.CloseFile(1);
        at = rt.Next(59 + shift, 61);
        break;
      case 61:
        rt.DeleteFiles("DOS-DATA.INF");
        (void)rt.Next(61 + shift, 0);
        return result;
    }
  }
}

}  // namespace vrk
