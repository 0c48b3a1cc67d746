// The window on SDL 1.2. The main thread owns it: about every 16 ms it
// either redraws the window from the program's screen image or takes the
// window's events, in turn. The program's main routine runs on a thread of
// its own and reaches the window only through the Backend calls below.
#include <SDL.h>
#include <SDL_syswm.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/keys.h"
#include "platform/redraw.h"
#include "platform/report_box.h"
#include "platform/window.h"

namespace vrk {
namespace {

constexpr int kTurnMs = 16;
constexpr int kCommandTurnMs = 64;
// How long an idle window waits at most before a turn of its own.
constexpr int kIdleWaitMs = 1000;

class SdlWindow : public Backend {
 public:
  explicit SdlWindow(Signals& signals) : signals_(signals) {}

  // ---- Backend, called on the program thread

  void SetTitle(const Text& title) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      title_ = title;
      titleChanged_ = true;
    }
    Wake();
  }

  void WaitForRedrawTurn() override {
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t turn = redrawTurns_;
    changed_.wait(lock, [&] { return redrawTurns_ != turn || signals_.StopRequested() || ended_; });
  }

  bool AskYesNo(const Text& title, const Text& message) override {
    return OpenBox(title, message, true);
  }

  void ShowCritical(const Text& title, const Text& message) override {
    OpenBox(title, message, false);
  }

  void CommandRunning(bool running) override { commandRunning_ = running; }

  void WaitForSignal(int64_t deadlineMs) override { signals_.WaitUntil(deadlineMs, clock_); }

  // ---- The main thread

  ~SdlWindow() {
    for (int fd : wakePipe_) {
      if (fd >= 0) close(fd);
    }
  }

