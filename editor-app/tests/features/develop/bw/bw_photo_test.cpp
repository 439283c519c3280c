// Black and white on the photo: the zones and mixer drags' values, the samplers, the maps' images and their
// caches, and one drag on the canvas as one undo step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>

#include "develop/bw_gray.h"
#include "develop/develop_defaults.h"
#include "develop/geom_points.h"
#include "kit/hue_colour.h"
#include "features/develop/shared/raw_view_state.h"
#include "features/develop/bw/bw_panel.h"
#include "features/develop/bw/bw_photo.h"
#include "support/raw_job_fakes.h"
#include "tools/tool_ui_fixture.h"
#include "host/services/commands/commands_service.h"

namespace {

using feature::BwMixTarget;

feature::BwZoneDrag zone_drag(float position, float press_y = 500) {
  feature::BwZoneDrag d;
  d.active = true;
  d.position = position;
  d.zone = static_cast<uint32_t>(std::lround(position));
  d.press_y = press_y;
  return d;
}

// At a zone's nominal lightness the drag moves that zone alone; half-way it moves both by half.
TEST(BwPhoto, ZoneDragsSplitBetweenNeighbours) {
  const Bw b;
  const auto alone = bwui::zones_dragged(b, zone_drag(3.0f), 450);  // 50 points up: half a zone
  EXPECT_FLOAT_EQ(alone[3], 0.5f);
  EXPECT_EQ(alone[4], 0.0f);
  const auto both = bwui::zones_dragged(b, zone_drag(3.5f), 450);
  EXPECT_FLOAT_EQ(both[3], 0.25f);
  EXPECT_FLOAT_EQ(both[4], 0.25f);
  for (size_t i : {0u, 1u, 2u, 5u, 10u}) EXPECT_EQ(both[i], 0.0f) << i;
  // Far up: each stops 1 L* short of its upper neighbour.
  const auto far = bwui::zones_dragged(b, zone_drag(3.0f), -5000);
  EXPECT_FLOAT_EQ(far[3], 0.9f);
  // Non-finite pointers or positions change nothing.
  EXPECT_EQ(bwui::zones_dragged(b, zone_drag(3.0f), NAN), b.zones);
  EXPECT_EQ(bwui::zones_dragged(b, zone_drag(NAN), 400)[1], 0.0f);
  // A hand-edited file with zones past their range: the curve clamps them, the drag still stays in range.
  Bw wild;
  wild.zones.fill(7.0f);
  const auto w = bwui::zones_dragged(wild, zone_drag(4.0f, 500), 400);
  EXPECT_LE(w[4], 1.0f);
  EXPECT_GE(w[4], -1.0f);
}

TEST(BwPhoto, MixerGrabsTheNearestPointWithin8Degrees) {
  Bw b = Bw::for_kind(BwKind::Infrared);
  const auto blue = bwui::mix_grab(b, 267, 300);  // 5 degrees from blue
  EXPECT_EQ(blue.target, BwMixTarget::Family);
  EXPECT_EQ(blue.index, 5u);
  EXPECT_EQ(blue.start_value, -40.0f);
  const auto away = bwui::mix_grab(b, 240, 300);  // 20 degrees from blue, 45 from aqua
  EXPECT_EQ(away.target, BwMixTarget::NewPoint);
  EXPECT_EQ(away.start_value, std::round(bw::mix_weight_at_hue(b, 240)));

  // A new point joins only once its value moves, and from then on is dragged as a free point.
  Bw edited = b;
  auto drag = away;
  bwui::mix_dragged(edited, drag, 300.5f);  // a quarter unit: rounds back to the start
  EXPECT_TRUE(edited.points.empty());
  EXPECT_EQ(drag.target, BwMixTarget::NewPoint);
  bwui::mix_dragged(edited, drag, 280);  // 20 points up: +10
  ASSERT_EQ(edited.points.size(), 1u);
  EXPECT_EQ(edited.points[0].second, away.start_value + 10);
  EXPECT_EQ(drag.target, BwMixTarget::FreePoint);
  bwui::mix_dragged(edited, drag, 270);
  EXPECT_EQ(edited.points.size(), 1u);
  EXPECT_EQ(edited.points[0].second, away.start_value + 15);
  EXPECT_EQ(bwui::mix_readout(1, edited, drag), "240\u00B0  " + std::string(away.start_value + 15 < 0 ? "\u2212" : "+") +
                                                     std::to_string(std::lround(std::fabs(away.start_value + 15))));

  auto family = blue;
  bwui::mix_dragged(b, family, 400);  // 100 points down: -50 more, clamped at -100? -40 - 50 = -90
  EXPECT_EQ(b.mix[5], -90.0f);
  EXPECT_EQ(bwui::mix_readout(1, b, family), "Blues  \u221290");

  // With sixteen free points the nearest point is grabbed however far.
  Bw full;
  for (int i = 0; i < 16; ++i) full.points.emplace_back(10.0f + static_cast<float>(i), 0.0f);
  const auto grabbed = bwui::mix_grab(full, 200, 0);
  EXPECT_EQ(grabbed.target, BwMixTarget::Family);
  EXPECT_EQ(grabbed.index, 4u) << "aqua at 195";
}

TEST(BwPhoto, ChromaOfGraysIsNoneAndHuesFollowTheColour) {
  EXPECT_LT(bwui::chroma_hue({0.18f, 0.18f, 0.18f}).chroma, 0.01f);
  EXPECT_LT(bwui::chroma_hue({0, 0, 0}).chroma, 0.01f);
  const bwui::ChromaHue red = bwui::chroma_hue({0.4f, 0.1f, 0.05f});
  EXPECT_GT(red.chroma, 0.1f);
  EXPECT_TRUE(red.hue < 60 || red.hue > 340) << red.hue;
  const bwui::ChromaHue nan = bwui::chroma_hue({NAN, INFINITY, -1});
  EXPECT_TRUE(std::isfinite(nan.chroma) && std::isfinite(nan.hue));
}

TEST(BwPhoto, FamiliesImageSizeAndGrays) {
  EXPECT_EQ(bwui::families_size(6000, 4000), (std::pair<uint64_t, uint64_t>{768, 512}));
  EXPECT_EQ(bwui::families_size(500, 300), (std::pair<uint64_t, uint64_t>{500, 300}));
  EXPECT_EQ(bwui::families_size(1, 100000), (std::pair<uint64_t, uint64_t>{1, 768}));

  RawLayer raw;
  raw.width = 40;
  raw.height = 20;
  BwFrameResult gray;
  gray.width = 4;
  gray.height = 2;
  gray.pixels = std::make_shared<const std::vector<std::array<float, 3>>>(8, std::array<float, 3>{0.2f, 0.2f, 0.2f});
  std::vector<bwui::ChromaHue> chroma(8);
  for (size_t i = 0; i < 8; ++i) chroma[i] = bwui::chroma_hue((*gray.pixels)[i]);
  const Bw b;
  const bwui::FamiliesImage clear = bwui::families_image(raw, b, gray, chroma, 40, 20, std::nullopt);
  ASSERT_EQ(clear.rgba.size(), 40u * 20u * 4u);
  EXPECT_TRUE(std::all_of(clear.rgba.begin(), clear.rgba.end(), [](uint8_t v) { return v == 0; }))
      << "a gray photo tints nothing";
  const bwui::FamiliesImage alone = bwui::families_image(raw, b, gray, chroma, 40, 20, std::pair{false, uint64_t{5}});
  for (size_t i = 0; i < alone.rgba.size(); i += 4) {
    ASSERT_EQ(alone.rgba[i + 3], 120) << "half-transparent black where the control moves nothing";
    ASSERT_EQ(alone.rgba[i], 0);
  }

  // A coloured map: every pixel tinted with a family colour, premultiplied.
  BwFrameResult red = gray;
  red.pixels = std::make_shared<const std::vector<std::array<float, 3>>>(8, std::array<float, 3>{0.4f, 0.08f, 0.05f});
  for (size_t i = 0; i < 8; ++i) chroma[i] = bwui::chroma_hue((*red.pixels)[i]);
  const bwui::FamiliesImage tinted = bwui::families_image(raw, b, red, chroma, 40, 20, std::nullopt);
  EXPECT_GT(tinted.rgba[3], 200);
  for (int c = 0; c < 3; ++c) EXPECT_LE(tinted.rgba[c], tinted.rgba[3]);
  // A map too small for its size claims draws nothing rather than reading past it.
  BwFrameResult broken = red;
  broken.width = 100;
  const bwui::FamiliesImage none = bwui::families_image(raw, b, broken, chroma, 40, 20, std::nullopt);
  EXPECT_TRUE(std::all_of(none.rgba.begin(), none.rgba.end(), [](uint8_t v) { return v == 0; }));
}

// The families image as it was made in one pass before the texels' places were kept apart: every texel mapped
// through the geometry into the model for every image. The plane's image must show exactly the same.
bwui::FamiliesImage one_pass_families(const RawLayer& raw, const Bw& bw, const BwFrameResult& map,
                                      const std::vector<bwui::ChromaHue>& chroma, uint64_t doc_w, uint64_t doc_h,
                                      std::optional<std::pair<bool, uint64_t>> alone) {
  bwui::FamiliesImage out;
  std::tie(out.width, out.height) = bwui::families_size(doc_w, doc_h);
  out.rgba.assign(out.width * out.height * 4, 0);
  const double s = std::min(1.0, 768.0 / static_cast<double>(std::max(doc_w, doc_h)));
  auto circular = [](float a, float b) {
    const float d = std::fmod(std::fmod(a - b, 360.0f) + 360.0f, 360.0f);
    return std::min(d, 360.0f - d);
  };
  std::array<uint8_t, 4> alone_colour{0, 0, 0, 255};
  if (alone)
    for (const bw::HuePoint& p : bw::hue_points(bw))
      if (p.free == alone->first && p.index == alone->second) alone_colour = widgets::oklch_hue_color(p.hue);
  const auto sizes = geometry_step_sizes(raw.geometry, raw.width, raw.height);
  for (uint64_t y = 0; y < out.height; ++y)
    for (uint64_t x = 0; x < out.width; ++x) {
      const auto p = point_to_source_steps(raw.geometry, sizes, (x + 0.5) / s, (y + 0.5) / s);
      if (!p) continue;
      const float cx = std::floor(static_cast<float>((*p)[0]) * map.width / raw.width);
      const float cy = std::floor(static_cast<float>((*p)[1]) * map.height / raw.height);
      if (cx < 0 || cy < 0 || cx >= map.width || cy >= map.height) continue;
      const bwui::ChromaHue& k = chroma[static_cast<size_t>(cy) * map.width + static_cast<size_t>(cx)];
      float w = bw::reach_weight(bw.reach, k.chroma);
      const size_t j = std::min<size_t>(static_cast<size_t>(std::max(0.0f, std::floor(2.0f * k.hue))), 719);
      std::array<int, 4> c{};
      if (!alone) {
        size_t family = 0;
        for (size_t f = 1; f < 8; ++f)
          if (circular(bw::MIX_HUES[f], j / 2.0f) < circular(bw::MIX_HUES[family], j / 2.0f)) family = f;
        const auto col = widgets::oklch_hue_color(bw::MIX_HUES[family]);
        c = {col[0], col[1], col[2], static_cast<int>(std::lround(235.0f * w))};
      } else {
        w *= bw::control_share_at_hue(bw, alone->first, alone->second, j / 2.0f);
        for (int i = 0; i < 3; ++i) c[i] = std::clamp(static_cast<int>(std::lround(alone_colour[i] * w)), 0, 255);
        c[3] = std::clamp(static_cast<int>(std::lround(115.0f * w + 120.0f)), 0, 255);
      }
      if (c[3] == 0) continue;
      uint8_t* px = out.rgba.data() + (y * out.width + x) * 4;
      for (int i = 0; i < 3; ++i) px[i] = static_cast<uint8_t>(std::lround(c[i] * c[3] / 255.0));
      px[3] = static_cast<uint8_t>(c[3]);
    }
  return out;
}

// A model of every hue at several strengths, grays along its last row.
BwFrameResult hue_wheel_model(uint64_t w, uint64_t h) {
  BwFrameResult m;
  m.width = w;
  m.height = h;
  auto cells = std::make_shared<std::vector<std::array<float, 3>>>(w * h);
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      const float a = 6.2831853f * static_cast<float>(x) / static_cast<float>(w);
      const float sat = y + 1 == h ? 0.0f : 0.3f * static_cast<float>(y + 1) / static_cast<float>(h);
      (*cells)[y * w + x] = {0.2f + sat * std::cos(a), 0.2f + sat * std::cos(a - 2.1f), 0.2f + sat * std::cos(a + 2.1f)};
    }
  m.pixels = cells;
  return m;
}

