/*
 * Turns a shot's settings and camera colour into the float list, tables and matrix grid of Params,
 * then hashes a text of the numbers into a key. The wanted white is settled first, because the
 * choice of hue/sat map, the camera transform and the grid all start from it. Both tables go into
 * one shared vector, and the float list holds their offsets, so it is filled after they are
 * appended. light_key runs last, on finished Params, and mixes the text and the two table flags
 * with the source's key.
 */
#include "develop/light_params.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "develop/prepared.h"
#include "gpu/dev_params.h"
#include "gpu/param_block.h"
#include "raster/raster_hash.h"

namespace light {

// The block travels as a plain run of floats, so a field added to the struct needs PRM_COUNT
// raised with it.
static_assert(sizeof(gpu::LightParams) == PRM_COUNT * sizeof(float));

namespace {

constexpr size_t KIND_TEMPERATURE = 0, KIND_TINT = 1, KIND_EXPOSURE = 2, KIND_HIGHLIGHTS = 4;

float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// Blending pairs the entries index by index, which has a meaning only when both tables divide
// their axes alike.
bool same_shape(const HueSatMap& a, const HueSatMap& b) {
  return a.hues == b.hues && a.sats == b.sats && a.vals == b.vals && a.srgb == b.srgb;
}

// Map 1's weight in the blend of two maps, from where the white falls between the two calibrations.
float blend_weight(const CameraColor& cc, Chromaticity white) {
  // The weight runs linearly in 1 / temperature, not in temperature. With calibrations at 2500 and
  // 5000 and a white at 4000 it is (0.00025 - 0.0002) / (0.0004 - 0.0002) = 0.25.
  const float tw = temperature_tint_from_xy(white.x, white.y).temperature;
  const float t1 = cc.calibrations[0].temperature, t2 = cc.calibrations[1].temperature;
  float w = (1.0f / tw - 1.0f / t2) / (1.0f / t1 - 1.0f / t2);
  // Two calibrations of one temperature leave nothing to weigh: map 1 alone.
  w = std::isfinite(w) ? std::clamp(w, 0.0f, 1.0f) : 1.0f;
  // A nonzero illuminant on the first calibration pairs that calibration with map 2, so the weight
  // is turned round: 0.25 becomes 0.75.
  return cc.calibrations[0].illuminant != 0 ? 1.0f - w : w;
}

// An unusable table counts as absent. One usable map is returned as it is, whatever the white, and
// none gives an empty result.
std::optional<HueSatMap> choose_map(const CameraColor& cc, bool user_white, Chromaticity wanted) {
  std::optional<HueSatMap> m1, m2;
  if (cc.hue_sat_map1 && table_usable(*cc.hue_sat_map1)) m1 = cc.hue_sat_map1;
  if (cc.hue_sat_map2 && table_usable(*cc.hue_sat_map2)) m2 = cc.hue_sat_map2;
  if (!m1 || !m2) return m1 ? m1 : m2;
  if (same_shape(*m1, *m2) && cc.calibrations.size() == 2) {
    Chromaticity white = wanted;
    if (!user_white) {
      // Without a white set by the user the shot's own is used: each channel is inverted and the
      // largest scaled to 1, so {2, 1, 1.6} becomes {0.5, 1, 0.625}.
      const std::array<float, 3> neutral = cc.as_shot_neutral();
      std::array<float, 3> n{};
      float most = 0.0f;
      for (int i = 0; i < 3; ++i) {
        n[i] = 1.0f / neutral[i];
        most = std::max(most, n[i]);
      }
      for (float& v : n) v /= most;
      white = white_xy_for_neutral(cc, n);
    }
    const float w = blend_weight(cc, white);
    HueSatMap out = *m1;
    // A usable table may hold more entries than its divisions need, so the two sizes can differ
    // even when the shapes agree.
    out.entries.resize(std::min(m1->entries.size(), m2->entries.size()));
    for (size_t i = 0; i < out.entries.size(); ++i)
      for (int c = 0; c < 3; ++c) {
        const float e1 = m1->entries[i][c], e2 = m2->entries[i][c];
        out.entries[i][c] = e2 + (e1 - e2) * w;
      }
    return out;
  }
  // The maps can't be blended here, so the last calibration decides which one stands alone.
  if (!cc.calibrations.empty() && cc.calibrations.back().illuminant != 0) return m2;
  return m1;
}

// A table's reference in the kernel's block, its entries appended to the maps from `offset` on.
gpu::LightTable table_of(const HueSatMap& t, size_t offset, std::vector<float>& maps) {
  // Offsets count floats, not entries: after a first table of 90 entries the next one starts at
  // 270.
  for (const auto& e : t.entries) maps.insert(maps.end(), e.begin(), e.end());
  return {.on = 1.0f,
          .hues = static_cast<float>(t.hues),
          .sats = static_cast<float>(t.sats),
          .vals = static_cast<float>(t.vals),
          .srgb = t.srgb ? 1.0f : 0.0f,
          .offset = static_cast<float>(offset)};
}

// The bit pattern keeps apart values that decimal text would round together; 1.0 gives 1065353216.
// It also tells -0 from 0.
std::string number(float v) {
  uint32_t b;
  std::memcpy(&b, &v, 4);
  return std::to_string(b);
}

std::string matrix_text(const color::Mat3& m) {
  std::string s;
  for (float v : m) s += number(v) + ",";
  return s;
}

}  // namespace

bool table_usable(const HueSatMap& t) {
  if (t.hues < 1 || t.sats < 2) return false;
  const uint64_t vals = std::max<uint64_t>(t.vals, 1);
  // Divisions beyond what a float slot carries exactly would make the kernel's offsets lie.
  if (t.hues > (1u << 16) || t.sats > (1u << 16) || vals > (1u << 16)) return false;
  return t.entries.size() >= t.hues * t.sats * vals;
}

Params light_params(const ShotInfo& shot, const Develop& d, const Camera& camera, const Frame& frame,
                    bool want_stops, bool local_given, bool area_given) {
  Params out;

  // A temperature of 0 or less means "as shot", while the tint is an offset on the shot's.
  // Changing the tint alone therefore counts as a user's white at the shot's temperature.
  const float temperature = d.temperature > 0.0f ? d.temperature : shot.shot_temperature;
  const float tint = shot.shot_tint + d.tint;
  const Chromaticity wanted = xy_from_temperature_tint(temperature, tint);
  const bool user_white = d.temperature > 0.0f || !(d.tint == 0.0f);

  camcolor::Transform transform;
  std::array<float, 3> levels{1, 1, 1};
  float limit = 5.0f;
  std::optional<HueSatMap> map, look;
  if (const CameraColor* cc = camera.color) {
    map = choose_map(*cc, user_white, wanted);
    transform = develop_camera_transform(*cc, user_white ? camcolor::RequestedWhite::xy(wanted.x, wanted.y)
                                                         : camcolor::RequestedWhite::shot());
    if (cc->look_table && table_usable(*cc->look_table)) look = cc->look_table;
    levels = camera.clip;
    bool usable = true, any = false;
    float least = INFINITY;
    for (float v : levels) {
      usable = usable && std::isfinite(v) && v > 0.0f;
      if (!std::isnan(v)) {
        least = std::min(least, v);
        any = true;
      }
    }
    // One level that is not finite and positive replaces all three with the least that is a
    // number, held to 1..1e6: {NaN, 2, 3} gives {2, 2, 2}, and three NaNs give 1.
    if (!usable) {
      const float l = any ? std::clamp(least, 1.0f, 1.0e6f) : 1.0f;
      levels = {l, l, l};
    }
    const float low = std::min({levels[0], levels[1], levels[2]});
    // Channels that all clip above 1 widen the exposure range from 5 stops to 10 either way.
    if (std::clamp(low, 1.0f, 1.0e6f) > 1.001f) limit = 10.0f;
  } else {
    transform.gains = {1, 1, 1};
    // With no camera colour the white balance is a single matrix between the shot's white and the
    // wanted one, with neutral gains.
    transform.lin = prophoto_white_adaptation(xy_from_temperature_tint(shot.shot_temperature, shot.shot_tint), wanted);
    transform.root = {};
  }

  const float bev = finite_or(shot.baseline_ev, 0.0f);
  // Exactly 0 means no baseline and adds nothing, whereas other values lose half a stop first: 1.2
  // gives 0.7, and 0.5 gives 0.
  const float baseline = bev != 0.0f ? std::clamp(bev - 0.5f, -1.0f, 3.0f) : 0.0f;
  const float gain = std::exp2(baseline + std::clamp(finite_or(d.exposure, 0.0f), -limit, limit));
  const float highlights = finite_or(d.highlights, 0.0f);
  // Runs from 0.5 at highlights of 0 or less, through 0.75 at 1, to 1 at 2 and above.
  const float fade = 0.5f + 0.5f * std::clamp(highlights * 0.5f, 0.0f, 1.0f);
  const float vignette = finite_or(d.vignette, 0.0f);

  const double fw = static_cast<double>(frame.full_width), fh = static_cast<double>(frame.full_height);
  gpu::LightTable profile{}, look_table{};
  if (map) profile = table_of(*map, 0, out.maps);
  if (look) look_table = table_of(*look, out.maps.size(), out.maps);
  out.hue_sat = map.has_value();
  out.look = look.has_value();
  const size_t highlight_kind[] = {KIND_HIGHLIGHTS};
  const bool area_used = area_given && collect_active_masks(d.masks, highlight_kind).list &&
                         !collect_active_masks(d.masks, highlight_kind).list->empty();
  // The centre is the whole photo's, in the frame's own pixels, so that separate frames of a photo
  // share one vignette. It may lie outside the frame: a frame starting at x 3000 in a photo 4000
  // wide has its centre at -1000.
  out.prm = gpu::floats_of(gpu::LightParams{
      .width = static_cast<float>(frame.width),
      .height = static_cast<float>(frame.height),
      .gain = gain,
      .vignette = vignette,
      .centre_x = static_cast<float>(frame.full_width) / 2.0f - static_cast<float>(frame.x0),
      .centre_y = static_cast<float>(frame.full_height) / 2.0f - static_cast<float>(frame.y0),
      .vignette_radius = static_cast<float>(std::sqrt(fw * fw + fh * fh) / 2.0),
      .fade = fade,
      .to_prophoto = transform.lin,
      .profile = profile,
      .look = look_table,
      .stops_on = want_stops ? 1.0f : 0.0f,
      .level_on = 0.0f,
      .stops_floor = STOPS_FLOOR,
      .log2_middle_gray = LOG2_MIDDLE_GRAY,
      .gains = transform.gains,
      .root = transform.root,
      .roots_on = transform.has_root() ? 1.0f : 0.0f,
      .clip = levels,
      .local_on = local_given ? 1.0f : 0.0f,
      .grid_steps = static_cast<float>(GRID_STEPS),
      .grid_reach = GRID_REACH,
      .area_on = area_used ? 1.0f : 0.0f,
      .area_highlights = area_used ? highlights : 0.0f,
      .near_clip = 0.0f});

  if (local_given) {
    const float t = std::isfinite(temperature) && temperature > 0.0f ? temperature : 6504.0f;
    const float mired = 1.0e6f / t;
    const float base_tint = finite_or(tint, 0.0f);
    out.grid.reserve(GRID_STEPS * GRID_STEPS * 9);
    // Rows step the temperature by 25 mired, from +100 down to -100, and columns step the tint
    // from -100 to +100; cell (4, 4) is the wanted white unless a clamp moves it. At 5000 K (200
    // mired) the rows run from 3333 K to 10000 K. The limits 20 and 666.6667 mired are 50000 K and
    // 1500 K. The literals 25 and 100 are tied to GRID_STEPS and GRID_REACH, so they must change
    // together.
    for (int i = 0; i < GRID_STEPS; ++i) {
      const float mi = std::clamp(mired - (25.0f * i - 100.0f), 20.0f, 666.6667f);
      const float ti = 1.0e6f / mi;
      for (int j = 0; j < GRID_STEPS; ++j) {
        const float tj = std::clamp(base_tint + 25.0f * j - 100.0f, -300.0f, 300.0f);
        const color::Mat3 m = prophoto_white_adaptation(wanted, xy_from_temperature_tint(ti, tj));
        out.grid.insert(out.grid.end(), m.begin(), m.end());
      }
    }
  }

  // An otherwise default Develop carries the masks into the text, so settings foreign to this step
  // don't enter the key through it.
  Develop masks_only;
  const size_t key_kinds[] = {KIND_EXPOSURE, KIND_TEMPERATURE, KIND_TINT, KIND_HIGHLIGHTS};
  masks_only.masks = collect_active_masks(d.masks, key_kinds);
  out.key_text = "gains " + number(transform.gains[0]) + "," + number(transform.gains[1]) + "," +
                 number(transform.gains[2]) + " lin " + matrix_text(transform.lin) + " root " +
                 matrix_text(transform.root) + " " + number(gain) + " " + number(vignette) + " " + number(fade) +
                 " " + number(d.temperature) + " " + number(d.tint) + " " + masks_only.to_text();
  return out;
}

uint64_t light_key(uint64_t source_key, const Params& p) {
  std::vector<uint8_t> bytes;
  // Taking the bytes by shifts makes the key independent of the machine's byte order. The 0xFF
  // further down can't occur in valid UTF-8, so it marks where the text ends and the flags begin.
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(source_key >> (8 * i)));
  bytes.insert(bytes.end(), p.key_text.begin(), p.key_text.end());
  bytes.push_back(0xFF);
  bytes.push_back(p.hue_sat ? 1 : 0);
  bytes.push_back(p.look ? 1 : 0);
  return raster_detail::siphash13(bytes.data(), bytes.size());
}

}  // namespace light
