/*
 * Turns a photo file into a small JPEG and stores it in the catalog. make_thumbnail calls
 * build_thumbnail, which picks a route by file kind: raw files go through raw_thumbnail under a
 * read mark, a PSD first tries the quick reader, and other files are opened as a Document and
 * reduced. The routes end in thumbnail_from_preview for an embedded preview or in
 * thumbnail_from_document for a composite, and both finish in encode_thumbnail. Raw and PSD
 * decoding is reached through PhotoReaders, whose shared instance comes from photo_readers.
 * Failures are mostly returned as an empty optional, so that a route can fall through to its next
 * source.
 */
#include "catalog/thumbnail.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <set>

#include "base/core_log.h"
#include "base/numeric.h"
#include "base/settings_text.h"
#include "catalog/files.h"
#include "catalog/operations.h"
#include "catalog/read_marks.h"
#include "catalog/workers.h"
#include "color/gamut.h"
#include "color/mode_convert.h"
#include "composite/gpu_composite.h"
#include "document/mode_convert.h"
#include "io/image_open.h"
#include "io/image_writer.h"
#include "io/open_job.h"
#include "raster/job.h"
#include "raster/pool.h"

namespace fs = std::filesystem;

namespace library {

namespace {

std::optional<RasterRgbaF32> default_composite(const Document& d) {
  if (auto plain = plain_layer_composite(d, 0, d.height)) return plain;
  auto composite = [](const Document& doc) -> std::variant<mode::Composite, int> {
    auto c = gpu::composite_or_cpu(doc, 0, doc.layers.size());
    if (!c) return 0;
    return mode::Composite{std::move(c->image), std::move(c->k)};
  };
  // The callback hands back a composite (index 0) or an int that stands for failure;
  // composite_as_rgb answers in the same way, hence the index test before std::get<0>.
  auto rgb = mode::composite_as_rgb(d, composite);
  if (rgb.index() != 0) return std::nullopt;
  return std::move(std::get<0>(rgb));
}

std::optional<RasterRgbaF32> default_composite_band(const Document& d, uint64_t y0, uint64_t y1) {
  // An RGB composite is already RGB of its space; other modes go through the whole-frame conversion.
  if (d.mode != Mode::Rgb) return std::nullopt;
  if (auto plain = plain_layer_composite(d, y0, y1)) return plain;
  auto c = gpu::composite_on_gpu(d, 0, d.layers.size(), true, PixelRect{0, y0, d.width, y1});
  if (!c) return std::nullopt;
  return std::move(c->image);
}

// Rounds halves away from zero and saturates.
uint32_t round_side(float v) { return std::max<uint32_t>(1, sat_u32(std::floor(static_cast<double>(v) + 0.5))); }

}  // namespace

namespace {

// A 16-bit pixel as the GPU composites a plain layer over nothing: its texel fetch reads a sample as v times the
// float nearest 1/65535 (not v / 65535, which differs at the last bit for about 1.5 % of values), and its put
// keeps no colour where there is no alpha.
inline RgbaF32 plain_composite_of(const Rgba16& p) {
  constexpr float unit = 1.0f / 65535.0f;
  const float a = float(p.a) * unit;
  return a > 0.0f ? RgbaF32{float(p.r) * unit, float(p.g) * unit, float(p.b) * unit, a} : RgbaF32{};
}

}  // namespace

// Returns the layer's own pixels when compositing could not change them beyond clearing colour
// under zero alpha: one visible, fully opaque, unmasked Normal layer of exactly the document's
// size. Any other property that affects the result must be added to this test, or the shortcuts
// built on it would differ from the real composite. The pointer belongs to the document and must
// not outlive it.
const RasterRgba16* plain_layer(const Document& d) {
  if (d.mode != Mode::Rgb || d.layers.size() != 1) return nullptr;
  const Layer& l = d.layers[0];
  const RasterRgba16* px = l.pixels();
  if (!px || !l.visible || l.opacity != 1.0f || l.blend != BlendMode::Normal || l.clipped || l.parent || l.mask ||
      !l.mask_parts.empty() || l.k_plane || l.scan || px->width != d.width || px->height != d.height)
    return nullptr;
  return px;
}

// Writes px.width pixels to out, so the caller must provide that much room and a y below the
// height. Tiles are 256 by 256 samples: row 300 lies in tile row 1 at base 44 * 256 = 11264.
void plain_layer_row(const RasterRgba16& px, uint64_t y, Rgba16* out) {
  const uint64_t ty = y / 256, base = (y % 256) * 256;
  for (uint64_t tx = 0, x = 0; x < px.width; ++tx) {
    const Rgba16* s = px.tiles[ty * px.tiles_x + tx].data() + base;
    // The end is fixed when x stands at a tile's left edge, so a width of 600 is copied in runs of
    // 256, 256 and 88.
    for (const uint64_t end = std::min(px.width, x + 256); x < end; ++x, ++s)
      *out++ = s->a ? *s : Rgba16{};  // plain_composite_of's rule for no alpha
  }
}

// Tiles are checked in parallel, and the first pixel below full alpha lets the tiles not yet
// started return at once. Relaxed ordering is enough because the flag carries no other data with
// it.
bool plain_layer_opaque(const RasterRgba16& px) {
  std::atomic<bool> seen{false};
  pool::parallel_for(px.tiles.size(), [&](size_t t) {
    if (seen.load(std::memory_order_relaxed)) return;
    const uint64_t tx = t % px.tiles_x, ty = t / px.tiles_x;
    // Edge tiles are only partly covered by the picture: at width 600 the third tile has 88
    // columns to check. Samples beyond them are padding and must not decide the answer.
    const uint64_t w = std::min<uint64_t>(256, px.width - tx * 256), h = std::min<uint64_t>(256, px.height - ty * 256);
    const Rgba16* s = px.tiles[t].data();
    for (uint64_t y = 0; y < h; ++y)
      for (uint64_t x = 0; x < w; ++x)
        if (s[y * 256 + x].a != 65535) {
          seen.store(true, std::memory_order_relaxed);
          return;
        }
  });
  return !seen.load();
}

// The result has the full size of the document even for a band; only the tiles that touch rows y0
// to y1 are filled, and the rest stay transparent. Rows are widened to whole tiles: 300 to 600
// gives ty0 = 1 and ty1 = 3, so rows 256 to 767 are written where the picture has them.
std::optional<RasterRgbaF32> plain_layer_composite(const Document& d, uint64_t y0, uint64_t y1) {
  const RasterRgba16* px = plain_layer(d);
  if (!px) return std::nullopt;
  RasterRgbaF32 out = RasterRgbaF32::filled_rgba_f32(d.width, d.height, RgbaF32{});
  const uint64_t ty0 = std::min(y0, d.height) / 256, ty1 = (std::min(y1, d.height) + 255) / 256;
  const uint64_t tx = out.tiles_x;
  pool::parallel_for((ty1 - ty0) * tx, [&](size_t i) {
    // The same index serves both rasters because plain_layer has checked that their sizes agree.
    // Each job writes a tile of its own, so no lock is needed.
    const size_t t = (ty0 + i / tx) * tx + i % tx;
    // The tile starts uninitialized, so the loop must write all TILE_SAMPLES entries, padding
    // included.
    Tile<RgbaF32> tile = Tile<RgbaF32>::uninitialized();
    RgbaF32* o = tile.make_mut();
    const Rgba16* s = px->tiles[t].data();
    for (size_t k = 0; k < TILE_SAMPLES; ++k) o[k] = plain_composite_of(s[k]);
    out.tiles[t] = std::move(tile);
  });
  return out;
}

// One object for the whole process, built on the first call and handed out by mutable reference: a
// reader set through it is seen by later callers. The raw and PSD openers are not set here, and
// the functions below test each one before calling it.
PhotoReaders& photo_readers() {
  static PhotoReaders readers = [] {
    PhotoReaders r;
    r.composite = default_composite;
    r.composite_band = default_composite_band;
    r.plain_layer = [](const Document& d) { return plain_layer(d); };
    return r;
  }();
  return readers;
}

// The file type is tested before anything opens the path, and a missing file gets its own error
// kind. Raw files are told by name and go first, then PSD, and whatever is left goes to the
// general image reader.
Result<Document> open_document(const fs::path& path, const PhotoReaders& readers) {
  if (!catalog::is_regular_file(path)) {
    if (!catalog::path_exists(path)) return fail(FileError{"not found", FileErrorKind::NotFound});
    return fail(FileError{"not a regular file", FileErrorKind::Unsupported});
  }
  if (io::is_raw_file_name(path)) {
    if (!readers.open_raw) return fail(FileError{"raw files cannot be opened here", FileErrorKind::Unsupported});
    return readers.open_raw(path);
  }
  if (io::looks_like_psd(path)) {
    if (!readers.open_psd) return fail(FileError{"PSD files cannot be opened here", FileErrorKind::Unsupported});
    return readers.open_psd(path);
  }
  auto image = io::open_image_file(path);
  if (!image) return fail(std::move(image.error()));
  io::OpenedImage& img = *image;
  Document doc = Document::new_with_layer(std::move(img.pixels), "Background");
  doc.space = img.space;
  doc.mode = Mode::Rgb;
  if (img.gray) doc.mode = Mode::Gray;
  if (img.lab) doc.mode = Mode::Lab;
  // Tested last, so a black plane decides the mode whatever the gray and lab flags say. The plane
  // moves to the single layer, beside the pixels it belongs to.
  if (img.k_plane) {
    doc.mode = Mode::Cmyk;
    if (!doc.layers.empty()) doc.layers[0].k_plane = std::move(img.k_plane);
  }
  return doc;
}

std::optional<Thumbnail> encode_thumbnail(const Rgb8& image) {
  if (image.width == 0 || image.height == 0) return std::nullopt;
  // An image whose bytes are all zero counts as a failed one, which lets raw_thumbnail go on to
  // its next source.
  if (std::all_of(image.pixels.begin(), image.pixels.end(), [](uint8_t b) { return b == 0; })) return std::nullopt;
  Thumbnail t;
  auto r = io::encode_jpeg(image.pixels.data(), image.width, image.height, 3, THUMB_QUALITY, nullptr, t.bytes);
  if (!r) return std::nullopt;
  t.width = image.width;
  t.height = image.height;
  return t;
}

// Shrinks the composite by averaging the block of source pixels behind each output pixel, then
// converts that average to sRGB. Converting after averaging costs one conversion per thumbnail
// pixel instead of one per source pixel.
std::optional<Thumbnail> thumbnail_from_document(const Document& document, const PhotoReaders& readers) {
  if (!readers.composite) return std::nullopt;
  std::optional<RasterRgbaF32> composite = readers.composite(document);
  if (!composite || composite->width == 0 || composite->height == 0) return std::nullopt;
  const RasterRgbaF32& src = *composite;
  const uint64_t W = src.width, H = src.height;
  // The cap at 1 keeps a small picture at its own size instead of enlarging it.
  const float s = std::min(static_cast<float>(THUMB_SIDE) / static_cast<float>(std::max(W, H)), 1.0f);
  const uint32_t w = round_side(static_cast<float>(W) * s), h = round_side(static_cast<float>(H) * s);
  const bool convert = document.space != Space::Srgb;
  const color::SpaceConversion conv = color::SpaceConversion::create(document.space, Space::Srgb);

  Rgb8 out{w, h, std::vector<uint8_t>(size_t{w} * h * 3)};
  std::vector<uint64_t> col_a(w), col_b(w);
  for (uint64_t x = 0; x < w; ++x) {
    col_a[x] = x * W / w;
    // Output column x averages source columns col_a to col_b, the end excluded. With W = 10 and w
    // = 4 the ranges are 0-2, 2-5, 5-7 and 7-10: no gap and no overlap. The +1 keeps each range at
    // one column or more, so the divisor n below is never zero.
    col_b[x] = std::max((x + 1) * W / w, col_a[x] + 1);
  }
  // Each job owns one output row and its own buffers, so the rows need no locking. Sums are kept
  // in double so that adding up a large block loses little precision.
  pool::parallel_for(h, [&](size_t y) {
    if (job::is_cancelled()) return;
    const uint64_t c = y * H / h, d = std::max((y + 1) * H / h, c + 1);
    std::vector<RgbaF32> row(W);
    std::vector<double> sums(size_t{w} * 4, 0.0);
    for (uint64_t sy = c; sy < d; ++sy) {
      src.read_row(sy, row.data());
      for (uint64_t x = 0; x < w; ++x) {
        double* acc = &sums[x * 4];
        for (uint64_t sx = col_a[x]; sx < col_b[x]; ++sx) {
          acc[0] += row[sx].r;
          acc[1] += row[sx].g;
          acc[2] += row[sx].b;
          acc[3] += row[sx].a;
        }
      }
    }
    for (uint64_t x = 0; x < w; ++x) {
      const double n = static_cast<double>((col_b[x] - col_a[x]) * (d - c));
      color::Vec4 p{static_cast<float>(sums[x * 4] / n), static_cast<float>(sums[x * 4 + 1] / n),
                    static_cast<float>(sums[x * 4 + 2] / n), static_cast<float>(sums[x * 4 + 3] / n)};
      if (convert) p = color::convert_pixel_between_spaces(conv, p);
      uint8_t* o = &out.pixels[(y * w + x) * 3];
      // Clamping comes first because a conversion can leave values outside 0 to 1. Adding 0.5
      // rounds: 0.5 becomes 127.5 + 0.5 = 128. Alpha is averaged with the rest but not written, as
      // the output has three channels.
      for (int k = 0; k < 3; ++k) o[k] = sat_u8(std::clamp(p[static_cast<size_t>(k)], 0.0f, 1.0f) * 255.0f + 0.5f);
    }
  });
  // Cancelled jobs leave their rows black, so a partly filled image must be dropped here and not
  // encoded.
  if (job::is_cancelled()) return std::nullopt;
  return encode_thumbnail(out);
}

namespace {

// Turns are clockwise quarters, taken modulo 4. In a 3 by 2 image one turn sends the top left
// pixel to nx = 1, ny = 0, the top right of the 2 by 3 result; three turns send it to nx = 0, ny =
// 2, the bottom left.
Rgb8 rotate_quarters(Rgb8 in, uint8_t turns) {
  turns %= 4;
  if (turns == 0) return in;
  const uint32_t W = in.width, H = in.height;
  Rgb8 out;
  out.width = turns == 2 ? W : H;
  out.height = turns == 2 ? H : W;
  out.pixels.resize(in.pixels.size());
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) {
      uint32_t nx = 0, ny = 0;
      if (turns == 1) {  // clockwise
        nx = H - 1 - y;
        ny = x;
      } else if (turns == 2) {
        nx = W - 1 - x;
        ny = H - 1 - y;
      } else {
        nx = y;
        ny = W - 1 - x;
      }
      std::copy_n(&in.pixels[(size_t{y} * W + x) * 3], 3, &out.pixels[(size_t{ny} * out.width + nx) * 3]);
    }
  return out;
}

// The inputs of one output sample: consecutive source samples from start on, one weight for each.
// start plus the number of weights stays within the source, and resize_triangle indexes on that
// promise.
struct Tap {
  uint32_t start = 0;
  std::vector<float> w;
};

// Triangle (linear) filter widened by the reduction ratio, weights normalised to sum 1.
std::vector<Tap> triangle_taps(uint32_t src, uint32_t dst) {
  // For src = 4 and dst = 2, ratio and support are both 2. Output 0 has its centre at 1.0 and
  // covers samples 0 to 2 with raw weights 0.75, 0.75 and 0.25; divided by their total of 1.75
  // they become about 0.43, 0.43 and 0.14.
  std::vector<Tap> taps(dst);
  const double ratio = static_cast<double>(src) / dst;
  const double support = std::max(1.0, ratio);
  for (uint32_t i = 0; i < dst; ++i) {
    const double centre = (i + 0.5) * ratio;
    int64_t lo = static_cast<int64_t>(std::floor(centre - support));
    int64_t hi = static_cast<int64_t>(std::ceil(centre + support));
    lo = std::max<int64_t>(lo, 0);
    hi = std::min<int64_t>(hi, src);
    Tap& t = taps[i];
    t.start = static_cast<uint32_t>(lo);
    double total = 0;
    std::vector<double> w;
    for (int64_t j = lo; j < hi; ++j) {
      double v = std::max(0.0, 1.0 - std::abs((j + 0.5 - centre) / support));
      w.push_back(v);
      total += v;
    }
    // With no weight to divide by, the sample nearest the centre is taken whole, which avoids a
    // division by zero.
    if (total <= 0) {
      w.assign(1, 1.0);
      total = 1.0;
      t.start = static_cast<uint32_t>(std::clamp<int64_t>(static_cast<int64_t>(centre), 0, src - 1));
    }
    // Dividing by the total makes up for samples cut off at the borders; without it the edges of
    // the image would darken.
    for (double v : w) t.w.push_back(static_cast<float>(v / total));
  }
  return taps;
}

// Works in two passes, across into mid (new width, old height) and then down, which takes far
// fewer multiplications than a two-dimensional filter. mid stays in float so that values are
// rounded just once, at the end.
Rgb8 resize_triangle(const Rgb8& in, uint32_t w, uint32_t h) {
  const auto tx = triangle_taps(in.width, w);
  const auto ty = triangle_taps(in.height, h);
  std::vector<float> mid(size_t{w} * in.height * 3);
  for (uint32_t y = 0; y < in.height; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k) {
        float acc = 0;
        for (size_t j = 0; j < tx[x].w.size(); ++j)
          acc += tx[x].w[j] * in.pixels[(size_t{y} * in.width + tx[x].start + j) * 3 + k];
        mid[(size_t{y} * w + x) * 3 + k] = acc;
      }
  Rgb8 out{w, h, std::vector<uint8_t>(size_t{w} * h * 3)};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k) {
        float acc = 0;
        for (size_t j = 0; j < ty[y].w.size(); ++j) acc += ty[y].w[j] * mid[((ty[y].start + j) * w + x) * 3 + k];
        out.pixels[(size_t{y} * w + x) * 3 + k] = sat_u8(acc + 0.5f);
      }
  return out;
}

}  // namespace