TEST(BwPhoto, FamiliesFromThePlaneShowWhatOnePassShowed) {
  const BwFrameResult model = hue_wheel_model(36, 10);
  std::vector<bwui::ChromaHue> chroma(model.pixels->size());
  for (size_t i = 0; i < chroma.size(); ++i) chroma[i] = bwui::chroma_hue((*model.pixels)[i]);
  Bw plain;
  Bw infrared = Bw::for_kind(BwKind::Infrared);
  infrared.points = {{80, 30}, {230, -20}, {NAN, 5}};
  infrared.reach = -60;
  Bw wide = plain;
  wide.reach = 45;
  GeomOp turn;
  turn.kind = GeomOp::Kind::Rotate;
  turn.flag = true;
  GeomOp crop;
  crop.kind = GeomOp::Kind::Crop;
  crop.crop = {10, 5, 150, 90};
  struct Case {
    const char* name;
    Bw bw;
    std::vector<GeomOp> geometry;
    std::optional<std::pair<bool, uint64_t>> alone;
  } cases[] = {
      {"families", plain, {}, std::nullopt},
      {"blue alone", plain, {}, std::pair{false, uint64_t{5}}},
      {"free point alone, muted reach", infrared, {}, std::pair{true, uint64_t{1}}},
      {"wide reach through a turn and a crop", wide, {turn, crop}, std::nullopt},
      {"green alone through a turn", infrared, {turn}, std::pair{false, uint64_t{3}}},
  };
  for (const Case& c : cases) {
    RawLayer raw;
    raw.width = 180;
    raw.height = 120;
    raw.geometry = c.geometry;
    const auto [dw, dh] = geometry_step_sizes(raw.geometry, raw.width, raw.height).back();
    const bwui::FamiliesImage want = one_pass_families(raw, c.bw, model, chroma, dw, dh, c.alone);
    const bwui::FamiliesPlane plane = bwui::families_plane(raw, model, chroma, dw, dh);
    const bwui::FamiliesImage got = bwui::families_image(plane, c.bw, c.alone);
    ASSERT_EQ(got.width, want.width) << c.name;
    ASSERT_EQ(got.height, want.height) << c.name;
    EXPECT_EQ(got.rgba, want.rgba) << c.name;
    // The texture's straight alpha: each premultiplied byte divided by its alpha again.
    const bwui::FamiliesImage upload = bwui::families_image(plane, c.bw, c.alone, bwui::FamiliesAlpha::Straight);
    size_t differ = 0, shown = 0;
    for (size_t i = 0; i < want.rgba.size(); i += 4) {
      const int a = want.rgba[i + 3];
      shown += a > 0;
      for (int n = 0; n < 3; ++n)
        differ += upload.rgba[i + n] != (a == 0 ? 0 : std::min(255, (want.rgba[i + n] * 255 + a / 2) / a));
      differ += upload.rgba[i + 3] != a;
    }
    EXPECT_EQ(differ, 0u) << c.name;
    EXPECT_GT(shown, want.width * want.height / 4) << c.name << ": the fixture shows too little to tell";
  }
}

