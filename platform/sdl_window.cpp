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
#include <sstream>
#include <thread>

#include "platform/keys.h"
#include "platform/window.h"

namespace vrk {
namespace {

constexpr int kTurnMs = 16;
constexpr int kCommandTurnMs = 64;
// How long an idle window waits at most before a turn of its own.
constexpr int kIdleWaitMs = 1000;

// The report box, drawn over the window without touching the screen image.
struct Box {
  Text title;
  std::vector<Text> lines;
  bool yesNo = true;
  // Layout, in window pixels.
  SDL_Rect frame{}, yes{}, no{};
};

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
    box_ = Box{};
    ++boxSerial_;
    box_.title = title;
    box_.yesNo = yesNo;
    std::istringstream in(message);
    for (Text line; std::getline(in, line);) box_.lines.push_back(line);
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

  // Copies the changed part of the screen image into the window.
  void Redraw(Runtime& rt) {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool boxOpen = boxOpen_;
    const uint64_t boxSerial = boxSerial_;
    Box box = box_;
    lock.unlock();

    SDL_Rect update{0, 0, 0, 0};
    bool drawn = false;
    rt.WithScreenForRedraw([&](Image& screen, uint64_t serial) {
      int w = screen.width();
      int h = screen.height();
      if (boxOpen) {
        LayOut(&box, w, h);
        w = std::max(w, int(box.frame.w));
        h = std::max(h, int(box.frame.h));
      }
      bool full = forceFull_.exchange(false);
      if (serial != shownSerial_ || w != surface_->w || h != surface_->h) {
        shownSerial_ = serial;
        if ((w != surface_->w || h != surface_->h) && !SetMode(w, h)) return;
        full = true;
      }
      Rect area = full ? Rect{0, 0, surface_->w, surface_->h} : screen.dirty;
      screen.dirty = Rect{};
      if (area.Empty() && !boxOpen) return;
      Blit(screen, area);
      update = SDL_Rect{Sint16(area.x), Sint16(area.y), Uint16(area.w), Uint16(area.h)};
      drawn = true;
    });
    if (boxOpen) {
      LayOut(&box, surface_->w, surface_->h);
      DrawBox(box);
      // Keeps the layout for the mouse, unless the box was answered and
      // another one opened meanwhile.
      std::lock_guard<std::mutex> relock(mutex_);
      if (boxOpen_ && boxSerial_ == boxSerial) box_ = box;
    }
    if (boxOpen) {
      SDL_UpdateRect(surface_, 0, 0, 0, 0);
    } else if (drawn) {
      SDL_UpdateRect(surface_, update.x, update.y, update.w, update.h);
    }
  }

  void Blit(const Image& screen, const Rect& area) {
    if (SDL_MUSTLOCK(surface_)) SDL_LockSurface(surface_);
    const SDL_PixelFormat* f = surface_->format;
    const bool direct = f->BytesPerPixel == 4 && f->Rmask == 0xFF0000 && f->Gmask == 0xFF00 &&
                        f->Bmask == 0xFF;
    const int x0 = std::max(area.x, 0);
    const int y0 = std::max(area.y, 0);
    const int x1 = std::min(area.x + area.w, surface_->w);
    const int y1 = std::min(area.y + area.h, surface_->h);
    for (int y = y0; y < y1; ++y) {
      Uint32* out = reinterpret_cast<Uint32*>(static_cast<Uint8*>(surface_->pixels) +
                                              size_t(y) * surface_->pitch) + x0;
      if (direct && y < screen.height() && x1 <= screen.width()) {
        // The window ignores the top byte, so the row goes over unchanged.
        std::memcpy(out, screen.pixels() + size_t(y) * size_t(screen.width()) + size_t(x0),
                    size_t(x1 - x0) * sizeof(Pixel));
        continue;
      }
      for (int x = x0; x < x1; ++x, ++out) {
        // Outside the screen image (a window grown for a report box): black.
        const Pixel p = (x < screen.width() && y < screen.height()) ? screen.At(x, y) : 0;
        *out = direct ? (p & 0xFFFFFF) : SDL_MapRGB(f, Uint8(RedOf(p)), Uint8(GreenOf(p)),
                                                     Uint8(BlueOf(p)));
      }
    }
    if (SDL_MUSTLOCK(surface_)) SDL_UnlockSurface(surface_);
  }

  // ---- The report box