// A JPEG preview wins over raw RGB samples when both are there. The image is turned upright and
// then reduced so that its longer side equals bound: 6000 by 4000 with a bound of 300 gives s =
// 0.05 and 300 by 200. Smaller previews keep their size.
std::optional<Rgb8> thumbnail_pixels_from_preview(const RawThumbnail& preview, uint32_t bound) {
  Rgb8 img;
  if (!preview.jpeg.empty()) {
    auto d = decode_rgba8(preview.jpeg);
    if (!d) return std::nullopt;
    img.width = d->width;
    img.height = d->height;
    img.pixels.resize(size_t{d->width} * d->height * 3);
    for (size_t p = 0; p < size_t{d->width} * d->height; ++p) std::copy_n(&d->pixels[p * 4], 3, &img.pixels[p * 3]);
  } else {
    // The buffer must hold the stated size, since the copy below takes exactly that many bytes;
    // any surplus is ignored.
    if (preview.width == 0 || preview.height == 0 ||
        preview.rgb.size() < size_t{preview.width} * preview.height * 3)
      return std::nullopt;
    img.width = preview.width;
    img.height = preview.height;
    img.pixels.assign(preview.rgb.begin(), preview.rgb.begin() + size_t{preview.width} * preview.height * 3);
  }
  img = rotate_quarters(std::move(img), preview.quarter_turns);
  const uint32_t longest = std::max(img.width, img.height);
  if (longest > bound) {
    const double s = static_cast<double>(bound) / longest;
    const uint32_t w = std::max<uint32_t>(1, sat_u32(std::floor(img.width * s + 0.5)));
    const uint32_t h = std::max<uint32_t>(1, sat_u32(std::floor(img.height * s + 0.5)));
    img = resize_triangle(img, w, h);
  }
  return img;
}

