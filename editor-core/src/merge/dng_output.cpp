/*
 * Turns merged HDR pixels into the bytes of a linear DNG and picks a free name for it.
 * write_merged_dng leads: it scales the pixels, gathers the source photo's data in a DngContext,
 * has merged_previews make the pictures and then encodes the full file. encode_merged_dng serves
 * both steps, first for a reduced file that is decoded and developed into the previews, then for
 * the final one, so both carry the same matrix, neutral and exposure. Losing the previews does not
 * stop the file; a failure of the last encoding does.
 */
#include "merge/dng_output.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/version.h"
#include "develop_gpu/driver.h"
#include "io/raw_open.h"
#include "raster/pool.h"

namespace merge {

namespace {

uint64_t nearest_side(float v) {
  // Written as a negation so that NaN also ends here, along with zero and negative sides.
  if (!(v > 0.0f)) return 1;
  const float r = std::round(v);
  // As a float this constant rounds up to 2^64, so whatever passes the test fits the cast below.
  if (r >= 18446744073709551615.0f) return std::numeric_limits<uint64_t>::max();
  return std::max<uint64_t>(1, static_cast<uint64_t>(r));
}

// The first colour matrix maps XYZ to the camera's RGB; a photo without calibrations is taken as linear sRGB,
// so its matrix is XYZ (D65) to linear sRGB, the inverse of the standard sRGB-to-XYZ matrix.
constexpr std::array<float, 9> XYZ_TO_SRGB = {3.2404548f,  -1.5371389f, -0.4985315f, -0.9692664f, 1.8760109f,
                                              0.0415561f,  0.0556434f,  -0.2040259f, 1.0572252f};

}  // namespace

std::string merge_text(std::string_view tag, uint64_t frames, float clip) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, clip, std::chars_format::fixed);
  std::string out = "merge=" + std::string(tag) + "\nframes=" + std::to_string(frames) + "\nclip=";
  out.append(buf, r.ec == std::errc() ? r.ptr : buf);
  out += "\n";
  return out;
}

std::array<float, 9> merge_color_matrix(const CameraColor& color) {
  const MatrixCalibration* best = nullptr;
  float best_d = std::numeric_limits<float>::infinity();
  for (const MatrixCalibration& c : color.calibrations) {
    // Distance in reciprocal kelvin, not kelvin: 9000 K is nearer to 6504 K than 5000 K is
    // (0.0000426 against 0.0000462). The floor of 1 K avoids a division by zero and puts a
    // calibration without a temperature far behind the usual ones.
    const float d = std::abs(1.0f / std::max(c.temperature, 1.0f) - 1.0f / 6504.0f);
    if (d < best_d) {
      best_d = d;
      best = &c;
    }
  }
  if (!best) return XYZ_TO_SRGB;
  std::array<float, 9> m{};
  std::copy(best->color_matrix.begin(), best->color_matrix.end(), m.begin());
  return m;
}

std::array<float, 3> merge_neutral(const CameraColor& color) {
  std::array<float, 3> n{};
  // The multipliers must not be zero. Multipliers of 4, 2 and 2.5 invert to 0.25, 0.5 and 0.4, and
  // over the largest they become 0.5, 1 and 0.8.
  for (int c = 0; c < 3; ++c) n[c] = 1.0f / color.multipliers[c];
  const float top = std::max({n[0], n[1], n[2]});
  for (float& v : n) v /= top;
  return n;
}

void scale_pixels(std::span<Rgb> pixels, float factor) {
  pool::parallel_for_chunks(pixels.size(), 65536, [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i)
      for (float& v : pixels[i]) v *= factor;
  });
}

