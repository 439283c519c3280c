/*
 * Answers both questions the same way: the inputs are hashed into one key, the shared cache is
 * asked, and only a missing key leads to work, whose result is then kept. The yes-or-no question
 * builds the geometry at full size on the CPU. The reach question runs the caller's correction on
 * a shrunken frame and scales the largest shift back up to the full one.
 */
#include "develop/lens_answers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "base/recent_results.h"
#include "develop/shot_info.h"
#include "raster/raster_hash.h"

namespace lens {

namespace {

RecentResults<uint64_t>& answers() {
  static RecentResults<uint64_t> kept(ANSWERS_KEPT);
  return kept;
}

std::string bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, 4);
  return std::to_string(b);
}

// Both questions share one cache, so "has" keeps a stored 0 or 1 from being read as a reach. The
// 0xFF after a text is a byte that UTF-8 never uses, so neighbouring texts cannot run together. A
// Develop field that starts to affect the geometry must be added here, or old answers would come
// back for new settings.
uint64_t question_key(const ShotInfo& shot, const Develop& d, const CaFit& m, uint64_t w, uint64_t h, bool has) {
  std::vector<uint8_t> b;
  auto text = [&](const std::string& t) {
    b.insert(b.end(), t.begin(), t.end());
    b.push_back(0xFF);
  };
  auto word = [&](uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  text(format_shot_info(shot));
  std::string lens = std::to_string(d.lens_id) + " " + bits(d.lens_distortion) + " " + bits(d.lens_vignetting) + " " +
                     bits(d.lens_ca) + " " + bits(d.distortion) + " " + bits(d.ca_red) + " " + bits(d.ca_blue) +
                     " " + (d.ca_auto ? "1" : "0") + " " + (d.lens_profile ? "1" : "0") + " fit";
  for (float v : m.red) lens += " " + bits(v);
  for (float v : m.blue) lens += " " + bits(v);
  text(lens);
  word(w);
  word(h);
  if (has) text("has");
  return raster_detail::siphash13(b.data(), b.size());
}

}  // namespace

bool lens_changes_image(const ShotInfo& shot, const Develop& d, const CaFit& measured, uint64_t width,
                        uint64_t height) {
  const uint64_t key = question_key(shot, d, measured, width, height, true);
  if (auto a = answers().find(key)) return *a != 0;
  const bool changes = !does_nothing(lens_geometry(shot, d, measured, width, height), d);
  answers().keep(key, changes ? 1 : 0);
  return changes;
}

std::pair<uint64_t, uint64_t> reach_test_size(uint64_t width, uint64_t height) {
  const double longer = static_cast<double>(std::max<uint64_t>({width, height, 1}));
  // 6000 x 4000 gives 512 x 341; the cap of 1.0 keeps a small frame from being enlarged.
  const double a = std::min(1.0, 512.0 / longer);
  return {std::max<uint64_t>(8, static_cast<uint64_t>(std::llround(static_cast<double>(width) * a))),
          std::max<uint64_t>(8, static_cast<uint64_t>(std::llround(static_cast<double>(height) * a)))};
}

gpu::Result<uint64_t> lens_reach(const ShotInfo& shot, const Develop& d, const CaFit& measured, uint64_t width,
                                 uint64_t height, const CorrectFrame& correct) {
  const uint64_t key = question_key(shot, d, measured, width, height, false);
  if (auto a = answers().find(key)) return *a;
  const auto [w, h] = reach_test_size(width, height);
  const Geometry g = lens_geometry(shot, d, measured, w, h);
  // The coordinate frames hold pixel centres as colours, so a corrected pixel tells where it was
  // read from. Dividing by the corrected white cancels gains common to all three frames, such as
  // vignetting.
  std::vector<Rgb> white(w * h, Rgb{1, 1, 1}), xs(w * h), ys(w * h);
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      const float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
      xs[y * w + x] = {fx, fx, fx};
      ys[y * w + x] = {fy, fy, fy};
    }
  auto cw = correct(white, w, h, g);
  if (!cw) return fail(cw.error());
  auto cx = correct(xs, w, h, g);
  if (!cx) return fail(cx.error());
  auto cy = correct(ys, w, h, g);
  if (!cy) return fail(cy.error());
  if (cw->size() < w * h || cx->size() < w * h || cy->size() < w * h) return fail(gpu::GpuDevelopError::Failed);
  double most = 0.0;
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      const size_t i = y * w + x;
      for (int c = 0; c < 3; ++c) {
        const double wv = (*cw)[i][c];
        // Written as a negation so that NaN is skipped along with pixels too dark to divide by.
        if (!(wv > 0.001)) continue;
        most = std::max(most, std::fabs((*cx)[i][c] / wv - (static_cast<double>(x) + 0.5)));
        most = std::max(most, std::fabs((*cy)[i][c] / wv - (static_cast<double>(y) + 0.5)));
      }
    }
  // For 6000 x 4000 the ratio is 6000 / 512, about 11.72, so a shift of 2 test pixels gives ceil(3
  // * 11.72) + 3 = 39.
  const double ratio = static_cast<double>(std::max(width, height)) / static_cast<double>(std::max(w, h));
  const uint64_t reach = static_cast<uint64_t>(std::ceil((most + 1.0) * ratio)) + 3;
  answers().keep(key, reach);
  return reach;
}

size_t lens_answer_count() {
  return answers().size();
}

void clear_lens_answers() {
  answers().clear();
}

}  // namespace lens
