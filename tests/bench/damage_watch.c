/* Prints every part of the screen that the X server repaints, as it happens:
 * one line per rectangle, "microseconds x y width height", the time being
 * the wall clock when the event arrived. Watches the root window, so it sees
 * every window's drawing without touching any of them.
 *   damage_watch SECONDS */
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/select.h>
#include <sys/time.h>

static long long NowUs(void) {
  struct timeval tv;
  gettimeofday(&tv, NULL);
  return (long long)tv.tv_sec * 1000000 + tv.tv_usec;
}

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? atof(argv[1]) : 10;
  Display* d = XOpenDisplay(NULL);
  if (d == NULL) return 2;
  int eventBase, errorBase;
  if (!XDamageQueryExtension(d, &eventBase, &errorBase)) return 3;
  XDamageCreate(d, DefaultRootWindow(d), XDamageReportRawRectangles);
  XSync(d, False);
  printf("ready %lld\n", NowUs());
  fflush(stdout);
  const long long end = NowUs() + (long long)(seconds * 1e6);
  const int fd = ConnectionNumber(d);
  for (;;) {
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == eventBase + XDamageNotify) {
        const XDamageNotifyEvent* n = (const XDamageNotifyEvent*)&e;
        printf("%lld %d %d %d %d\n", NowUs(), n->area.x, n->area.y, n->area.width, n->area.height);
      }
    }
    fflush(stdout);
    const long long left = end - NowUs();
    if (left <= 0) break;
    fd_set in;
    FD_ZERO(&in);
    FD_SET(fd, &in);
    struct timeval wait = {left / 1000000, left % 1000000};
    select(fd + 1, &in, NULL, NULL, &wait);
  }
  XCloseDisplay(d);
  return 0;
}
