/*
 * Finds the white point of a raw photo, from a picked spot or from the whole image, and turns a
 * white point into development settings. The job body runs one of the two searches, sends the
 * outcome and then wakes the receiver. Both searches leave out pixels near clipping, average what
 * remains and convert the average with white_xy_of_color. The automatic search first looks for
 * pixels that behave like neutral surfaces and keeps those whose white lies near the Planckian
 * locus.
 */
#include "develop/whitebalance.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "base/core_log.h"

namespace {

struct LocusEntry {
  float m, u, v, nu, nv;
};

// One entry per mired (1e6 / kelvin) from 83 to 500, about 12048 K down to 2000 K, with the locus
// point and its normal in u, v.
std::vector<LocusEntry> locus_table() {
  std::vector<LocusEntry> t;
  for (int m = 83; m <= 500; ++m) {
    const float T = std::fmin(std::fmax(1e6f / static_cast<float>(m), 1000.0f), 15000.0f);
    const auto uv = planck_uv(T);
    const auto n = planck_normal(T);
    t.push_back({static_cast<float>(m), uv[0], uv[1], n[0], n[1]});
  }
  return t;
}

// Comparisons with NaN are false, so NaN entries drop out; if no entry is a number the result is
// infinity.
float min_skip_nan(const std::array<float, 3>& v) {
  float m = std::numeric_limits<float>::infinity();
  for (float x : v)
    if (x < m) m = x;
  return m;
}

// Image values carry the camera multipliers, so a channel's ceiling grows with its own.
// Multipliers 2, 1, 1.5 and f = 0.95 give 1.9, 0.95 and 1.425.
std::array<float, 3> clip_levels(const DecodedRaw& raw, float f) {
  if (!raw.camera_color) return {f, f, f};
  const auto& m = raw.camera_color->multipliers;
  const float mn = min_skip_nan(m);
  return {f * m[0] / mn, f * m[1] / mn, f * m[2] / mn};
}

uint64_t round_size(double v) { return v > 0 && std::isfinite(v) ? static_cast<uint64_t>(std::round(v)) : 0; }

}  // namespace

std::optional<Chromaticity> white_xy_of_color(const CameraColor* cc, float T_s, float tint_s, const Rgb& c) {
  if (cc) {
    const auto& m = cc->multipliers;
    // Dividing by the multipliers gives back the camera's own response to the colour, which
    // white_xy_for_neutral then treats as neutral. The test below is negated so that NaN fails it
    // too.
    const Rgb r = {c[0] / m[0], c[1] / m[1], c[2] / m[2]};
    if (!(r[0] > 0.0f && r[1] > 0.0f && r[2] > 0.0f)) return std::nullopt;
    float mx = -std::numeric_limits<float>::infinity();
    for (float v : r)
      if (v > mx) mx = v;
    if (mx == std::numeric_limits<float>::infinity()) return std::nullopt;
    // Scaled so the largest channel is 1; the brightness of the input doesn't affect the result.
    return white_xy_for_neutral(*cc, {r[0] / mx, r[1] / mx, r[2] / mx});
  }
  const color::Vec3 xyz = color::mul(color::space_data(Space::ProPhoto).to_xyz, c);
  const color::Vec3 lms = color::mul(BRADFORD, xyz);
  if (!(lms[0] > 0.0f && lms[1] > 0.0f && lms[2] > 0.0f)) return std::nullopt;
  const Chromaticity w = xy_from_temperature_tint(T_s, tint_s);
  const color::Vec3 lw = color::mul(BRADFORD, {w.x / w.y, 1.0f, (1.0f - w.x - w.y) / w.y});
  // Without camera colour data the image is already balanced for the shot's white. The cone
  // responses are scaled from ProPhoto's D50 white to the shot's, so a neutral input comes back as
  // the shot's own white.
  const color::Vec3 l2 = {lms[0] * lw[0] / 0.996316552f, lms[1] * lw[1] / 1.02043104f, lms[2] * lw[2] / 0.818324387f};
  const color::Vec3 x2 = color::mul(BRADFORD_INVERSE, l2);
  const float t = x2[0] + x2[1] + x2[2];
  if (!(t > 1e-12f) || !std::isfinite(t)) return std::nullopt;
  const float x = x2[0] / t, y = x2[1] / t;
  if (!(x > 0.0f && y > 0.0f && x + y < 1.0f)) return std::nullopt;
  return Chromaticity{x, y};
}