Result<std::vector<uint8_t>, FileError> encode_merged_dng(const DngSteps& steps, const DngContext& ctx,
                                                          std::span<const Rgb> pixels, uint64_t width, uint64_t height,
                                                          const DngPreviews* previews) {
  MergedDngFile f;
  f.make = ctx.make;
  f.model = ctx.model;
  f.lens = ctx.shot->lens;
  f.software = std::string("Kestrava ") + version::TEXT;
  f.private_text = ctx.text;
  f.width = width;
  f.height = height;
  f.previews = previews;
  // Makes up for the pixels having been divided by clip: a clip of 4 is recorded as +2 stops.
  f.baseline_exposure = std::log2(ctx.clip);
  f.iso = ctx.shot->iso;
  f.shutter = ctx.shot->shutter;
  f.aperture = ctx.shot->aperture;
  f.focal = ctx.shot->focal;
  f.pixels = pixels;
  f.matrix = merge_color_matrix(*ctx.color);
  f.neutral = merge_neutral(*ctx.color);
  return steps.encode(f);
}

std::optional<DngPreviews> merged_previews(const DngSteps& steps, const DngContext& ctx, std::span<const Rgb> pixels,
                                           uint64_t width, uint64_t height) {
  // The cap at 1 keeps small merges from being enlarged; 6000 x 4000 becomes 1600 x 1067.
  const float s = std::min(PREVIEW_SIDE / float(std::max(width, height)), 1.0f);
  const uint64_t pw = nearest_side(s * float(width)), ph = nearest_side(s * float(height));
  std::vector<Rgb> owned(pixels.begin(), pixels.end());
  const LinearImage full = LinearImage::of_rows(owned, width, height);
  const std::vector<Rgb> reduced = pw == width && ph == height ? owned : full.at_size(pw, ph);
  owned = {};
  // The reduced file gets no previews of its own, which also keeps this step from needing its own
  // result.
  auto bytes = encode_merged_dng(steps, ctx, reduced, pw, ph, nullptr);
  if (!bytes) return std::nullopt;
  auto photo = decode_photo(*bytes, 0, steps.decoders);
  if (!photo) return std::nullopt;
  const Develop develop = io::default_develop_for_raw(*photo->raw);
  const LinearImage image = LinearImage::of(*photo->raw, false);
  auto developed = develop_gpu::develop_on_gpu_float(image, *photo->raw, photo->shot, develop, float(pw) / float(width));
  if (!developed) return std::nullopt;
  return encode_dng_previews(developed->raster);
}

Result<std::vector<uint8_t>, FileError> write_merged_dng(const DngSteps& steps, HdrMerged& merged,
                                                         const DecodedPhoto& source, std::string_view tag,
                                                         uint64_t frames) {
  // Must come before the previews and the encoding, which both expect scaled pixels. merged.clip
  // keeps its value, so a second call on the same merge would scale the pixels again.
  scale_pixels(merged.pixels, 1.0f / merged.clip);
  // The context borrows the colour and shot from source, whose colour must be present because it
  // is dereferenced here.
  DngContext ctx{&*source.color, &source.shot, source.make, source.model, merged.clip,
                 merge_text(tag, frames, merged.clip)};
  const std::optional<DngPreviews> previews = merged_previews(steps, ctx, merged.pixels, merged.width, merged.height);
  return encode_merged_dng(steps, ctx, merged.pixels, merged.width, merged.height, previews ? &*previews : nullptr);
}

const char* output_kind(MergeMode mode) {
  switch (mode) {
    case MergeMode::Hdr: return "HDR";
    case MergeMode::Panorama: return "Pano";
    case MergeMode::PanoramaHdr: return "HDR-Pano";
  }
  return "HDR";
}

std::filesystem::path output_path(const std::filesystem::path& first, MergeMode mode) {
  const std::string name = first.filename().string();
  std::string stem = name.empty() ? std::string("merge") : name;
  const size_t dot = name.rfind('.');
  // A leading dot does not start an extension: ".photo" stays whole, while "a.b.dng" gives "a.b".
  if (dot != std::string::npos && dot != 0 && name != "..") stem = name.substr(0, dot);
  stem = valid_text(stem);
  const std::string kind = output_kind(mode);
  std::filesystem::path candidate = first.parent_path() / (stem + "-" + kind + ".dng");
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is gone still counts as a taken
  // name.
  for (uint64_t n = 2; std::filesystem::exists(std::filesystem::symlink_status(candidate, ec)); ++n)
    candidate = first.parent_path() / (stem + "-" + kind + "-" + std::to_string(n) + ".dng");
  return candidate;
}

}  // namespace merge