std::optional<Thumbnail> thumbnail_from_preview(const RawThumbnail& preview) {
  auto px = thumbnail_pixels_from_preview(preview, THUMB_SIDE);
  if (!px) return std::nullopt;
  return encode_thumbnail(*px);
}

std::optional<PhotoSidecar> sidecar_with_develop(const fs::path& path, std::string_view fingerprint) {
  auto text = catalog::read_sidecar_text(path);
  if (!text || !settings_text::valid_utf8(*text)) return std::nullopt;
  auto parsed = parse_sidecar(*text);
  // The fingerprint must match, so settings saved for different file content are not applied to
  // this photo.
  if (!parsed || !parsed->has_develop || parsed->sidecar.fingerprint != fingerprint) return std::nullopt;
  return std::move(parsed->sidecar);
}

namespace {

// The cast matters where char is signed: bytes from 128 up would be negative there and pass the
// comparison. An empty string passes.
bool plain_ascii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c != 0 && static_cast<unsigned char>(c) < 128; });
}

constexpr uint64_t MAX_PHOTO_BYTES = uint64_t{2} << 30;

// A photo an earlier run ended on while reading it is skipped, logged once a run.
bool skip_unfinished(const std::optional<fs::path>& marks, const fs::path& path, const std::string& fingerprint) {
  if (!marks || !read_left_unfinished(*marks, path, fingerprint)) return false;
  // Both statics are shared by all calls in the process, so the mutex guards the set when several
  // threads skip photos at once.
  static std::mutex m;
  static std::set<fs::path> told;
  std::lock_guard<std::mutex> l(m);
  if (told.insert(path).second)
    core_log("thumbnail of " + catalog::path_text_lossy(path) +
             ": skipped, the program ended while reading it (it is read again once the file changes)");
  return true;
}

