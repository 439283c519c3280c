/*
 * Checks the colours that an adjustment layer's pick reads around a point, on small documents of
 * one pixel layer below one adjustment layer. The pick gets a compositor as a callback, asks it
 * for the layers below the picked one, and returns the colours in a disc as a list. A CPU blend
 * fills that role here and can record its calls and the region asked for. No value means a refused
 * layer or a failed composite, while an empty list means a point outside the document.
 */
#include <gtest/gtest.h>

#include "document/adjust_pick.h"
#include "support/document_fixture.h"

namespace {

// CPU stand-in for the GPU composite: straight-alpha Normal blend of the pixel layers below `end`.
adjust::RegionCompositor normal_composite(int* calls = nullptr, PixelRect* asked = nullptr) {
  // The lambda copies the two pointers, so the caller's counter and rectangle must outlive it.
  return [=](const Document& d, size_t end, PixelRect region) -> std::optional<RasterRgbaF32> {
    if (calls) ++*calls;
    if (asked) *asked = region;
    return from_fn<RgbaF32>(d.width, d.height, RgbaF32{}, [&](uint64_t x, uint64_t y) {
      RgbaF32 out{0, 0, 0, 0};
      for (size_t i = 0; i < end; ++i) {
        const RasterRgba16* px = d.layers[i].pixels();
        if (!px || !d.layers[i].visible) continue;
        const Rgba16 s = px->pixel_at(x, y);
        const float sa = unorm16(s.a), da = out.a, oa = sa + da * (1 - sa);
        // Nothing covers the pixel yet, and the division below would be by zero.
        if (oa <= 0) continue;
        for (int c = 0; c < 3; ++c) out[c] = (unorm16(s[c]) * sa + out[c] * da * (1 - sa)) / oa;
        out.a = oa;
      }
      return out;
    });
  };
}

TEST(AdjustPick, DefaultLayerGivesTheCompositeBelowInTheDisc) {
  Document d = doc_test::tree({{1, 'p', {}}, {2, 'a', {}}}, 20, 20);
  int calls = 0;
  PixelRect asked;
  auto got = adjust::apply_adjustments_to_composite(d, 1, 19.75f, 5.0f, 1, normal_composite(&calls, &asked));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(calls, 1);
  // Column 19.75 falls in pixel 19, so radius 1 spans columns 18 to 21, end excluded, and is cut
  // to 20.
  EXPECT_EQ(asked, (PixelRect{18, 4, 20, 7})) << "the region is cut at the document edge";
  ASSERT_EQ(got->size(), 4u) << "radius 1 at the last column: centre, left, up, down";
  for (const auto& c : *got) EXPECT_FLOAT_EQ(c[0], 1000.0f / 65535.0f);
}

TEST(AdjustPick, CmykGivesInkAndSlidersApply) {
  Document d = doc_test::tree({{1, 'p', {}}, {2, 'a', {}}}, 8, 8);
  d.mode = Mode::Cmyk;
  auto ink = adjust::apply_adjustments_to_composite(d, 1, 3, 3, 0, normal_composite());
  ASSERT_TRUE(ink && ink->size() == 1u);
  // Ink is one minus the light value: 1 - 0.01526, about 0.98474.
  EXPECT_FLOAT_EQ((*ink)[0][0], 1.0f - 1000.0f / 65535.0f);

  Document s = doc_test::tree({{1, 'p', {}}, {2, 'a', {}}}, 8, 8);
  s.layers[1].adjustments()->saturation = -100;  // all gray
  auto gray = adjust::apply_adjustments_to_composite(s, 1, 3, 3, 0, normal_composite());
  ASSERT_TRUE(gray && gray->size() == 1u);
  EXPECT_NEAR((*gray)[0][0], (*gray)[0][2], 1e-6f);
}

TEST(AdjustPick, NothingForOtherLayersFailuresAndAnEmptyListOutside) {
  Document d = doc_test::tree({{1, 'p', {}}, {2, 'a', {}}}, 8, 8);
  EXPECT_FALSE(adjust::apply_adjustments_to_composite(d, 0, 3, 3, 1, normal_composite()));
  // Index 2 is one past the last layer.
  EXPECT_FALSE(adjust::apply_adjustments_to_composite(d, 2, 3, 3, 1, normal_composite()));
  EXPECT_FALSE(adjust::prepare_pick_adjustment(d, 2));
  auto failing = [](const Document&, size_t, PixelRect) -> std::optional<RasterRgbaF32> { return std::nullopt; };
  EXPECT_FALSE(adjust::apply_adjustments_to_composite(d, 1, 3, 3, 1, failing));
  int calls = 0;
  // Truncating -0.5 would give column 0, inside the document; the point must count as outside.
  auto outside = adjust::apply_adjustments_to_composite(d, 1, -0.5f, 3, 1, normal_composite(&calls));
  ASSERT_TRUE(outside.has_value());
  EXPECT_TRUE(outside->empty());
  EXPECT_EQ(calls, 0) << "no composite for a point outside the document";
}

TEST(AdjustPick, ScanShownAnywhereDropsTheFilm) {
  Document d = doc_test::tree({{1, 'p', {}}, {2, 'a', {}}}, 8, 8);
  EXPECT_FALSE(adjust::document_shows_scan(d));
  d.layers[0].scan = Scan{};
  EXPECT_TRUE(adjust::document_shows_scan(d));
  // Both are needed: a scan on the layer and its shown flag.
  d.layers[0].scan_shown = false;
  EXPECT_FALSE(adjust::document_shows_scan(d));
}

}  // namespace
