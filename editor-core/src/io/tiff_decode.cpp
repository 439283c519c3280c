/*
 * Reads TIFF images through libtiff, from memory or from a file. TiffReader opens the source,
 * collects the layout fields and copies the samples out interleaved, whichever way the file stores
 * them. TiffDecoder builds on it: open fills the header and picks one of two roads, and decode
 * follows that choice. Common grey and RGB layouts keep their sample depth, while the others go
 * through libtiff's conversion to 8-bit RGBA. A memory budget given at open limits the direct
 * road's buffers.
 */
#include "io/tiff_decode.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>

#include "raster/pool.h"

namespace io {

// Ownership of the source moves into the reader before libtiff gets a plain pointer to it, so the
// source lives as long as the handle. Missing width or height fails the open; the other fields
// fall back to a default.
Result<std::unique_ptr<TiffReader>, std::string> TiffReader::open(std::unique_ptr<TiffSource> source) {
  std::unique_ptr<TiffReader> r(new TiffReader());
  r->source_ = std::move(source);
  std::string err;
  r->tif_ = tiff_open_source(r->source_.get(), 1ull << 30, &err);
  if (!r->tif_) return fail(err);
  TIFF* t = r->tif_;
  TiffFields& f = r->f_;
  if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &f.width) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &f.height))
    return fail(std::string("TIFF without image size"));
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &f.spp);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &f.bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &f.sample_format);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &f.planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &f.orientation);
  TIFFGetFieldDefaulted(t, TIFFTAG_INKSET, &f.inkset);
  // Without a stated photometric, three or more samples are taken as RGB and fewer as grey where
  // zero is black.
  if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &f.photometric))
    f.photometric = f.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  uint16_t n_extra = 0;
  uint16_t* extra = nullptr;
  // The array belongs to libtiff, so its values are copied.
  if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &n_extra, &extra) && extra) f.extra.assign(extra, extra + n_extra);
  return r;
}

// The handle is closed in the destructor's body, before the members are destroyed, while the
// source it reads through still exists.
TiffReader::~TiffReader() { tiff_close(tif_); }