// Saved development settings decide the route. Without them an embedded preview is good enough,
// first read by path and then from the file's bytes. With them the previews are passed over, as
// they would not show the edits, and the photo is rendered through raw_thumbnail_document.
std::optional<Thumbnail> raw_thumbnail(catalog::Catalog& cat, const fs::path& path, const PhotoReaders& readers) {
  auto fp = catalog::file_fingerprint(path);
  if (!fp) return std::nullopt;
  // Everything below may hand the file to a raw decoder: it runs under a mark (see read_marks.h).
  const std::optional<fs::path> marks = read_marks_folder();
  if (skip_unfinished(marks, path, *fp)) return std::nullopt;
  // Must come after skip_unfinished: writing this mark replaces the one an earlier run left, and
  // its destructor then removes it, so the record of the failed read would be lost. The mark is
  // held until the function returns, which covers every decoder call below.
  const ReadMark mark = marks ? ReadMark(*marks, path, *fp) : ReadMark();
  std::optional<PhotoSidecar> saved = sidecar_with_develop(path, *fp);
  if (!saved) {
    saved = cat.with([&](catalog::Connection* c) -> std::optional<PhotoSidecar> {
      if (!c) return std::nullopt;
      // Looked up by content and not by path, so a renamed photo still finds its settings.
      auto r = catalog::develop_by_fingerprint(*c, *fp);
      if (!r) return std::nullopt;
      return std::move(*r);
    });
  }
  std::optional<std::vector<uint8_t>> bytes;
  if (!saved) {
    // Paths with other bytes than ASCII skip this reader and are served from memory below.
    if (readers.raw_preview_file && plain_ascii(path.native())) {
      if (auto p = readers.raw_preview_file(path))
        if (auto t = thumbnail_from_preview(*p)) return t;
    }
    auto read = catalog::read_regular_file(path, MAX_PHOTO_BYTES);
    if (!read) return std::nullopt;
    bytes = std::move(*read);
    if (readers.raw_preview_bytes) {
      if (auto p = readers.raw_preview_bytes(*bytes))
        if (auto t = thumbnail_from_preview(*p)) return t;
    }
  }
  if (!readers.raw_thumbnail_document) return std::nullopt;
  // Still empty when saved settings made the preview branch be skipped; otherwise the bytes read
  // there are used again.
  if (!bytes) {
    auto read = catalog::read_regular_file(path, MAX_PHOTO_BYTES);
    if (!read) return std::nullopt;
    bytes = std::move(*read);
  }
  auto doc = readers.raw_thumbnail_document(*bytes, path, saved);
  if (!doc) return std::nullopt;
  return thumbnail_from_document(*doc, readers);
}

}  // namespace

