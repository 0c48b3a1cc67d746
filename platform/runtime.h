// The runtime every program links: the screen and its text, images by handle,
// keys, line entry, files, commands, time and the run-time error model.
//
// A program's main routine runs on the program thread and calls only this
// class. The window lives behind the Backend interface (a real SDL window on
// the main thread, or a headless one for tests), and time behind Clock.
//
// Error model: an operation that fails records its error number and does
// nothing further; while an error is pending, the screen, picture, keyboard,
// file and command operations do nothing and raise nothing, so the first
// error of a step counts. Each step ends with Next(line, following), which
// hands a pending error on: to the armed error trap, or to the Yes/No report.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/commands.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/line_entry.h"
#include "platform/text.h"

namespace vrk {

using ImageHandle = int32_t;
using Line = int;

// Thrown to end the program thread; the process then ends with the code.
struct ProgramEnd {
  int exitCode;
};

// Thrown by Next() when a pending error enters the armed error trap; the
// main routine goes on at `line`, the trap's first line.
struct TrapEntered {
  Line line;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t NowMs() = 0;
  virtual void SleepMs(int64_t ms) = 0;
};

class RealClock : public Clock {
 public:
  int64_t NowMs() override;
  void SleepMs(int64_t ms) override;
};

// What the window thread and the program thread share: the key queue and the
// stop and pause requests. Every change wakes the waiters.
class Signals {
 public:
  static constexpr size_t kQueueLimit = 15;

  // A key press from the window; dropped when 15 keys wait. A press while
  // paused ends the pause and is swallowed.
  void PushKey(const Text& key);
  bool PopKey(Text* key);
  void ClearKeys();
  size_t PendingKeys();

  void RequestStop();
  bool StopRequested() const { return stop_.load(); }
  void Pause();
  bool Paused() const { return paused_.load(); }

  // Waits (real time) until something changes or the deadline passes; returns
  // at once when anything changed since the last wait returned, so a change
  // between the caller's look and the wait is never missed. One waiter: the
  // program thread.
  void WaitUntil(int64_t deadlineMs, RealClock& clock);
  // Wakes every waiter.
  void Notify();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Text> keys_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> paused_{false};
  uint64_t changes_ = 0;
  uint64_t seen_ = 0;
};

// The window, as the program thread sees it.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual void SetTitle(const Text& title) = 0;
  // SetScreen waits for the window's next redraw turn; not once a stop began.
  virtual void WaitForRedrawTurn() = 0;
  // The Yes/No report box; true for Yes.
  virtual bool AskYesNo(const Text& title, const Text& message) = 0;
  // The OK box of a critical error.
  virtual void ShowCritical(const Text& title, const Text& message) = 0;
  // While a command that the program waits for runs, the window only sleeps.
  virtual void CommandRunning(bool running) = 0;
  // Waits until a key, a stop or the end of a pause may have arrived, or
  // until the clock reaches the deadline.
  virtual void WaitForSignal(int64_t deadlineMs) = 0;
  // Delivers whatever the window has for the program by now (headless).
  virtual void Pump() {}
  // The screen image may have changed: the window redraws what did.
  virtual void ScreenChanged() {}
};

// One field of a keyboard line entry: a text or a single-precision variable.
struct EntryField {
  FieldKind kind;
  Text* text = nullptr;
  float* number = nullptr;
};
inline EntryField TextField(Text* t) { return EntryField{FieldKind::Text, t, nullptr}; }
inline EntryField NumberField(float* n) { return EntryField{FieldKind::Number, nullptr, n}; }

// Decoded pictures kept per file, so that a file unchanged on disk is not
// decoded again.
class PictureCache;

class Runtime {
 public:
  Runtime(Backend& backend, Clock& clock, Signals& signals);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // ---- Window, screen and text
  void SetWindowTitle(const Text& title);
  ImageHandle NewImage(int width, int height, int mode);
  ImageHandle LoadImage(const Text& fileName, int mode);
  void SetScreen(ImageHandle handle);
  void ReleaseImage(ImageHandle handle);
  // Frees an image that is not the screen without raising anything, also
  // while an error is pending: for a step whose release must not be lost
  // when an earlier operation of the same step failed.
  void FreeImage(ImageHandle handle);
  void PutImage(ImageHandle handle, double x, double y);
  void ClearScreen();
  void LocateCursor(int row, int column);
  void PrintText(const Text& text, bool lineEnd);
  void FitPrintItem(const Text& item);
  void NextPrintZone();
  // A print step of one item: FitPrintItem, PrintText, line end.
  void Print(const Text& item);
  // A print step of several items separated by commas (print zones).
  void PrintItems(const std::vector<Text>& items);

