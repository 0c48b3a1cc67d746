/*
 * Carries out a program's screen, keyboard, file and command calls on top of a Backend, a Clock
 * and Signals. A failing call records its error number through Raise, after which many calls do
 * nothing until Next, run between the program's lines, handles it: it throws TrapEntered when a
 * trap is armed and not yet running, else asks the user. The program ends by a ProgramEnd
 * exception, which Run catches. screenMutex_ guards the images while they are drawn on or lent out
 * by WithScreen and WithScreenForRedraw; keys, pauses and stop requests come through Signals,
 * which has its own lock.
 */
#include "platform/runtime.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <list>
#include <thread>

#include "platform/numbers.h"
#include "platform/picture_cache.h"

namespace vrk {

// ---------------------------------------------------------------- clocks

int64_t RealClock::NowMs() {
  using namespace std::chrono;
  // The steady clock does not jump when the system time is set, so deadlines computed from it
  // hold; only differences between its values mean something.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void RealClock::SleepMs(int64_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// ---------------------------------------------------------------- signals

void Signals::PushKey(const Text& key) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (paused_.load()) {
      paused_ = false;  // the key that ends a pause is swallowed
    } else if (keys_.size() < kQueueLimit) {
      keys_.push_back(key);
    } else {
      return;  // dropped without notice
    }
    // Counted also for the key that ended a pause, so that a thread in WaitUntil wakes up and sees
    // that the pause is over.
    ++changes_;
  }
  // Called after the lock is released, so the woken thread does not run straight into a mutex
  // still held here.
  changed_.notify_all();
}

bool Signals::PopKey(Text* key) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (keys_.empty()) return false;
  *key = keys_.front();
  keys_.pop_front();
  return true;
}

void Signals::ClearKeys() {
  std::lock_guard<std::mutex> lock(mutex_);
  keys_.clear();
}

size_t Signals::PendingKeys() {
  std::lock_guard<std::mutex> lock(mutex_);
  return keys_.size();
}

void Signals::RequestStop() {
  // Set before Notify, so that a waiter woken by it already finds the request.
  stop_ = true;
  Notify();
}

void Signals::Pause() {
  paused_ = true;
  Notify();
}

void Signals::Notify() {
  {
    // Without the lock the change could fall between a waiter's test of changes_ and its going to
    // sleep, and the wake-up would be lost.
    std::lock_guard<std::mutex> lock(mutex_);
    ++changes_;
  }
  changed_.notify_all();
}

// Sleeps until the deadline or until changes_ moves past seen_. A change made since the last wait
// ends this one at once, so a key pushed between the caller's last look and this call is not slept
// through. seen_ is shared, so this works for one waiting thread: a second would mark changes as
// seen that the first still waits for.
void Signals::WaitUntil(int64_t deadlineMs, RealClock& clock) {
  std::unique_lock<std::mutex> lock(mutex_);
  const int64_t wait = deadlineMs - clock.NowMs();
  if (changes_ == seen_ && wait > 0) {
    changed_.wait_for(lock, std::chrono::milliseconds(wait), [&] { return changes_ != seen_; });
  }
  seen_ = changes_;
}

// ---------------------------------------------------------------- runtime

namespace {

const std::map<int, Text>& MessageTable() {
  static const std::map<int, Text> table = {
      {5, "Illegal function call"},   {6, "Overflow"},
      {9, "Subscript out of range"},  {52, "Bad file name or number"},
      {53, "File not found"},         {54, "Bad file mode"},
      {55, "File already open"},      {62, "Input past end of file"},
      {68, "Device unavailable"},     {70, "Permission denied"},
      {75, "Path/File access error"}, {76, "Path not found"},
      {258, "Invalid handle"},
  };
  return table;
}

constexpr int kFirstColumns = 80;
constexpr int kFirstRows = 25;
constexpr int kBlinkMs = 512;
// The largest image the runtime agrees to make: 2^30 pixels (4 GiB).
constexpr int64_t kMaxPixels = int64_t(1) << 30;

// Converting a double outside int's range is undefined in C++, so the ends are tested first: 1e12
// becomes INT_MAX. NaN would fail both comparisons and therefore has its own test.
int ClampToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v <= double(INT_MIN)) return INT_MIN;
  if (v >= double(INT_MAX)) return INT_MAX;
  return int(v);
}

