/*
 * Takes a camera raw photo from its bytes to a document with one developed layer. The size and
 * memory checks and the search for saved settings come before the costly decode, then the saved
 * geometry is replayed against the decoded size and the layer is developed on the GPU. The decoder
 * itself is handed in through RawJobSteps, and failures travel back as FileError. The fingerprint
 * of the bytes ties the stages together: it finds the saved settings and tells whether the file on
 * disk is still the same photo.
 */
#include "io/raw_open.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "base/core_log.h"
#include "base/fmt_float.h"
#include "base/settings_text.h"
#include "develop/raw_budget.h"
#include "develop_gpu/develop_raw.h"
#include "io/opened_image.h"
#include "platform/regular_file.h"

namespace io {

namespace {

// Decodes the name one character at a time and writes each again as UTF-8. The loop ends only
// because next_char moves `pos` forward.
std::string lossy_file_name(const std::filesystem::path& path) {
  const std::string raw = path.filename().native();
  std::string out;
  size_t pos = 0;
  while (pos < raw.size()) settings_text::append_utf8(out, settings_text::next_char(raw, pos));
  return out;
}

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// A side from a saved float: rounded half away from zero, at least 1 (a NaN too); none past the side limit.
std::optional<uint64_t> saved_side(float v) {
  // 2.5 becomes 3, 0.2 becomes 1, 30000.4 passes as 30000 and 30000.5 rounds to 30001 and gives
  // none. The limit is tested before the cast, since converting a double too large for uint64_t is
  // undefined.
  double r = std::round(double(v));
  if (!(r >= 1.0)) r = 1.0;
  if (r > double(RAW_SIDE_LIMIT)) return std::nullopt;
  return uint64_t(r);
}

}  // namespace

Result<std::vector<uint8_t>, FileError> read_raw_file(const std::filesystem::path& path, uint64_t limit) {
  auto bytes = platform::read_regular_file(path, limit);
  if (!bytes) return fail(std::move(bytes).error());
  return std::move(*bytes);
}

std::pair<uint64_t, uint64_t> reduced_pair(uint64_t w, uint64_t h, uint64_t limit) {
  const uint64_t side = std::max(w, h);
  if (limit == 0 || side <= limit) return {w, h};
  // 6000 x 4000 at a limit of 2048 gives s = 0.3413 and 2048 x 1365. A very thin side would round
  // to 0 and is held at 1, and the final min keeps rounding from passing the limit.
  const double s = double(limit) / double(side);
  const auto fit = [&](uint64_t v) { return std::max<uint64_t>(1, uint64_t(std::llround(double(v) * s))); };
  return {std::min(fit(w), limit), std::min(fit(h), limit)};
}

// Only a missing decoder, a file it cannot open or a photo too large is an error. Finding no saved
// settings is a normal result that leaves `saved` empty.
Result<RawOpenInfo, FileError> open_raw_with_settings(const std::filesystem::path& path,
                                                      const std::vector<uint8_t>& file_bytes,
                                                      const RawJobSteps& steps, const SavedDevelopLookup& catalog) {
  if (!steps.open) return fail(FileError{"LibRaw -1: no decoder", FileErrorKind::Unsupported});
  auto size = steps.open(file_bytes);
  if (!size) return fail(std::move(size).error());
  // Metadata only: no pixel is decoded before the photo is known to fit.
  if (auto fits = check_image_fits(size->first, size->second, 30, max_alloc()); !fits)
    return fail(std::move(fits).error());
  RawOpenInfo info;
  info.width = size->first;
  info.height = size->second;
  // Computed from the contents, not the path, so the catalog can still find the settings of a
  // renamed or moved photo.
  info.fingerprint = photo_fingerprint(file_bytes);
  // A sidecar write that a kill stopped before its rename may hold the newest development.
  settle_sidecar_temporaries(path);
  info.saved = load_sidecar_with_fingerprint(path, info.fingerprint);
  // The catalog is asked only without a matching sidecar; a failing lookup is no settings.
  if (!info.saved && catalog) info.saved = catalog(info.fingerprint);
  return info;
}

Develop default_develop_for_raw(const DecodedRaw& finished) {
  Develop d;
  d.noise_color = 0.25f;
  d.sharpen = 0.75f;
  d.sharpen_radius = 1.0f;
  d.capture = 1.0f;
  d.lens_distortion = d.lens_vignetting = d.lens_ca = 1.0f;
  d.ca_auto = true;
  d.lens_profile = true;
  // new_raw_source writes its caller's process over this value.
  d.process = 4;
  d.defringe = Defringe{};
  d.masks = rawmask::Masks{std::make_shared<const std::vector<rawmask::Mask>>()};
  // The highlights start where the decode's headroom says the clipped channels end.
  float m = INFINITY;
  for (float v : finished.white)
    if (!std::isnan(v)) m = std::min(m, v);
  // The least channel counts, in stops: whites of 2, 3 and 4 give log2(2) = 1. A least white of 1
  // or below gives 0, and when every value is NaN the field keeps its default.
  if (m != INFINITY) d.highlights = std::max(0.0f, std::log2(std::clamp(m, 1.0f, 1000000.0f)));
  // A merged panorama has no lens of its own to correct.
  if (finished.panorama) d.lens_profile = d.ca_auto = false;
  // A decode that brings black-and-white settings starts with them, and with both chromatic
  // aberration corrections off.
  if (finished.bw) {
    d.bw = *finished.bw;
    d.ca_auto = false;
    d.lens_ca = 0.0f;
  }
  return d;
}

Result<FinishedRaw, FileError> finish_raw_bytes(const std::vector<uint8_t>& file_bytes, uint8_t process,
                                                const RawJobSteps& steps, const std::atomic<uint32_t>* cancel,
                                                bool half) {
  // A throwaway Develop: only its process is set, to let decode_kind_for pick the demosaic.
  Develop by_process;
  by_process.process = std::clamp<uint8_t>(process, 1, 4);
  const DecodeKind kind = decode_kind_for(by_process);
  const auto t0 = std::chrono::steady_clock::now();
  if (!steps.decode) return fail(FileError{"LibRaw -1: no decoder", FileErrorKind::Unsupported});
  auto decoded = steps.decode(file_bytes, kind, half, cancel);
  if (!decoded) return fail(std::move(decoded).error());
  FinishedDecode done = finish_raw_decode(std::move(*decoded), file_bytes, false, kind.choice, 3, true, t0);
  // A decoder can report success and still leave no image; callers rely on a non-null `raw` with
  // both sides above zero.
  if (!done.raw || done.raw->width == 0 || done.raw->height == 0)
    return fail(FileError{"LibRaw -4: the decode gave no pixels", FileErrorKind::Corrupt});
  return FinishedRaw{std::shared_ptr<const DecodedRaw>(std::move(done.raw)), std::move(done.shot)};
}

RawLayer new_raw_source(std::string fingerprint, std::string file_name, uint8_t process, const DecodedRaw& finished,
                        ShotInfo shot, uint64_t width, uint64_t height) {
  RawLayer layer;
  layer.name = std::move(file_name);
  layer.shot = std::move(shot);
  layer.develop = default_develop_for_raw(finished);
  // Must follow the defaults, which set a process of their own.
  layer.develop.process = process;
  layer.source = std::make_shared<const RawSource>(RawSource{std::move(fingerprint), std::nullopt, nullptr, false});
  layer.width = width;
  layer.height = height;
  return layer;
}

Result<DecodedRawImage, FileError> decode_raw_image(std::shared_ptr<const std::vector<uint8_t>> file_bytes,
                                                    std::string file_name, uint8_t process, const RawJobSteps& steps,
                                                    const std::atomic<uint32_t>* cancel) {
  const uint8_t p = std::clamp<uint8_t>(process, 1, 4);
  auto finished = finish_raw_bytes(*file_bytes, p, steps, cancel, false);
  if (!finished) return fail(std::move(finished).error());
  // The reference points into the object held by the shared pointer, so it stays valid when that
  // pointer is moved into the result.
  const DecodedRaw& raw = *finished->raw;
  RawLayer layer = new_raw_source(photo_fingerprint(*file_bytes), std::move(file_name), p, raw,
                                  std::move(finished->shot), raw.width, raw.height);
  // The source is const, so a new one replaces it to add the bytes and mark it present. The
  // fingerprint is copied from the old source before the assignment lets it go, and file_bytes may
  // be moved only now because the hash above still read it.
  layer.source = std::make_shared<const RawSource>(RawSource{layer.source->fingerprint, std::nullopt,
                                                             std::move(file_bytes), true});
  return DecodedRawImage{std::move(layer), std::move(finished->raw)};
}

// `next` advances before an edit is judged, so a dropped one is not seen again. Inside the switch,
// `continue` goes back to the loop: it drops the edit and leaves the tracked size as it was. Null
// `ops` ends the walk at once.
std::optional<GeomOp> saved_geometry_next(SavedGeometry& st) {
  while (st.ops && st.next < st.ops->size()) {
    GeomOp op = (*st.ops)[st.next++];
    const uint64_t W = st.width, H = st.height;
    switch (op.kind) {
      // The edits after a rotation are checked against the swapped sides.
      case GeomOp::Kind::Rotate: std::swap(st.width, st.height); return op;
      case GeomOp::Kind::Flip:
      case GeomOp::Kind::Shift:
      case GeomOp::Kind::Warp: return op;
      case GeomOp::Kind::Crop: {
        GeomOp::Rect& c = op.crop;
        // On a 4000 wide image, x0 = 5000 and x1 = 6000 become 3999 and 4000, so a crop outside
        // the image or an inverted one keeps at least one pixel. The max with 1 stops W - 1 from
        // wrapping round when a side is 0.
        c.x0 = std::min(c.x0, std::max<uint64_t>(W, 1) - 1);
        c.y0 = std::min(c.y0, std::max<uint64_t>(H, 1) - 1);
        c.x1 = std::max(std::min(c.x1, W), c.x0 + 1);
        c.y1 = std::max(std::min(c.y1, H), c.y0 + 1);
        st.width = c.x1 - c.x0;
        st.height = c.y1 - c.y0;
        return op;
      }
      case GeomOp::Kind::CropTo: {
        const std::optional<uint64_t> w = saved_side(op.crop_to.width), h = saved_side(op.crop_to.height);
        if (!w || !h) continue;
        // A rotated crop may reach past the photo's corners, but not to four times its area.
        const bool straight = op.crop_to.angle == 0.0f;
        // For a 4000 x 3000 photo the bound is 48 million pixels: a rotated crop of 8000 x 6000
        // passes and 8001 x 6000 is dropped. Sides of at most 30000 keep the product far from
        // overflow.
        const uint64_t area = std::max<uint64_t>(W * H, 1);
        if (!straight && *w * *h > 4 * area) continue;
        // A straight crop gets the rounded sides written back so that the edit and the tracked
        // size agree; a rotated one keeps its fractions and only the tracked size is rounded.
        if (straight) {
          op.crop_to.width = float(*w);
          op.crop_to.height = float(*h);
        }
        st.width = *w;
        st.height = *h;
        return op;
      }
      case GeomOp::Kind::Scale: {
        // A side over the limit drops the whole edit, while a side of 0 is raised to 1.
        if (op.width > RAW_SIDE_LIMIT || op.height > RAW_SIDE_LIMIT) continue;
        op.width = std::max<uint64_t>(op.width, 1);
        op.height = std::max<uint64_t>(op.height, 1);
        st.width = op.width;
        st.height = op.height;
        return op;
      }
    }
  }
  return std::nullopt;
}

std::pair<uint64_t, uint64_t> build_raw_layer(RawLayer& layer, const std::filesystem::path& path,
                                              const std::optional<PhotoSidecar>& saved, uint64_t width,
                                              uint64_t height) {
  // Copied first, because the next assignment releases the source it is read from.
  const std::string fingerprint = layer.source ? layer.source->fingerprint : std::string();
  // The document refers to the file by path and fingerprint only: the bytes go with the old source.
  layer.source = std::make_shared<const RawSource>(
      RawSource{fingerprint, path.string(), nullptr, file_has_fingerprint(path, fingerprint)});
  if (!saved) return {width, height};
  // `scan` is carried across the assignment, which replaces the whole development.
  const bool scan = layer.develop.scan;
  layer.develop = saved->develop;
  layer.develop.scan = scan;
  // The walk starts at the size passed in and has to run to its end, because the layer's final
  // size is read from it afterwards.
  SavedGeometry walk{&saved->geometry, 0, width, height};
  layer.geometry.clear();
  while (std::optional<GeomOp> op = saved_geometry_next(walk)) layer.geometry.push_back(std::move(*op));
  std::pair<uint64_t, uint64_t> size{std::max<uint64_t>(walk.width, 1), std::max<uint64_t>(walk.height, 1)};
  // The stored size wins over the walked one when neither side is zero and it fits in memory. The
  // 0 means that only the 8 bytes a pixel added by the check are counted.
  if (saved->width != 0 && saved->height != 0 && check_image_fits(saved->width, saved->height, 0, max_alloc()))
    size = {saved->width, saved->height};
  return size;
}

Result<OpenedRaw, FileError> open_raw_document(const std::filesystem::path& path, std::vector<uint8_t> file_bytes,
                                               const std::string& layer_name, const RawJobSteps& steps,
                                               const SavedDevelopLookup& catalog, const std::shared_ptr<Job>& job) {
  // Has to come before the decode, which takes the bytes away by move.
  auto info = open_raw_with_settings(path, file_bytes, steps, catalog);
  if (!info) return fail(std::move(info).error());
  // The decode must use the saved process, since it selects the demosaic; the saved settings
  // themselves are applied later by build_raw_layer.
  const uint8_t process = info->saved ? info->saved->develop.process : 4;
  const auto t0 = std::chrono::steady_clock::now();
  auto decoded = decode_raw_image(std::make_shared<const std::vector<uint8_t>>(std::move(file_bytes)),
                                  lossy_file_name(path), process, steps, job ? &job->cancelled : nullptr);
  if (!decoded) return fail(std::move(decoded).error());
  const double decode_ms = ms_since(t0);
  RawLayer& layer = decoded->layer;
  const auto size = build_raw_layer(layer, path, info->saved, layer.width, layer.height);
  const uint64_t w = size.first, h = size.second;

  const auto t1 = std::chrono::steady_clock::now();
  const DecodedRaw& finished = *decoded->finished;
  auto developed = with_job(job, [&] {
    // Infrared is requested only when dust removal is on and the decode has such a channel.
    const LinearImage whole = LinearImage::of(finished, layer.develop.dust && finished.has_infrared);
    return develop_gpu::develop_raw(layer, whole, finished, 1.0f, Mode::Rgb, Space::ProPhoto, w, h);
  });
  if (!developed) return fail(gpu::file_error_from_gpu(developed.error()));
  RasterRgba16 pixels = std::move(developed->pixels);
  core_log("RAW opened: decoded in " + fmt_float::plain_f64(decode_ms) + " ms, developed at full size (" +
           std::to_string(pixels.width) + "\xC3\x97" + std::to_string(pixels.height) + ") in " +
           fmt_float::plain_f64(ms_since(t1)) + " ms");
  // The key is built from the final settings and the size the pixels really have, so it comes
  // before both the pixels and the layer are moved into the document.
  layer.developed_key = develop_key(layer, Mode::Rgb, Space::ProPhoto, pixels.width, pixels.height);
  Document doc = Document::new_with_layer(std::move(pixels), layer_name);
  doc.space = Space::ProPhoto;
  doc.mode = Mode::Rgb;
  doc.layers[0].raw = std::move(layer);
  return OpenedRaw{std::move(doc), std::move(decoded->finished)};
}

}  // namespace io
