// PNG through libpng: palettes, low bit depths and tRNS expanded, 16-bit samples kept, the iCCP profile and
// the eXIf orientation reported before the decode.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "io/codecs.h"
#include "io/exif.h"

namespace io {

namespace {

// Decodes PNG bytes held in memory through libpng, with PngState as the link between its C
// callbacks and the decoder. open() reads everything before the pixels, sets the conversions and
// fills header_; decode() continues on the same libpng structs, so it runs once, after a
// successful open(). Errors come back by longjmp to the setjmp of the method that is running, with
// the text left in PngState. The input is viewed, not copied, and must outlive the decoder.
struct PngState {
  std::span<const uint8_t> bytes;
  size_t pos = 0;
  std::string error;
};

void png_read_bytes(png_structp png, png_bytep out, png_size_t n) {
  auto* s = static_cast<PngState*>(png_get_io_ptr(png));
  // pos never passes the size, so the subtraction cannot wrap. png_error does not return, which
  // keeps the copy below from running on short input.
  if (n > s->bytes.size() - s->pos) png_error(png, "unexpected end of file");
  std::memcpy(out, s->bytes.data() + s->pos, n);
  s->pos += n;
}
// libpng requires that an error handler never returns. The message is copied into the state first,
// since the jump leaves this frame behind.
void png_on_error(png_structp png, png_const_charp msg) {
  auto* s = static_cast<PngState*>(png_get_error_ptr(png));
  s->error = msg ? msg : "PNG error";
  png_longjmp(png, 1);
}
// Warnings are dropped, so a file with flaws libpng tolerates still opens.
void png_on_warning(png_structp, png_const_charp) {}

class PngDecoder final : public ImageDecoder {
 public:
  ~PngDecoder() override {
    // Also frees the structs after an open() that failed halfway; info_ may still be null then.
    if (png_) png_destroy_read_struct(&png_, &info_, nullptr);
  }

  Result<void, ImageError> open(std::span<const uint8_t> bytes, const DecodeLimits& limits) {
    st_.bytes = bytes;
    // libpng keeps the address of st_ for both errors and reads, so the decoder object must not
    // move once open() has begun.
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st_, png_on_error, png_on_warning);
    if (!png_) return fail(ImageError{ImageErrorKind::Decoding, "PNG reader"});
    info_ = png_create_info_struct(png_);
    if (!info_) return fail(ImageError{ImageErrorKind::Decoding, "PNG reader"});
    // Must come before the first libpng call that can raise an error, as png_on_error jumps here.
    if (setjmp(png_jmpbuf(png_))) return fail(ImageError{ImageErrorKind::Decoding, st_.error});
    png_set_read_fn(png_, &st_, png_read_bytes);
    // Callers check the sides first with their own messages; decode() still refuses what the limits forbid,
    // so no caller can allocate for a lying header.
    limits_ = limits;
    // Limits the memory libpng may take for one chunk to 64 MiB, so a stated chunk length cannot
    // ask for more.
    png_set_chunk_malloc_max(png_, 64u << 20);
    png_read_info(png_, info_);
    png_uint_32 w = 0, h = 0;
    int depth = 0, type = 0;
    png_get_IHDR(png_, info_, &w, &h, &depth, &type, nullptr, nullptr, nullptr);
    // These conversions bring every file to 8 or 16-bit samples in one to four channels. A palette
    // file with tRNS, for example, ends as RGBA.
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png_);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png_);
    if (png_get_valid(png_, info_, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png_);
    // PNG stores 16-bit samples high byte first; the swap gives the order that a little-endian
    // machine reads as uint16_t.
    if (depth == 16) png_set_swap(png_);
    // libpng returns the number of passes, 1 for a file that is not interlaced.
    interlaced_ = png_set_interlace_handling(png_) > 1;
    // Applies the requested conversions to info_. The channels, depth and row size read after this
    // describe the output, not the file.
    png_read_update_info(png_, info_);
    int channels = png_get_channels(png_, info_);
    int out_depth = png_get_bit_depth(png_, info_);
    bool sixteen = out_depth == 16;
    static const DecodedLayout l8[] = {DecodedLayout::L8, DecodedLayout::La8, DecodedLayout::Rgb8,
                                       DecodedLayout::Rgba8};
    static const DecodedLayout l16[] = {DecodedLayout::L16, DecodedLayout::La16, DecodedLayout::Rgb16,
                                        DecodedLayout::Rgba16};
    if (channels < 1 || channels > 4) return fail(ImageError{ImageErrorKind::UnsupportedVariant, "PNG channels"});
    header_.width = w;
    header_.height = h;
    header_.layout = sixteen ? l16[channels - 1] : l8[channels - 1];
    png_charp name = nullptr;
    int comp = 0;
    png_bytep prof = nullptr;
    png_uint_32 plen = 0;
    // The profile memory belongs to info_, so its bytes are copied into header_.
    if (png_get_iCCP(png_, info_, &name, &comp, &prof, &plen) && prof && plen > 0)
      header_.icc.assign(prof, prof + plen);
#ifdef PNG_eXIf_SUPPORTED
    png_bytep exif = nullptr;
    png_uint_32 elen = 0;
    if (png_get_eXIf_1(png_, info_, &elen, &exif) && exif && elen > 0)
      header_.orientation = exif_orientation_prefixed(std::span<const uint8_t>(exif, elen));
#endif
    return {};
  }