  static void LayOut(Box* box, int windowW, int windowH) {
    size_t longest = box->title.size();
    for (const Text& l : box->lines) longest = std::max(longest, l.size());
    const int w = std::max(int(longest) * kCellWidth + 32, 2 * 64 + 48);
    const int h = 20 + 10 + int(box->lines.size()) * kCellHeight + 10 + 22 + 10;
    const int x = std::max((windowW - w) / 2, 0);
    const int y = std::max((windowH - h) / 2, 0);
    box->frame = SDL_Rect{Sint16(x), Sint16(y), Uint16(w), Uint16(h)};
    const int by = y + h - 10 - 22;
    if (box->yesNo) {
      box->yes = SDL_Rect{Sint16(x + w / 2 - 8 - 64), Sint16(by), 64, 22};
      box->no = SDL_Rect{Sint16(x + w / 2 + 8), Sint16(by), 64, 22};
    } else {
      box->yes = SDL_Rect{Sint16(x + (w - 64) / 2), Sint16(by), 64, 22};
      box->no = SDL_Rect{0, 0, 0, 0};
    }
  }

  void Fill(const SDL_Rect& r, Uint8 red, Uint8 green, Uint8 blue) {
    SDL_Rect copy = r;
    SDL_FillRect(surface_, &copy, SDL_MapRGB(surface_->format, red, green, blue));
  }

  void DrawText(int x, int y, const Text& text, Uint8 red, Uint8 green, Uint8 blue) {
    if (SDL_MUSTLOCK(surface_)) SDL_LockSurface(surface_);
    const Uint32 colour = SDL_MapRGB(surface_->format, red, green, blue);
    for (size_t i = 0; i < text.size(); ++i) {
      const unsigned char* glyph = Glyph(static_cast<unsigned char>(text[i]));
      for (int gy = 0; gy < kCellHeight; ++gy) {
        for (int gx = 0; gx < kCellWidth; ++gx) {
          const int px = x + int(i) * kCellWidth + gx;
          const int py = y + gy;
          if (!(glyph[gy] & (0x80 >> gx)) || px < 0 || py < 0 || px >= surface_->w ||
              py >= surface_->h) {
            continue;
          }
          *reinterpret_cast<Uint32*>(static_cast<Uint8*>(surface_->pixels) +
                                     size_t(py) * surface_->pitch + size_t(px) * 4) = colour;
        }
      }
    }
    if (SDL_MUSTLOCK(surface_)) SDL_UnlockSurface(surface_);
  }

  void DrawButton(const SDL_Rect& r, const Text& label) {
    Fill(r, 90, 90, 90);
    Fill(SDL_Rect{Sint16(r.x + 1), Sint16(r.y + 1), Uint16(r.w - 2), Uint16(r.h - 2)}, 225, 225,
         225);
    DrawText(r.x + (r.w - int(label.size()) * kCellWidth) / 2, r.y + 3, label, 0, 0, 0);
  }

  void DrawBox(const Box& box) {
    const SDL_Rect& f = box.frame;
    Fill(f, 40, 40, 40);
    Fill(SDL_Rect{Sint16(f.x + 1), Sint16(f.y + 1), Uint16(f.w - 2), Uint16(f.h - 2)}, 240, 240,
         240);
    Fill(SDL_Rect{Sint16(f.x + 1), Sint16(f.y + 1), Uint16(f.w - 2), 20}, 30, 60, 130);
    DrawText(f.x + 8, f.y + 3, box.title, 255, 255, 255);
    int y = f.y + 20 + 10;
    for (const Text& line : box.lines) {
      DrawText(f.x + 16, y, line, 0, 0, 0);
      y += kCellHeight;
    }
    if (box.yesNo) {
      DrawButton(box.yes, "Yes");
      DrawButton(box.no, "No");
    } else {
      DrawButton(box.yes, "OK");
    }
  }

  static bool Inside(const SDL_Rect& r, int x, int y) {
    return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h;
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
    const Box box = box_;
    lock.unlock();
    if (Inside(box.yes, x, y)) Answer(true);
    if (box.yesNo && Inside(box.no, x, y)) Answer(false);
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
  Box box_;
  uint64_t boxSerial_ = 0;  // counts the boxes opened
  std::atomic<bool> commandRunning_{false};
  int wakePipe_[2] = {-1, -1};
  std::atomic<bool> wakePending_{false};
  std::atomic<bool> forceFull_{true};

  // Main thread only.
  SDL_Surface* surface_ = nullptr;
  Display* display_ = nullptr;
  uint64_t shownSerial_ = ~uint64_t(0);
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
