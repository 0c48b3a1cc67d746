// Picture decoding through SDL_image. Only surfaces are used here, no video,
// so this runs on any thread and without a window.
#include <SDL.h>
#include <SDL_image.h>

#include <climits>

#include "platform/pictures.h"

namespace vrk {
namespace {

Uint32 ReadRaw(const Uint8* p, int bytesPerPixel) {
  switch (bytesPerPixel) {
    case 1: return p[0];
    case 2: return *reinterpret_cast<const Uint16*>(p);
    case 3:
#if SDL_BYTEORDER == SDL_LIL_ENDIAN
      return Uint32(p[0]) | (Uint32(p[1]) << 8) | (Uint32(p[2]) << 16);
#else
      return (Uint32(p[0]) << 16) | (Uint32(p[1]) << 8) | Uint32(p[2]);
#endif
    default: return *reinterpret_cast<const Uint32*>(p);
  }
}

// One channel of a packed pixel, scaled to 0..255 (a 5-bit 31 gives 255).
inline unsigned Channel(Uint32 raw, Uint32 mask, Uint8 shift) {
  const Uint32 top = mask >> shift;
  if (top == 0) return 0;
  const Uint32 v = (raw & mask) >> shift;
  return top == 255 ? unsigned(v) : unsigned((uint64_t(v) * 255 + top / 2) / top);
}

}  // namespace

std::unique_ptr<Image> DecodePicture(const std::string& bytes) {
  if (bytes.empty() || bytes.size() > size_t(INT_MAX)) return nullptr;
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
  if (rw == nullptr) return nullptr;
  SDL_Surface* surface = IMG_Load_RW(rw, 1);
  if (surface == nullptr) return nullptr;

  std::unique_ptr<Image> image;
  try {
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    const SDL_PixelFormat* f = surface->format;
    const bool keyed = (surface->flags & SDL_SRCCOLORKEY) != 0;
    const int bpp = f->BytesPerPixel;
    image = std::make_unique<Image>(surface->w, surface->h, 0, kOpaqueWhite, kOpaqueBlack);
    for (int y = 0; y < surface->h; ++y) {
      const Uint8* row = static_cast<const Uint8*>(surface->pixels) + size_t(y) * surface->pitch;
      Pixel* out = image->pixels() + size_t(y) * size_t(surface->w);
      for (int x = 0; x < surface->w; ++x) {
        const Uint32 raw = ReadRaw(row + size_t(x) * size_t(bpp), bpp);
        unsigned r, g, b, a;
        if (f->palette != nullptr) {
          const int count = f->palette->ncolors;
          // An index past the palette shows black.
          const SDL_Color c = int(raw) < count ? f->palette->colors[raw] : SDL_Color{0, 0, 0, 0};
          r = c.r, g = c.g, b = c.b, a = 255;
        } else {
          r = Channel(raw, f->Rmask, f->Rshift);
          g = Channel(raw, f->Gmask, f->Gshift);
          b = Channel(raw, f->Bmask, f->Bshift);
          a = f->Amask ? Channel(raw, f->Amask, f->Ashift) : 255;
        }
        if (keyed && raw == f->colorkey) a = 0;
        out[x] = MakePixel(a, r, g, b);
      }
    }
    image->dirty = Rect{};
  } catch (const std::bad_alloc&) {
    image.reset();
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  SDL_FreeSurface(surface);
  return image;
}

}  // namespace vrk
