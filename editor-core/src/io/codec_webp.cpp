// WebP through libwebp: still images, lossy or lossless, with the ICCP and EXIF chunks read through demux.
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>

#include "io/codecs.h"
#include "io/exif.h"

namespace io {

namespace {

// Borrows the encoded bytes for its whole life: open() reads the header and metadata from them,
// and decode() goes through the same bytes again for the pixels.
class WebpDecoder final : public ImageDecoder {
 public:
  Result<void, ImageError> open(std::span<const uint8_t> bytes) {
    bytes_ = bytes;
    WebPBitstreamFeatures f;
    VP8StatusCode st = WebPGetFeatures(bytes.data(), bytes.size(), &f);
    if (st != VP8_STATUS_OK) {
      // Kept apart from a damaged header, so that the user can be told the file is a form that is
      // not read rather than corrupt.
      if (st == VP8_STATUS_UNSUPPORTED_FEATURE) return fail(ImageError{ImageErrorKind::UnsupportedVariant, "WebP feature"});
      return fail(ImageError{ImageErrorKind::Decoding, "WebP header"});
    }
    if (f.has_animation) return fail(ImageError{ImageErrorKind::UnsupportedVariant, "animated WebP"});
    header_.width = static_cast<uint32_t>(f.width);
    header_.height = static_cast<uint32_t>(f.height);
    header_.layout = f.has_alpha ? DecodedLayout::Rgba8 : DecodedLayout::Rgb8;
    WebPData data{bytes.data(), bytes.size()};
    WebPDemuxer* demux = WebPDemux(&data);
    // Metadata is optional: without a demuxer the profile and orientation stay empty and open()
    // still succeeds.
    if (demux) {
      uint32_t flags = WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS);
      WebPChunkIterator it;
      if ((flags & ICCP_FLAG) && WebPDemuxGetChunk(demux, "ICCP", 1, &it)) {
        // Copied, because the iterator's bytes are only borrowed while header_ lasts as long as
        // the decoder. The iterator is released only after a successful get.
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
    // Fed a slice at a time, so that the rows it has finished can be counted as it goes.
    WebPIDecoder* dec = WebPINewRGB(n == 4 ? MODE_RGBA : MODE_RGB, out.u8.data(), out.u8.size(), static_cast<int>(stride));
    if (!dec) return fail(ImageError{ImageErrorKind::Decoding, "WebP decoder"});
    constexpr size_t SLICE = size_t(1) << 18;
    // Suspended means that more input is wanted, so it serves as the starting state and as the
    // condition to go on. Success or an error ends the loop early.
    VP8StatusCode status = VP8_STATUS_SUSPENDED;
    for (size_t at = 0; at < bytes_.size() && status == VP8_STATUS_SUSPENDED; at += SLICE) {
      // The last slice is cut to what is left: 600000 bytes go in as 262144, 262144 and 75712.
      status = WebPIAppend(dec, bytes_.data() + at, std::min(SLICE, bytes_.size() - at));
      int last_y = 0;
      // The getter returns null while no output is available yet, and then nothing is reported.
      if (WebPIDecGetRGB(dec, &last_y, nullptr, nullptr, nullptr)) report_rows_decoded(uint64_t(last_y), out.height);
    }
    // Deleted before the status is looked at, so both outcomes free it; the pixels belong to out
    // and stay.
    WebPIDelete(dec);
    // A decoder still suspended after the last slice had too little data, so truncated and empty
    // input fail here too.
    if (status != VP8_STATUS_OK) return fail(ImageError{ImageErrorKind::Decoding, "WebP data"});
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
