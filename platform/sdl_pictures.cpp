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

bool IsBmp(ByteSource& source) {
  char head[2];
  return source.Read(0, head, 2) == 2 && head[0] == 'B' && head[1] == 'M';
}

// A picture's bytes as an SDL_RWops, read through the source, so that reads
// past the end fill the rest of the caller's buffer with zeros. SDL_image's
// PNG reader does not look at how much a read gave: at the end of a broken
// file it would otherwise see its last bytes again and again and read
// "chunks" forever. Zeros make a chunk of no valid type, which ends the
// reading with an error.
struct SourceReader {
  ByteSource* source;
  uint64_t at;
};

int ReaderSeek(SDL_RWops* rw, int offset, int whence) {
  auto* r = static_cast<SourceReader*>(rw->hidden.unknown.data1);
  const int64_t size = int64_t(r->source->Size());
  const int64_t base = whence == RW_SEEK_SET ? 0 : whence == RW_SEEK_CUR ? int64_t(r->at) : size;
  const int64_t to = std::clamp<int64_t>(base + offset, 0, size);
  r->at = uint64_t(to);
  return int(std::min<int64_t>(to, INT_MAX));
}

int ReaderRead(SDL_RWops* rw, void* out, int size, int count) {
  auto* r = static_cast<SourceReader*>(rw->hidden.unknown.data1);
  if (size <= 0 || count <= 0) return 0;
  const size_t wanted = size_t(size) * size_t(count);
  const size_t got = r->source->Read(r->at, out, wanted);
  // Only whole objects count as read; the rest of the buffer is zeros.
  const size_t whole = got / size_t(size) * size_t(size);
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

bool DecodeWithLibrary(ByteSource& source, const BufferMaker& makeBuffer, DecodedPicture* out) {
  if (source.Size() > uint64_t(INT_MAX)) return false;
  SourceReader reader{&source, 0};
  SDL_RWops* rw = SDL_AllocRW();
  if (rw == nullptr) return false;
  rw->seek = ReaderSeek;
  rw->read = ReaderRead;
  rw->write = ReaderWrite;
  rw->close = ReaderClose;
  rw->hidden.unknown.data1 = &reader;
  SDL_Surface* surface = IMG_Load_RW(rw, 1);
  if (surface == nullptr) return false;
  // SDL_image hands some pictures it cannot read (a BMP holding a PNG or a
  // JPEG) over as a surface of 0 bits per pixel with no rows: refuse those,
  // and pictures larger than a window shows.
  const int bytesPerPixel = surface->format->BytesPerPixel;
  if (surface->pixels == nullptr || bytesPerPixel < 1 || bytesPerPixel > 4 ||
      !PictureSizeAllowed(surface->w, surface->h) || surface->pitch < surface->w * bytesPerPixel) {
    SDL_FreeSurface(surface);
    return false;
  }

  bool decoded = false;
  try {
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    const SDL_PixelFormat* f = surface->format;
    const bool pairs = GreyAlphaPairs(f);
    // In the grey and alpha pairs the alpha byte already carries the
    // transparent level; the colour key set beside it means nothing.
    const bool keyed = (surface->flags & SDL_SRCCOLORKEY) != 0 && !pairs;
    const int bpp = f->BytesPerPixel;
    const size_t count = size_t(surface->w) * size_t(surface->h);
    std::shared_ptr<PixelBuffer> buffer = makeBuffer(count);
    Pixel* const all = buffer->data();
    for (int y = 0; y < surface->h; ++y) {
      const Uint8* row = static_cast<const Uint8*>(surface->pixels) + size_t(y) * surface->pitch;
      Pixel* to = all + size_t(y) * size_t(surface->w);
      for (int x = 0; x < surface->w; ++x) {
        const Uint8* p = row + size_t(x) * size_t(bpp);
        const Uint32 raw = ReadRaw(p, bpp);
        unsigned r, g, b, a;
        if (pairs) {
          r = g = b = p[0];
          a = p[1];
        } else if (f->palette != nullptr) {
          const int colours = f->palette->ncolors;
          // An index past the palette shows black.
          const SDL_Color c = int(raw) < colours ? f->palette->colors[raw] : SDL_Color{0, 0, 0, 0};
          r = c.r, g = c.g, b = c.b, a = 255;
        } else {
          r = Channel(raw, f->Rmask, f->Rshift);
          g = Channel(raw, f->Gmask, f->Gshift);
          b = Channel(raw, f->Bmask, f->Bshift);
          a = f->Amask ? Channel(raw, f->Amask, f->Ashift) : 255;
        }
        if (keyed && raw == f->colorkey) a = 0;
        to[x] = MakePixel(a, r, g, b);
      }
    }
    if (IsBmp(source) && f->Amask != 0 && !keyed) MakeOpaqueWithoutAlpha(all, count);
    out->width = surface->w;
    out->height = surface->h;
    out->pixels = std::move(buffer);
    decoded = true;
  } catch (const std::bad_alloc&) {
    decoded = false;
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  SDL_FreeSurface(surface);
  return decoded;
}

}  // namespace vrk
