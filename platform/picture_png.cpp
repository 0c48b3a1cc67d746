// PNG pictures decoded by libpng straight into our pixel format: the rows
// go from the inflated stream into the image's buffer, with the colour
// conversion done by libpng on the way, so a map is held once, not as the
// picture library's surface and again as our image.
//
// libpng reports errors by a long jump back to the setjmp of the function
// that called it; the functions that call libpng below hold nothing that
// needs destroying, so the jump skips no destructor.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "platform/pictures.h"
#include "platform/pixel_rows.h"

namespace vrk {
namespace {

struct PngInput {
  ByteSource* source;
  uint64_t at;
};

void ReadData(png_structp png, png_bytep out, png_size_t n) {
  auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
  in->source->Read(in->at, out, n);  // past the end: zeros, which end it with an error
  in->at += n;
}

void Fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void Ignore(png_structp, png_const_charp) {}

struct Header {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int depth = 0;
  int colourType = 0;
  int interlace = 0;
  bool transparency = false;
  int passes = 1;
  // 8-bit colour, with or without alpha, not interlaced, no transparent
  // colour: the form maps come in, read as it is and turned into our pixels
  // in place, a row at a time.
  bool plain = false;
  int channels = 4;
};

bool ReadHeader(png_structp png, png_infop info, Header* h) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_get_IHDR(png, info, &h->width, &h->height, &h->depth, &h->colourType, &h->interlace,
               nullptr, nullptr);
  h->transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  return true;
}

// Asks libpng for 0xAARRGGBB pixels, blue, green, red and alpha in memory,
// whatever the file holds (but for the plain colour of maps, see Header): palettes and grey levels become colours, a
// transparent colour (tRNS) alpha 0, 16-bit channels their high byte, and a
// picture without alpha opaque. Tried on every file of the PNG suite, these
// are exactly the pixels of the picture library's decoding.
bool SetUpConversion(png_structp png, png_infop info, Header* h) {
  if (setjmp(png_jmpbuf(png))) return false;
  h->plain = h->depth == 8 && h->interlace == PNG_INTERLACE_NONE && !h->transparency &&
             (h->colourType == PNG_COLOR_TYPE_RGB || h->colourType == PNG_COLOR_TYPE_RGB_ALPHA);
  if (h->plain) {
    h->channels = h->colourType == PNG_COLOR_TYPE_RGB ? 3 : 4;
    png_read_update_info(png, info);
    return png_get_rowbytes(png, info) == size_t(h->width) * size_t(h->channels);
  }
  if (h->colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (h->colourType == PNG_COLOR_TYPE_GRAY && h->depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (h->transparency) png_set_tRNS_to_alpha(png);
  if (h->depth == 16) png_set_strip_16(png);
  if (h->colourType == PNG_COLOR_TYPE_GRAY || h->colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  if ((h->colourType & PNG_COLOR_MASK_ALPHA) == 0 && !h->transparency) {
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
  png_set_bgr(png);
  h->passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return png_get_rowbytes(png, info) == size_t(h->width) * 4;
}

// Every row of every pass into its place in the buffer; the passes of an
// interlaced picture fill in the rows they share.
bool ReadRows(png_structp png, const Header* h, Pixel* pixels) {
  if (setjmp(png_jmpbuf(png))) return false;
  if (h->plain) {
    for (png_uint_32 y = 0; y < h->height; ++y) {
      Pixel* row = pixels + size_t(y) * h->width;
      const size_t bytes = size_t(h->width) * size_t(h->channels);
      png_read_row(png, reinterpret_cast<png_bytep>(row) + (size_t(h->width) * 4 - bytes), nullptr);
      if (h->channels == 3) {
        RgbRowToPixels(row, h->width);
      } else {
        RgbaRowToPixels(row, h->width);
      }
    }
    return true;
  }
  for (int pass = 0; pass < h->passes; ++pass) {
    for (png_uint_32 y = 0; y < h->height; ++y) {
      png_read_row(png, reinterpret_cast<png_bytep>(pixels + size_t(y) * h->width), nullptr);
    }
  }
  return true;
}

}  // namespace

Direct DecodePngDirect(ByteSource& source, const BufferMaker& makeBuffer, DecodedPicture* out) {
  static_assert(sizeof(Pixel) == 4, "a pixel is four bytes");
  unsigned char signature[8];
  if (source.Read(0, signature, 8) < 8 || png_sig_cmp(signature, 0, 8) != 0) {
    return Direct::NotMine;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, Ignore);
  if (png == nullptr) return Direct::NotMine;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return Direct::NotMine;
  }
  PngInput input{&source, 0};
  png_set_read_fn(png, &input, ReadData);

  // A file that this decoder does not take, or that fails in it, goes to the
  // picture library, which decides as it always has.
  Direct result = Direct::NotMine;
  Header h;
  if (ReadHeader(png, info, &h) && PictureSizeAllowed(h.width, h.height) &&
      SetUpConversion(png, info, &h)) {
    std::shared_ptr<PixelBuffer> buffer;
    try {
      buffer = makeBuffer(size_t(h.width) * size_t(h.height));
    } catch (const std::bad_alloc&) {
      result = Direct::Failed;  // the library would need more still
    }
    if (buffer && ReadRows(png, &h, buffer->data())) {
      out->width = int(h.width);
      out->height = int(h.height);
      out->pixels = std::move(buffer);
      result = Direct::Decoded;
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return result;
}

}  // namespace vrk
