// Whole-image operations on documents: flip, turns, crop, image and canvas size, flatten, mode and profile
// changes. Their undo steps are tested where the program runs them, with the image commands.
#include <gtest/gtest.h>

#include "base/core_log.h"
#include "document/image_edit.h"
#include "raster/lanczos.h"
#include "support/cpu_compositor.h"
#include "support/document_state.h"
#include "support/layered_document.h"

namespace {

using doc_test::code;
using doc_test::state_of;
using doc_test::layered;

TEST(ImageOps, EveryRasterMovesInStepAndRawLayersRecordTheEdit) {
  Document d = layered();
  const Document before = d.clone();
  d.rotate(true);
  ASSERT_EQ(d.width, 300u);
  ASSERT_EQ(d.height, 600u);
  // Clockwise: (x, y) from (y, H - 1 - x).
  for (auto [x, y] : {std::pair<uint64_t, uint64_t>{0, 0}, {299, 599}, {17, 400}}) {
    const uint64_t sx = y, sy = 299 - x;
    EXPECT_EQ(d.layers[0].pixels()->pixel_at(x, y), before.layers[0].pixels()->pixel_at(sx, sy));
    EXPECT_EQ(d.layers[1].k_plane->pixel_at(x, y), before.layers[1].k_plane->pixel_at(sx, sy));
    EXPECT_EQ(d.layers[1].mask->pixel_at(x, y), before.layers[1].mask->pixel_at(sx, sy));
    EXPECT_EQ(d.channels[0].plane.pixel_at(x, y), before.channels[0].plane.pixel_at(sx, sy));
  }
  EXPECT_EQ(d.layers[2].mask->width, 300u) << "adjustment masks turn too";
  for (const Layer& l : d.layers) EXPECT_TRUE(l.mask_parts.empty());
  const RawLayer& raw = *d.layers[1].raw;
  ASSERT_EQ(raw.geometry.size(), 1u);
  EXPECT_EQ(raw.geometry[0], GeomOp::rotate(true));
  EXPECT_EQ(raw.developed_key, develop_key(raw, d.mode, d.space, 300, 600)) << "the pixels still count as current";

  // Flipping twice gives the pixels back, with two edits and a key that still matches.
  Document f = layered();
  f.flip(true);
  EXPECT_EQ(f.layers[0].pixels()->pixel_at(0, 5), code(599, 5));
  f.flip(true);
  for (uint64_t y = 0; y < 300; y += 37)
    for (uint64_t x = 0; x < 600; x += 41) ASSERT_EQ(f.layers[0].pixels()->pixel_at(x, y), code(x, y));
  EXPECT_EQ(f.layers[1].raw->geometry.size(), 2u);
  EXPECT_EQ(f.layers[1].raw->developed_key, develop_key(*f.layers[1].raw, f.mode, f.space, 600, 300));

  // One layer alone: the others keep their tiles.
  Session one(layered(), "doc");
  one.document.active = 1;
  const auto base = doc_test::tile_ids(*one.document.layers[0].pixels());
  ASSERT_EQ(edits::flip_layer(one, false).status, edits::OpStatus::Done);
  EXPECT_EQ(doc_test::tile_ids(*one.document.layers[0].pixels()), base);
  EXPECT_EQ(one.document.layers[1].mask->pixel_at(7, 0), layered().layers[1].mask->pixel_at(7, 299));
  EXPECT_EQ(one.document.layers[1].raw->geometry.back(), GeomOp::flip(false));

  // A raw layer that was out of date stays out of date.
  Document stale = layered();
  stale.layers[1].raw->developed_key = 0;
  stale.flip(false);
  EXPECT_EQ(stale.layers[1].raw->developed_key, 0u);
}

TEST(ImageOps, CropClampsItsRectangleAndRefusesAnEmptyOne) {
  Document d = layered();
  d.crop_to_rect(500, 100, 9999, 250);
  EXPECT_EQ(d.width, 100u);
  EXPECT_EQ(d.height, 150u);
  EXPECT_EQ(d.layers[0].pixels()->pixel_at(3, 4), code(503, 104));
  EXPECT_EQ(d.channels[0].plane.width, 100u);
  EXPECT_EQ(d.layers[1].raw->geometry.back(), GeomOp::crop_rect(500, 100, 600, 250));
  // Starting at or beyond the right or bottom edge, or empty: nothing changes.
  for (PixelRect r : {PixelRect{600, 0, 700, 10}, PixelRect{0, 300, 10, 400}, PixelRect{5, 5, 5, 50}}) {
    Document e = layered();
    const auto s = state_of(e);
    e.crop_to_rect(r.x0, r.y0, r.x1, r.y1);
    EXPECT_EQ(state_of(e), s);
  }
}

TEST(ImageSize, LanczosWeightsAndTheDocumentAtItsNewSize) {
  // A row 0, 65535 enlarged to four samples.
  const std::vector<ResampleEntry> e = resample_weights(2, 4);
  ASSERT_EQ(e.size(), 4u);
  const float want[4][2] = {{1.175478f, -0.175478f}, {0.767129f, 0.232871f}, {0.232871f, 0.767129f}, {-0.175478f, 1.175478f}};
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(e[i].start, 0u);
    ASSERT_EQ(e[i].weights.size(), 2u);
    EXPECT_NEAR(e[i].weights[0], want[i][0], 1e-6f);
    EXPECT_NEAR(e[i].weights[1], want[i][1], 1e-6f);
  }
  RasterU16 row = RasterU16::new_constant_plane(2, 1, 0);
  row.pixel_mut(1, 0) = 65535;
  EXPECT_EQ(transform::lanczos_resize_plane(row, 4, 1).to_vec(), (std::vector<uint16_t>{0, 15261, 50274, 65535}));
  // One pixel to 3 x 3: nine copies; the same size shares every tile.
  const RasterRgba16 one = RasterRgba16::filled_rgba16(1, 1, Rgba16{100, 200, 300, 40000});
  EXPECT_EQ(transform::lanczos_resize_rgba(one, 3, 3).pixel_at(2, 1), (Rgba16{100, 200, 300, 40000}));
  EXPECT_TRUE(transform::lanczos_resize_rgba(one, 1, 1).tiles[0].same_buffer(one.tiles[0]));
  // Red over transparency lends no dark fringe.
  RasterRgba16 edge = RasterRgba16::filled_rgba16(4, 1, Rgba16{});
  edge.pixel_mut(0, 0) = edge.pixel_mut(1, 0) = Rgba16{65535, 0, 0, 65535};
  const RasterRgba16 big = transform::lanczos_resize_rgba(edge, 8, 1);
  for (uint64_t x = 0; x < 8; ++x)
    if (big.pixel_at(x, 0).a > 0) {
      EXPECT_EQ(big.pixel_at(x, 0).r, 65535) << x;
    }

