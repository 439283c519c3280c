/*
 * Holds the per-photo steps and the text lookups the merge stages share. decode_photo turns file
 * bytes into a DecodedPhoto, and normalise_photo scales its pixels to white and attaches the
 * exposure value; the panorama entry calls the smaller helpers itself because its lens correction
 * comes between the two. Failures travel as MergeError, which error_key and error_file_name turn
 * into what the user reads.
 */
#include "merge/records.h"

#include <algorithm>
#include <chrono>

#include "develop/raw_budget.h"
#include "develop/raw_followup.h"
#include "raster/pool.h"

namespace merge {

const char* mode_key(MergeMode mode) {
  switch (mode) {
    case MergeMode::Hdr: return "merge.mode.hdr";
    case MergeMode::Panorama: return "merge.mode.pano";
    case MergeMode::PanoramaHdr: return "merge.mode.panohdr";
  }
  // Reached for a value outside the enumerators, so the caller gets a usable key and not a null
  // pointer.
  return "merge.mode.hdr";
}

const char* projection_key(PanoProjection projection) {
  switch (projection) {
    case PanoProjection::Spherical: return "merge.proj.spherical";
    case PanoProjection::Cylindrical: return "merge.proj.cylindrical";
    case PanoProjection::Perspective: return "merge.proj.perspective";
  }
  return "merge.proj.spherical";
}

const char* error_key(const MergeError& e) {
  using K = MergeError::Kind;
  switch (e.kind) {
    case K::TooFew: return "merge.too_few";
    case K::Decode: return "merge.err.decode";
    case K::Camera: return "merge.err.camera";
    case K::Sizes: return "merge.err.sizes";
    case K::Cameras: return "merge.err.cameras";
    case K::Cancelled: return "err.cancelled";
    case K::Brackets: return "merge.err.brackets";
    case K::Memory: return "merge.err.memory";
    case K::Write: return "merge.err.write";
    case K::Scene: return "merge.err.scene";
    // Stopped and Memory share their keys with the Cancelled and Memory kinds, so the user reads
    // the same text whichever stage reports them.
    case K::Stitch:
      switch (e.stitch) {
        case StitchError::Overlap: return "merge.err.overlap";
        case StitchError::Wide: return "merge.err.wide";
        case StitchError::Large: return "merge.err.large";
        case StitchError::Stopped: return "err.cancelled";
        case StitchError::Memory: return "merge.err.memory";
      }
  }
  return "merge.too_few";
}

std::string valid_text(const std::string& s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte's top bits give the sequence length; 0 marks a byte that cannot start one,
    // such as a stray continuation byte.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool ok = len > 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (ok) {
      out.append(s, i, len);
      i += len;
    } else {
      // One byte is skipped, not the announced length, so that valid text after a broken sequence
      // survives: E2 82 41 gives two replacement characters and then "A".
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::string error_file_name(const MergeError& e, std::span<const std::filesystem::path> paths) {
  // Errors that concern no particular photo carry position 0, so with a non-empty list they yield
  // the first photo's name.
  if (e.photo >= paths.size()) return {};
  return valid_text(paths[e.photo].filename().string());
}

MergeResult<DecodedPhoto> decode_photo(const std::vector<uint8_t>& bytes, uint16_t photo, const RawJobSteps& decoders) {
  // A photo is decoded whole or not at all; the merge looks at its stop request between photos.
  std::atomic<uint32_t> never{0};
  const Develop defaults;
  const DecodeKind kind = decode_kind_for(defaults);
  const auto start = std::chrono::steady_clock::now();
  if (!decoders.decode) return fail(MergeError::decode("no decoder", photo));
  auto decoded = decoders.decode(bytes, kind, false, &never);
  if (!decoded) return fail(MergeError::decode(decoded.error().message, photo));
  FinishedDecode done = finish_raw_decode(std::move(*decoded), bytes, true, kind.choice, kind.quality, true, start);
  // An empty image is refused here, so the later stages can count on a raw with a width and height
  // above 0.
  if (!done.raw || done.raw->width == 0 || done.raw->height == 0)
    return fail(MergeError::decode("the decode gave no pixels", photo));
  DecodedPhoto out;
  // The colour is copied out while done.raw still holds the raw; it is moved into the result
  // further down.
  out.color = done.raw->camera_color;
  if (out.color) {
    out.make = out.color->maker;
    out.model = out.color->model;
  }
  out.shot = std::move(done.shot);
  out.raw = std::shared_ptr<const DecodedRaw>(std::move(done.raw));
  return out;
}

float exposure_value(const ShotInfo& shot) {
  // A missing or NaN shutter time or aperture gives 0, so there is no division by zero.
  if (!(shot.shutter > 0.0f) || !(shot.aperture > 0.0f)) return 0.0f;
  // 1/100 s at ISO 400 and f/4 gives 0.01 * 400 / 16 = 0.25. An ISO of 0 counts as 1, so the value
  // stays above 0.
  return shot.shutter * std::max(shot.iso, 1.0f) / (shot.aperture * shot.aperture);
}

std::vector<Rgb> apply_channel_factors(std::span<const Rgb> pixels, const std::array<float, 3>& f) {
  std::vector<Rgb> out(pixels.size());
  // Each chunk writes its own range of the presized list, so the chunks need no lock.
  pool::parallel_for_chunks(pixels.size(), 65536, [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) out[i] = {pixels[i][0] * f[0], pixels[i][1] * f[1], pixels[i][2] * f[2]};
  });
  return out;
}

std::array<float, 3> white_factors(const CameraColor& color) { return color.as_shot_neutral(); }

MergeResult<NormalisedPhoto> normalise_photo(const DecodedPhoto& photo, uint16_t position) {
  // Without calibration there are no white factors to apply, so the photo is refused before its
  // rows are read.
  if (!photo.color) return fail(MergeError::camera(position));
  const LinearImage view = LinearImage::of(*photo.raw, false);
  const LinearImage::Rows rows = view.rows_f32(0, view.height);
  NormalisedPhoto out;
  out.pixels = apply_channel_factors(rows.pixels(), white_factors(*photo.color));
  out.width = view.width;
  out.height = view.height;
  out.exposure = exposure_value(photo.shot);
  return out;
}

}  // namespace merge
