// A small program on the real window for the end-to-end tests of the
// runtime: it prints known text on the first screen and answers keys.
//   s  makes a 400x150 image the screen and prints on it
//   e  raises error 53 at line 40: the report box; Yes goes on at line 41
//   q  ends the program
// and prints every other key as the numbers of its bytes ("0 83").
#include <string>

#include "platform/runtime.h"
#include "platform/window.h"

namespace {

void DemoMain(vrk::Runtime& rt) {
  for (vrk::Line at = 1;;) {
    switch (at) {
      case 1: rt.SetWindowTitle("VRK console test"); at = rt.Next(1, 2); break;
      case 2: rt.Print("Hello, console!"); at = rt.Next(2, 3); break;
      case 3:
        rt.Print("The quick brown fox jumps over the lazy dog 0123456789 {}[]<>|~");
        at = rt.Next(3, 4);
        break;
      case 4: {
        const vrk::Text key = rt.ReadKey();
        if (key == "s") {
          rt.SetScreen(rt.NewImage(400, 150, 32));
          rt.Print("SMALL SCREEN");
        } else if (key == "e") {
          rt.Raise(53);
          at = rt.Next(40, 41);
          break;
        } else if (key == "q") {
          rt.StopProgram();
        } else if (!key.empty()) {
          std::string bytes;
          for (char c : key) {
            bytes += (bytes.empty() ? "" : " ") + std::to_string(static_cast<unsigned char>(c));
          }
          rt.Print(bytes);
        }
        at = rt.Next(4, 4);
        break;
      }
      case 41: rt.Print("GOING ON"); at = rt.Next(41, 4); break;
    }
  }
}

}  // namespace

int main() { return vrk::StartProgram(DemoMain); }
