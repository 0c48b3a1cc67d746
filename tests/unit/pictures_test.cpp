#include <gtest/gtest.h>
#include <dirent.h>
#include <cstdio>
#include <string>
#include <vector>
#include <algorithm>
#include "platform/headless.h"
#include "platform/runtime.h"
namespace vrk {
namespace {
std::vector<std::string> List(const std::string& dir, const std::string& ext) {
  std::vector<std::string> v; DIR* d = opendir(dir.c_str()); if (!d) return v;
  while (dirent* e = readdir(d)) { std::string n = e->d_name; if (n.size() > 4 && n.substr(n.size()-4) == ext) v.push_back(dir + "/" + n); }
  closedir(d); std::sort(v.begin(), v.end()); return v;
}
std::string Convert(const std::string& f) {
  std::string out; FILE* p = popen(("convert '" + f + "' -set colorspace sRGB -depth 8 rgba:- 2>/dev/null").c_str(), "r");
  char buf[4096]; size_t n; while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n); pclose(p); return out;
}
TEST(Explore, All) {
  Signals s; VirtualClock c; HeadlessWindow w{s, c}; Runtime rt{w, c, s};
  const ImageHandle first = rt.ScreenHandle();
  std::string root = VRK_TESTDATA_DIR;
  std::vector<std::string> files = List(root + "/pngsuite", ".png");
  for (const char* sub : {"g", "q", "b", "x"}) for (auto& f : List(root + "/bmpsuite/" + sub, ".bmp")) files.push_back(f);
  for (auto& f : files) {
    ImageHandle h = rt.LoadImage(f, 32);
    std::string name = f.substr(root.size() + 1);
    if (h == -1) { printf("%-32s -1\n", name.c_str()); continue; }
    rt.SetScreen(h);
    std::vector<Pixel> px; int W = 0, H = 0;
    rt.WithScreen([&](const Image& im) { W = im.width(); H = im.height(); px.assign(im.pixels(), im.pixels() + size_t(W) * H); });
    rt.SetScreen(first); rt.ReleaseImage(h);
    std::string ref = Convert(f);
    int rgbDiff = 0, aDiff = 0, maxd = 0; unsigned amin = 255, amax = 0;
    bool sized = ref.size() == px.size() * 4;
    if (sized) for (size_t i = 0; i < px.size(); ++i) {
      const unsigned char* q = reinterpret_cast<const unsigned char*>(ref.data()) + 4 * i;
      int dr = abs(int(RedOf(px[i])) - q[0]), dg = abs(int(GreenOf(px[i])) - q[1]), db = abs(int(BlueOf(px[i])) - q[2]);
      int d = std::max({dr, dg, db}); if (d) ++rgbDiff; maxd = std::max(maxd, d);
      if (AlphaOf(px[i]) != q[3]) ++aDiff;
      amin = std::min(amin, AlphaOf(px[i])); amax = std::max(amax, AlphaOf(px[i]));
    }
    printf("%-32s %dx%d ref=%s rgbdiff=%d max=%d adiff=%d alpha=%u..%u\n", name.c_str(), W, H, sized ? "ok" : (ref.empty() ? "none" : "size"), rgbDiff, maxd, aDiff, amin, amax);
  }
  EXPECT_FALSE(rt.ErrorPending());
}
}  // namespace
}  // namespace vrk
