/*
 * Replays a time-sorted script against the virtual clock. Pump passes due events to the shared
 * signals, and WaitForSignal moves the clock so that the next one falls due. Report boxes return
 * at once and leave a record stamped with virtual time.
 */
#include "platform/headless.h"

#include <algorithm>

namespace vrk {

void HeadlessWindow::Add(Event e) {
  // Lands after events of equal time, so "ab" typed at 100 ms stays "ab".
  auto at = std::upper_bound(events_.begin(), events_.end(), e.atMs,
                             [](int64_t t, const Event& x) { return t < x.atMs; });
  events_.insert(at, std::move(e));
}

void HeadlessWindow::TypeAt(int64_t ms, const Text& keys) {
  for (char c : keys) Add(Event{ms, Kind::Key, Text(1, c)});
}

void HeadlessWindow::KeyAt(int64_t ms, const Text& key) { Add(Event{ms, Kind::Key, key}); }

void HeadlessWindow::CloseAt(int64_t ms) { Add(Event{ms, Kind::Close, Text()}); }

void HeadlessWindow::PauseAt(int64_t ms) { Add(Event{ms, Kind::Pause, Text()}); }

void HeadlessWindow::AnswerReports(const std::vector<bool>& answers) {
  answers_.insert(answers_.end(), answers.begin(), answers.end());
}

bool HeadlessWindow::AskYesNo(const Text& boxTitle, const Text& message) {
  bool answer = defaultAnswer;
  if (!answers_.empty()) {
    answer = answers_.front();
    answers_.pop_front();
  }
  reports.push_back(Report{boxTitle, message, answer, false, clock_.NowMs()});
  return answer;
}

void HeadlessWindow::ShowCritical(const Text& boxTitle, const Text& message) {
  // Takes nothing from the scripted answers, which stay for the yes/no boxes.
  reports.push_back(Report{boxTitle, message, true, true, clock_.NowMs()});
}

void HeadlessWindow::Pump() {
  while (!events_.empty() && events_.front().atMs <= clock_.NowMs()) {
    Event e = std::move(events_.front());
    events_.pop_front();
    switch (e.kind) {
      case Kind::Key: signals_.PushKey(e.key); break;
      case Kind::Close: signals_.RequestStop(); break;
      case Kind::Pause: signals_.Pause(); break;
    }
  }
}

void HeadlessWindow::Redraw(Runtime& rt) {
  rt.WithScreenForRedraw([&](Image& screen, uint64_t serial) {
    bool everything = false;
    // A fresh picture holds nothing of the screen yet, so a first call or a size change asks for
    // everything.
    if (!shown_ || shown_->width() != screen.width() || shown_->height() != screen.height()) {
      shown_ = std::make_unique<Image>(screen.width(), screen.height(), 0, 0, 0);
      everything = true;
    }
    const PixelTarget target = TargetOf(*shown_);
    for (const Rect& r : tracker_.Take(screen, serial, target.width, target.height, everything)) {
      CopyToTarget(screen, r, target);
      pixelsCopied += r.Area();
    }
  });
}

void HeadlessWindow::WaitForSignal(int64_t deadlineMs) {
  if (onWait) onWait();
  Pump();
  // Input already waiting ends the wait before the clock moves.
  if (signals_.StopRequested() || signals_.PendingKeys() > 0) return;
  if (events_.empty()) {
    signals_.RequestStop();
    return;
  }
  // At 0 with deadline 500, an event at 300 stops the clock there and is delivered; one at 800
  // stays queued and the clock stops at 500.
  clock_.AdvanceTo(std::min(deadlineMs, events_.front().atMs));
  Pump();
}

}  // namespace vrk
