// The invert and the colour fill of the paint target on RGB, Gray, Lab and CMYK documents, through the three
// routes (no selection, a selection of the plane's size, a selection of another size).
#include <gtest/gtest.h>

#include "document/edits.h"
#include "raster/region_edits.h"
#include "support/document_state.h"

namespace {

Document one_layer(Mode mode, Rgba16 px, uint64_t w = 600, uint64_t h = 300) {
  Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(w, h, px), "p");
  d.mode = mode;
  return d;
}

ChannelFlags only(int lane) { return ChannelFlags{lane == 0, lane == 1, lane == 2, lane == 3}; }

TEST(Invert, TwiceRestoresAndEachModeHasItsRule) {
  struct Case {
    Mode mode;
    Rgba16 in, once;
  };
  // Lab a and b change sign around 32896 (k = 256/255); the others store 65535 - v.
  for (Case c : {Case{Mode::Rgb, {100, 30000, 65535, 65535}, {65435, 35535, 0, 65535}},
                 Case{Mode::Gray, {5000, 5000, 5000, 20000}, {60535, 60535, 60535, 20000}},
                 Case{Mode::Lab, {10000, 32896, 100, 65535}, {55535, 32896, 65535, 65535}},
                 Case{Mode::Cmyk, {0, 1, 2, 65535}, {65535, 65534, 65533, 65535}}}) {
    Session s(one_layer(c.mode, c.in), "doc");
    const Rgba16 original = s.document.layers[0].pixels()->pixel_at(0, 0);
    auto r = edits::invert(s, false, 0, ChannelFlags{});
    ASSERT_TRUE(std::holds_alternative<edits::EditTarget>(r));
    EXPECT_EQ(s.document.layers[0].pixels()->pixel_at(5, 5), c.once) << int(c.mode);
    EXPECT_EQ(s.document.layers[0].pixels()->distinct_tile_bytes(), Tile<Rgba16>::BYTES) << "one shared tile stays shared";
    if (c.mode == Mode::Cmyk) {
      ASSERT_TRUE(s.document.layers[0].k_plane) << "the K plane is made and inverted to full ink";
      EXPECT_EQ(s.document.layers[0].k_plane->pixel_at(5, 5), (Rgba16{0, 0, 0, 65535}));
    }
    edits::invert(s, false, 0, ChannelFlags{});
    if (c.mode != Mode::Lab) {
      EXPECT_EQ(s.document.layers[0].pixels()->pixel_at(5, 5), original);
    }
  }
  // In Lab an a or b sample below 257 comes back as 257.
  Session lab(one_layer(Mode::Lab, {0, 100, 32896, 65535}), "lab");
  edits::invert(lab, false, 0, ChannelFlags{});
  edits::invert(lab, false, 0, ChannelFlags{});
  EXPECT_EQ(lab.document.layers[0].pixels()->pixel_at(0, 0), (Rgba16{0, 257, 32896, 65535}));
}

TEST(Invert, TransparentPixelsOneChannelAndTheKPlane) {
  Session s(one_layer(Mode::Rgb, {1, 2, 3, 0}), "doc");
  const auto before = doc_test::tile_ids(*s.document.layers[0].pixels());
  edits::invert(s, false, 0, ChannelFlags{});
  EXPECT_EQ(doc_test::tile_ids(*s.document.layers[0].pixels()), before) << "a transparent tile is not even copied";

  Session g(one_layer(Mode::Rgb, {1000, 2000, 3000, 65535}), "doc");
  edits::invert(g, false, 0, only(1));
  EXPECT_EQ(g.document.layers[0].pixels()->pixel_at(0, 0), (Rgba16{1000, 63535, 3000, 65535}));

  // CMYK with black chosen: the pixel lanes stay, the K plane is made white and inverted under visible pixels.
  Document d = one_layer(Mode::Cmyk, {10, 20, 30, 65535});
  d.layers[0].pixels()->pixel_mut(0, 0) = Rgba16{10, 20, 30, 0};
  Session k(std::move(d), "cmyk");
  edits::invert(k, false, 0, only(3));
  EXPECT_EQ(k.document.layers[0].pixels()->pixel_at(1, 0), (Rgba16{10, 20, 30, 65535}));
  EXPECT_EQ(k.document.layers[0].k_plane->pixel_at(1, 0), (Rgba16{0, 0, 0, 65535}));
  EXPECT_EQ(k.document.layers[0].k_plane->pixel_at(0, 0), (Rgba16{65535, 65535, 65535, 0}));
}