  // An interlaced image has no finished rows until its last pass, so rows are promised only for
  // single-pass files.
  bool reports_rows() const override { return !interlaced_; }

  Result<DecodedImage, ImageError> decode() override {
    DecodedImage out;
    out.width = header_.width;
    out.height = header_.height;
    out.layout = header_.layout;
    size_t rowbytes = png_get_rowbytes(png_, info_);
    // Dividing the limit avoids a product that could overflow. With a limit of 1000 bytes and 300
    // rows the quotient is 3, so rows of 4 bytes are refused. The test on the height guards the
    // division.
    if (header_.width > limits_.max_width || header_.height > limits_.max_height ||
        (header_.height != 0 && rowbytes > limits_.max_alloc / header_.height))
      return fail(ImageError{ImageErrorKind::Limits, "PNG image exceeds the decode limits"});
    size_t total = rowbytes * header_.height;
    bool sixteen = layout_is_high_depth(header_.layout);
    // The row table and pixel buffers are built before setjmp, so an error jump finds them
    // unchanged and the return frees them normally.
    std::vector<png_bytep> rows(header_.height);
    uint8_t* base = nullptr;
    if (sixteen) {
      out.u16.resize(total / 2);
      base = reinterpret_cast<uint8_t*>(out.u16.data());
    } else {
      out.u8.resize(total);
      base = out.u8.data();
    }
    for (uint32_t y = 0; y < header_.height; ++y) rows[y] = base + y * rowbytes;
    // The jump target set in open() died when that method returned, so decode() has to set its own
    // before it calls libpng for pixels.
    if (setjmp(png_jmpbuf(png_))) {
      rows_decoded(nullptr, 0);
      return fail(ImageError{ImageErrorKind::Decoding, st_.error});
    }
    if (!interlaced_) {
      // Row by row, as png_read_image reads a file of one pass, so that each row is reported once final.
      for (uint32_t y = 0; y < header_.height; ++y) {
        png_read_row(png_, rows[y], nullptr);
        rows_decoded(base, y + 1);
      }
    } else {
      png_read_image(png_, rows.data());
      report_rows_decoded(header_.height, header_.height);  // the passes end together
    }
    return out;
  }

 private:
  PngState st_;
  DecodeLimits limits_;
  bool interlaced_ = false;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

}  // namespace

// The decoder is created on the heap before open(), so the address of its state stays valid when
// the pointer is moved to the caller. If open() fails, the destructor releases the libpng structs.
Result<std::unique_ptr<ImageDecoder>, ImageError> make_png_decoder(std::span<const uint8_t> bytes,
                                                                  const DecodeLimits& limits) {
  auto d = std::make_unique<PngDecoder>();
  auto r = d->open(bytes, limits);
  if (!r) return fail(std::move(r).error());
  return std::unique_ptr<ImageDecoder>(std::move(d));
}

}  // namespace io