std::optional<Thumbnail> build_thumbnail(catalog::Catalog& cat, const fs::path& path, const PhotoReaders& readers) {
  // Only regular files are opened: a pipe or device named like a photo must not hold the worker.
  if (!catalog::is_regular_file(path)) return std::nullopt;
  if (io::is_raw_file_name(path)) return raw_thumbnail(cat, path, readers);
  // The quick reader is only an attempt: if it fails, or its document gives no thumbnail, the full
  // open below takes over.
  if (io::looks_like_psd(path) && readers.psd_quick) {
    if (auto doc = readers.psd_quick(path))
      if (auto t = thumbnail_from_document(*doc, readers)) return t;
  }
  auto doc = open_document(path, readers);
  if (!doc) return std::nullopt;
  // Reducing before compositing keeps the composite's cost tied to THUMB_WORK_SIDE and not to the
  // photo's full size.
  auto [reduced, scale] = doc->reduced_copy(THUMB_WORK_SIDE);
  (void)scale;
  return thumbnail_from_document(reduced, readers);
}

std::optional<uint64_t> make_thumbnail(catalog::Catalog& cat, const fs::path& path, const PhotoReaders& readers) {
  // Built before cat.with is entered, because raw_thumbnail calls cat.with itself and the calls
  // would otherwise nest. An empty result means that no thumbnail was built, the catalog had no
  // connection or storing failed.
  auto t = build_thumbnail(cat, path, readers);
  if (!t) return std::nullopt;
  return cat.with([&](catalog::Connection* c) -> std::optional<uint64_t> {
    if (!c) return std::nullopt;
    auto r = catalog::store_thumbnail(*c, path, t->bytes, t->width, t->height);
    if (!r) return std::nullopt;
    return static_cast<uint64_t>(*r);
  });
}

}  // namespace library
