// When the view of a plain raw document asks for a development, at which scale, and which documents count as
// one raw photo and nothing else.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "composite/develop_request.h"
#include "develop/rawlayer.h"

namespace {

Layer raw_layer(uint64_t id, uint64_t w, uint64_t h) {
  Layer l;
  l.id = id;
  l.kind = RasterRgba16::filled_rgba16(w, h, Rgba16{1000, 2000, 3000, 65535});
  RawLayer raw;
  raw.name = "photo.dng";
  raw.width = w;
  raw.height = h;
  l.raw = raw;
  return l;
}

Document raw_document() {
  Document d;
  d.width = 64;
  d.height = 48;
  d.layers.push_back(raw_layer(1, 64, 48));
  d.next_id = 2;
  return d;
}

Session session_of(Document d, float reduced_scale) {
  Document small = d.clone();
  return Session(std::move(d), "photo", std::make_pair(std::move(small), reduced_scale));
}

TEST(DevelopRequest, ScaleFollowsTheZoomOnTheLadder) {
  struct Case {
    float zoom;
    float reduced;
    std::optional<float> scale;  // none: no request
    bool preview_due = false;    // the reduced copy's preview of the settings is still to come
  };
  const Case cases[] = {
      {0.5f, 0.25f, 0.5f},      // t = 0.485
      {0.3f, 0.25f, 0.35f},     // 0.2875 < 0.3, t = 0.291
      {0.28f, 0.25f, {}},              // the reduced copy is sharp enough and shows these settings
      {0.28f, 0.25f, 0.35f, true},     // its preview is still to come: the part at the view's size first
      {0.25f, 0.43f, 0.25f, true},     // t = 0.2425: below the ladder, in 64ths
      {0.2f, 0.43f, 0.203125f, true},  // fit zoom of a large photo: t = 0.194, thirteen 64ths
      {0.2f, 0.43f, {}},               // the same once the preview is in
      {0.01f, 0.43f, 0.015625f, true},  // never under one 64th
      {0.0f, 0.43f, {}, true},         // no zoom counts as 1
      {0.876f, 0.25f, 0.85f},   // t just under 0.85
      {0.877f, 0.25f, {}},      // t above 0.85: full size, and the layer is current
      {2.0f, 0.25f, {}},        // zoom limited to 1
      {NAN, 0.25f, {}},         // no number counts as 1
      {0.9f, 0.8f, {}},         // 0.92 >= 0.9
  };
  for (const Case& c : cases) {
    Session s = session_of(raw_document(), c.reduced);
    Layer& small = s.reduced.document.layers[0];
    small.raw->developed_key = develop_key(*small.raw, Mode::Rgb, Space::Srgb, 64, 48) ^ (c.preview_due ? 1 : 0);
    std::optional<gpu::DevelopRequest> r = gpu::next_develop_request(s, true, c.zoom);
    ASSERT_EQ(r.has_value(), c.scale.has_value()) << c.zoom << " " << c.reduced;
    if (!r) continue;
    EXPECT_EQ(r->scale, *c.scale) << c.zoom;
    EXPECT_EQ(r->layer_index, 0u);
    EXPECT_EQ(r->layer_id, 1u);
    EXPECT_EQ(r->develop_key, s.document.layers[0].raw->developed_key);
  }
  // Not shown: nothing, whatever the zoom.
  Session s = session_of(raw_document(), 0.25f);
  EXPECT_FALSE(gpu::next_develop_request(s, false, 0.5f));
  // Settings changed since the layer's development: a full-size request at zoom 2.
  s.document.layers[0].raw->develop.exposure = 1.0f;
  std::optional<gpu::DevelopRequest> r = gpu::next_develop_request(s, true, 2.0f);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->scale, 1.0f);
  EXPECT_NE(r->develop_key, s.document.layers[0].raw->developed_key);
  EXPECT_EQ(r->develop_key, develop_key(*s.document.layers[0].raw, Mode::Rgb, Space::Srgb, 64, 48));
}

TEST(DevelopRequest, OnlyAPlainRawDocumentHasASoleRawLayer) {
  using Edit = std::function<void(Document&)>;
  struct Case {
    const char* what;
    Edit edit;
    bool found;
    uint64_t index;
  };
  const Case cases[] = {
      {"plain", [](Document&) {}, true, 0},
      {"an invisible layer below", [](Document& d) {
         Layer hidden = raw_layer(2, 64, 48);
         hidden.visible = false;
         d.layers.insert(d.layers.begin(), std::move(hidden));
       }, true, 1},
      {"opacity 0.9985", [](Document& d) { d.layers[0].opacity = 0.9985f; }, false, 0},
      {"an enabled mask", [](Document& d) { d.layers[0].mask = RasterU16::new_constant_plane(64, 48, 65535); }, false, 0},
      {"a disabled mask", [](Document& d) {
         d.layers[0].mask = RasterU16::new_constant_plane(64, 48, 0);
         d.layers[0].mask_enabled = false;
       }, true, 0},
      {"clipped", [](Document& d) { d.layers[0].clipped = true; }, false, 0},
      {"multiply", [](Document& d) { d.layers[0].blend = BlendMode::Multiply; }, false, 0},
      {"in a group", [](Document& d) { d.layers[0].parent = 9; }, false, 0},
      {"scan mode", [](Document& d) { d.layers[0].raw->scan_mode = 1; }, false, 0},
      {"a second visible layer", [](Document& d) { d.layers.push_back(raw_layer(2, 64, 48)); }, false, 0},
      {"an invisible group", [](Document& d) {
         Layer g;
         g.id = 3;
         g.kind = Group{};
         g.visible = false;
         d.layers.push_back(std::move(g));
       }, false, 0},
      {"cropped pixels", [](Document& d) { d.layers[0].kind = RasterRgba16::filled_rgba16(60, 48, Rgba16{}); }, false, 0},
      {"not raw", [](Document& d) { d.layers[0].raw.reset(); }, false, 0},
      {"Gray", [](Document& d) { d.mode = Mode::Gray; }, false, 0},
      {"CMYK", [](Document& d) { d.mode = Mode::Cmyk; }, false, 0},
      {"Lab", [](Document& d) { d.mode = Mode::Lab; }, false, 0},
  };
  for (const Case& c : cases) {
    Document d = raw_document();
    c.edit(d);
    const gpu::SoleRawLayer s = gpu::sole_raw_layer(d);
    EXPECT_EQ(s.found, c.found) << c.what;
    if (c.found) {
      EXPECT_EQ(s.index, c.index) << c.what;
    }
  }
}

TEST(DevelopRequest, AMaskFromOnePart) {
  rawmask::Part part;
  part.invert = true;
  const rawmask::Mask m = gpu::mask_with_part(part);
  ASSERT_EQ(m.parts.size(), 1u);
  EXPECT_EQ(m.parts[0], part);
  EXPECT_TRUE(m.name.empty());
  EXPECT_TRUE(m.on);
  EXPECT_EQ(m.amount, 1.0f);
  EXPECT_TRUE(rawmask::Local::is_neutral(m.local));
}

}  // namespace