  // ---- Keyboard
  Text ReadKey();
  // Keyboard line entry into the fields; the program has printed its prompt.
  // Returns false when a stop was requested while it waited (no line end).
  bool InputLine(const std::vector<EntryField>& fields);

  // ---- Files by number
  void OpenFile(const Text& name, FileMode mode, int number);
  void CloseFile(int number);
  void PrintToFile(int number, const Text& text);
  void PrintNumberToFile(int number, float value);
  void LineInputFromFile(int number, Text* line);
  int EndOfFile(int number);
  int64_t FileLength(int number);
  void DeleteFiles(const Text& pattern);
  // Whether a file number is open; raises nothing.
  bool FileIsOpen(int number) const;

  // ---- Numbers that can raise
  double TextToNumber(const Text& text);
  void SubscriptCheck(int64_t index, int64_t lower, int64_t upper);

  // ---- Commands, time and the end
  void RunShellCommand(const Text& command);
  void StartShellCommand(const Text& command);
  void Delay(double seconds);
  [[noreturn]] void StopProgram();
  [[noreturn]] void EndProgram();

  // ---- Run-time errors
  void Raise(int errorNumber);
  bool ErrorPending() const { return pending_ != 0; }
  // The step check after every step.
  [[nodiscard]] Line Next(Line line, Line following);
  void ArmTrap(Line trapLine);
  // Leaves the running trap: error number 0, trap still armed.
  [[nodiscard]] Line Resume(Line line);
  uint32_t ErrorNumber() const { return errorNumber_; }
  int32_t ErrorLine() const { return errorLine_; }
  bool StopRequested() const { return signals_.StopRequested(); }

  // Runs a main routine on the calling thread to its end and returns the exit
  // code; open files are closed. Running out of memory anywhere in the
  // program is a critical error.
  int Run(const std::function<void(Runtime&)>& mainRoutine);

  // ---- For the window and the tests
  // Runs f(screen image) with the screen locked against the program thread.
  void WithScreen(const std::function<void(const Image&)>& f);
  // Like WithScreen, for the window taking the changes it must redraw.
  void WithScreenForRedraw(const std::function<void(Image&, uint64_t screenSerial)>& f);
  ImageHandle ScreenHandle() const { return screen_; }
  bool OnFirstScreen() const { return screen_ == firstScreen_; }
  size_t ImageCount() const { return images_.size(); }
  Signals& signals() { return signals_; }
  // Replaces the command interpreter (tests: one that is missing, or one
  // that records the commands); nullptr puts the real one back.
  void UseCommandInterpreter(CommandInterpreter* interpreter) {
    commands_ = interpreter ? interpreter : &realCommands_;
  }
  // Called at the start of every step check with its line (tests watch steps).
  std::function<void(Line)> onStep;

  static const Text& ErrorMessage(int errorNumber);

 private:
  // Locks the screen against the window for a change to it, and tells the
  // window when the change is done.
  class ScreenLock;

  Image* Find(ImageHandle handle);
  Image& Screen();
  ImageHandle Keep(std::unique_ptr<Image> image);
  void CheckStop();
  [[noreturn]] void End(int exitCode);
  [[noreturn]] void Critical(int number);
  bool ReportUnhandledError(int number, Line line);

  Backend& backend_;
  Clock& clock_;
  Signals& signals_;
  std::mutex screenMutex_;
  std::map<ImageHandle, std::unique_ptr<Image>> images_;
  ImageHandle nextHandle_ = -2;
  ImageHandle firstScreen_ = -1;
  ImageHandle screen_ = -1;
  uint64_t screenSerial_ = 0;
  std::unique_ptr<PictureCache> pictures_;
  FileTable files_;
  CommandInterpreter realCommands_;
  CommandInterpreter* commands_ = &realCommands_;

  int pending_ = 0;
  uint32_t errorNumber_ = 0;
  int32_t errorLine_ = 0;
  bool trapArmed_ = false;
  bool trapRunning_ = false;
  Line trapLine_ = 0;
};

}  // namespace vrk