WbOutcome auto_white(const DecodedRaw& raw, const ShotInfo& shot) {
  const uint64_t w = raw.width, h = raw.height;
  if (w < 8 || h < 8) return WbOutcome::failure(WbReason::None);
  // The longer side shrinks to 800 and smaller images are not enlarged: 6000 by 4000 becomes 800
  // by 533. A side of at least 3 leaves an inner pixel with four neighbours.
  const double s = std::min(800.0 / static_cast<double>(std::max(w, h)), 1.0);
  const uint64_t rw = std::max<uint64_t>(round_size(static_cast<double>(w) * s), 3);
  const uint64_t rh = std::max<uint64_t>(round_size(static_cast<double>(h) * s), 3);
  const std::vector<Rgb> px = LinearImage::of(raw, false).at_size(rw, rh);
  const auto clip = clip_levels(raw, 0.95f);
  std::vector<Rgb> lg(px.size());
  // In logarithms a light's colour is a constant offset per channel, which the differences with
  // the neighbours below cancel. The floor keeps the logarithm finite.
  for (size_t i = 0; i < px.size(); ++i)
    for (int c = 0; c < 3; ++c) lg[i][c] = std::log(std::fmax(px[i][c], 1e-6f));
  struct Cand {
    float score;
    uint64_t index;
  };
  std::vector<Cand> cands;
  auto usable = [&](uint64_t i) {
    for (int c = 0; c < 3; ++c)
      if (!(px[i][c] > 0.002f && px[i][c] < clip[c])) return false;
    return true;
  };
  for (uint64_t y = 1; y + 1 < rh; ++y)
    for (uint64_t x = 1; x + 1 < rw; ++x) {
      const uint64_t i = y * rw + x;
      if (!usable(i) || !usable(i - 1) || !usable(i + 1) || !usable(i - rw) || !usable(i + rw)) continue;
      float L[3];
      for (int c = 0; c < 3; ++c)
        L[c] = std::fabs(4.0f * lg[i][c] - (lg[i - 1][c] + lg[i + 1][c] + lg[i - rw][c] + lg[i + rw][c]));
      const float m = (L[0] + L[1] + L[2]) / 3.0f;
      // Nearly flat spots carry too little texture to compare, and dividing by a tiny mean would
      // make their score meaningless.
      if (m < 0.02f) continue;
      // The spread of the three channels' contrast over its mean. Equal contrast, as on a gray
      // surface, scores 0; 0.05, 0.10 and 0.15 score about 0.41.
      const float sc = std::sqrt(((L[0] - m) * (L[0] - m) + (L[1] - m) * (L[1] - m) + (L[2] - m) * (L[2] - m)) / 3.0f) / m;
      cands.push_back({sc, i});
    }
  // Best score first; the stable sort keeps image order among equal scores, so the choice is
  // repeatable.
  std::stable_sort(cands.begin(), cands.end(), [](const Cand& a, const Cand& b) { return a.score < b.score; });
  const auto table = locus_table();
  const uint64_t n = cands.size();
  // 400000 candidates ask for 800 accepted spots and let the loop examine up to 32000.
  const uint64_t K = std::min<uint64_t>(std::max<uint64_t>(n / 500, 30), 5000);
  const CameraColor* cc = raw.camera_color ? &*raw.camera_color : nullptr;
  double sums[3] = {0, 0, 0};
  uint64_t accepted = 0;
  for (uint64_t k = 0; k < n && k < 40 * K && accepted < K; ++k) {
    const uint64_t i = cands[k].index, x = i % rw, y = i / rw;
    float s3[3] = {0, 0, 0};
    // Candidates were taken from inner pixels, so y - 1 and x - 1 can't wrap below zero.
    for (uint64_t yy = y - 1; yy <= y + 1; ++yy)
      for (uint64_t xx = x - 1; xx <= x + 1; ++xx)
        for (int c = 0; c < 3; ++c) s3[c] += px[yy * rw + xx][c];
    const float tot = s3[0] + s3[1] + s3[2];
    // Normalized to a sum of 1, so a bright spot weighs no more than a dark one in the final sums.
    const Rgb rgb = {s3[0] / tot, s3[1] / tot, s3[2] / tot};
    auto xy = white_xy_of_color(cc, shot.shot_temperature, shot.shot_tint, rgb);
    if (!xy) continue;
    // From x, y to the CIE 1960 u, v that the locus table uses.
    const float den = -2.0f * xy->x + 12.0f * xy->y + 3.0f;
    const float u = 4.0f * xy->x / den, v = 6.0f * xy->y / den;
    size_t best = 0;
    float bd = std::numeric_limits<float>::infinity();
    for (size_t e = 0; e < table.size(); ++e) {
      const float d = (u - table[e].u) * (u - table[e].u) + (v - table[e].v) * (v - table[e].v);
      if (d < bd) {
        bd = d;
        best = e;
      }
    }
    const LocusEntry& le = table[best];
    // A nearest entry at either end of the table may mean a white beyond it, so both ends are
    // refused.
    if (!(le.m > 83.0f && le.m < 500.0f)) continue;
    // The offset along the normal must stay within 40 / 3000, about 0.013 in u, v, on either side
    // of the locus.
    if (!(std::fabs(-3000.0f * ((u - le.u) * le.nu + (v - le.v) * le.nv)) <= 40.0f)) continue;
    for (int c = 0; c < 3; ++c) sums[c] += rgb[c];
    ++accepted;
  }
  // Too few neutral spots isn't a failure: the shot's own white is returned.
  if (accepted < 30) return WbOutcome::success(xy_from_temperature_tint(shot.shot_temperature, shot.shot_tint));
  // The sums need no division by the count, since white_xy_of_color ignores overall scale.
  auto xy = white_xy_of_color(cc, shot.shot_temperature, shot.shot_tint,
                              {static_cast<float>(sums[0]), static_cast<float>(sums[1]), static_cast<float>(sums[2])});
  if (!xy) return WbOutcome::failure(WbReason::None);
  TemperatureTint tt = temperature_tint_from_xy(xy->x, xy->y);
  tt.temperature = std::fmin(std::fmax(tt.temperature, 2000.0f), 12000.0f);
  tt.tint = std::fmin(std::fmax(tt.tint, -50.0f), 50.0f);
  return WbOutcome::success(xy_from_temperature_tint(tt.temperature, tt.tint));
}