// The image's key follows what it shows: a family's value moves the print, not the image.
TEST(BwPhoto, FamiliesKeyFollowsOnlyWhatTheImageShows) {
  const Bw base = Bw::for_kind(BwKind::Landscape);
  Bw edited = base;
  edited.mix[5] = -70;
  edited.filter = BwFilter::Green;
  edited.zones[3] = 0.4f;
  EXPECT_EQ(bwui::families_settings_key(edited), bwui::families_settings_key(base));
  Bw reach = base;
  reach.reach = 10;
  Bw point = base;
  point.points = {{80, 30}};
  Bw moved = point;
  moved.points[0].first = 81;
  Bw revalued = point;
  revalued.points[0].second = -30;
  Bw unusable = point;
  unusable.points[0].second = NAN;
  EXPECT_NE(bwui::families_settings_key(reach), bwui::families_settings_key(base));
  EXPECT_NE(bwui::families_settings_key(point), bwui::families_settings_key(base));
  EXPECT_NE(bwui::families_settings_key(moved), bwui::families_settings_key(point));
  EXPECT_EQ(bwui::families_settings_key(revalued), bwui::families_settings_key(point));
  EXPECT_EQ(bwui::families_settings_key(unusable), bwui::families_settings_key(base)) << "a point never drawn";
}

