// A window without a window, for program tests: a virtual clock, keys and a
// close request scripted at virtual times, report boxes answered from a list,
// and the screen read straight from the runtime.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "platform/redraw.h"
#include "platform/runtime.h"

namespace vrk {

// Time that moves only when the program waits: a Delay of 0.5 s returns at
// once and moves the clock by 500 ms.
class VirtualClock : public Clock {
 public:
  int64_t NowMs() override { return now_; }
  void SleepMs(int64_t ms) override {
    if (ms > 0) now_ += ms;
  }
  void AdvanceTo(int64_t ms) {
    if (ms > now_) now_ = ms;
  }

 private:
  int64_t now_ = 0;
};

class HeadlessWindow : public Backend {
 public:
  struct Report {
    Text title;
    Text message;
    bool answer;  // Yes
    bool critical;
    int64_t atMs;
  };

  HeadlessWindow(Signals& signals, VirtualClock& clock) : signals_(signals), clock_(clock) {}

  // Each byte of `keys` is one key press at the given time.
  void TypeAt(int64_t ms, const Text& keys);
  // One key press as the queue holds it (e.g. Text("\0H", 2) for an arrow).
  void KeyAt(int64_t ms, const Text& key);
  // The close box at the given time.
  void CloseAt(int64_t ms);
  // The Pause key at the given time.
  void PauseAt(int64_t ms);
  // Answers for the next report boxes, in order; later ones get `defaultAnswer`.
  void AnswerReports(const std::vector<bool>& answers);
  bool defaultAnswer = true;

  // Called each time the program waits for a key (tests look at the screen).
  std::function<void()> onWait;

  // The window's own picture, as a real window shows it: Redraw brings it up
  // to date from the screen image the way the real window does at each of
  // its turns, copying only what changed since the last one.
  void Redraw(Runtime& rt);
  // What the window shows (0x00RRGGBB); nullptr before the first Redraw.
  const Image* shown() const { return shown_.get(); }
  // The pixels copied by the redraws so far.
  int64_t pixelsCopied = 0;

  std::vector<Report> reports;
  Text title = "Untitled";
  int redrawTurns = 0;
  int commandsWaitedFor = 0;

  // Backend
  void SetTitle(const Text& text) override { title = text; }
  void WaitForRedrawTurn() override { ++redrawTurns; }
  bool AskYesNo(const Text& title, const Text& message) override;
  void ShowCritical(const Text& title, const Text& message) override;
  void CommandRunning(bool running) override {
    if (running) ++commandsWaitedFor;
  }
  // Moves the clock to the next scripted event or the deadline. With nothing
  // left in the script, the window is closed: the user has gone.
  void WaitForSignal(int64_t deadlineMs) override;
  void Pump() override;

 private:
  enum class Kind { Key, Close, Pause };
  struct Event {
    int64_t atMs;
    Kind kind;
    Text key;
  };
  void Add(Event e);

  Signals& signals_;
  VirtualClock& clock_;
  std::deque<Event> events_;  // by time, in the order added
  std::deque<bool> answers_;
  std::unique_ptr<Image> shown_;
  RedrawTracker tracker_;
};

}  // namespace vrk
