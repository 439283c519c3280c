// WebP through libwebp: still images, lossy or lossless, with the ICCP and EXIF chunks read through demux.
#include <webp/decode.h>
#include <webp/demux.h>

#include "io/codecs.h"
#include "io/exif.h"

namespace io {

namespace {

class WebpDecoder final : public ImageDecoder {
 public:
  Result<void, ImageError> open(std::span<const uint8_t> bytes) {
    bytes_ = bytes;
    WebPBitstreamFeatures f;
    VP8StatusCode st = WebPGetFeatures(bytes.data(), bytes.size(), &f);
    if (st != VP8_STATUS_OK) {
      if (st == VP8_STATUS_UNSUPPORTED_FEATURE) return fail(ImageError{ImageErrorKind::UnsupportedVariant, "WebP feature"});
      return fail(ImageError{ImageErrorKind::Decoding, "WebP header"});
    }
    if (f.has_animation) return fail(ImageError{ImageErrorKind::UnsupportedVariant, "animated WebP"});
    header_.width = static_cast<uint32_t>(f.width);
    header_.height = static_cast<uint32_t>(f.height);
    header_.layout = f.has_alpha ? DecodedLayout::Rgba8 : DecodedLayout::Rgb8;
    WebPData data{bytes.data(), bytes.size()};
    WebPDemuxer* demux = WebPDemux(&data);
    if (demux) {
      uint32_t flags = WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS);
      WebPChunkIterator it;
      if ((flags & ICCP_FLAG) && WebPDemuxGetChunk(demux, "ICCP", 1, &it)) {
        header_.icc.assign(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
        WebPDemuxReleaseChunkIterator(&it);
      }
      if ((flags & EXIF_FLAG) && WebPDemuxGetChunk(demux, "EXIF", 1, &it)) {
        header_.orientation = exif_orientation_prefixed(std::span<const uint8_t>(it.chunk.bytes, it.chunk.size));
        WebPDemuxReleaseChunkIterator(&it);
      }
      WebPDemuxDelete(demux);
    }
    return {};
  }

  Result<DecodedImage, ImageError> decode() override {
    DecodedImage out;
    out.width = header_.width;
    out.height = header_.height;
    out.layout = header_.layout;
    unsigned n = layout_channels(out.layout);
    size_t stride = size_t(out.width) * n;
    out.u8.resize(stride * out.height);
    uint8_t* ok = n == 4 ? WebPDecodeRGBAInto(bytes_.data(), bytes_.size(), out.u8.data(), out.u8.size(),
                                              static_cast<int>(stride))
                         : WebPDecodeRGBInto(bytes_.data(), bytes_.size(), out.u8.data(), out.u8.size(),
                                             static_cast<int>(stride));
    if (!ok) return fail(ImageError{ImageErrorKind::Decoding, "WebP data"});
    return out;
  }

 private:
  std::span<const uint8_t> bytes_;
};

}  // namespace

Result<std::unique_ptr<ImageDecoder>, ImageError> make_webp_decoder(std::span<const uint8_t> bytes,
                                                                   const DecodeLimits&) {
  return opened_decoder<WebpDecoder>(bytes);
}

}  // namespace io