TEST(BwPhoto, ZoneTexels) {
  const std::array<uint8_t, 4> accent{240, 166, 58, 255};
  EXPECT_EQ(bwui::zone_texel(4.9f, std::nullopt)[0], bwui::lightness_gray(0));
  EXPECT_EQ(bwui::zone_texel(5.0f, std::nullopt)[0], bwui::lightness_gray(10));
  EXPECT_EQ(bwui::zone_texel(95.0f, std::nullopt)[0], 255);
  EXPECT_EQ(bwui::zone_texel(-20.0f, std::nullopt)[0], 0);
  EXPECT_EQ(bwui::zone_texel(NAN, std::nullopt)[0], 0);
  EXPECT_EQ(bwui::zone_texel(54.0f, 5u), accent);
  EXPECT_EQ(bwui::zone_texel(55.0f, 5u)[0], bwui::lightness_gray(60));
}

// The canvas side over an App: a zone drag on the photo is one "h.raw" step that undo takes back; the Hand tool
// keeps the pointer; the maps' caches are made again only for what changed.
class BwOnPhotoTest : public ToolUiTest {
 protected:
  void open_raw(uint16_t level = 30000, bool mono = false) {
    Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(64, 48, Rgba16{level, level, level, 65535}), "RAW");
    RawLayer raw;
    raw.source = held_source();
    raw.develop = develop_default();
    raw.develop.bw = Bw::for_kind(BwKind::Classic);
    raw.shot.mono = mono;
    raw.width = 64;
    raw.height = 48;
    d.layers[0].raw = std::move(raw);
    app->documents.add_document_tab(std::move(d), "IMG", std::nullopt);
    feature::Context(*app).library().show(false);
    auto& cache = feature::Context(*app).state<bwui::BwMapCache>();
    cache.make = [this](int w, int h, const uint8_t*, bool) {
      last_size = {w, h};
      return reinterpret_cast<ImTextureID>(++made);
    };
    cache.remove = [](ImTextureID) {};
  }
  feature::RawViewState& view() { return feature::Context(*app).state<feature::RawViewState>(); }
  OpenDocument& tab() { return *app->documents.active_tab; }
  RawLayer& raw() { return *tab().session.document.layers[0].raw; }
  bwui::BwMapCache& cache() { return feature::Context(*app).state<bwui::BwMapCache>(); }
  // One frame of the photo with the image at (origin) and zoom 4 in a 400 x 300 canvas.
  bool photo(CanvasInput in, ToolId tool = ToolId::Brush, ImVec2 origin = ImVec2(10, 10)) {
    in.origin = {origin.x, origin.y};
    in.zoom = 4;
    bool taken = false;
    std::optional<CanvasCursor> cursor;
    frame(
        [&](feature::Context& cx) {
          taken = bwui::bw_photo_frame(cx, in, tool, cursor);
          bwui::bw_photo_overlay(cx, in);
        },
        ImVec2(400, 300));
    last_cursor = cursor;
    return taken;
  }
  uintptr_t made = 0;
  std::pair<int, int> last_size{};
  std::optional<CanvasCursor> last_cursor;
};

