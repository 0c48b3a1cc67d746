/*
 * Leads the user from the splash picture through a yes or no question and an optional preferences
 * dialog to the start of the map and entry windows. MenuMain is a loop over line numbers: a pass
 * runs the banner step or switch case that "at" names, and rt.Next gives the number to go on with.
 * The answers gather in locals outside the loop and reach the preferences file in one write after
 * the last question. Once the trap is armed, an error arrives as TrapEntered and moves "at" to the
 * handler, which asks again for a missing picture or label and otherwise reports the error and
 * ends the program.
 */
#include "menu/menu.h"

#include "common/banner.h"
#include "common/current_folder.h"
#include "common/shared_files.h"
#include "platform/numbers.h"

namespace vrk {

namespace {

// Lines that other steps jump to, used both as jump targets and as case labels. The handler's own
// step repeats 104 as a plain number, so the two must stay equal.
constexpr Line kMenuErrorHandler = 104;
constexpr Line kAskPreferences = 17;
constexpr Line kAskMapPicture = 24;
constexpr Line kAskNameLabel = 39;
constexpr Line kAskCrosshairColour = 65;
constexpr Line kLaunchWindows = 93;

// The four print steps of the menu banner start at these lines.
bool IsBannerLine(Line at, int* item) {
  for (Line first : {11, 26, 41, 59, 71}) {
    if (at >= first && at < first + 4) {
      *item = at - first;
      return true;
    }
  }
  return false;
}

}  // namespace

void MenuMain(Runtime& rt) {
  // Created once; they keep their values through the trap's jumps back.
  Text folderPath;
  Text answer;
  Text activePrompt;  // the file question asked last, for the trap
  Text mapPictureName;
  Text labelName;
  Text colourWord;
  float scaleFactor = 0;

  // A keyboard entry after the program's own "==>"; closing the window
  // during it ends the menu at once.
  auto entry = [&](const EntryField& field) {
    rt.PrintText("==>", false);
    if (!rt.InputLine({field})) rt.StopProgram();
  };

  // The trap's two lines for a picture that does not exist, before its
  // question is asked again.
  auto fileNotFound = [&] {
    rt.Print("File not found. Check that file is in this folder");
    rt.Print("and that the filename and extension are typed correctly.");
  };

  // Every number stored in "at" needs a case or a place in a banner block. The switch has no
  // default, so an unknown number would leave "at" unchanged and the loop would spin.
  for (Line at = 1;;) {
    try {
      int item = 0;
      if (IsBannerLine(at, &item)) {
        // Indexed by the item from IsBannerLine, so the order here is the order on the screen, and
        // the four entries match the block length of 4 tested there.
        static const Text* const kBanner[4] = {&kBannerRule, &kBannerTitle, &kBannerMenu,
                                               &kBannerRule};
        rt.Print(*kBanner[item]);
        at = rt.Next(at, at == 74 ? 80 : at + 1);
        continue;
      }
      switch (at) {
        // ---- Start and launch
        case 1:
          rt.SetWindowTitle(kMenuWindowTitle);
          at = rt.Next(1, 3);
          break;
        case 3:
          rt.ArmTrap(kMenuErrorHandler);
          at = rt.Next(3, 5);
          break;
        case 5:
          folderPath = CurrentFolder(rt, 110);
          at = rt.Next(5, 6);
          break;
        case 6:
          rt.SetScreen(rt.LoadImage("VRKSplash.png", 32));
          at = rt.Next(6, 7);
          break;
        case 7:
          // Every key since the start counts; the one that ends the wait is
          // dropped and later ones stay queued for the question.
          while (rt.ReadKey().empty() && !rt.StopRequested()) {
          }
          at = rt.Next(7, 9);
          break;
        case 9:
          rt.SetScreen(rt.NewImage(640, 150, 32));
          at = rt.Next(9, 11);
          break;
        case 15:
          rt.PrintText("", true);
          at = rt.Next(15, 16);
          break;
        case 16:
          rt.PrintItems({"The filepath of this program is", folderPath});
          at = rt.Next(16, kAskPreferences);
          break;
        case kAskPreferences:
          at = rt.Next(kAskPreferences, 18);
          break;
        case 18:
          rt.Print("Do you want to change your preferences? Enter yes or no");
          at = rt.Next(18, 19);
          break;
        case 19:
          entry(TextField(&answer));
          at = rt.Next(19, 20);
          break;
        case 20:
          answer = UpperCase(answer);
          at = rt.Next(20, 21);
          break;
        case 21:
          rt.Print(answer);
          at = rt.Next(21, 22);
          break;
        case 22:
          if (!TextEqual(answer, "YES") && !TextEqual(answer, "NO")) {
            rt.Print("Enter yes or no");
            at = rt.Next(22, kAskPreferences);
          } else {
            at = rt.Next(22, 23);
          }
          break;
        case 23:
          // NO skips the whole dialog, so the preferences file stays as it is and the map window
          // reads what an earlier run left there.
          at = rt.Next(23, TextEqual(answer, "NO") ? kLaunchWindows : kAskMapPicture);
          break;

        // ---- The preferences dialog: map picture
        case kAskMapPicture:
          at = rt.Next(kAskMapPicture, 25);
          break;
        case 25:
          rt.ClearScreen();
          at = rt.Next(25, 26);
          break;
        case 30:
          rt.PrintText("", true);
          at = rt.Next(30, 31);
          break;
        case 31:
          activePrompt = "EnterFilename";
          at = rt.Next(31, 32);
          break;
        case 32:
          rt.Print("Enter filename of the picture, with extension (i.e. picture.bmp)");
          at = rt.Next(32, 33);
          break;
        case 33:
          entry(TextField(&mapPictureName));
          at = rt.Next(33, 36);
          break;
        case 36:
          // Only a test that the file opens; an empty name opens the folder
          // itself and fails with 70.
          rt.OpenFile("Maps\\" + mapPictureName, FileMode::Input, 1);
          at = rt.Next(36, 37);
          break;
        case 37:
          rt.CloseFile(1);
          at = rt.Next(37, kAskNameLabel);
          break;

        // ---- Name label
        case kAskNameLabel:
          at = rt.Next(kAskNameLabel, 40);
          break;
        case 40:
          rt.ClearScreen();
          at = rt.Next(40, 41);
          break;
        case 45:
          rt.PrintText("", true);
          at = rt.Next(45, 46);
          break;
        case 46:
          // "<SAVED>" before anything is saved: the file is written only
          // after the last question.
          rt.Print("<SAVED>");
          at = rt.Next(46, 47);
          break;
        case 47:
          activePrompt = "EnterLabelName";
          at = rt.Next(47, 48);
          break;
        case 48:
          rt.Print("Enter filename of name label, with extension (i.e. label.bmp)");
          at = rt.Next(48, 49);
          break;
        case 49:
          rt.Print("Enter nothing if you have no name label");
          at = rt.Next(49, 50);
          break;
        case 50:
          entry(TextField(&labelName));
          at = rt.Next(50, 54);
          break;
        case 54:
          // An empty name is a valid answer, so nothing is opened and error 53 cannot arise. It
          // becomes an empty fourth line in the preferences file, and the map window then draws no
          // label.
          if (!labelName.empty()) rt.OpenFile("Name Labels\\" + labelName, FileMode::Input, 1);
          at = rt.Next(54, 55);
          break;
        case 55:
          if (!labelName.empty()) rt.CloseFile(1);
          at = rt.Next(55, 58);
          break;

        // ---- Crosshair colour
        case 58:
          rt.ClearScreen();
          at = rt.Next(58, 59);
          break;
        case 63:
          rt.PrintText("", true);
          at = rt.Next(63, 64);
          break;
        case 64:
          rt.Print("<SAVED>");
          at = rt.Next(64, kAskCrosshairColour);
          break;
        case kAskCrosshairColour:
          at = rt.Next(kAskCrosshairColour, 66);
          break;
        case 66:
          rt.Print("Enter crosshair colour. Enter white or black. ");
          at = rt.Next(66, 67);
          break;
        case 67:
          entry(TextField(&colourWord));
          at = rt.Next(67, 68);
          break;
        case 68:
          // The map window compares with "WHITE" and "BLACK" exactly, so the upper-case form is
          // the one that has to be saved.
          colourWord = UpperCase(colourWord);
          at = rt.Next(68, 69);
          break;
        case 69:
          if (!TextEqual(colourWord, "WHITE") && !TextEqual(colourWord, "BLACK")) {
            rt.Print("Invalid colour");
            at = rt.Next(69, kAskCrosshairColour);
          } else {
            at = rt.Next(69, 70);
          }
          break;

        // ---- Scale factor, then the preferences file
        case 70:
          rt.ClearScreen();
          at = rt.Next(70, 71);
          break;
        case 80:
          rt.PrintText("", true);
          at = rt.Next(80, 81);
          break;
        case 81:
          rt.Print("Enter scale factor of the picture (i.e. if 2 px = 1 tile, SF of 2)");
          at = rt.Next(81, 82);
          break;
        case 82:
          // The map window multiplies a coordinate by this factor and takes off 8: with a factor
          // of 2, coordinate 10 puts the crosshair picture at pixel 12.
          entry(NumberField(&scaleFactor));
          at = rt.Next(82, 83);
          break;
        case 83:
          rt.PrintText("", true);
          at = rt.Next(83, 84);
          break;
        case 84:
          rt.Print("<SAVED>");
          at = rt.Next(84, 85);
          break;
        case 85:  // lines 85 to 90
          WritePreferences(rt, mapPictureName, colourWord, scaleFactor, labelName);
          at = kLaunchWindows;
          break;

        // ---- LaunchWindows
        case kLaunchWindows:
          at = rt.Next(kLaunchWindows, 94);
          break;
        case 94:
          rt.Print("Loading program windows ..........");
          at = rt.Next(94, 96);
          break;
        case 96:
          // The folder in double quotes, as one argument whatever it holds;
          // it changes nothing for the menu or the two programs.
          rt.StartShellCommand("cd \"" + folderPath + "\"");
          at = rt.Next(96, 97);
          break;
        case 97:
          // To CommandInterpreter this is a bare program name: it looks in the current folder,
          // then along PATH, ignoring letter case, and does nothing when no program is found.
          rt.StartShellCommand("vorkastelmidrunemap");
          at = rt.Next(97, 98);
          break;
        case 98:
          rt.StartShellCommand("vorkastelmidruneinput");
          at = rt.Next(98, 99);
          break;
        case 99:
          rt.Print("Program windows open.");
          at = rt.Next(99, 100);
          break;
        case 100:
          // There is no break: the step relies on StopProgram not returning, or control would run
          // on into the error handler.
          rt.StopProgram();

        // ---- MenuErrorHandler
        case kMenuErrorHandler:
          at = rt.Next(104, 105);
          break;
        case 105:
          if (rt.ErrorNumber() == 53 && TextEqual(activePrompt, "EnterFilename")) {
            fileNotFound();
            (void)rt.Next(105, 0);
            at = rt.Resume(kAskMapPicture);
          } else {
            at = rt.Next(105, 106);
          }
          break;
        case 106:
          if (rt.ErrorNumber() == 53 && TextEqual(activePrompt, "EnterLabelName")) {
            fileNotFound();
            (void)rt.Next(106, 0);
            at = rt.Resume(kAskNameLabel);
          } else {
            at = rt.Next(106, 107);
          }
          break;
        case 107:
          rt.PrintItems({"This error has occurred: ",
                         UnsignedWholeNumberToText(rt.ErrorNumber()) + " ", "at line:",
                         WholeNumberToText(rt.ErrorLine()) + " ",
                         " and cannot be sorted out yet."});
          (void)rt.Next(107, 0);
          rt.EndProgram();
      }
    } catch (const TrapEntered& trap) {
      // The throw drops the rest of the failing step, including its assignment to "at", so the
      // next line has to come from the trap.
      at = trap.line;
    }
  }
}

}  // namespace vrk