  bool Open(std::string* error) {
    if (pipe2(wakePipe_, O_NONBLOCK | O_CLOEXEC) != 0) wakePipe_[0] = wakePipe_[1] = -1;
    SDL_EnableUNICODE(1);
    SDL_EnableKeyRepeat(500, 30);
    SDL_WM_SetCaption("Untitled", "Untitled");
    if (!SetMode(640, 400)) {
      *error = SDL_GetError();
      return false;
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) == 1 && info.subsystem == SDL_SYSWM_X11) {
      display_ = info.info.x11.display;
    }
    return true;
  }

  // The window's turns: about every 16 ms the window is redrawn where the
  // screen image changed and takes its events. When nothing happens, no
  // change of the screen, no event, no key held, the turns wait on the X
  // connection and on a wake from the program thread, so an idle window
  // costs next to nothing.
  void Loop(Runtime& rt, const std::atomic<bool>& programEnded) {
    while (!programEnded) {
      if (commandRunning_) {
        SDL_Delay(kCommandTurnMs);
        continue;
      }
      DrainWakes();
      // Once a stop has begun the window is neither redrawn nor takes
      // events, unless a report box still waits for its answer.
      const bool stopped = signals_.StopRequested() && !BoxOpen();
      if (!stopped) {
        ApplyTitle();
        TakeEvents();
        Redraw(rt);
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++redrawTurns_;
      }
      changed_.notify_all();
      SDL_Delay(kTurnMs);
      if (!stopped) WaitForWork(programEnded);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

  // Wakes the window thread from its wait (any thread).
  void Wake() {
    if (wakePipe_[1] >= 0 && !wakePending_.exchange(true)) {
      const char byte = 1;
      ssize_t ignored = write(wakePipe_[1], &byte, 1);
      (void)ignored;
    }
  }

  void ScreenChanged() override { Wake(); }

 private:
  void DrainWakes() {
    if (wakePipe_[0] < 0) return;
    wakePending_ = false;
    char buffer[64];
    while (read(wakePipe_[0], buffer, sizeof buffer) > 0) {
    }
  }

  // Key repeat is made by SDL while it takes events, so a held key keeps
  // the turns going.
  static bool KeyHeld() {
    int count = 0;
    const Uint8* state = SDL_GetKeyState(&count);
    for (int k = 0; k < count; ++k) {
      if (state[k] && !IsModifierKey(SDLKey(k))) return true;
    }
    return false;
  }

  void WaitForWork(const std::atomic<bool>& programEnded) {
    if (display_ == nullptr || wakePipe_[0] < 0) return;  // plain turns
    if (programEnded || wakePending_ || commandRunning_ || BoxOpen() || KeyHeld() ||
        XEventsQueued(display_, QueuedAlready) > 0) {
      return;
    }
    pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    poll(fds, 2, kIdleWaitMs);
  }

  bool BoxOpen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return boxOpen_;
  }

  bool OpenBox(const Text& title, const Text& message, bool yesNo) {
    std::unique_lock<std::mutex> lock(mutex_);
    box_ = MakeReportBox(title, message, yesNo);
    boxLayout_ = BoxLayout{};
    ++boxSerial_;
    boxOpen_ = true;
    boxAnswered_ = false;
    Wake();
    changed_.wait(lock, [&] { return boxAnswered_ || ended_; });
    boxOpen_ = false;
    forceFull_ = true;  // the box's place is drawn from the screen again
    Wake();
    return boxAnswer_;
  }

  void Answer(bool yes) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!boxOpen_ || boxAnswered_) return;
      boxAnswer_ = yes;
      boxAnswered_ = true;
    }
    changed_.notify_all();
  }

  bool SetMode(int w, int h) {
    w = std::max(w, 1);
    h = std::max(h, 1);
    const Uint32 flags = SDL_SWSURFACE | (fullScreen_ ? SDL_FULLSCREEN : 0);
    SDL_Surface* s = SDL_SetVideoMode(w, h, 32, flags);
    if (s == nullptr && fullScreen_) {
      fullScreen_ = false;
      s = SDL_SetVideoMode(w, h, 32, SDL_SWSURFACE);
    }
    if (s == nullptr) return false;
    surface_ = s;
    forceFull_ = true;
    return true;
  }

  void ApplyTitle() {
    Text title;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!titleChanged_) return;
      titleChanged_ = false;
      title = title_;
    }
    SDL_WM_SetCaption(title.c_str(), title.c_str());
  }

  // Copies the changed parts of the screen image into the window and sends
  // just those to the X server.
  void Redraw(Runtime& rt) {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool boxOpen = boxOpen_;
    const uint64_t boxSerial = boxSerial_;
    const ReportBox box = box_;
    lock.unlock();

    std::vector<SDL_Rect> updates;
    rt.WithScreenForRedraw([&](Image& screen, uint64_t serial) {
      int w = screen.width();
      int h = screen.height();
      if (boxOpen) {
        const BoxLayout grown = LayOutBox(box, w, h);
        w = std::max(w, grown.frame.w);
        h = std::max(h, grown.frame.h);
      }
      bool everything = forceFull_.exchange(false);
      if (w != surface_->w || h != surface_->h) {
        if (!SetMode(w, h)) return;
        everything = true;
      }
      const Region parts = tracker_.Take(screen, serial, surface_->w, surface_->h, everything);
      for (const Rect& r : parts) {
        Blit(screen, r);
        updates.push_back(SDL_Rect{Sint16(r.x), Sint16(r.y), Uint16(r.w), Uint16(r.h)});
      }
    });
    if (boxOpen) {
      const BoxLayout layout = LayOutBox(box, surface_->w, surface_->h);
      DrawReportBox(box, layout);
      // Keeps the layout for the mouse, unless the box was answered and
      // another one opened meanwhile.
      std::lock_guard<std::mutex> relock(mutex_);
      if (boxOpen_ && boxSerial_ == boxSerial) boxLayout_ = layout;
      updates.assign(1, SDL_Rect{0, 0, Uint16(surface_->w), Uint16(surface_->h)});
    }
    if (!updates.empty()) SDL_UpdateRects(surface_, int(updates.size()), updates.data());
  }

  // The window's pixels, when they are 32-bit 0x00RRGGBB as ours are.
  bool Direct(PixelTarget* target) {
    const SDL_PixelFormat* f = surface_->format;
    if (f->BytesPerPixel != 4 || f->Rmask != 0xFF0000 || f->Gmask != 0xFF00 || f->Bmask != 0xFF) {
      return false;
    }
    *target = PixelTarget{static_cast<Pixel*>(surface_->pixels), surface_->w, surface_->h,
                          size_t(surface_->pitch) / sizeof(Pixel)};
    return true;
  }

  // Copies the area of the screen image into the window's surface.
  void Blit(const Image& screen, const Rect& area) {
    if (SDL_MUSTLOCK(surface_)) SDL_LockSurface(surface_);
    PixelTarget target;
    if (Direct(&target)) {
      CopyToTarget(screen, area, target);
    } else {
      const SDL_PixelFormat* f = surface_->format;
      const int x0 = std::max(area.x, 0), y0 = std::max(area.y, 0);
      const int x1 = std::min(area.x + area.w, surface_->w);
      const int y1 = std::min(area.y + area.h, surface_->h);
      for (int y = y0; y < y1; ++y) {
        Uint8* row = static_cast<Uint8*>(surface_->pixels) + size_t(y) * surface_->pitch;
        for (int x = x0; x < x1; ++x) {
          // Outside the screen image (a window grown for a report box): black.
          const Pixel p = (x < screen.width() && y < screen.height()) ? screen.At(x, y) : 0;
          const Uint32 mapped = SDL_MapRGB(f, Uint8(RedOf(p)), Uint8(GreenOf(p)), Uint8(BlueOf(p)));
          std::memcpy(row + size_t(x) * f->BytesPerPixel, &mapped, f->BytesPerPixel);
        }
      }
    }
    if (SDL_MUSTLOCK(surface_)) SDL_UnlockSurface(surface_);
  }

  // Draws the report box over the window: straight into its pixels, or
  // through an image of the box's size when they are of another format.
  void DrawReportBox(const ReportBox& box, const BoxLayout& layout) {
    if (SDL_MUSTLOCK(surface_)) SDL_LockSurface(surface_);
    PixelTarget target;
    if (Direct(&target)) {
      DrawBox(target, box, layout);
    } else {
      Image drawn(surface_->w, surface_->h, 0, 0, 0);
      DrawBox(TargetOf(drawn), box, layout);
      Blit(drawn, layout.frame);
    }
    if (SDL_MUSTLOCK(surface_)) SDL_UnlockSurface(surface_);
  }

  // ---- Events

  void TakeEvents() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_QUIT: Stop(); break;
        case SDL_VIDEOEXPOSE: forceFull_ = true; break;
        case SDL_KEYDOWN: Key(e.key.keysym); break;
        case SDL_MOUSEBUTTONDOWN:
          if (e.button.button == SDL_BUTTON_LEFT) Click(e.button.x, e.button.y);
          break;
        default: break;
      }
    }
  }

  void Stop() {
    signals_.RequestStop();
    changed_.notify_all();
  }

  void Click(int x, int y) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!boxOpen_) return;
    const BoxLayout layout = boxLayout_;
    const bool yesNo = box_.yesNo;
    lock.unlock();
    if (Inside(layout.yes, x, y)) Answer(true);
    if (yesNo && Inside(layout.no, x, y)) Answer(false);
  }

  void Key(const SDL_keysym& k) {
    const bool ctrl = (k.mod & KMOD_CTRL) != 0;
    const bool alt = (k.mod & KMOD_ALT) != 0;
    // Break, Ctrl+Pause and Ctrl+Scroll Lock ask the program to stop, as
    // the close box does.
    if (k.sym == SDLK_BREAK || (ctrl && (k.sym == SDLK_PAUSE || k.sym == SDLK_SCROLLOCK))) {
      Stop();
      return;
    }
    if (IsModifierKey(k.sym)) return;
    if (BoxOpen()) {
      bool yesNo;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        yesNo = box_.yesNo;
      }
      const Uint16 c = k.unicode;
      if (c == 'y' || c == 'Y' || c == 13 || (!yesNo && (c == 27 || c == ' '))) Answer(true);
      if (yesNo && (c == 'n' || c == 'N' || c == 27)) Answer(false);
      return;  // keys for the box never reach the key queue
    }
    if (alt && (k.sym == SDLK_RETURN || k.sym == SDLK_KP_ENTER)) {
      ToggleFullScreen();
      return;
    }
    if (k.sym == SDLK_PAUSE) {
      signals_.Pause();
      return;
    }
    if (const std::optional<Text> key = QueuedKey(k.sym, k.unicode, k.scancode)) {
      signals_.PushKey(*key);
    }
  }

  void ToggleFullScreen() {
    if (SDL_WM_ToggleFullScreen(surface_)) {
      fullScreen_ = !fullScreen_;
    } else {
      fullScreen_ = !fullScreen_;
      if (!SetMode(surface_->w, surface_->h)) {
        fullScreen_ = !fullScreen_;
        SetMode(surface_->w, surface_->h);
      }
    }
    forceFull_ = true;
  }

  Signals& signals_;
  RealClock clock_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Text title_;
  bool titleChanged_ = false;
  uint64_t redrawTurns_ = 0;
  bool ended_ = false;
  bool boxOpen_ = false;
  bool boxAnswered_ = false;
  bool boxAnswer_ = false;
  ReportBox box_;
  BoxLayout boxLayout_;     // as last drawn, for the mouse
  uint64_t boxSerial_ = 0;  // counts the boxes opened
  std::atomic<bool> commandRunning_{false};
  int wakePipe_[2] = {-1, -1};
  std::atomic<bool> wakePending_{false};
  std::atomic<bool> forceFull_{true};

  // Main thread only.
  SDL_Surface* surface_ = nullptr;
  Display* display_ = nullptr;
  RedrawTracker tracker_;
  bool fullScreen_ = false;
};

}  // namespace

int RunInWindow(MainRoutine mainRoutine, std::string* initError) {
  if (SDL_Init(SDL_INIT_VIDEO) < 0) {
    *initError = SDL_GetError();
    return -1;
  }
  Signals signals;
  SdlWindow window(signals);
  if (!window.Open(initError)) {
    SDL_Quit();
    return -1;
  }
  RealClock clock;
  int exitCode = 0;
  {
    Runtime rt(window, clock, signals);
    std::atomic<bool> programEnded{false};
    std::thread program([&] {
      exitCode = rt.Run(mainRoutine);
      programEnded = true;
      window.Wake();
    });
    window.Loop(rt, programEnded);
    program.join();
  }
  SDL_Quit();
  return exitCode;
}

}  // namespace vrk