WbOutcome pick_white(const WbJob& job) {
  const DecodedRaw& raw = *job.raw;
  const WbRequest& r = job.request;
  const PickSource src = pick_point_to_source(job.layer, raw, r.x, r.y, r.layer_width, r.layer_height, job.lens);
  // A failed lens map is logged and the pick goes on with the point it was given.
  if (src.lens_failed)
    core_log("white balance pick: lens map failed (" + std::string(gpu::to_string(src.lens_error)) + ")");
  if (src.outside) return WbOutcome::failure(WbReason::Outside);
  const uint64_t w = raw.width, h = raw.height;
  // Written as a negated test so that NaN coordinates also count as outside.
  if (!(src.x >= 0 && src.y >= 0 && src.x < static_cast<double>(w) && src.y < static_cast<double>(h)))
    return WbOutcome::failure(WbReason::Outside);
  const auto clip = clip_levels(raw, 0.97f);
  // Half the side of the sampled square: a long side of 6000 gives 9, so 19 by 19 pixels; small
  // images use at least 5 by 5. The loops trim the square at the image edges.
  const int64_t k = std::max<int64_t>(static_cast<int64_t>(std::round(0.0015 * static_cast<double>(std::max(w, h)))), 2);
  const int64_t xc = static_cast<int64_t>(src.x), yc = static_cast<int64_t>(src.y);
  const LinearImage img = LinearImage::of(raw, false);
  double sum[3] = {0, 0, 0};
  uint64_t good = 0, clipped = 0;
  for (int64_t y = std::max<int64_t>(yc - k, 0); y <= std::min<int64_t>(yc + k, static_cast<int64_t>(h) - 1); ++y)
    for (int64_t x = std::max<int64_t>(xc - k, 0); x <= std::min<int64_t>(xc + k, static_cast<int64_t>(w) - 1); ++x) {
      const Rgb p = img.at(static_cast<uint64_t>(y) * w + static_cast<uint64_t>(x));
      // A NaN channel fails the comparison, so such a pixel counts as clipped.
      if (p[0] < clip[0] && p[1] < clip[1] && p[2] < clip[2]) {
        for (int c = 0; c < 3; ++c) sum[c] += p[c];
        ++good;
      } else {
        ++clipped;
      }
    }
  // Equal numbers of good and clipped pixels still pass; the mean is built from the good ones.
  if (good == 0 || clipped > good) return WbOutcome::failure(WbReason::Clipped);
  const Rgb mean = {static_cast<float>(sum[0] / good), static_cast<float>(sum[1] / good), static_cast<float>(sum[2] / good)};
  if (std::max({mean[0], mean[1], mean[2]}) < 0.002f) return WbOutcome::failure(WbReason::Dark);
  auto xy = white_xy_of_color(raw.camera_color ? &*raw.camera_color : nullptr, job.layer.shot.shot_temperature,
                              job.layer.shot.shot_tint, mean);
  if (!xy) return WbOutcome::failure(WbReason::Dark);
  return WbOutcome::success(*xy);
}

void white_balance_job_body(std::unique_ptr<WbJob> job) {
  // Kind 1 picks a point; other kinds run the automatic search.
  WbOutcome out = job->request.kind == 1 ? pick_white(*job) : auto_white(*job->raw, job->layer.shot);
  // The outcome is sent before the wake, so the woken side can find it. Both callbacks may be
  // empty.
  if (job->send) job->send(out);
  if (job->wake) job->wake();
  job.reset();
}

Develop develop_with_white_balance(const Develop& base, float shot_tint, float x, float y) {
  const TemperatureTint tt = temperature_tint_from_xy(x, y);
  Develop d = base;
  d.temperature = std::fmin(std::fmax(std::round(tt.temperature), 2000.0f), 15000.0f);
  // Tint is stored relative to the shot's while temperature is absolute: 5238.6 K and tint 12 with
  // a shot tint of 5 become 5239 and 7. The remaining settings are copied from base.
  d.tint = std::fmin(std::fmax(tt.tint - shot_tint, -150.0f), 150.0f);
  return d;
}