// Both images must have the same size: the copy takes its length from saved and does not check the
// screen's.
void RestoreScreen(Image& screen, const Image& saved) {
  std::copy(saved.pixels(), saved.pixels() + size_t(saved.width()) * size_t(saved.height()),
            screen.WritablePixels());
  screen.cursorRow = saved.cursorRow;
  screen.cursorColumn = saved.cursorColumn;
  screen.hold = saved.hold;
  screen.printTop = saved.printTop;
  screen.printBottom = saved.printBottom;
  screen.TouchAll();
}

// The entry cursor: a bar 1 pixel wide where the next character will
// appear, at the left of its cell. After a text that ended in the last
// column that is column 1 of the next row. On the bottom row of the print
// area the next character comes only with a scroll, which the bar must not
// make; there the bar stands just after the last character, at the right
// edge of its cell, the closest the screen shows without scrolling.
void DrawEntryCursor(Image& screen) {
  int row = screen.cursorRow;
  int column = screen.cursorColumn;
  int offset = 0;
  if (screen.hold && row < screen.printBottom) {
    ++row;
    column = 1;
  } else if (screen.hold) {
    offset = kCellWidth - 1;
  }
  if (row < 1 || row > screen.rows() || column < 1 || column > screen.columns()) return;
  const int x = (column - 1) * kCellWidth + offset;
  for (int y = (row - 1) * kCellHeight; y < row * kCellHeight; ++y) {
    screen.Set(x, y, screen.foreground);
  }
}

}  // namespace

// Holds screenMutex_ while the screen image is changed and tells the backend afterwards. The
// destructor's body runs before guard_ is destroyed, so ScreenChanged is called with the mutex
// still held and must not call WithScreen or WithScreenForRedraw. The mutex is not recursive
// either: a method holding this lock must not call another that takes it.
class Runtime::ScreenLock {
 public:
  explicit ScreenLock(Runtime& rt) : rt_(rt), guard_(rt.screenMutex_) {}
  ~ScreenLock() { rt_.backend_.ScreenChanged(); }
  ScreenLock(const ScreenLock&) = delete;
  ScreenLock& operator=(const ScreenLock&) = delete;

 private:
  Runtime& rt_;
  std::lock_guard<std::mutex> guard_;
};

const Text& Runtime::ErrorMessage(int errorNumber) {
  static const Text kUnprintable = "Unprintable error";
  auto found = MessageTable().find(errorNumber);
  return found == MessageTable().end() ? kUnprintable : found->second;
}

Runtime::Runtime(Backend& backend, Clock& clock, Signals& signals)
    : backend_(backend), clock_(clock), signals_(signals), pictures_(new PictureCache) {
  // The first screen lies in the same map as the other images, under a handle that firstScreen_
  // remembers.
  firstScreen_ = Keep(std::make_unique<Image>(kFirstColumns * kCellWidth, kFirstRows * kCellHeight,
                                              kOpaqueBlack, kLightGrey, kOpaqueBlack));
  screen_ = firstScreen_;
}

Runtime::~Runtime() = default;

Image* Runtime::Find(ImageHandle handle) {
  auto found = images_.find(handle);
  return found == images_.end() ? nullptr : found->second.get();
}

// at() throws for a missing handle; that screen_ stays valid rests on ReleaseImage and FreeImage
// refusing the image being shown.
Image& Runtime::Screen() { return *images_.at(screen_); }

ImageHandle Runtime::Keep(std::unique_ptr<Image> image) {
  // Handles count down from -2 and are not reused until the count wraps.
  while (nextHandle_ == -1 || images_.count(nextHandle_) != 0) {
    nextHandle_ = nextHandle_ == INT32_MIN ? -2 : nextHandle_ - 1;
  }
  const ImageHandle handle = nextHandle_;
  nextHandle_ = nextHandle_ == INT32_MIN ? -2 : nextHandle_ - 1;
  // The window's side looks up the screen in this map under the same mutex, so the map must not
  // change without it.
  std::lock_guard<std::mutex> lock(screenMutex_);
  images_[handle] = std::move(image);
  return handle;
}

