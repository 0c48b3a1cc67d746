// Picture decoding through SDL_image. Only surfaces are used here, no video,
// so this runs on any thread and without a window.
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <climits>
#include <cstring>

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

// SDL_image hands over a grey PNG with a transparent grey level (tRNS) as two
// bytes per pixel, grey then alpha, under colour masks meant for three bytes
// that do not fit 16 bits. Read as a packed pixel, the grey would come out
// red and the alpha green, all opaque.
bool GreyAlphaPairs(const SDL_PixelFormat* f) {
  return f->palette == nullptr && f->BytesPerPixel == 2 &&
         ((f->Rmask | f->Gmask | f->Bmask | f->Amask) & 0xFFFF0000u) != 0;
}

bool IsBmp(const std::string& bytes) {
  return bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
}

// SDL_image reads a BMP's file and info headers without looking at how many
// bytes came, so a file cut short inside them would be decoded from
// undefined values. The info header is 12 bytes (OS/2) or 40 and more.
bool BmpHeadersCutShort(const std::string& bytes) {
  if (bytes.size() < 18) return true;
  const auto at = [&](size_t i) { return uint32_t(uint8_t(bytes[i])); };
  const uint32_t infoSize = at(14) | at(15) << 8 | at(16) << 16 | at(17) << 24;
  const uint32_t needed = infoSize == 12 ? 12 : infoSize < 40 ? 40 : infoSize;
  return bytes.size() - 14 < needed;
}

// A PNG whose chunks claim more bytes than the file holds is refused before
// it is decoded: the PNG reader would otherwise go on skipping a chunk of up
// to 2 GB of nothing, which takes seconds, for a file that fails anyway.
bool PngChunkRunsPastEnd(const std::string& bytes) {
  static const char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
  if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0) return false;
  const auto at = [&](size_t i) { return uint32_t(uint8_t(bytes[i])); };
  for (size_t pos = 8; pos + 8 <= bytes.size();) {
    const uint64_t length = uint64_t(at(pos)) << 24 | at(pos + 1) << 16 | at(pos + 2) << 8 |
                            at(pos + 3);
    if (pos + 12 + length > bytes.size()) return true;
    if (bytes.compare(pos + 4, 4, "IEND") == 0) return false;
    pos += 12 + size_t(length);
  }
  return false;
}

// Bytes in memory as an SDL_RWops whose reads past the end fill the rest of
// the caller's buffer with zeros. SDL_image's PNG reader does not look at
// how much a read gave: at the end of a broken file it would otherwise see
// its last bytes again and again and read "chunks" forever. Zeros make a
// chunk of no valid type, which ends the reading with an error.
struct MemoryReader {
  const std::string* bytes;
  size_t at;
};

int ReaderSeek(SDL_RWops* rw, int offset, int whence) {
  auto* r = static_cast<MemoryReader*>(rw->hidden.unknown.data1);
  const long size = long(r->bytes->size());
  long base = whence == RW_SEEK_SET ? 0 : whence == RW_SEEK_CUR ? long(r->at) : size;
  long to = base + offset;
  if (to < 0) to = 0;
  if (to > size) to = size;
  r->at = size_t(to);
  return int(to);
}

int ReaderRead(SDL_RWops* rw, void* out, int size, int count) {
  auto* r = static_cast<MemoryReader*>(rw->hidden.unknown.data1);
  if (size <= 0 || count <= 0) return 0;
  const size_t wanted = size_t(size) * size_t(count);
  const size_t left = r->bytes->size() - r->at;
  const size_t whole = std::min(wanted, left) / size_t(size) * size_t(size);
  std::memcpy(out, r->bytes->data() + r->at, whole);
  std::memset(static_cast<char*>(out) + whole, 0, wanted - whole);
  r->at += whole;
  return int(whole / size_t(size));
}

int ReaderWrite(SDL_RWops*, const void*, int, int) { return -1; }

int ReaderClose(SDL_RWops* rw) {
  SDL_FreeRW(rw);
  return 0;
}

}  // namespace

std::unique_ptr<Image> DecodePicture(const std::string& bytes) {
  if (bytes.empty() || bytes.size() > size_t(INT_MAX)) return nullptr;
  if (IsBmp(bytes) && BmpHeadersCutShort(bytes)) return nullptr;
  if (PngChunkRunsPastEnd(bytes)) return nullptr;
  MemoryReader reader{&bytes, 0};
  SDL_RWops* rw = SDL_AllocRW();
  if (rw == nullptr) return nullptr;
  rw->seek = ReaderSeek;
  rw->read = ReaderRead;
  rw->write = ReaderWrite;
  rw->close = ReaderClose;
  rw->hidden.unknown.data1 = &reader;
  SDL_Surface* surface = IMG_Load_RW(rw, 1);
  if (surface == nullptr) return nullptr;
  // SDL_image hands some pictures it cannot read (a BMP holding a PNG or a
  // JPEG) over as a surface of 0 bits per pixel with no rows: refuse those,
  // and pictures beyond 2^28 pixels (16384 x 16384), the most a window
  // shows.
  const int bytesPerPixel = surface->format->BytesPerPixel;
  if (surface->pixels == nullptr || bytesPerPixel < 1 || bytesPerPixel > 4 || surface->w <= 0 ||
      surface->h <= 0 || surface->pitch < surface->w * bytesPerPixel ||
      int64_t(surface->w) * surface->h > (int64_t(1) << 28)) {
    SDL_FreeSurface(surface);
    return nullptr;
  }

  std::unique_ptr<Image> image;
  try {
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    const SDL_PixelFormat* f = surface->format;
    const bool pairs = GreyAlphaPairs(f);
    // In the grey and alpha pairs the alpha byte already carries the
    // transparent level; the colour key set beside it means nothing.
    const bool keyed = (surface->flags & SDL_SRCCOLORKEY) != 0 && !pairs;
    const int bpp = f->BytesPerPixel;
    image = std::make_unique<Image>(surface->w, surface->h, 0, kOpaqueWhite, kOpaqueBlack);
    for (int y = 0; y < surface->h; ++y) {
      const Uint8* row = static_cast<const Uint8*>(surface->pixels) + size_t(y) * surface->pitch;
      Pixel* out = image->pixels() + size_t(y) * size_t(surface->w);
      for (int x = 0; x < surface->w; ++x) {
        const Uint8* p = row + size_t(x) * size_t(bpp);
        const Uint32 raw = ReadRaw(p, bpp);
        unsigned r, g, b, a;
        if (pairs) {
          r = g = b = p[0];
          a = p[1];
        } else if (f->palette != nullptr) {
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
    // A 32-bit BMP keeps 8 bits beside the colours that its writer mostly
    // leaves 0 and SDL_image reads as alpha. When not one pixel has any
    // alpha, the file holds none and the picture is opaque (the rule of
    // 32-bit icons, which BMP readers follow); else the picture would not
    // show at all.
    if (IsBmp(bytes) && f->Amask != 0 && !keyed) {
      Pixel* all = image->pixels();
      const size_t count = size_t(surface->w) * size_t(surface->h);
      bool anyAlpha = false;
      for (size_t i = 0; i < count && !anyAlpha; ++i) anyAlpha = AlphaOf(all[i]) != 0;
      if (!anyAlpha) {
        for (size_t i = 0; i < count; ++i) all[i] |= MakePixel(255, 0, 0, 0);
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