TEST(Invert, TheThreeSelectionRoutes) {
  const uint64_t W = 600, H = 300;
  // Full in the first tile column, empty in the second, partial (32768 at x = 600 - 1 only) in the third.
  RasterU16 sel = from_fn<uint16_t>(W, H, uint16_t{0}, [](uint64_t x, uint64_t) {
    return x < 256 ? uint16_t{65535} : x == 599 ? uint16_t{32768} : uint16_t{0};
  });
  Session s(one_layer(Mode::Rgb, {0, 65535, 0, 65535}), "doc");
  s.selection_mask = sel;
  const RasterRgba16 before = *s.document.layers[0].pixels();
  edits::invert(s, false, 0, ChannelFlags{});
  const RasterRgba16& px = *s.document.layers[0].pixels();
  EXPECT_EQ(px.pixel_at(10, 10), (Rgba16{65535, 0, 65535, 65535}));
  EXPECT_TRUE(px.tiles[1].same_buffer(before.tiles[1])) << "an unselected tile is neither changed nor copied";
  EXPECT_EQ(px.pixel_at(599, 0), (Rgba16{32768, 32767, 32768, 65535})) << "weight 0.5 over 0 gives 32768";
  EXPECT_EQ(px.pixel_at(598, 0), (Rgba16{0, 65535, 0, 65535}));

  // A selection of another size affects only the overlap from the origin.
  Session o(one_layer(Mode::Rgb, {0, 0, 0, 65535}), "doc");
  o.selection_mask = RasterU16::new_constant_plane(100, 50, 65535);
  edits::invert(o, false, 0, ChannelFlags{});
  EXPECT_EQ(o.document.layers[0].pixels()->pixel_at(99, 49).r, 65535);
  EXPECT_EQ(o.document.layers[0].pixels()->pixel_at(100, 10).r, 0);
  EXPECT_EQ(o.document.layers[0].pixels()->pixel_at(10, 50).r, 0);
}

TEST(Invert, MasksChannelsGradientPartsAndRefusals) {
  Document d = one_layer(Mode::Rgb, {0, 0, 0, 65535}, 64, 64);
  d.layers[0].mask = RasterU16::new_constant_plane(64, 64, 1000);
  d.channels.push_back(Channel{"a", RasterU16::new_constant_plane(64, 64, 257)});
  Session s(std::move(d), "doc");
  // An alpha channel chosen: its plane; an index past the channels falls back to the paint target.
  auto r = edits::invert(s, true, 0, ChannelFlags{});
  EXPECT_EQ(std::get<edits::EditTarget>(r), (edits::EditTarget{edits::EditTargetKind::Channel, 0}));
  EXPECT_EQ(s.document.channels[0].plane.pixel_at(3, 3), 65535 - 257);
  s.paint_target = 1;
  r = edits::invert(s, true, 5, ChannelFlags{});
  EXPECT_EQ(std::get<edits::EditTarget>(r).kind, edits::EditTargetKind::Mask);
  EXPECT_EQ(s.document.layers[0].mask->pixel_at(3, 3), 65535 - 1000);

  // A mask of exactly one gradient part stays parametric; two parts are dropped and the samples inverted.
  MaskPart part{MaskShape{MaskShape::Linear{0, 0, 64, 0}}, 0, false, false};
  edits::set_gradient_mask_parts(s, {part}, true);
  edits::invert(s, false, 0, ChannelFlags{});
  ASSERT_EQ(s.document.layers[0].mask_parts.size(), 1u);
  EXPECT_TRUE(s.document.layers[0].mask_parts[0].invert);
  MaskPart inverted = part;
  inverted.invert = true;
  EXPECT_EQ(s.document.layers[0].mask->to_vec(), render_gradient_mask({inverted}, 64, 64, 1.0f).to_vec());
  EXPECT_EQ(s.reduced.document.layers[0].mask->to_vec(), render_gradient_mask({inverted}, 64, 64, 1.0f).to_vec());
  edits::set_gradient_mask_parts(s, {part, part}, true);
  edits::invert(s, false, 0, ChannelFlags{});
  EXPECT_TRUE(s.document.layers[0].mask_parts.empty());

  // Refusals change nothing.
  Document raw = one_layer(Mode::Rgb, {0, 0, 0, 65535}, 8, 8);
  raw.layers[0].raw = RawLayer{};
  raw.add_adjustment_layer("adj");
  raw.layers[1].mask.reset();
  Session rs(std::move(raw), "raw");
  rs.paint_target = 0;
  rs.document.active = 0;
  const auto before = doc_test::state_of(rs.document);
  rs.view_changed = rs.panels_changed = false;
  EXPECT_EQ(std::get<edits::EditRefusal>(edits::invert(rs, false, 0, ChannelFlags{})), edits::EditRefusal::RawPixels);
  rs.document.active = 1;
  EXPECT_EQ(std::get<edits::EditRefusal>(edits::invert(rs, false, 0, ChannelFlags{})),
            edits::EditRefusal::NoTargetPlane);
  rs.document.active = 7;
  EXPECT_EQ(std::get<edits::EditRefusal>(edits::invert(rs, false, 0, ChannelFlags{})),
            edits::EditRefusal::NoActiveLayer);
  rs.document.active = 0;
  EXPECT_EQ(doc_test::state_of(rs.document), before);
  EXPECT_FALSE(rs.view_changed || rs.panels_changed);
}

