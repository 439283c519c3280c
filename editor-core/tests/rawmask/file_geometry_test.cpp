// Mask geometry read from a development text with NaN, infinite and huge numbers, masks without parts and
// strokes past their caps: whatever the reader keeps, the coverage, the overlay and the handle hits stay sane.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "rawmask/coverage.h"
#include "rawmask/hit.h"
#include "rawmask/overlay.h"
#include "rawmask/shapes.h"

namespace {

std::string bad_masks_text() {
  std::string t;
  t += "mask=name:nan;on:1;amount:nan;exposure:1\n";
  t += "mask_part=radial;c:nan,0.5;r:0.1,0.1;angle:0;feather:0.5;mode:add;invert:0\n";
  t += "mask_part=radial;c:0.5,0.3;r:inf,1e39;angle:inf;feather:nan;mode:sub;invert:1\n";
  t += "mask_part=linear;a:-1e30,1e30;b:1e30,-1e30;mode:and;invert:0\n";
  t += "mask=name:empty;on:1;amount:1;exposure:1\n";
  t += "mask=name:strokes;on:1;amount:1;exposure:1\n";
  t += "mask_part=brush;mode:add;invert:0\n";
  std::string pts;
  for (int i = 0; i < 20100; ++i) pts += (i ? " " : "") + std::to_string(i % 100) + "e-2,0.3";
  t += "mask_stroke=r:nan;feather:inf;flow:-3;density:7;erase:0;auto:0;p:" + pts + "\n";
  t += "mask_stroke=r:0.05;feather:0.5;flow:1;density:1;erase:0;auto:0;p:nan,nan 0.5,0.3 inf,0.3\n";
  return t;
}

TEST(RawMaskFileGeometry, ReadGeometryGivesSaneCoverageOverlayAndHits) {
  const Develop d = Develop::parse(bad_masks_text());
  ASSERT_TRUE(d.masks.list);
  const std::vector<rawmask::Mask>& masks = *d.masks.list;
  RawLayer raw;
  raw.width = 300;
  raw.height = 200;
  const auto size = rawmask::overlay_size(300, 200);
  for (const rawmask::Mask& m : masks) {
    SCOPED_TRACE(m.name);
    for (const rawmask::Part& p : m.parts)
      if (p.shape.tag == 2 && p.shape.brush.strokes) {
        EXPECT_LE(p.shape.brush.strokes->size(), rawmask::MAX_STROKES);
        for (const rawmask::Stroke& s : *p.shape.brush.strokes) EXPECT_LE(s.points.size(), rawmask::MAX_STROKE_POINTS);
      }
    for (int y = 0; y <= 20; ++y)
      for (int x = 0; x <= 30; ++x) {
        const float v = rawmask::coverage(m, {x / 30.0f, y / 30.0f}, 1.0f / 300);
        ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << v;
      }
    if (!rawmask::overlay_needs_map(m)) {
      const std::vector<uint8_t> rgba = rawmask::make_mask_overlay(size, raw, m, nullptr);
      for (size_t i = 0; i < rgba.size(); i += 4) ASSERT_LE(rgba[i + 3], 150);
    }
  }
  // The hit test meets every handle, finite or not, and skips what does not map.
  auto screen = [](rawmask::Point p) -> std::optional<rawmask::Point> { return rawmask::Point{p.x * 300, p.y * 300}; };
  for (size_t sel = 0; sel < masks.size(); ++sel)
    for (size_t part = 0; part < 4; ++part) {
      const auto hit = rawmask::hit_handle(masks, sel, part, {150, 90}, screen);
      if (hit) {
        ASSERT_LT(hit->mask, masks.size());
        ASSERT_LT(hit->part, masks[hit->mask].parts.size());
      }
    }
}

}  // namespace