namespace {

// The first `keep` samples of every pixel. What will be held is checked against `max_bytes` before anything is
// allocated, and stored data that cannot fill a chunk is refused before its buffer exists: a few bytes of file
// can state a size of gigabytes.
template <class S>
Result<void, ImageError> read_into(TIFF* t, const TiffFields& f, SampleBuffer<S>& out, uint64_t keep,
                                   uint64_t max_bytes) {
  auto corrupt = [](const char* what) { return fail(ImageError{ImageErrorKind::Decoding, what}); };
  auto too_large = [] { return fail(ImageError{ImageErrorKind::Limits, "TIFF samples over the memory budget"}); };
  const uint64_t w = f.width, h = f.height, spp = f.spp;
  keep = std::min<uint64_t>(keep, spp);
  if (keep == 0 || w == 0 || h == 0) return corrupt("TIFF layout");
  const uint64_t px = w * h;  // sides are below 2^32 each
  // Dividing the budget avoids a product that could overflow. With 4 kept samples of 2 bytes, a
  // budget of 80 bytes admits 10 pixels.
  if (px > max_bytes / (keep * sizeof(S))) return too_large();
  const uint64_t out_bytes = px * keep * sizeof(S);
  // With one sample per pixel, separate planes and interleaved storage are the same, so that case
  // takes the simpler interleaved road.
  const bool planar = f.planar == PLANARCONFIG_SEPARATE && spp > 1;
  const uint64_t chunk_spp = planar ? 1 : spp;
  const uint64_t planes = planar ? keep : 1;  // planes past the kept samples are never read
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
  // A chunk buffer of `bytes` for chunk `idx`: within what is left of the budget, and for stored data the file
  // must hold at least the chunk.
  auto chunk_ok = [&](uint64_t bytes, uint64_t idx) -> Result<void, ImageError> {
    // The check above ensures that out_bytes is within max_bytes, so the subtraction can't wrap.
    if (bytes > max_bytes - out_bytes) return too_large();
    // A compressed chunk is normally shorter than its decoded size, so its byte count proves
    // nothing; for stored data a shorter count means missing samples.
    if (compression == COMPRESSION_NONE && TIFFGetStrileByteCount(t, static_cast<uint32_t>(idx)) < bytes)
      return corrupt(TIFFIsTiled(t) ? "TIFF tile data" : "TIFF strip data");
    return {};
  };
  std::vector<uint8_t> buf;
  if (TIFFIsTiled(t)) {
    uint32_t tw = 0, th = 0;
    TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(t, TIFFTAG_TILELENGTH, &th);
    if (tw == 0 || th == 0) return corrupt("TIFF tile size");
    tmsize_t tsize = TIFFTileSize(t);
    // The copy below indexes whole tiles by tw and th, so the decoded tile must hold that many
    // samples of type S; otherwise it would read past the buffer.
    if (tsize <= 0 || uint64_t(tsize) < uint64_t(tw) * th * chunk_spp * sizeof(S)) return corrupt("TIFF tile size");
    if (auto ok = chunk_ok(uint64_t(tsize), TIFFComputeTile(t, 0, 0, 0, 0)); !ok) return fail(ok.error());
    out.resize(px * keep);  // every sample is written below
    buf.resize(static_cast<size_t>(tsize));
    for (uint16_t plane = 0; plane < planes; ++plane)
      for (uint64_t ty = 0; ty < h; ty += th)
        for (uint64_t tx = 0; tx < w; tx += tw) {
          ttile_t idx = TIFFComputeTile(t, uint32_t(tx), uint32_t(ty), 0, plane);
          // The first tile was checked before the allocation; each further one is checked as its
          // turn comes.
          if (compression == COMPRESSION_NONE && TIFFGetStrileByteCount(t, idx) < uint64_t(tsize))
            return corrupt("TIFF tile data");
          if (TIFFReadEncodedTile(t, idx, buf.data(), tsize) < 0) return corrupt("TIFF tile data");
          // Progress is counted once per row of tiles, after its rightmost tile, and across
          // planes. For 3 planes of 100 rows and tiles 64 high, the end of the second plane
          // reports 200 of 300.
          if (tx + tw >= w) report_rows_decoded(plane * h + std::min<uint64_t>(ty + th, h), planes * h);
          const S* src = reinterpret_cast<const S*>(buf.data());
          // Tiles at the right and bottom edges are stored at full size; the part outside the
          // image is skipped.
          for (uint64_t yy = 0; yy < th && ty + yy < h; ++yy)
            for (uint64_t xx = 0; xx < tw && tx + xx < w; ++xx) {
              // A tile row is tw pixels wide even when the image ends inside it, so the source
              // steps by tw and the destination by w.
              const S* s = src + (yy * tw + xx) * chunk_spp;
              S* d = out.data() + ((ty + yy) * w + tx + xx) * keep;
              if (planar)
                d[plane] = s[0];
              else
                std::memcpy(d, s, keep * sizeof(S));
            }
        }
    return {};
  }
  uint32_t rps = 0;
  TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rps);
  // A file without RowsPerStrip gets libtiff's default, the largest 32-bit value, which means one
  // strip for the whole image. Limiting it to the height keeps the size computed below realistic.
  if (rps == 0 || rps > h) rps = static_cast<uint32_t>(h);
  tmsize_t ssize = TIFFStripSize(t);
  uint64_t need = uint64_t(rps) * w * chunk_spp * sizeof(S);
  if (ssize <= 0 || uint64_t(ssize) < need) return corrupt("TIFF strip size");
  if (!planar && keep < spp) {
    // Samples past the kept ones are dropped row by row, so no strip of all of them is ever held.
    const tmsize_t row_size = TIFFScanlineSize(t);
    if (row_size <= 0 || uint64_t(row_size) < w * spp * sizeof(S)) return corrupt("TIFF strip size");
    if (auto ok = chunk_ok(uint64_t(row_size), 0); !ok) return fail(ok.error());
    if (compression == COMPRESSION_NONE && TIFFGetStrileByteCount(t, 0) < std::min<uint64_t>(rps, h) * uint64_t(row_size))
      return corrupt("TIFF strip data");
    out.resize(px * keep);  // every sample is written below
    buf.resize(static_cast<size_t>(row_size));
    for (uint64_t y = 0; y < h; ++y) {
      // Rows are requested in ascending order, which lets libtiff decode a compressed strip in one
      // pass instead of starting it again.
      if (TIFFReadScanline(t, buf.data(), static_cast<uint32_t>(y), 0) < 0) return corrupt("TIFF strip data");
      report_rows_decoded(y + 1, h);
      const S* src = reinterpret_cast<const S*>(buf.data());
      S* d = out.data() + y * w * keep;
      // Each pixel advances spp samples in the source but keep in the output: with 5 stored and 4
      // kept, the fifth is stepped over.
      for (uint64_t x = 0; x < w; ++x) std::memcpy(d + x * keep, src + x * spp, keep * sizeof(S));
    }
    return {};
  }
  if (auto ok = chunk_ok(uint64_t(ssize), 0); !ok) return fail(ok.error());
  out.resize(px * keep);  // every sample is written below
  // Chunky strips hold the kept samples as they are: each decodes straight into its rows.
  if (!planar) {
    for (uint64_t y = 0; y < h; y += rps) {
      tstrip_t idx = TIFFComputeStrip(t, uint32_t(y), 0);
      // The last strip may be shorter: 100 rows at 32 per strip give 32, 32, 32 and 4. Asking for
      // exactly these bytes keeps the decoder from writing past the end of the output.
      const uint64_t rows = std::min<uint64_t>(rps, h - y);
      const uint64_t bytes = rows * w * keep * sizeof(S);
      if (compression == COMPRESSION_NONE && TIFFGetStrileByteCount(t, idx) < bytes) return corrupt("TIFF strip data");
      S* rows_at = out.data() + y * w * keep;
      const tmsize_t got = TIFFReadEncodedStrip(t, idx, rows_at, static_cast<tmsize_t>(bytes));
      if (got < 0) return corrupt("TIFF strip data");
      // A strip that decodes short leaves the rest of its rows zero, not what the memory held.
      if (uint64_t(got) < bytes) std::memset(reinterpret_cast<uint8_t*>(rows_at) + got, 0, bytes - uint64_t(got));
      report_rows_decoded(y + rows, h);
    }
    return {};
  }
  // What remains is separate planes stored in strips. Each strip holds one sample per pixel, so it
  // needs a buffer before its samples are spread out.
  buf.resize(static_cast<size_t>(ssize));
  for (uint16_t plane = 0; plane < planes; ++plane)
    for (uint64_t y = 0; y < h; y += rps) {
      tstrip_t idx = TIFFComputeStrip(t, uint32_t(y), plane);
      uint64_t rows = std::min<uint64_t>(rps, h - y);
      if (compression == COMPRESSION_NONE && TIFFGetStrileByteCount(t, idx) < rows * w * chunk_spp * sizeof(S))
        return corrupt("TIFF strip data");
      if (TIFFReadEncodedStrip(t, idx, buf.data(), ssize) < 0) return corrupt("TIFF strip data");
      const S* src = reinterpret_cast<const S*>(buf.data());
      // Plane p fills every keep-th sample, starting at p: with 3 kept samples, pixel 2 of plane 1
      // goes to index 2 * 3 + 1 = 7.
      for (uint64_t i = 0; i < rows * w; ++i) out[(y * w + i) * keep + plane] = src[i];
      report_rows_decoded(plane * h + y + rows, planes * h);
    }
  return {};
}

}  // namespace