TEST(ColourFill, SourceOverThroughCoverageOnEveryMode) {
  const RasterF32 full = RasterF32::filled_f32(600, 300, 1.0f);
  const RasterF32 half = RasterF32::filled_f32(600, 300, 0.5f);
  const PixelRect all{0, 0, 600, 300};
  // Opaque pixel, full coverage: the fill colour with alpha kept.
  for (Mode m : {Mode::Rgb, Mode::Gray, Mode::Lab, Mode::Cmyk}) {
    Session s(one_layer(m, {1, 2, 3, 65535}), "doc");
    edits::apply_layer_edit(s, full, all, {0.25f, 0.5f, 1.0f}, 0.0f, 0.0f, 1.0f, ChannelFlags{});
    EXPECT_EQ(s.document.layers[0].pixels()->pixel_at(7, 7), (Rgba16{16384, 32768, 65535, 65535})) << int(m);
    EXPECT_EQ(s.document.layers[0].k_plane.has_value(), m == Mode::Cmyk);
    if (m == Mode::Cmyk) {
      EXPECT_EQ(s.document.layers[0].k_plane->pixel_at(7, 7), (Rgba16{0, 0, 0, 65535}));
    }
  }
  // Half coverage over transparency: alpha 32768 and exactly the fill colour.
  Session t(one_layer(Mode::Rgb, {9, 9, 9, 0}), "doc");
  edits::apply_layer_edit(t, half, PixelRect{10, 10, 9999, 9999}, {1, 0, 0}, 1, 0, 1, ChannelFlags{});
  EXPECT_EQ(t.document.layers[0].pixels()->pixel_at(599, 299), (Rgba16{65535, 0, 0, 32768}));
  EXPECT_EQ(t.document.layers[0].pixels()->pixel_at(9, 9), (Rgba16{9, 9, 9, 0})) << "outside the rectangle";

  // Only green chosen: red, blue and alpha keep their values even where the pixel was transparent.
  Session g(one_layer(Mode::Rgb, {100, 200, 300, 0}), "doc");
  edits::apply_layer_edit(g, full, all, {1, 1, 1}, 1, 0, 1, only(1));
  EXPECT_EQ(g.document.layers[0].pixels()->pixel_at(0, 0), (Rgba16{100, 65535, 300, 0}));

  // CMYK with cyan chosen: the K plane stays absent.
  Session c(one_layer(Mode::Cmyk, {100, 200, 300, 65535}), "doc");
  edits::apply_layer_edit(c, full, all, {0, 0, 0}, 0, 0, 1, only(0));
  EXPECT_FALSE(c.document.layers[0].k_plane);
  EXPECT_EQ(c.document.layers[0].pixels()->pixel_at(0, 0), (Rgba16{0, 200, 300, 65535}));

  // The selection weighs in; a zero weight leaves the pixel.
  Session w(one_layer(Mode::Rgb, {0, 0, 0, 65535}), "doc");
  w.selection_mask = from_fn<uint16_t>(600, 300, uint16_t{0}, [](uint64_t x, uint64_t) { return uint16_t(x < 300 ? 65535 : 0); });
  edits::apply_layer_edit(w, full, all, {1, 1, 1}, 1, 0, 0.5f, ChannelFlags{});
  EXPECT_EQ(w.document.layers[0].pixels()->pixel_at(0, 0).r, 32768);
  EXPECT_EQ(w.document.layers[0].pixels()->pixel_at(400, 0).r, 0);
}

TEST(ColourFill, MaskTargetAndPlanesOfAnotherSize) {
  Document d = one_layer(Mode::Cmyk, {1, 1, 1, 65535}, 300, 300);
  d.layers[0].mask = RasterU16::new_constant_plane(300, 300, 0);
  d.layers[0].mask_parts.push_back(MaskPart{MaskShape{MaskShape::Linear{}}});
  d.layers[0].k_plane = RasterRgba16::filled_rgba16(100, 100, Rgba16{65535, 65535, 65535, 65535});
  Session s(std::move(d), "doc");
  s.paint_target = 1;
  const RasterF32 full = RasterF32::filled_f32(300, 300, 1.0f);
  edits::apply_layer_edit(s, full, PixelRect{0, 0, 300, 300}, {0, 0, 0}, 0, 1.0f, 1.0f, ChannelFlags{});
  EXPECT_EQ(s.document.layers[0].mask->pixel_at(299, 299), 65535);
  EXPECT_TRUE(s.document.layers[0].mask_parts.empty());
  // The K plane of another size is painted only over its own grid.
  s.paint_target = 0;
  edits::apply_layer_edit(s, full, PixelRect{0, 0, 300, 300}, {0, 0, 0}, 0, 1.0f, 1.0f, ChannelFlags{});
  EXPECT_EQ(s.document.layers[0].k_plane->width, 100u);
  EXPECT_EQ(s.document.layers[0].k_plane->pixel_at(99, 99), (Rgba16{0, 0, 0, 65535}));
  // A coverage plane smaller than the layer: only the overlap is read.
  const RasterF32 small = RasterF32::filled_f32(10, 10, 1.0f);
  edits::apply_layer_edit(s, small, PixelRect{0, 0, 300, 300}, {1, 1, 1}, 1, 1, 1, ChannelFlags{});
  EXPECT_EQ(s.document.layers[0].pixels()->pixel_at(9, 9).r, 65535);
  EXPECT_EQ(s.document.layers[0].pixels()->pixel_at(10, 9).r, 0);
}

}  // namespace
