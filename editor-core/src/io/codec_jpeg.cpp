// JPEG through libjpeg-turbo: gray and colour files decode to 8-bit gray or RGB; the APP2 profile and the APP1
// orientation are reported before the decode. CMYK and YCCK files are read elsewhere (the CMYK reader).
#include <cstdio>  // before jpeglib.h, which needs size_t and FILE
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "io/codecs.h"
#include "io/exif.h"
#include "io/jpeg_common.h"

namespace io {

namespace {

class JpegDecoder final : public ImageDecoder {
 public:
  ~JpegDecoder() override { jpeg_destroy_decompress(&cinfo_); }

  Result<void, ImageError> open(std::span<const uint8_t> bytes) {
    cinfo_.err = jpeg_error_setup(&err_);
    if (setjmp(err_.jump)) return fail(ImageError{ImageErrorKind::Decoding, err_.message});
    jpeg_create_decompress(&cinfo_);
    created_ = true;
    jpeg_mem_src(&cinfo_, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&cinfo_, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&cinfo_, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&cinfo_, TRUE);
    if (cinfo_.jpeg_color_space == JCS_CMYK || cinfo_.jpeg_color_space == JCS_YCCK)
      cinfo_.out_color_space = JCS_CMYK;  // only reached when the CMYK reader declined
    else if (cinfo_.num_components == 1)
      cinfo_.out_color_space = JCS_GRAYSCALE;
    else
      cinfo_.out_color_space = JCS_RGB;
    header_.width = cinfo_.image_width;
    header_.height = cinfo_.image_height;
    header_.layout = cinfo_.out_color_space == JCS_GRAYSCALE ? DecodedLayout::L8
                     : cinfo_.out_color_space == JCS_CMYK    ? DecodedLayout::Rgba8
                                                             : DecodedLayout::Rgb8;
    JOCTET* icc = nullptr;
    unsigned int icc_len = 0;
    if (jpeg_read_icc_profile(&cinfo_, &icc, &icc_len) && icc) {
      header_.icc.assign(icc, icc + icc_len);
      std::free(icc);
    }
    for (jpeg_saved_marker_ptr m = cinfo_.marker_list; m; m = m->next) {
      if (m->marker != JPEG_APP0 + 1) continue;
      auto o = exif_orientation_prefixed(std::span<const uint8_t>(m->data, m->data_length));
      if (o) {
        header_.orientation = o;
        break;
      }
    }
    return {};
  }

  bool reports_rows() const override { return true; }

  Result<DecodedImage, ImageError> decode() override {
    // The pixels live in the object, not in a local: a libjpeg error longjmps back here, and a local changed
    // since setjmp may come back stale, leaking the buffer.
    out_ = DecodedImage{};
    if (setjmp(err_.jump)) {
      rows_decoded(nullptr, 0);
      out_ = DecodedImage{};
      return fail(ImageError{ImageErrorKind::Decoding, err_.message});
    }
    jpeg_start_decompress(&cinfo_);
    out_.width = cinfo_.output_width;
    out_.height = cinfo_.output_height;
    out_.layout = header_.layout;
    const unsigned n = static_cast<unsigned>(cinfo_.output_components);
    out_.u8.resize(size_t(out_.width) * out_.height * n);
    const size_t stride = size_t(out_.width) * n;
    while (cinfo_.output_scanline < cinfo_.output_height) {
      // The rows libjpeg has ready in one call (a block row of the output at most), each reported once final.
      JSAMPROW rows[16];
      const JDIMENSION first = cinfo_.output_scanline;
      const JDIMENSION want = std::min<JDIMENSION>(16, cinfo_.output_height - first);
      for (JDIMENSION i = 0; i < want; ++i) rows[i] = out_.u8.data() + size_t(first + i) * stride;
      const JDIMENSION got = jpeg_read_scanlines(&cinfo_, rows, want);
      if (n == 4)  // an Adobe CMYK file the CMYK reader declined: shown as inverted ink, opaque
        for (size_t i = size_t(first) * stride + 3; i < size_t(first + got) * stride; i += 4) out_.u8[i] = 255;
      if (got) rows_decoded(out_.u8.data(), first + got);
    }
    jpeg_finish_decompress(&cinfo_);
    return std::move(out_);
  }

 private:
  jpeg_decompress_struct cinfo_{};
  DecodedImage out_;
  JpegErrorState err_;
  bool created_ = false;
};

}  // namespace

Result<std::unique_ptr<ImageDecoder>, ImageError> make_jpeg_decoder(std::span<const uint8_t> bytes,
                                                                   const DecodeLimits&) {
  return opened_decoder<JpegDecoder>(bytes);
}

}  // namespace io
