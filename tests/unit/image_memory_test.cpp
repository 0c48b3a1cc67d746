// The memory under images: the rectangles that record what changed, pixels
// shared between images of one decoded picture, the buffer that a written
// image leaves behind for the next one, and the pool that takes buffers
// whose picture changed on disk.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/console.h"

namespace vrk {
namespace {

std::vector<Rect> RectsOf(const Region& r) { return std::vector<Rect>(r.begin(), r.end()); }

// Whether every pixel of `area` lies in one of the region's rectangles.
bool Covers(const Region& region, const Rect& area) {
  for (int y = area.y; y < area.y + area.h; ++y) {
    for (int x = area.x; x < area.x + area.w; ++x) {
      bool inside = false;
      for (const Rect& r : region) inside = inside || (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h);
      if (!inside) return false;
    }
  }
  return true;
}

TEST(Region, JoinsWhatCostsNoAreaAndKeepsMarksFarApartSeparate) {
  struct Case {
    const char* name;
    std::vector<Rect> added;
    std::vector<Rect> expected;
  };
  const Case cases[] = {
      {"cells along a row become one run",
       {{0, 0, 8, 16}, {8, 0, 8, 16}, {16, 0, 8, 16}},
       {{0, 0, 24, 16}}},
      {"a cell inside a changed area adds nothing", {{0, 0, 100, 50}, {10, 10, 8, 16}}, {{0, 0, 100, 50}}},
      {"a column of pixels, one at a time", {{5, 0, 1, 1}, {5, 1, 1, 1}, {5, 2, 1, 1}}, {{5, 0, 1, 3}}},
      {"label and crosshair far apart stay two small rectangles",
       {{202, 152, 72, 17}, {3000, 3000, 17, 17}},
       {{202, 152, 72, 17}, {3000, 3000, 17, 17}}},
      {"a rectangle that bridges two joins all three",
       {{0, 0, 10, 10}, {20, 0, 10, 10}, {10, 0, 10, 10}},
       {{0, 0, 30, 10}}},
      {"empty rectangles are left out", {{4, 4, 0, 9}, {4, 4, 9, -1}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Region region;
    for (const Rect& r : c.added) region.Add(r);
    EXPECT_EQ(RectsOf(region), c.expected);
  }
}

TEST(Region, PastItsLimitJoinsTheClosestPairAndStillCoversEverything) {
  Region region;
  std::vector<Rect> added;
  // A grid of small marks 100 pixels apart: none joins another for free.
  for (int i = 0; i < 20; ++i) {
    const Rect r{(i % 5) * 100, (i / 5) * 100, 10, 10};
    region.Add(r);
    added.push_back(r);
  }
  EXPECT_EQ(region.size(), Region::kMax);
  for (const Rect& r : added) EXPECT_TRUE(Covers(region, r)) << r.x << "," << r.y;
  // One more right beside a mark joins that mark, the closest.
  const Rect beside{211, 300, 10, 10};
  region.Add(beside);
  EXPECT_EQ(region.size(), Region::kMax);
  EXPECT_TRUE(Covers(region, beside));
  for (const Rect& r : added) EXPECT_TRUE(Covers(region, r)) << r.x << "," << r.y;
  // Joining the closest pairs keeps the area small: far below the bounding
  // box of the whole grid (410 x 310).
  EXPECT_LT(region.Area(), 410 * 310 / 4);
}

// A 4 x 3 picture whose pixels all differ.
std::shared_ptr<PixelOrigin> Origin(std::shared_ptr<BufferPool> pool = nullptr) {
  auto pixels = std::make_shared<PixelBuffer>(12);
  for (size_t i = 0; i < 12; ++i) (*pixels)[i] = MakePixel(255, unsigned(i), unsigned(10 * i), 7);
  return std::make_shared<PixelOrigin>(4, 3, pixels, std::move(pool));
}

PixelBuffer PixelsOf(const Image& im) {
  return PixelBuffer(im.pixels(), im.pixels() + size_t(im.width()) * size_t(im.height()));
}

TEST(PixelOrigin, ImagesShareItsPixelsUntilWrittenAndWrittenOnesLeaveItAlone) {
  auto origin = Origin();
  Image a(origin, kOpaqueWhite, kOpaqueBlack);
  Image b(origin, kOpaqueWhite, kOpaqueBlack);
  EXPECT_EQ(a.pixels(), origin->shared()->data());
  EXPECT_EQ(b.pixels(), origin->shared()->data());
  EXPECT_TRUE(a.SameOrigin(b));
  EXPECT_TRUE(a.written().Empty());

  a.Set(1, 1, kOpaqueWhite);
  EXPECT_NE(a.pixels(), origin->shared()->data());
  EXPECT_EQ(a.At(1, 1), kOpaqueWhite);
  EXPECT_EQ(PixelsOf(b), *origin->shared());
  ASSERT_EQ(a.written().size(), 1);
  EXPECT_EQ(*a.written().begin(), (Rect{1, 1, 1, 1}));

  // A copy of the written image shares its pixels; writing either one
  // leaves the other, and both still know where they differ from the origin.
  Image copy(a);
  copy.Set(3, 2, kOpaqueBlack);
  EXPECT_EQ(a.At(3, 2), (*origin->shared())[11]);
  EXPECT_TRUE(Covers(copy.written(), Rect{1, 1, 1, 1}));
  EXPECT_TRUE(Covers(copy.written(), Rect{3, 2, 1, 1}));

  // Images made otherwise have no origin in common.
  Image plain(4, 3, 0, kOpaqueWhite, kOpaqueBlack);
  EXPECT_FALSE(plain.SameOrigin(a));
  EXPECT_FALSE(plain.SameOrigin(plain));
}

TEST(PixelOrigin, TheNextImageWrittenTakesTheLastOnesBufferRestoredWhereItWasWritten) {
  auto origin = Origin();
  const Pixel* left;
  {
    Image first(origin, kOpaqueWhite, kOpaqueBlack);
    first.Set(0, 0, kOpaqueWhite);
    first.Set(3, 2, kOpaqueWhite);
    left = first.pixels();
  }  // its buffer stays with the origin, written at (0, 0) and (3, 2)
  Image next(origin, kOpaqueWhite, kOpaqueBlack);
  next.Set(2, 1, kOpaqueBlack);
  EXPECT_EQ(next.pixels(), left);  // no new buffer
  PixelBuffer expected = *origin->shared();
  expected[2 + 4] = kOpaqueBlack;
  EXPECT_EQ(PixelsOf(next), expected);  // the two old marks are gone
  ASSERT_EQ(next.written().size(), 1);
  EXPECT_EQ(*next.written().begin(), (Rect{2, 1, 1, 1}));
}

TEST(PixelOrigin, ARetiredOriginsBuffersGoToThePoolForTheNextPictureOfTheirSize) {
  auto pool = std::make_shared<BufferPool>();
  auto origin = Origin(pool);
  const Pixel* shownBuffer;
  const Pixel* sharedBuffer = origin->shared()->data();
  {
    Image shown(origin, kOpaqueWhite, kOpaqueBlack);
    shown.Set(1, 0, kOpaqueWhite);  // the screen has a copy of its own
    shownBuffer = shown.pixels();
    // The file changed: the shared pixels, which no image holds now, can
    // take the next decode at once.
    origin->Retire();
    EXPECT_TRUE(pool->Holds());
    std::shared_ptr<PixelBuffer> decodeInto = pool->Take(12);
    EXPECT_EQ(decodeInto->data(), sharedBuffer);
    EXPECT_FALSE(pool->Holds());
  }  // the screen image goes: its buffer to the pool, not back to the origin
  EXPECT_TRUE(pool->Holds());
  EXPECT_EQ(pool->Take(12)->data(), shownBuffer);
  // A buffer of another size is freed when a size it does not have is asked.
  pool->Give(std::make_shared<PixelBuffer>(5));
  EXPECT_EQ(pool->Take(12)->size(), 12u);
  EXPECT_FALSE(pool->Holds());
}

}  // namespace
}  // namespace vrk