// ---- Window, screen and text

void Runtime::SetWindowTitle(const Text& title) { backend_.SetTitle(title); }

// A size of zero or less or a mode other than 32 raises error 5; an image too large or out of
// memory only gives -1, which the program has to test for.
ImageHandle Runtime::NewImage(int width, int height, int mode) {
  if (pending_) return -1;
  if (width <= 0 || height <= 0 || mode != 32) {
    Raise(5);
    return -1;
  }
  // Widened before multiplying: 65536 x 65536 would overflow an int, but here gives 2^32 and is
  // refused.
  if (int64_t(width) * height > kMaxPixels) return -1;
  try {
    return Keep(std::make_unique<Image>(width, height, kOpaqueBlack, kOpaqueWhite, kOpaqueBlack));
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

ImageHandle Runtime::LoadImage(const Text& fileName, int mode) {
  if (pending_) return -1;
  if (mode != 32) {
    Raise(5);
    return -1;
  }
  // A name with a zero byte names no file: cut short at it, it would load
  // another picture than the one named.
  if (fileName.empty() || fileName.find('\0') != Text::npos) return -1;
  try {
    std::unique_ptr<Image> picture = pictures_->Load(HostPath(fileName));
    return picture ? Keep(std::move(picture)) : -1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

void Runtime::SetScreen(ImageHandle handle) {
  if (pending_) return;
  Image* image = Find(handle);
  if (image == nullptr) {
    Raise(258);
    return;
  }
  {
    ScreenLock lock(*this);
    const Image& shown = Screen();
    if (image != &shown && image->SameOrigin(shown)) {
      // Two images of one decoded picture (the map loaded anew in the next
      // cycle): the window shows the old one, and the new one differs from
      // it only where either was written since it last held the picture's
      // own pixels, so the window redraws just those parts.
      for (const Region* changed : {&shown.written(), &shown.dirty, &image->written()}) {
        for (const Rect& r : *changed) image->MarkForRedraw(r);
      }
    } else {
      // A new serial makes RedrawTracker take the whole window; in the branch above it stays the
      // same, which limits the redraw to the marked rectangles.
      ++screenSerial_;
      image->MarkAllForRedraw();
    }
    screen_ = handle;
  }
  // Comes after the lock's scope because a redraw needs screenMutex_ itself and could not run
  // while it is held here.
  backend_.WaitForRedrawTurn();
}

void Runtime::ReleaseImage(ImageHandle handle) {
  if (pending_) return;
  if (Find(handle) == nullptr) return Raise(258);
  if (handle == screen_) return Raise(5);
  FreeImage(handle);
}

void Runtime::FreeImage(ImageHandle handle) {
  if (handle == screen_ || Find(handle) == nullptr) return;
  // Declared before the lock and so destroyed after it: the pixels are freed once the mutex is
  // free again, and a redraw need not wait for that.
  std::unique_ptr<Image> released;
  std::lock_guard<std::mutex> lock(screenMutex_);
  released = std::move(images_[handle]);
  images_.erase(handle);
}

void Runtime::PutImage(ImageHandle handle, double x, double y) {
  if (pending_) return;
  Image* source = Find(handle);
  if (source == nullptr) return Raise(258);
  if (OnFirstScreen()) return Raise(5);
  // Halves go to the even neighbour, so 2.5 becomes 2 and 3.5 becomes 4; huge positions are
  // clamped to the ends of int.
  const int px = ClampToInt(RoundHalfEven(x));
  const int py = ClampToInt(RoundHalfEven(y));
  ScreenLock lock(*this);
  if (source == &Screen()) {
    // Drawn onto itself, the image would be read where it has already been overwritten, so a copy
    // serves as the source.
    const Image copy(*source);
    DrawImage(Screen(), copy, px, py);
  } else {
    DrawImage(Screen(), *source, px, py);
  }
}

void Runtime::ClearScreen() {
  if (pending_) return;
  ScreenLock lock(*this);
  vrk::ClearScreen(Screen());
}

void Runtime::LocateCursor(int row, int column) {
  if (pending_) return;
  // A plain lock instead of ScreenLock: this moves the cursor for later text, and there is nothing
  // new for the window to show.
  std::lock_guard<std::mutex> lock(screenMutex_);
  Raise(vrk::LocateCursor(Screen(), row, column));
}

void Runtime::PrintText(const Text& text, bool lineEnd) {
  if (pending_) return;
  ScreenLock lock(*this);
  vrk::PrintText(Screen(), text, lineEnd);
}

void Runtime::FitPrintItem(const Text& item) {
  if (pending_) return;
  ScreenLock lock(*this);
  vrk::FitPrintItem(Screen(), item);
}

void Runtime::NextPrintZone() {
  if (pending_) return;
  ScreenLock lock(*this);
  vrk::NextPrintZone(Screen());
}

void Runtime::Print(const Text& item) {
  FitPrintItem(item);
  PrintText(item, true);
}

// The line ends once, after the last item; an empty list prints just the line end.
void Runtime::PrintItems(const std::vector<Text>& items) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) NextPrintZone();
    FitPrintItem(items[i]);
    PrintText(items[i], false);
  }
  PrintText("", true);
}

// ---- Keyboard

Text Runtime::ReadKey() {
  // An empty text means that no key came, also while an error is pending.
  if (pending_) return Text();
  backend_.Pump();
  Text key;
  if (signals_.PopKey(&key)) return key;
  // Gives up the processor once: waits for a key for at most one frame, so
  // that a loop of calls (the menu's splash wait) costs next to nothing; a
  // key that arrives ends the wait at once.
  backend_.WaitForSignal(clock_.NowMs() + 16);
  return Text();
}

// Reads one line into the fields, redrawing it after keys and cursor blinks. True means that Enter
// was accepted; false, that a stop was requested, in which case the fields stay cleared. While an
// error is pending it returns true at once and leaves the fields as they were.
bool Runtime::InputLine(const std::vector<EntryField>& fields) {
  if (pending_) return true;
  std::vector<FieldKind> kinds;
  for (const EntryField& f : fields) {
    kinds.push_back(f.kind);
    if (f.text) f.text->clear();
    if (f.number) *f.number = 0;
  }
  LineEntry entry(kinds);

  // The screen as it was when the entry began: after every key it is put
  // back and the line written again, so a refused key leaves no trace.
  std::unique_ptr<Image> saved;
  try {
    std::lock_guard<std::mutex> lock(screenMutex_);
    saved = std::make_unique<Image>(Screen());
  } catch (const std::bad_alloc&) {
    // Does not return, as it ends in a throw, so saved is set wherever it is used below.
    Critical(1);
  }
  auto render = [&](bool cursorShown) {
    ScreenLock lock(*this);
    Image& screen = Screen();
    RestoreScreen(screen, *saved);
    vrk::PrintText(screen, entry.Line(), false);
    if (cursorShown) DrawEntryCursor(screen);
  };

  bool cursorShown = true;
  int64_t nextBlink = clock_.NowMs() + kBlinkMs;
  render(cursorShown);
  for (;;) {
    backend_.Pump();
    if (StopRequested()) return false;
    Text key;
    if (signals_.PopKey(&key)) {
      const KeyResult result = entry.Key(key);
      if (result == KeyResult::Enter) {
        // Writes the line once more without the bar, which would otherwise stay on the screen
        // after the entry.
        render(false);
        PrintText("", true);
        for (size_t i = 0; i < fields.size(); ++i) {
          if (fields[i].text) *fields[i].text = entry.TextValue(i);
          if (fields[i].number) *fields[i].number = entry.NumberValue(i);
        }
        return true;
      }
      // A key that was taken restarts the blink with the bar shown, so it stays visible during
      // typing.
      if (result == KeyResult::Taken) {
        cursorShown = true;
        nextBlink = clock_.NowMs() + kBlinkMs;
      }
      if (result != KeyResult::Ignored) render(cursorShown);
      // Goes round again without waiting, so the keys already queued are handled before the next
      // blink.
      continue;
    }
    if (clock_.NowMs() >= nextBlink) {
      cursorShown = !cursorShown;
      nextBlink = clock_.NowMs() + kBlinkMs;
      render(cursorShown);
      continue;
    }
    backend_.WaitForSignal(nextBlink);
  }
}

// ---- Files by number

void Runtime::OpenFile(const Text& name, FileMode mode, int number) {
  if (pending_) return;
  Raise(files_.Open(name, mode, number));
}

void Runtime::CloseFile(int number) {
  if (pending_) return;
  files_.Close(number);
}

void Runtime::PrintToFile(int number, const Text& text) {
  if (pending_) return;
  Raise(files_.Print(number, text, false));
}

void Runtime::PrintNumberToFile(int number, float value) {
  if (pending_) return;
  Raise(files_.Print(number, vrk::NumberToText(value), true));
}

void Runtime::LineInputFromFile(int number, Text* line) {
  if (pending_) return;
  Raise(files_.LineInput(number, line));
}

int Runtime::EndOfFile(int number) {
  // The answer is -1 for the end and 0 otherwise; 0 also comes back while an error is pending.
  if (pending_) return 0;
  bool atEnd = false;
  Raise(files_.EndOfFile(number, &atEnd));
  return atEnd ? -1 : 0;
}

int64_t Runtime::FileLength(int number) {
  if (pending_) return 0;
  int64_t length = 0;
  Raise(files_.Length(number, &length));
  return length;
}

void Runtime::DeleteFiles(const Text& pattern) {
  if (pending_) return;
  Raise(files_.Delete(pattern));
}

bool Runtime::FileIsOpen(int number) const { return files_.IsOpen(number); }

// ---- Numbers that can raise

double Runtime::TextToNumber(const Text& text) {
  bool overflow = false;
  const double value = vrk::TextToNumber(text, &overflow);
  // The value is returned all the same; the error takes effect at the next call of Next.
  if (overflow) Raise(6);
  return value;
}

void Runtime::SubscriptCheck(int64_t index, int64_t lower, int64_t upper) {
  // Only records the error and returns: the caller is not stopped here, so it must not rely on
  // this call to keep it from using the index.
  Raise(vrk::SubscriptCheck(index, lower, upper));
}

// ---- Commands, time and the end

void Runtime::RunShellCommand(const Text& command) {
  if (pending_) return;
  backend_.CommandRunning(true);
  commands_->Run(command, true);
  backend_.CommandRunning(false);
}

void Runtime::StartShellCommand(const Text& command) {
  if (pending_) return;
  if (command.empty()) return Raise(5);
  commands_->Run(command, false);
}

void Runtime::Delay(double seconds) {
  // Written as "not within the range" so that NaN, which fails both comparisons, is refused too.
  // The upper limit is 2^31 - 1 milliseconds.
  if (!(seconds >= 0 && seconds <= 2147483.647)) return Raise(5);
  // Cut down to whole milliseconds; the small allowance keeps 4.35 s from
  // becoming 4349 ms through binary rounding.
  clock_.SleepMs(int64_t(std::floor(seconds * 1000 + 1e-7)));
}

void Runtime::StopProgram() {
  signals_.RequestStop();
  End(0);
}

// Leaves only through the ProgramEnd that End throws. The files are closed first, so they are
// complete while the message waits for a key.
void Runtime::EndProgram() {
  files_.CloseAll();
  {
    ScreenLock lock(*this);
    Image& screen = Screen();
    // An image lower than one character cell has no row for the message; the wait for a key
    // follows regardless.
    if (screen.rows() >= 1) {
      // With the print area cut down to the bottom row, clearing and printing leave the rest of
      // the picture as it is.
      SetPrintArea(screen, screen.rows(), screen.rows());
      ClearPrintArea(screen);
      screen.cursorRow = screen.rows();
      screen.cursorColumn = 1;
      screen.hold = false;
      vrk::PrintText(screen, "Press any key to continue", false);
    }
  }
  backend_.Pump();
  // The Pump before this brings in keys pressed earlier, so they are thrown away with the others
  // and cannot end the wait for a new one.
  signals_.ClearKeys();
  for (;;) {
    backend_.Pump();
    Text key;
    if (StopRequested() || signals_.PopKey(&key)) End(0);
    backend_.WaitForSignal(clock_.NowMs() + 1000);
  }
}

// ---- Run-time errors

void Runtime::Raise(int errorNumber) {
  // The first error stays until Next takes it; later ones are dropped. Zero means success, which
  // lets callers pass a result straight in, and a negative number becomes 5.
  if (errorNumber == 0 || pending_ != 0) return;
  pending_ = errorNumber < 0 ? 5 : errorNumber;
}

Line Runtime::Next(Line line, Line following) {
  backend_.Pump();
  if (onStep) onStep(line);
  CheckStop();
  while (signals_.Paused() && !StopRequested()) {
    backend_.WaitForSignal(clock_.NowMs() + 1000);
    backend_.Pump();
  }
  // The pause loop also ends on a stop request, which is acted on here before an error is looked
  // at.
  CheckStop();
  if (pending_ != 0) {
    const int number = pending_;
    // Cleared before the throw, since the calls made by the trap's lines would otherwise do
    // nothing.
    pending_ = 0;
    errorLine_ = line;
    if (trapArmed_ && !trapRunning_) {
      errorNumber_ = uint32_t(number);
      trapRunning_ = true;
      throw TrapEntered{trapLine_};
    }
    if (!ReportUnhandledError(number, line)) End(0);
    // A stop may have been requested while the question was open.
    CheckStop();
  }
  return following;
}

void Runtime::ArmTrap(Line trapLine) {
  trapArmed_ = true;
  trapLine_ = trapLine;
}

// Lets the trap, which stays armed, catch errors again, and hands back the line at which to go on.
Line Runtime::Resume(Line line) {
  trapRunning_ = false;
  errorNumber_ = 0;
  return line;
}

bool Runtime::ReportUnhandledError(int number, Line line) {
  const Text title = "Unhandled Error #" + std::to_string(number);
  const Text message = "Line: " + std::to_string(line) + "\n" + ErrorMessage(number) + "\nContinue?";
  return backend_.AskYesNo(title, message);
}

void Runtime::CheckStop() {
  if (StopRequested()) End(0);
}

// Ends the program by unwinding, so locks and images held on the way are released; code in between
// must let ProgramEnd pass.
void Runtime::End(int exitCode) { throw ProgramEnd{exitCode}; }

void Runtime::Critical(int number) {
  backend_.ShowCritical("Critical Error #" + std::to_string(number), "Out of memory");
  signals_.RequestStop();
  End(0);
}

// The inner try is needed because Critical throws ProgramEnd from within a handler, and handlers
// of the same try do not catch what one of them throws. TrapEntered is not caught here: the main
// routine has to catch it and go on at the trap's line.
int Runtime::Run(const std::function<void(Runtime&)>& mainRoutine) {
  int exitCode = 0;
  try {
    try {
      mainRoutine(*this);
    } catch (const std::bad_alloc&) {
      Critical(1);
    }
  } catch (const ProgramEnd& end) {
    exitCode = end.exitCode;
  }
  files_.CloseAll();
  return exitCode;
}

// ---- For the window and the tests

void Runtime::WithScreen(const std::function<void(const Image&)>& f) {
  // Held during the whole call of f, so f must not call a method that locks the screen, and should
  // be short, as drawing waits for it.
  std::lock_guard<std::mutex> lock(screenMutex_);
  f(Screen());
}

// The image is not const here because RedrawTracker::Take clears its list of changes; the serial
// passed along tells it whether another picture is shown.
void Runtime::WithScreenForRedraw(const std::function<void(Image&, uint64_t)>& f) {
  std::lock_guard<std::mutex> lock(screenMutex_);
  f(Screen(), screenSerial_);
}

}  // namespace vrk