TEST_F(BwOnPhotoTest, AZoneDragOnThePhotoIsOneStepUndoneExactly) {
  open_raw();
  view().toggle_bw_zones_on_photo();
  const Bw before = *raw().develop.bw;
  CanvasInput in;
  in.hovered = true;
  in.hover = in.pointer = Vec2f{100, 100};
  EXPECT_TRUE(photo(in));
  EXPECT_EQ(last_cursor, CanvasCursor::ResizeNS);
  EXPECT_TRUE(view().bw_photo_zone_hover.set) << "the spot meter";
  ASSERT_TRUE(view().bw_canvas_readout.text);
  EXPECT_NE(view().bw_canvas_readout.text->find("L*"), std::string::npos);

  in.drag_started = in.dragged = in.held = true;
  in.press_origin = Vec2f{100, 100};
  photo(in);
  in.drag_started = false;
  for (float y : {90.0f, 70.0f, 50.0f}) {
    in.pointer = in.hover = Vec2f{100, y};
    photo(in);
  }
  in.dragged = false;
  in.drag_stopped = true;
  photo(in);
  app->tools.end_gesture_step();
  EXPECT_NE(*raw().develop.bw, before);
  ASSERT_EQ(tab().session.history.undo.size(), 1u) << "one step for the whole drag";
  EXPECT_FALSE(view().bw_zone_drag.active);
  app->commands.execute(w, Command::Undo);
  EXPECT_EQ(*raw().develop.bw, before);
}