// Reads the samples into the one vector that fits their type and leaves the other two empty. A
// keep of 0 asks for all samples of a pixel. Integer samples of 8 and 16 bits are copied bit for
// bit whatever their stated format, and of the floating-point formats 32 bits is accepted.
Result<TiffSamples, ImageError> TiffReader::read_samples(unsigned keep, uint64_t max_bytes) {
  TiffSamples s;
  Result<void, ImageError> r;
  if (keep == 0) keep = f_.spp;
  if (f_.bits == 8 && f_.sample_format != SAMPLEFORMAT_IEEEFP)
    r = read_into(tif_, f_, s.u8, keep, max_bytes);
  else if (f_.bits == 16 && f_.sample_format != SAMPLEFORMAT_IEEEFP)
    r = read_into(tif_, f_, s.u16, keep, max_bytes);
  else if (f_.bits == 32 && f_.sample_format == SAMPLEFORMAT_IEEEFP)
    r = read_into(tif_, f_, s.f32, keep, max_bytes);
  else
    return fail(ImageError{ImageErrorKind::UnsupportedVariant, "TIFF sample type"});
  if (!r) return fail(r.error());
  // libtiff can report an error and still return success from a read. A recorded message therefore
  // fails the result, except for the bare text "TIFF error".
  if (!tiff_last_error(tif_).empty() && tiff_last_error(tif_) != "TIFF error")
    return fail(ImageError{ImageErrorKind::Decoding, tiff_last_error(tif_)});
  return s;
}

