#include "platform/pixel_rows.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VRK_SHUFFLES 1
#endif

namespace vrk {
namespace {

constexpr Pixel kOpaque = 0xFF000000u;

const unsigned char* Bytes(const Pixel* p) { return reinterpret_cast<const unsigned char*>(p); }

// Three bytes at p in the given order of red, green and blue.
template <int R, int G, int B>
void ThreeBytesToPixels(Pixel* row, uint32_t from, uint32_t width) {
  const unsigned char* p = Bytes(row) + width + 3 * size_t(from);
  for (uint32_t x = from; x < width; ++x, p += 3) row[x] = MakePixel(255, p[R], p[G], p[B]);
}

#ifdef VRK_SHUFFLES
// Sixteen bytes at a time, twelve of them used, turned into four pixels by
// one byte shuffle (SSSE3, which every x86-64 processor of the last fifteen
// years has; the plain loop does the same where it is missing). A load
// reads four bytes past the twelve, so the loop stops two pixels early.
__attribute__((target("ssse3"))) uint32_t ShuffleThreeBytes(Pixel* row, uint32_t width,
                                                              __m128i order) {
  const unsigned char* p = Bytes(row) + width;
  const __m128i alpha = _mm_set1_epi32(int(kOpaque));
  uint32_t x = 0;
  for (; x + 6 <= width; x += 4, p += 12) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x),
                     _mm_or_si128(_mm_shuffle_epi8(v, order), alpha));
  }
  return x;
}

__attribute__((target("ssse3"))) uint32_t ShuffleFourBytes(Pixel* row, uint32_t width) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  uint32_t x = 0;
  for (; x + 4 <= width; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_shuffle_epi8(v, order));
  }
  return x;
}

bool HaveShuffles() {
  static const bool have = __builtin_cpu_supports("ssse3");
  return have;
}
#endif

}  // namespace

void RgbRowToPixels(Pixel* row, uint32_t width) {
  uint32_t done = 0;
#ifdef VRK_SHUFFLES
  if (HaveShuffles()) {
    done = ShuffleThreeBytes(row, width,
                             _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1));
  }
#endif
  ThreeBytesToPixels<0, 1, 2>(row, done, width);
}

void BgrRowToPixels(Pixel* row, uint32_t width) {
  uint32_t done = 0;
#ifdef VRK_SHUFFLES
  if (HaveShuffles()) {
    done = ShuffleThreeBytes(row, width,
                             _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
  }
#endif
  ThreeBytesToPixels<2, 1, 0>(row, done, width);
}

void RgbaRowToPixels(Pixel* row, uint32_t width) {
  uint32_t x = 0;
#ifdef VRK_SHUFFLES
  if (HaveShuffles()) x = ShuffleFourBytes(row, width);
#endif
  for (const unsigned char* p = Bytes(row) + 4 * size_t(x); x < width; ++x, p += 4) {
    row[x] = MakePixel(p[3], p[0], p[1], p[2]);
  }
}

}  // namespace vrk