TEST_F(BwOnPhotoTest, HandToolMonoSensorAndOutsideThePhoto) {
  open_raw(30000, true);
  view().toggle_bw_mix_on_photo();
  CanvasInput in;
  in.hovered = true;
  in.hover = in.pointer = Vec2f{100, 100};
  EXPECT_FALSE(photo(in)) << "a monochrome sensor has no mixer on the photo: the tool keeps the pointer";
  view().toggle_bw_zones_on_photo();
  EXPECT_TRUE(photo(in)) << "zones work on any sensor";
  EXPECT_FALSE(photo(in, ToolId::Hand)) << "the Hand tool pans";

  // Outside the image: no readout, no drag.
  view().bw_canvas_readout = {};
  view().bw_photo_zone_hover = {};
  in.hover = in.pointer = Vec2f{390, 290};
  in.drag_started = in.dragged = true;
  in.press_origin = in.pointer;
  EXPECT_TRUE(photo(in));
  EXPECT_FALSE(view().bw_zone_drag.active);
  EXPECT_FALSE(view().bw_canvas_readout.text);
  // NaN positions are ignored.
  in.hover = in.pointer = in.press_origin = Vec2f{NAN, NAN};
  EXPECT_TRUE(photo(in));
  EXPECT_FALSE(view().bw_zone_drag.active);
  EXPECT_EQ(tab().session.history.undo.size(), 0u);
}

// Panning makes the view grid and the texture again, a hover of another zone only the texture, and the lightness
// grid is made once for the development.
TEST_F(BwOnPhotoTest, ZoneMapRebuildsOnlyWhatChanged) {
  open_raw();
  view().toggle_bw_zone_map();
  CanvasInput in;
  photo(in);
  photo(in);
  EXPECT_EQ(cache().grid_builds, 1u);
  EXPECT_EQ(cache().view_builds, 1u);
  EXPECT_EQ(cache().zones_builds, 1u) << "an unchanged view makes nothing";
  photo(in, ToolId::Brush, ImVec2(-40, 10));  // panned
  EXPECT_EQ(cache().grid_builds, 1u);
  EXPECT_EQ(cache().view_builds, 2u);
  EXPECT_EQ(cache().zones_builds, 2u);
  view().bw_strip_hover = {true, 3, static_cast<uint64_t>(ImGui::GetFrameCount()) + 1};
  photo(in, ToolId::Brush, ImVec2(-40, 10));
  EXPECT_EQ(cache().view_builds, 2u);
  EXPECT_EQ(cache().zones_builds, 3u) << "a lit zone changes only the texture";
  // A stale hover lights nothing: the texture goes back after the third frame.
  view().bw_strip_hover = {true, 3, 0};
  photo(in, ToolId::Brush, ImVec2(-40, 10));
  EXPECT_EQ(cache().zones_builds, 4u);
  // Switched off, the caches go.
  view().toggle_bw_zone_map();
  photo(in);
  EXPECT_EQ(cache().zones, nullptr);
  EXPECT_TRUE(cache().grid.empty());
}