namespace {

// The decoder's two steps depend on each other: open must succeed before decode, since it sets the
// reader, the header and the choice of road that decode relies on. On the direct road decode can
// move the sample buffer into the image without a copy.
class TiffDecoder final : public ImageDecoder {
 public:
  Result<void, ImageError> open(std::unique_ptr<TiffSource> source, const DecodeLimits& limits) {
    max_bytes_ = limits.max_alloc;
    auto r = TiffReader::open(std::move(source));
    if (!r) return fail(ImageError{ImageErrorKind::Decoding, r.error()});
    reader_ = std::move(*r);
    const TiffFields& f = reader_->fields();
    header_.width = f.width;
    header_.height = f.height;
    // A value outside 1 to 8 is not a TIFF orientation, so the header keeps its default.
    if (f.orientation >= 1 && f.orientation <= 8) header_.orientation = static_cast<uint8_t>(f.orientation);
    uint32_t icc_len = 0;
    void* icc = nullptr;
    // The profile bytes belong to libtiff and are copied into the header.
    if (TIFFGetField(reader_->handle(), TIFFTAG_ICCPROFILE, &icc_len, &icc) && icc && icc_len)
      header_.icc.assign(static_cast<uint8_t*>(icc), static_cast<uint8_t*>(icc) + icc_len);
    // An undefined sample format is read as unsigned integers.
    bool uint_ = f.sample_format == SAMPLEFORMAT_UINT || f.sample_format == SAMPLEFORMAT_VOID;
    bool flt = f.sample_format == SAMPLEFORMAT_IEEEFP && f.bits == 32;
    bool gray = f.photometric == PHOTOMETRIC_MINISBLACK && f.spp >= 1;
    bool rgb = f.photometric == PHOTOMETRIC_RGB && f.spp >= 3;
    unsigned colour = gray ? 1 : 3;
    // The first sample after the colour counts as alpha, whatever the file says of its extra
    // samples. Further ones are dropped: RGB with 5 samples becomes a 4-channel image.
    bool alpha = (gray || rgb) && f.spp > colour;
    // Palette, CMYK, white-is-zero grey and integer depths other than 8 and 16 are among the
    // layouts that leave this false and go to libtiff's conversion.
    direct_ = (gray || rgb) && ((uint_ && (f.bits == 8 || f.bits == 16)) || flt);
    if (direct_) {
      // This counts the samples to read from the file, which for float grey is fewer than the
      // layout's channels: 1 or 2 against 3 or 4. decode makes up the difference.
      channels_ = colour + (alpha ? 1 : 0);
      if (flt)
        header_.layout = alpha ? DecodedLayout::RgbaF32 : DecodedLayout::RgbF32;
      else if (f.bits == 8)
        header_.layout = gray ? (alpha ? DecodedLayout::La8 : DecodedLayout::L8)
                              : (alpha ? DecodedLayout::Rgba8 : DecodedLayout::Rgb8);
      else
        header_.layout = gray ? (alpha ? DecodedLayout::La16 : DecodedLayout::L16)
                              : (alpha ? DecodedLayout::Rgba16 : DecodedLayout::Rgb16);
      return {};
    }
    char emsg[1024] = {0};
    // Asking here lets a layout that libtiff can't convert fail at open, before any pixels are
    // decoded.
    if (!TIFFRGBAImageOK(reader_->handle(), emsg)) {
      // libtiff says "Sorry, can not handle ..." of layouts it does not read (64-bit samples, for one); other
      // texts name a missing or contradictory field.
      const bool variant = std::strncmp(emsg, "Sorry", 5) == 0;
      return fail(ImageError{variant ? ImageErrorKind::UnsupportedVariant : ImageErrorKind::Decoding,
                             emsg[0] ? emsg : "TIFF layout"});
    }
    header_.layout = DecodedLayout::Rgba8;
    return {};
  }