  Document d = layered();
  d.resize_image(300, 150);
  EXPECT_EQ(d.width, 300u);
  EXPECT_EQ(d.layers[1].mask->width, 300u);
  EXPECT_EQ(d.layers[1].k_plane->height, 150u);
  EXPECT_EQ(d.channels[0].plane.width, 300u);
  EXPECT_EQ(d.layers[1].raw->geometry.back(), GeomOp::scale(300, 150));
  EXPECT_EQ(d.layers[1].raw->developed_key, develop_key(*d.layers[1].raw, d.mode, d.space, 300, 150));
  const auto s = state_of(d);
  d.resize_image(300, 150);
  EXPECT_EQ(state_of(d), s) << "the same size changes nothing";
  Document tiny = Document::new_with_layer(RasterRgba16::filled_rgba16(2, 2, Rgba16{1, 1, 1, 65535}), "t");
  tiny.resize_image(0, 30001);
  EXPECT_EQ(tiny.width, 1u);
  EXPECT_EQ(tiny.height, 30000u);
}

TEST(CanvasSize, PlacesEveryRasterAndAddsTheFillLayer) {
  Document d = layered();
  d.mode = Mode::Cmyk;
  const uint64_t top_id = d.layers[1].id, active_id = d.layers[d.active].id;
  d.resize_canvas(600, 300, 10, 0, CanvasFill{true, {0.5f, 0.25f, 1, 0}}, "Canvas");
  EXPECT_EQ(d.layers[0].name, "Canvas");
  EXPECT_EQ(d.layers[d.active].id, active_id) << "the same layer stays active";
  EXPECT_EQ(d.layers[0].pixels()->pixel_at(3, 3), (Rgba16{32768, 16384, 65535, 65535}));
  EXPECT_EQ(d.layers[0].pixels()->pixel_at(30, 3), Rgba16{});
  EXPECT_EQ(d.layers[0].k_plane->pixel_at(3, 3), (Rgba16{0, 0, 0, 65535}));
  const Layer& top = *d.layer_by_id(top_id);
  EXPECT_EQ(top.mask->pixel_at(3, 3), 65535) << "new mask area reveals";
  EXPECT_EQ(d.channels[0].plane.pixel_at(3, 3), 0);
  EXPECT_EQ(d.layer_by_id(1)->pixels()->pixel_at(15, 4), code(5, 4));
  ASSERT_EQ(top.raw->geometry.back().kind, GeomOp::Kind::CropTo);
  EXPECT_EQ(top.raw->geometry.back().crop_to.center_x, 290.0f);
  // Shrinking at (0, 0) makes no fill layer; a document pushed wholly off the canvas is transparent.
  Document s = layered();
  const size_t n = s.layers.size();
  s.resize_canvas(100, 0, 0, 0, CanvasFill{true, {1, 1, 1, 1}}, "Canvas");
  EXPECT_EQ(s.layers.size(), n);
  EXPECT_EQ(s.height, 1u);
  Document off = layered();
  off.resize_canvas(40000, 300, 40000, 0, CanvasFill{}, "Canvas");
  EXPECT_EQ(off.width, 30000u);
  EXPECT_EQ(off.layers[0].pixels()->distinct_tile_bytes(), Tile<Rgba16>::BYTES);
}

