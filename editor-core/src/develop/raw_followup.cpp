/*
 * Carries one decoder record to a finished photo. The pixel plane is changed in place along the
 * way: scaled by a merge's clip, rebuilt in the highlights or taken through a matrix, measured by
 * the analyses, then packed to 16 bits or moved out as floats. The scale of one integer step
 * follows the merge's scaling, because the packing depends on it. The order is fixed: the shot
 * information needs the baseline a merge resets, and the analyses need the plane before the
 * packing gives it up.
 */
#include "develop/raw_followup.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/core_log.h"
#include "base/huge_pages.h"
#include "develop/decode_analyses.h"
#include "develop/dng_tables.h"
#include "develop/highlights.h"
#include "develop/text_words.h"

namespace {

bool finite_positive(float v) { return v > 0.0f && std::isfinite(v); }

// The lines are views into `t`, so its bytes must outlive them. A carriage return is dropped only
// before a newline; one at the very end of the text stays. Empty text gives one empty line, and
// text ending in a newline gives an empty last line.
std::vector<std::string_view> text_lines(std::string_view t) {
  std::vector<std::string_view> out;
  size_t s = 0;
  while (s <= t.size()) {
    size_t e = t.find('\n', s);
    if (e == std::string_view::npos) e = t.size();
    std::string_view line = t.substr(s, e - s);
    if (!line.empty() && line.back() == '\r' && e < t.size()) line.remove_suffix(1);
    out.push_back(line);
    if (e == t.size()) break;
    s = e + 1;
  }
  return out;
}

double ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

// Works in two passes, so a clip counts even when its line stands before the "merge=" line, and is
// ignored when there is no such line. Text that is not UTF-8 gives no clip and no panorama.
MergeText read_merge_text(std::span<const uint8_t> bytes) {
  MergeText r;
  std::string_view t(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!text_words::valid_utf8(t)) return r;
  auto lines = text_lines(t);
  bool merge = false;
  for (auto l : lines) {
    if (l.substr(0, 6) == "merge=") merge = true;
    if (l == "merge=pano" || l == "merge=pano-hdr") r.panorama = true;
  }
  if (merge)
    for (auto l : lines) {
      if (l.size() < 5 || l.substr(0, 5) != "clip=") continue;
      std::string_view v = text_words::trim(l.substr(5));
      float f = 0;
      auto res = std::from_chars(v.data(), v.data() + v.size(), f);
      // The whole trimmed value must be a number from 1 to below a million: "clip=2.5" gives 2.5,
      // while "clip=2.5x" and "clip=0.5" leave the clip unset.
      if (res.ec == std::errc() && res.ptr == v.data() + v.size() && std::isfinite(f) && f >= 1.0f && f < 1000000.0f)
        r.clip = f;
      // The first "clip=" line decides, even when its value was refused.
      break;
    }
  return r;
}

// Takes the record by value because it uses it up: the pixels and the infrared plane move into the
// result. `file` is read only for the DNG tables, and only when the metadata gives a camera
// colour.
FinishedDecode finish_raw_decode(RawFollowUpInput d, std::span<const uint8_t> file, bool quiet, uint32_t demosaic,
                                 uint32_t quality, bool analyse, std::chrono::steady_clock::time_point start) {
  const auto t0 = std::chrono::steady_clock::now();
  // `start` is the caller's time before the decode; one that is not earlier than now counts as 0
  // ms.
  const double libraw_ms = t0 > start ? ms(t0 - start) : 0.0;
  auto infrared = std::move(d.infrared);
  d.infrared.reset();
  const MergeText merge = read_merge_text(d.private_text);
  float scale = d.scale;
  const bool integer_source = d.integer_source;
  // The integer step grows with the pixels, or the packing below would use the wrong step. The
  // baseline must be cleared before the shot information is built, which copies it.
  if (merge.clip) {
    scale_pixels(d.pixels, *merge.clip);
    d.shot.baseline_ev = 0.0f;
    scale *= *merge.clip;
  }
  FinishedDecode out;
  out.shot = shot_white_balance(d.shot);
  auto raw = std::make_unique<DecodedRaw>();
  const CameraColorInput& cin = d.shot.colour;
  std::optional<CameraColor> cc = CameraColor::from_metadata(cin);
  if (cc) attach_dng_tables(*cc, file);
  const uint64_t w = d.width, h = d.height;
  const uint64_t count = d.pixels.size();
  std::array<float, 3> white{1, 1, 1};
  std::optional<float> pixels_max;  // the packing's largest sample, when the highlights' pass found it
  double highlights_ms = 0, analyses_ms = 0, packing_ms = 0;
  DecodeAnalyses a;
  if (cc) {
    float mn = std::numeric_limits<float>::infinity();
    for (float m : cc->multipliers)
      if (m < mn) mn = m;
    // Levels are relative to the smallest multiplier: 2, 1 and 1.5 give 2, 1 and 1.5, and with a
    // merge clip of 4 they become 8, 4 and 6, in line with the scaled pixels.
    for (int c = 0; c < 3; ++c) white[c] = cc->multipliers[c] / mn * (merge.clip ? *merge.clip : 1.0f);
    const bool usable = finite_positive(white[0]) && finite_positive(white[1]) && finite_positive(white[2]);
    const auto th = std::chrono::steady_clock::now();
    // The rebuild runs only when the plane holds at least width times height pixels and the levels
    // are finite and positive. Otherwise `pixels_max` stays empty and the packing searches for the
    // maximum itself.
    if (w * h >= 1 && w * h <= count && usable) pixels_max = highlights::reconstruct(d.pixels, white);
    highlights_ms = ms(std::chrono::steady_clock::now() - th);
    if (analyse) {
      const auto ta = std::chrono::steady_clock::now();
      const camcolor::Transform tr = develop_camera_transform(*cc, camcolor::RequestedWhite::shot());
      // The pixels are whole multiples of the integer step unless a merge scaled them.
      const bool steps = integer_source && !merge.clip && scale > 0.0f && std::isfinite(scale);
      a = decode_analyses(d.pixels, w, h, white, tr, white, merge.panorama, steps ? scale : 0.0f);
      analyses_ms = ms(std::chrono::steady_clock::now() - ta);
      raw->ca = a.ca;
      raw->blur = a.blur;
      raw->noise = a.noise;
    }
  } else {
    // Without a camera colour the pixels go to ProPhoto here through the decoder's own sRGB
    // matrix, and the highlights are not rebuilt.
    if (cin.is_color) {
      const color::Mat3 M = color::mat_mul(color::space_to_space_matrix(Space::Srgb, Space::ProPhoto), cin.camera_to_srgb);
      apply_matrix(d.pixels, M);
    }
    // Starting at 1 keeps W at 1 or more, and skipping multipliers up to 0.05 keeps it below about
    // 20. Multipliers of 0.5, 1 and 0.8 give W = 2 for all three channels.
    float mn = 1.0f;
    for (float m : d.applied_multipliers)
      if (std::isfinite(m) && m > 0.05f && m < mn) mn = m;
    const float W = 1.0f / mn;
    white = {W, W, W};
    if (analyse) {
      const auto ta = std::chrono::steady_clock::now();
      a = decode_analyses(d.pixels, w, h, white, std::nullopt, {1, 1, 1}, merge.panorama);
      analyses_ms = ms(std::chrono::steady_clock::now() - ta);
      raw->ca = a.ca;
      raw->blur = a.blur;
      raw->noise = a.noise;
    }
  }
  // An infrared plane whose sample count differs from the photo's pixel count is dropped, as it
  // could not be matched pixel by pixel.
  if (infrared && infrared->size() == w * h) {
    raw->infrared = std::move(infrared);
    raw->has_infrared = true;
  }
  bool packed = false;
  const auto tp = std::chrono::steady_clock::now();
  if (integer_source && scale > 0.0f && std::isfinite(scale)) {
    // The largest sample first: rebuilt highlights usually pass the sensor's range and take a coarser step, and
    // knowing it the pixels are packed once, at that step.
    const float mx = pixels_max ? *pixels_max : packing_max(d.pixels);
    if (std::isfinite(mx)) {
      // While the largest sample fits, the decoder's own step is kept, so whole steps stay whole
      // numbers. Otherwise the step is stretched until that sample lands on 65535: a scale of
      // 1/65535 and a maximum of 2 give a step of 2/65535.
      const float step = mx <= 65535.0f * scale ? scale : mx / 65535.0f;
      decltype(LinearPixelsU16::pixels) u(count);  // every pixel written by the packing
      to_u16_giving_back(d.pixels, step, u);
      // Leaves the float plane empty at once instead of at the end of the function; nothing below
      // may read `d.pixels`.
      RgbPlane().swap(d.pixels);
      raw->pixels = LinearPixelsU16{std::move(u), step};
      packed = true;
    }
  }
  // Floats are kept for a source that is not integer, a scale that is not usable or a largest
  // sample that is not finite.
  if (!packed) raw->pixels = LinearPixelsF32{std::move(d.pixels)};
  packing_ms = ms(std::chrono::steady_clock::now() - tp);
  if (d.shot.mono) {
    std::string_view t(reinterpret_cast<const char*>(d.private_text.data()), d.private_text.size());
    std::optional<Bw> bw;
    // The settings are parsed only when the text opens with exactly this line. A monochrome photo
    // without them, or with ones that do not parse, gets the default `Bw`.
    if (text_words::valid_utf8(t) && t.size() >= 12 && t.substr(0, 12) == "negative=bw\n") bw = Bw::parse(t);
    raw->bw = bw ? *bw : Bw{};
  }
  if (!quiet) {
    // Counted from the end of the decode, so it includes the highlights, analyses and packing
    // times listed after it.
    const double rest = ms(std::chrono::steady_clock::now() - t0);
    const DecodeTimings& st = d.timings;
    char line[512];
    char branches[96];
    if (a.noise_after_ca)
      std::snprintf(branches, sizeof branches, "fringes %.0f then noise %.0f, beside blur %.0f", a.ca_ms, a.noise_ms,
                    a.blur_ms);
    else
      std::snprintf(branches, sizeof branches, "fringes %.0f beside blur %.0f and noise %.0f", a.ca_ms, a.blur_ms,
                    a.noise_ms);
    std::snprintf(line, sizeof line,
                  "RAW decoded %llu\xC3\x97%llu: LibRaw %.0f ms (reading the sensor's data %.0f, the image of it %.0f, of "
                  "which demosaicing %.0f), then the rest (highlights, fringes, blur) %.0f ms: highlights %.0f, the analyses "
                  "%.0f (%s), the 16-bit packing %.0f",
                  static_cast<unsigned long long>(w), static_cast<unsigned long long>(h), libraw_ms, st.unpack_ms,
                  st.process_ms, st.interpolate_ms, rest, highlights_ms, analyses_ms, branches, packing_ms);
    core_log(line);
    if (st.xtrans) {
      std::snprintf(line, sizeof line,
                    "RAW X-Trans demosaicing: the mosaic copied %.0f ms; LibRaw's Markesteijn %.0f ms (%d bands at once), "
                    "Kestrava's %.0f ms on its thread meanwhile; then waiting for Kestrava's %.0f ms, the blend %.0f ms",
                    st.xtrans_copy_ms, st.xtrans_markesteijn_ms, st.xtrans_bands, st.xtrans_own_ms, st.xtrans_wait_ms,
                    st.xtrans_blend_ms);
      core_log(line);
    }
  }
  raw->camera_color = std::move(cc);
  raw->white = white;
  raw->demosaic = demosaic;
  raw->quality = quality;
  raw->width = w;
  raw->height = h;
  raw->decoder_count = d.decoder_count;
  raw->panorama = merge.panorama;
  out.raw = std::move(raw);
  // The demosaic's and the analyses' planes were kept for one another; none is held past the decode.
  huge_pages::trim();
  return out;
}