// The families follow the model the job "black and white" holds: tinted once, made again while a slider is
// pointed at and after its hover record goes stale, and never on a monochrome-sensor shot.
TEST_F(BwOnPhotoTest, FamiliesFollowTheModelAndTheHoveredControl) {
  open_raw();
  const RawLayer& layer = raw();
  auto frame = std::make_shared<BwFrameResult>();
  frame->width = 16;
  frame->height = 12;
  frame->pixels = std::make_shared<const std::vector<std::array<float, 3>>>(
      192, std::array<float, 3>{0.05f, 0.08f, 0.45f});
  frame->key = bw_job_key(reinterpret_cast<uint64_t>(layer.source.get()), layer.develop);
  BwJobSlot& slot = app->development.jobs->bw;
  slot.last_frame = frame;
  slot.last_source = layer.source;
  slot.last_identity = reinterpret_cast<uint64_t>(layer.source.get());
  slot.last_kind = decode_kind_for(layer.develop);
  view().toggle_bw_families_view();
  CanvasInput in;
  photo(in);
  photo(in);
  EXPECT_EQ(cache().families_builds, 1u);
  EXPECT_EQ(last_size, (std::pair{64, 48})) << "a small photo keeps its size";
  view().bw_mix_hover = {0, 5, static_cast<uint64_t>(ImGui::GetFrameCount()) + 1};
  photo(in);
  EXPECT_EQ(cache().families_builds, 2u) << "the blue family alone";
  // Its slider dragged: the print changes, the image of where blue acts does not.
  for (float v : {-20.0f, -35.0f, 10.0f}) {
    view().bw_mix_hover.frame = static_cast<uint64_t>(ImGui::GetFrameCount()) + 1;
    raw().develop.bw->mix[5] = v;
    photo(in);
  }
  EXPECT_EQ(cache().families_builds, 2u) << "a family's value is not in the image";
  // The reach changes the image, not the texels' places in the model.
  raw().develop.bw->reach = 30;
  view().bw_mix_hover.frame = static_cast<uint64_t>(ImGui::GetFrameCount()) + 1;
  photo(in);
  EXPECT_EQ(cache().families_builds, 3u);
  EXPECT_EQ(cache().plane_builds, 1u);
  view().bw_mix_hover.frame = 0;
  photo(in);
  EXPECT_EQ(cache().families_builds, 4u) << "a stale hover shows the families again";
  photo(in);
  EXPECT_EQ(cache().families_builds, 4u);
  raw().shot.mono = true;
  photo(in);
  EXPECT_EQ(cache().families, nullptr) << "no families for a monochrome sensor";
  EXPECT_EQ(cache().families_builds, 4u);
  EXPECT_TRUE(cache().plane.hue.empty());
}

// The four commands toggle their switches with the buttons' side effects; a monochrome sensor offers only the
// zones.
TEST_F(BwOnPhotoTest, CommandsToggleTheViews) {
  open_raw();
  app->commands.execute(w, Command::RawBwFamilies);
  EXPECT_TRUE(view().bw_families_view);
  app->commands.execute(w, Command::RawBwZoneMap);
  EXPECT_TRUE(view().bw_zone_map);
  EXPECT_FALSE(view().bw_families_view);
  app->commands.execute(w, Command::RawBwPhoto);
  EXPECT_TRUE(view().bw_mix_on_photo);
  app->commands.execute(w, Command::RawBwZonesPhoto);
  EXPECT_TRUE(view().bw_zones_on_photo);
  EXPECT_FALSE(view().bw_mix_on_photo);
  EXPECT_EQ(tab().session.history.undo.size(), 0u) << "views are no edits";
  raw().shot.mono = true;
  const feature::Context cx(*app);
  EXPECT_FALSE(cx.commands().available(Command::RawBwPhoto));
  EXPECT_FALSE(cx.commands().available(Command::RawBwFamilies));
  EXPECT_TRUE(cx.commands().available(Command::RawBwZoneMap));
}

}  // namespace