  Result<DecodedImage, ImageError> decode() override {
    DecodedImage out;
    out.width = header_.width;
    out.height = header_.height;
    out.layout = header_.layout;
    const TiffFields& f = reader_->fields();
    if (!direct_) return decode_rgba(out);
    auto s = reader_->read_samples(channels_, max_bytes_);
    if (!s) return fail(s.error());
    const uint64_t px = uint64_t(f.width) * f.height;
    const unsigned spp = std::min<unsigned>(channels_, f.spp);  // samples kept per pixel
    const bool gray_float = f.sample_format == SAMPLEFORMAT_IEEEFP && f.photometric == PHOTOMETRIC_MINISBLACK;
    auto pick = [&](auto& src, auto& dst) {
      const unsigned n = layout_channels(out.layout);
      // When the kept samples already match the layout, the buffer is moved instead of copied.
      // Float grey always takes the loop below, because its layout is RGB or RGBA.
      if (spp == n && !gray_float) {
        dst = std::move(src);
        return;
      }
      dst.resize(px * n);
      for (uint64_t i = 0; i < px; ++i) {
        auto* d = dst.data() + i * n;
        const auto* sp = src.data() + i * spp;
        if (gray_float) {
          // Grey is repeated into the three colour channels, and a second sample becomes alpha:
          // (0.5, 1.0) turns into (0.5, 0.5, 0.5, 1.0).
          d[0] = d[1] = d[2] = sp[0];
          if (n == 4) d[3] = sp[1];
        } else {
          for (unsigned c = 0; c < n; ++c) d[c] = sp[c];
        }
      }
    };
    if (!s->u8.empty() || f.bits == 8) pick(s->u8, out.u8);
    else if (!s->u16.empty() || f.bits == 16) pick(s->u16, out.u16);
    else pick(s->f32, out.f32);
    return out;
  }

 private:
  // Lets libtiff convert the image to packed 32-bit pixels, then splits them into RGBA bytes.
  Result<DecodedImage, ImageError> decode_rgba(DecodedImage& out) {
    TIFFRGBAImage img;
    char emsg[1024] = {0};
    if (!TIFFRGBAImageBegin(&img, reader_->handle(), 0, emsg))
      return fail(ImageError{ImageErrorKind::Decoding, emsg[0] ? emsg : "TIFF layout"});
    img.req_orientation = img.orientation;  // no flip here: the orientation step does it for every layout
    std::vector<uint32_t> px(uint64_t(out.width) * out.height);
    int ok = TIFFRGBAImageGet(&img, px.data(), out.width, out.height);
    // The conversion state is released before the result is tested, so the failing path frees it
    // too.
    TIFFRGBAImageEnd(&img);
    if (!ok) return fail(ImageError{ImageErrorKind::Decoding, tiff_last_error(reader_->handle())});
    out.u8.resize(px.size() * 4);
    for (size_t i = 0; i < px.size(); ++i) {
      uint32_t v = px[i];
      // libtiff packs red into the lowest byte and alpha into the highest. Its macros take the
      // channels out by shifting, so the result doesn't depend on the machine's byte order.
      out.u8[i * 4 + 0] = uint8_t(TIFFGetR(v));
      out.u8[i * 4 + 1] = uint8_t(TIFFGetG(v));
      out.u8[i * 4 + 2] = uint8_t(TIFFGetB(v));
      out.u8[i * 4 + 3] = uint8_t(TIFFGetA(v));
    }
    return out;
  }

  std::unique_ptr<TiffReader> reader_;
  bool direct_ = false;
  // Samples per pixel to read on the direct road; it stays 0 when libtiff converts the image.
  unsigned channels_ = 0;
  uint64_t max_bytes_ = UINT64_MAX;
};

}  // namespace

// Opens the decoder before handing it out, so a caller that receives one can read its header and
// decode, and a failed open returns the error instead.
Result<std::unique_ptr<ImageDecoder>, ImageError> make_tiff_decoder(std::unique_ptr<TiffSource> source,
                                                                   const DecodeLimits& limits) {
  auto d = std::make_unique<TiffDecoder>();
  auto r = d->open(std::move(source), limits);
  if (!r) return fail(std::move(r).error());
  return std::unique_ptr<ImageDecoder>(std::move(d));
}

Result<std::unique_ptr<ImageDecoder>, ImageError> make_tiff_bytes_decoder(std::span<const uint8_t> bytes,
                                                                         const DecodeLimits& limits) {
  return make_tiff_decoder(std::make_unique<MemoryTiffSource>(bytes), limits);
}

Result<std::unique_ptr<ImageDecoder>, ImageError> make_tiff_file_decoder(const std::filesystem::path& path,
                                                                        const DecodeLimits& limits) {
  auto src = PatchedFileReader::open(path);
  // errno is taken right after the failed open, before another call can overwrite it, and travels
  // in the error in place of a message.
  if (!src) return fail(ImageError{ImageErrorKind::Io, "", errno});
  return make_tiff_decoder(std::move(src), limits);
}

}  // namespace io
