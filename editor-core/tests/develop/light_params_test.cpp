// The light step's parameters worked out from the settings: exposure limits, clipping levels, the choice and
// blend of the profile's maps, tables whose sizes lie, the masks' grid and the key.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "develop/light_params.h"
#include "support/dng_camera.h"

namespace {

CameraColor camera() { return test_camera::two_matrix_camera(); }

HueSatMap flat_table(uint64_t hues, uint64_t sats, uint64_t vals, std::array<float, 3> e) {
  HueSatMap t;
  t.hues = hues;
  t.sats = sats;
  t.vals = vals;
  t.entries.assign(hues * sats * std::max<uint64_t>(vals, 1), e);
  return t;
}

rawmask::Masks one_mask(size_t kind, float value) {
  rawmask::Mask m;
  rawmask::Part part;
  part.shape.tag = 1;
  part.shape.radial.radii = {0.1f, 0.1f};
  m.parts.push_back(part);
  m.local.values[kind] = value;
  rawmask::Masks ms;
  ms.list = std::make_shared<const std::vector<rawmask::Mask>>(std::vector<rawmask::Mask>{m});
  return ms;
}

const light::Frame FRAME = light::Frame::whole(100, 50);

TEST(LightParams, GainFadeAndClippingLevels) {
  const CameraColor cc = camera();
  struct Case {
    const char* what;
    bool profile;
    std::array<float, 3> clip;
    float exposure, baseline, highlights;
    float gain, fade;
    std::array<float, 3> levels;
  } cases[] = {
      {"no profile: +-5 stops", false, {4, 4, 4}, 8, 0, 0, 32.0f, 0.5f, {1, 1, 1}},
      {"merged photo: +-10 stops", true, {4, 4, 4}, 12, 0, 2, 1024.0f, 1.0f, {4, 4, 4}},
      {"ordinary photo", true, {1, 1, 1}, -9, 0, 1, 1.0f / 32, 0.75f, {1, 1, 1}},
      {"baseline kept within 3 stops", true, {1, 1, 1}, 0, 5, 0, 8.0f, 0.5f, {1, 1, 1}},
      {"baseline kept above -1 stop", true, {1, 1, 1}, 0, -3, 0, 0.5f, 0.5f, {1, 1, 1}},
      {"a NaN level gives way to the least", true, {NAN, 2, 3}, 0, 0, 0, 1.0f, 0.5f, {2, 2, 2}},
      {"a zero level: all at the least, at least 1", true, {0, 4, 5}, 6, 0, 0, 32.0f, 0.5f, {1, 1, 1}},
      {"an infinite level", true, {INFINITY, 3, 2}, 0, 0, 0, 1.0f, 0.5f, {2, 2, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ShotInfo shot;
    shot.baseline_ev = c.baseline;
    Develop d;
    d.exposure = c.exposure;
    d.highlights = c.highlights;
    auto p = light::light_params(shot, d, {c.profile ? &cc : nullptr, c.clip}, FRAME, false, false, false);
    ASSERT_EQ(p.prm.size(), light::PRM_COUNT);
    EXPECT_FLOAT_EQ(p.prm[2], c.gain);
    EXPECT_FLOAT_EQ(p.prm[7], c.fade);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(p.prm[46 + i], c.levels[i]);
  }
  // The frame's geometry: the vignetting centre in the band's pixels and half the whole frame's diagonal.
  auto p = light::light_params(ShotInfo{}, Develop{}, {}, {30, 20, 300, 400, 100, 50}, true, false, false);
  EXPECT_EQ(p.prm[0], 30.0f);
  EXPECT_EQ(p.prm[1], 20.0f);
  EXPECT_EQ(p.prm[4], 50.0f);
  EXPECT_EQ(p.prm[5], 150.0f);
  EXPECT_EQ(p.prm[6], 250.0f);
  EXPECT_EQ(p.prm[29], 1.0f);
  EXPECT_EQ(p.prm[31], 1.52587890625e-05f);
}

TEST(LightParams, MapsAreChosenBlendedOrDroppedByTheirSizes) {
  CameraColor cc = camera();
  ASSERT_EQ(cc.calibrations.size(), 2u);
  ShotInfo shot;
  // Different sizes: the map of the last calibration (daylight, the file's first: map 1).
  cc.hue_sat_map1 = flat_table(6, 3, 1, {0, 1, 1});
  cc.hue_sat_map2 = flat_table(8, 3, 1, {10, 2, 2});
  auto p = light::light_params(shot, Develop{}, {&cc, {1, 1, 1}}, FRAME, false, false, false);
  EXPECT_EQ(p.prm[17], 1.0f);
  EXPECT_EQ(p.prm[18], 6.0f);
  EXPECT_EQ(p.maps.size(), 6u * 3 * 3);

  // Equal sizes: blended by where the white falls; at the first calibration's temperature, all of its map
  // (map 2, the file's second calibration), at the last's all of map 1.
  cc.hue_sat_map2 = flat_table(6, 3, 1, {10, 2, 2});
  for (int k = 0; k < 2; ++k) {
    Develop d;
    d.temperature = cc.calibrations[k].temperature;
    d.tint = 0.001f;
    auto q = light::light_params(shot, d, {&cc, {1, 1, 1}}, FRAME, false, false, false);
    ASSERT_EQ(q.maps.size(), 6u * 3 * 3);
    EXPECT_NEAR(q.maps[0], k == 0 ? 10.0f : 0.0f, 0.2f) << k;
  }
  // As shot: somewhere in between, never outside.
  auto as_shot = light::light_params(shot, Develop{}, {&cc, {1, 1, 1}}, FRAME, false, false, false);
  EXPECT_GE(as_shot.maps[0], 0.0f);
  EXPECT_LE(as_shot.maps[0], 10.0f);

  // Tables whose sizes lie are not used: under 2 saturation divisions, no hue division, too few entries.
  HueSatMap few = flat_table(6, 3, 2, {1, 1, 1});
  few.entries.pop_back();
  for (const HueSatMap& bad : {flat_table(6, 1, 1, {1, 1, 1}), flat_table(0, 3, 1, {1, 1, 1}), few}) {
    EXPECT_FALSE(light::table_usable(bad));
    CameraColor b = camera();
    b.hue_sat_map1 = bad;
    b.look_table = bad;
    auto r = light::light_params(shot, Develop{}, {&b, {1, 1, 1}}, FRAME, false, false, false);
    EXPECT_EQ(r.prm[17], 0.0f);
    EXPECT_EQ(r.prm[23], 0.0f);
    EXPECT_TRUE(r.maps.empty());
    // One usable map of the two is used alone.
    b.hue_sat_map2 = flat_table(6, 3, 1, {5, 1, 1});
    r = light::light_params(shot, Develop{}, {&b, {1, 1, 1}}, FRAME, false, false, false);
    EXPECT_EQ(r.prm[17], 1.0f);
    EXPECT_EQ(r.maps[0], 5.0f);
  }
  // The look table follows the map in the list.
  CameraColor l = camera();
  l.hue_sat_map1 = flat_table(2, 2, 1, {1, 1, 1});
  l.look_table = flat_table(4, 2, 3, {2, 1, 1});
  auto r = light::light_params(shot, Develop{}, {&l, {1, 1, 1}}, FRAME, false, false, false);
  EXPECT_EQ(r.prm[23], 1.0f);
  EXPECT_EQ(r.prm[28], 12.0f);
  EXPECT_EQ(r.maps.size(), 12u + 24 * 3);
}

TEST(LightParams, MasksGridAndHighlightsPlane) {
  ShotInfo shot;
  Develop d;
  auto none = light::light_params(shot, d, {}, FRAME, false, false, true);
  EXPECT_TRUE(none.grid.empty());
  EXPECT_EQ(none.prm[52], 0.0f) << "no mask acts through highlights";
  d.highlights = 1.5f;
  d.masks = one_mask(4, 0.5f);
  auto p = light::light_params(shot, d, {}, FRAME, false, true, true);
  EXPECT_EQ(p.prm[49], 1.0f);
  EXPECT_EQ(p.prm[52], 1.0f);
  EXPECT_EQ(p.prm[53], 1.5f);
  ASSERT_EQ(p.grid.size(), 729u);
  // The middle of the grid is the photo's own white: the identity.
  const float* mid = &p.grid[(4 * 9 + 4) * 9];
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(mid[i], i % 4 == 0 ? 1.0f : 0.0f, 1e-4f) << i;
  // A higher local temperature (lower mired) warms: red gains against blue.
  const float* warm = &p.grid[(8 * 9 + 4) * 9];
  EXPECT_GT(warm[0], 1.0f);
  EXPECT_LT(warm[8], 1.0f);
  // Far beyond the photo's white the grid stops at 20 mired.
  Develop hot;
  hot.temperature = 40000;
  auto q = light::light_params(shot, hot, {}, FRAME, false, true, false);
  for (float v : q.grid) EXPECT_TRUE(std::isfinite(v));
}

TEST(LightParams, TheKeyFollowsWhatTheLightDependsOn) {
  ShotInfo shot;
  auto key = [&](const Develop& d, uint64_t source = 7) {
    return light::light_key(source, light::light_params(shot, d, {}, FRAME, false, false, false));
  };
  Develop base;
  base.masks = one_mask(2, 0.5f);
  EXPECT_EQ(key(base), key(base));
  EXPECT_NE(key(base), key(base, 8));
  Develop other = base;
  other.exposure = 0.25f;
  EXPECT_NE(key(base), key(other));
  struct Change {
    size_t kind;
    bool enters;
  } changes[] = {{2, true}, {0, true}, {1, true}, {4, true}, {3, false}, {9, false}};
  for (auto c : changes) {
    Develop m = base;
    rawmask::Mask mask = (*base.masks.list)[0];
    mask.local.values[c.kind] += 0.5f;
    m.masks.list = std::make_shared<const std::vector<rawmask::Mask>>(std::vector<rawmask::Mask>{mask});
    EXPECT_EQ(key(base) != key(m), c.enters) << "kind " << c.kind;
  }
}

}  // namespace