TEST(Flatten, OneOpaqueLayerOverWhiteKeepingChannelsAndResources) {
  Document d = layered();
  d.set_resolution(300);
  d.next_id = 40;
  const auto channel_ids = doc_test::tile_ids(d.channels[0].plane);
  ASSERT_TRUE(d.flatten("Background", doc_test::cpu_compositor()));
  ASSERT_EQ(d.layers.size(), 1u);
  const Layer& l = d.layers[0];
  EXPECT_EQ(l.name, "Background");
  EXPECT_EQ(l.id, 40u);
  EXPECT_EQ(d.next_id, 41u);
  EXPECT_EQ(doc_test::tile_ids(d.channels[0].plane), channel_ids);
  EXPECT_EQ(d.resources->size(), 1u);
  // Column 50: the top layer is transparent there, the base shows; column 200: the top's alpha times its mask
  // of the top over the base.
  EXPECT_EQ(l.pixels()->pixel_at(50, 7), code(50, 7));
  const float a = unorm16(40000) * unorm16(200 * 100 + 7);
  EXPECT_NEAR(l.pixels()->pixel_at(200, 7).r, a * 7.0f + (1 - a) * 600.0f, 1.0f);
  EXPECT_EQ(l.pixels()->pixel_at(200, 7).a, 65535);
  EXPECT_FALSE(l.k_plane);

  // A half-transparent Lab layer blends towards L = 1, a = b = 128/255.
  Document lab = Document::new_with_layer(RasterRgba16::filled_rgba16(4, 4, Rgba16{0, 0, 0, 32768}), "x");
  lab.mode = Mode::Lab;
  ASSERT_TRUE(lab.flatten("B", doc_test::cpu_compositor()));
  const float h = 32768.0f / 65535.0f;
  EXPECT_EQ(lab.layers[0].pixels()->pixel_at(1, 1),
            (Rgba16{quantize16(1 - h), quantize16((1 - h) * 128.0f / 255.0f), quantize16((1 - h) * 128.0f / 255.0f),
                    65535}));

  // CMYK: the K plane is made, no ink where nothing covers.
  Document cmyk = Document::new_with_layer(from_fn<Rgba16>(300, 4, Rgba16{}, [](uint64_t x, uint64_t) {
    return x < 10 ? Rgba16{} : Rgba16{1, 2, 3, 65535};
  }), "c");
  cmyk.mode = Mode::Cmyk;
  cmyk.layers[0].k_plane = RasterRgba16::filled_rgba16(300, 4, Rgba16{1000, 1000, 1000, 65535});
  ASSERT_TRUE(cmyk.flatten("B", doc_test::cpu_compositor()));
  ASSERT_TRUE(cmyk.layers[0].k_plane);
  EXPECT_EQ(cmyk.layers[0].k_plane->pixel_at(5, 0).r, 65535);
  EXPECT_EQ(cmyk.layers[0].k_plane->pixel_at(50, 0).r, 1000);
}

TEST(ModeChange, TheDocumentConvertsEveryLayerAndTellsWhenAdjustmentsChange) {
  Document d = layered();
  d.layers[1].k_plane.reset();
  d.layers[2].adjustments()->curves.curves[1] = Curve::set_points({{0, 0}, {0.5f, 0.7f}, {1, 1}});
  EXPECT_TRUE(d.mode_change_alters_adjustments(Mode::Gray));
  EXPECT_FALSE(d.mode_change_alters_adjustments(Mode::Rgb));
  edits::convert_document_mode(d, Mode::Cmyk);
  EXPECT_EQ(d.mode, Mode::Cmyk);
  EXPECT_EQ(d.space, Space::Srgb) << "the space does not change";
  EXPECT_TRUE(d.layers[0].k_plane) << "pixel layers gain a K plane";
  edits::convert_document_mode(d, Mode::Rgb);
  EXPECT_FALSE(d.layers[0].k_plane);
  // Converting the profile of an RGB document converts pixels; a Lab document only changes its space.
  Document lab = layered();
  lab.mode = Mode::Lab;
  const auto before = doc_test::tile_ids(*lab.layers[0].pixels());
  lab.convert_profile(Space::AdobeRgb, 0);
  EXPECT_EQ(lab.space, Space::AdobeRgb);
  EXPECT_EQ(doc_test::tile_ids(*lab.layers[0].pixels()), before);
  // A conversion that cannot be made (a space number naming no space) has no error path here: the layer keeps
  // its pixels and the failure is logged, not passed over as a converted copy.
  Document rgb = layered();
  const auto rgb_before = doc_test::tile_ids(*rgb.layers[0].pixels());
  const bool log_to_stderr = !core_log_sink_set();
  if (log_to_stderr) testing::internal::CaptureStderr();
  rgb.convert_profile(static_cast<Space>(9), 1);
  if (log_to_stderr) {
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("profile conversion: layer left unconverted: unknown colour space 9"), std::string::npos) << log;
  }
  EXPECT_EQ(doc_test::tile_ids(*rgb.layers[0].pixels()), rgb_before);
}

}  // namespace
