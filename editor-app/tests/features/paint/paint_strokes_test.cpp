// The stroke tools driven by recorded canvas gestures: the dabs each frame lays, the pixels every tool leaves
// (the same with the shared pool and on one thread), one undo step per stroke, refusals, clone sources, channel
// protection, CMYK black planes, healing and bad pointer input.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <tbb/task_arena.h>

#include "tools/gesture_replay.h"
#include "tools/replay_checks.h"
#include "kit/i18n.h"
#include "raster/pool.h"
#include "host/app_internal.h"
#include "host/services/tools/tools_service.h"
#include "host/services/commands/commands_service.h"
#include "features/paint/bucket_tool.h"
#include "features/paint/dab_carry.h"
#include "features/paint/paint_stroke.h"
#include "features/paint/patch_tool.h"

namespace {

RasterRgba16 photo(uint64_t w, uint64_t h) { return replay_checks::textured_photo(w, h); }

using replay_checks::content_hash;
using replay_checks::hash_bytes;
using replay_checks::on_one_thread;

struct Bench : TestHost {
  explicit Bench(Session s = Session(Document::new_with_layer(photo(200, 150), "photo"), "photo")) {
    app->documents.add_document(std::move(s));
    app->settings.brush = {140.0f, 0.5f, 0.8f};  // dabs large enough for the pool
    feature::Context cx(*app, w);
    float* c = cx.tools().main_colour();
    c[0] = 0.9f, c[1] = 0.2f, c[2] = 0.1f;
  }
  Session& session() { return app->documents.active_tab->session; }
  Layer& layer() { return session().document.layers[0]; }
  const RasterRgba16& pixels() { return *layer().pixels(); }
  void play(ToolId tool, const std::string& file) {
    gesture_replay::play(*app, w, tool, gesture_replay::load("tools", file));
  }
  std::string label(const char* key) const { return std::string(i18n::tr(app->lang(), key)); }
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const HistoryEntry& e : session().history.undo) out.push_back(e.label);
    return out;
  }
  std::vector<std::pair<std::string, bool>> toasts() {
    std::vector<std::pair<std::string, bool>> out;
    for (const Toast& t : app->main_window.toasts) out.emplace_back(t.text, t.error);
    return out;
  }
  PaintStroke& stroke() { return cx().state<PaintStroke>(); }
};

// The dab centres of a straight drag from a to b fed in `frames` equal steps.
std::vector<brush::DabPoint> split_drag(float size, brush::DabPoint a, brush::DabPoint b, int frames) {
  std::optional<float> carry;
  std::vector<brush::DabPoint> all = place_dabs(carry, size, a, a);
  brush::DabPoint last = a;
  for (int i = 1; i <= frames; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(frames);
    const brush::DabPoint p{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
    for (brush::DabPoint q : place_dabs(carry, size, last, p)) all.push_back(q);
    last = p;
  }
  return all;
}

// A mask of the layer's size, all white, as the paint target.
void target_new_mask(Session& s) {
  Layer& l = s.document.layers[0];
  l.mask = RasterU16::new_constant_plane(l.pixels()->width, l.pixels()->height, 65535);
  s.paint_target = 1;
}

float luma(const Rgba16& p) { return 0.2126f * p.r + 0.7152f * p.g + 0.0722f * p.b; }

}  // namespace

TEST(DabCarry, OneDragSplitOverAnyNumberOfFramesLaysTheSameDabs) {
  for (float size : {3.0f, 24.0f, 100.0f}) {
    SCOPED_TRACE(size);
    const std::vector<brush::DabPoint> one = split_drag(size, {10.0f, 20.0f}, {410.0f, 320.0f}, 1);
    ASSERT_EQ(one.size(), static_cast<size_t>(std::floor(500.0f / dab_spacing(size))) + 1);
    for (int frames : {7, 50}) {
      const std::vector<brush::DabPoint> split = split_drag(size, {10.0f, 20.0f}, {410.0f, 320.0f}, frames);
      ASSERT_EQ(split.size(), one.size()) << frames;
      for (size_t i = 0; i < one.size(); ++i) {
        EXPECT_NEAR(split[i].x, one[i].x, 2e-3f) << frames << " dab " << i;
        EXPECT_NEAR(split[i].y, one[i].y, 2e-3f) << frames << " dab " << i;
      }
    }
  }
}

TEST(DabCarry, ShortAndStillSegmentsKeepTheCarriedDistance) {
  std::optional<float> carry;
  // The first call lays the start and carries nothing; spacing of size 50 is 6.
  ASSERT_EQ(place_dabs(carry, 50.0f, {0, 0}, {0, 0}).size(), 1u);
  EXPECT_EQ(carry, 0.0f);
  EXPECT_TRUE(place_dabs(carry, 50.0f, {0, 0}, {4, 0}).empty());
  EXPECT_FLOAT_EQ(*carry, 4.0f);
  EXPECT_TRUE(place_dabs(carry, 50.0f, {4, 0}, {4, 0}).empty());  // standing still lays nothing
  const std::vector<brush::DabPoint> next = place_dabs(carry, 50.0f, {4, 0}, {10, 0});
  ASSERT_EQ(next.size(), 1u);
  EXPECT_FLOAT_EQ(next[0].x, 6.0f);
  EXPECT_FLOAT_EQ(*carry, 4.0f);
  // A segment that would need millions of dabs lays none and leaves the carry.
  EXPECT_TRUE(place_dabs(carry, 50.0f, {10, 0}, {1e30f, 0}).empty());
  EXPECT_FLOAT_EQ(*carry, 4.0f);
  EXPECT_TRUE(place_dabs(carry, 50.0f, {10, 0}, {std::nanf(""), 0}).empty());
}

TEST(PaintStrokeReplay, EveryToolGivesTheSamePixelsOnThePoolAndOnOneThread) {
  struct Case {
    const char* name;
    ToolId tool;
    const char* label;
    std::function<void(Bench&)> setup;
    // What the stroke must have done, looked at on the result.
    std::function<void(Bench&, const RasterRgba16& before)> check;
    uint64_t golden;
  };
  const Rgba16 centre_before = photo(200, 150).pixel_at(101, 70);
  const Case cases[] = {
      {"brush", ToolId::Brush, "h.brush", [](Bench&) {},
       [](Bench& b, const RasterRgba16&) {
         const Rgba16 p = b.pixels().pixel_at(101, 70);
         EXPECT_GT(p.r, 50000);
         EXPECT_LT(p.b, 20000);
       },
       7777605383373528569ull},
      {"eraser", ToolId::Eraser, "h.eraser", [](Bench&) {},
       [](Bench& b, const RasterRgba16&) {
         EXPECT_LT(b.pixels().pixel_at(101, 70).a, 20000);
         EXPECT_EQ(b.pixels().pixel_at(5, 140).a, 65535);
       },
       5231281221717211633ull},
      {"mask", ToolId::Brush, "h.mask.paint",
       [](Bench& b) {
         target_new_mask(b.session());
         float* c = b.cx().tools().main_colour();
         c[0] = c[1] = c[2] = 0.0f;
       },
       [&](Bench& b, const RasterRgba16& before) {
         EXPECT_LT(b.layer().mask->pixel_at(101, 70), 20000);
         EXPECT_EQ(b.layer().mask->pixel_at(5, 140), 65535);
         EXPECT_EQ(content_hash(b.pixels()), content_hash(before));  // the pixels stay
       },
       10007925973491058380ull},
      {"mixer", ToolId::Mixer, "h.mixer", [](Bench&) {},
       [&](Bench& b, const RasterRgba16&) { EXPECT_NE(b.pixels().pixel_at(101, 70), centre_before); },
       6789283112422444709ull},
      {"dodge", ToolId::Dodge, "h.dodge", [](Bench&) {},
       [&](Bench& b, const RasterRgba16&) { EXPECT_GT(luma(b.pixels().pixel_at(101, 70)), luma(centre_before) + 500); },
       6666270246050795243ull},
      {"burn", ToolId::Burn, "h.burn", [](Bench&) {},
       [&](Bench& b, const RasterRgba16&) { EXPECT_LT(luma(b.pixels().pixel_at(101, 70)), luma(centre_before) - 500); },
       7582504252050472097ull},
      {"clone", ToolId::Clone, "h.clone",
       [](Bench& b) {
         b.app->settings.brush[2] = 1.0f;
         b.play(ToolId::Clone, "clone_source_click.json");
       },
       [](Bench& b, const RasterRgba16& before) {
         // Source (150.4, 20.6) minus the first point (30, 40), rounded: (120, -19). At a dab centre the
         // copy is whole; (55, 50) is one (the stroke stands there for a frame).
         EXPECT_EQ(b.pixels().pixel_at(55, 50), before.pixel_at(175, 31));
       },
       11623655422353460501ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t hashes[2] = {};
    for (int one = 0; one < 2; ++one) {
      Bench b;
      c.setup(b);
      const RasterRgba16 before = b.pixels();
      const size_t steps = b.session().history.undo.size();
      auto run = [&] { b.play(c.tool, "paint_drag.json"); };
      if (one)
        on_one_thread(run);
      else
        run();
      ASSERT_EQ(b.session().history.undo.size(), steps + 1);
      EXPECT_EQ(b.labels().back(), b.label(c.label));
      EXPECT_FALSE(b.stroke().active);
      c.check(b, before);
      hashes[one] = content_hash(b.pixels()) ^ (b.layer().mask ? content_hash(*b.layer().mask) * 31 : 0);
    }
    EXPECT_EQ(hashes[0], hashes[1]);
    // The pixels of this recording, pinned: a change of dab placement or kernel order shows here.
    EXPECT_EQ(hashes[0], c.golden);
  }
}

TEST(PaintStrokeUndo, OneStepHoldingOnlyTheTouchedTilesAndUndoGivesTheTilesBack) {
  Bench b(Session(Document::new_with_layer(photo(600, 300), "photo"), "photo"));
  const RasterRgba16 before = b.pixels();
  b.play(ToolId::Brush, "paint_drag.json");
  ASSERT_EQ(b.labels(), std::vector<std::string>{b.label("h.brush")});
  // The stroke stays inside the first tile: every other tile is still the one the undo step holds.
  const RasterRgba16& after = b.pixels();
  EXPECT_FALSE(after.tiles[0].same_buffer(before.tiles[0]));
  for (size_t i = 1; i < after.tiles.size(); ++i) EXPECT_TRUE(after.tiles[i].same_buffer(before.tiles[i])) << i;
  b.session().undo();
  for (size_t i = 0; i < before.tiles.size(); ++i)
    EXPECT_EQ(b.pixels().tiles[i].identity(), before.tiles[i].identity()) << i;
}

TEST(PaintStrokeUndo, AClickPaintsOneDabAndEndsInTheSameFrame) {
  Bench b;
  const uint64_t reduced = content_hash(*b.session().reduced.document.layers[0].pixels());
  b.play(ToolId::Brush, "paint_click.json");
  // The reduced copy the panels show follows the stroke once it has ended.
  EXPECT_NE(content_hash(*b.session().reduced.document.layers[0].pixels()), reduced);
  EXPECT_EQ(b.labels(), std::vector<std::string>{b.label("h.brush")});
  EXPECT_FALSE(b.stroke().active);
  EXPECT_GT(b.pixels().pixel_at(60, 60).r, 50000);
}

TEST(PaintStrokeChannels, OneColourChannelShownLeavesTheOthersAndAlpha) {
  for (uint8_t channel : {0, 1, 2}) {
    SCOPED_TRACE(static_cast<int>(channel));
    for (ToolId tool : {ToolId::Brush, ToolId::Eraser, ToolId::Burn}) {
      Bench b;
      b.app->documents.active_tab->channel_view = ChannelView{ChannelView::Kind::Colour, channel};
      const RasterRgba16 before = b.pixels();
      b.play(tool, "paint_drag.json");
      bool changed = false;
      for (uint64_t y = 0; y < 150; ++y)
        for (uint64_t x = 0; x < 200; ++x) {
          const Rgba16 p = b.pixels().pixel_at(x, y), q = before.pixel_at(x, y);
          const uint16_t pv[3] = {p.r, p.g, p.b}, qv[3] = {q.r, q.g, q.b};
          for (int c = 0; c < 3; ++c)
            if (c != channel) {
              ASSERT_EQ(pv[c], qv[c]) << x << "," << y;
            }
          ASSERT_EQ(p.a, q.a);
          changed = changed || pv[channel] != qv[channel];
        }
      EXPECT_EQ(changed, tool != ToolId::Eraser);  // erasing changes alpha alone, which is given back
    }
  }
}

TEST(PaintStrokeCmyk, BrushEraserAndCloneReachTheBlackPlane) {
  auto cmyk = [] {
    Document d = Document::new_with_layer(photo(200, 150), "photo");
    d.mode = Mode::Cmyk;
    return Session(std::move(d), "cmyk");
  };
  {
    // Black paint: full K ink (light value 0) under the stroke, nothing elsewhere.
    Bench b(cmyk());
    float* c = b.cx().tools().main_colour();
    c[0] = c[1] = c[2] = 0.0f;
    b.app->settings.brush[2] = 1.0f;
    b.play(ToolId::Brush, "paint_drag.json");
    ASSERT_TRUE(b.layer().k_plane);
    EXPECT_LT(b.layer().k_plane->pixel_at(101, 70).r, 8000);  // black of the ink model: about 92 % K
    EXPECT_EQ(b.layer().k_plane->pixel_at(5, 140).r, 65535);
    EXPECT_EQ(content_hash(*b.layer().k_plane), 12602350175530999966ull);
  }
  {
    // The eraser takes alpha from the pixels and from the black plane alike.
    Bench b(cmyk());
    b.layer().k_plane = RasterRgba16::filled_rgba16(200, 150, Rgba16{30000, 30000, 30000, 65535});
    b.play(ToolId::Eraser, "paint_drag.json");
    EXPECT_LT(b.layer().k_plane->pixel_at(101, 70).a, 20000);
    EXPECT_LT(b.pixels().pixel_at(101, 70).a, 20000);
  }
  {
    // A layer without a black plane clones "no ink" from the filled source tiles, with the source's alpha.
    Bench b(cmyk());
    b.app->settings.brush[2] = 1.0f;
    b.play(ToolId::Clone, "clone_source_click.json");
    b.play(ToolId::Clone, "paint_drag.json");
    EXPECT_EQ(b.labels(), std::vector<std::string>{b.label("h.clone")});
    ASSERT_TRUE(b.layer().k_plane);
    EXPECT_EQ(b.layer().k_plane->pixel_at(55, 50), (Rgba16{65535, 65535, 65535, 65535}));
    EXPECT_EQ(b.pixels().pixel_at(55, 50), photo(200, 150).pixel_at(175, 31));
  }
}

TEST(PaintStrokeRefusals, EachRefusalShowsItsKeyAndChangesNothing) {
  enum class Kind { Pixels, Adjust, Group, Raw };
  struct Case {
    ToolId tool;
    Kind kind;
    bool mask_target;
    bool with_mask;
    Mode mode;
    const char* key;
  };
  const Case cases[] = {
      {ToolId::Brush, Kind::Raw, false, false, Mode::Rgb, "raw.locked"},
      {ToolId::Heal, Kind::Raw, false, false, Mode::Rgb, "raw.locked"},
      {ToolId::Mixer, Kind::Pixels, false, false, Mode::Cmyk, "cmyk.tool.unavailable"},
      {ToolId::Heal, Kind::Pixels, false, false, Mode::Cmyk, "cmyk.tool.unavailable"},
      {ToolId::Mixer, Kind::Pixels, true, true, Mode::Cmyk, "mixer.pixels.only"},  // the CMYK test is skipped
      {ToolId::Mixer, Kind::Group, false, false, Mode::Rgb, "mixer.pixels.only"},
      {ToolId::Dodge, Kind::Pixels, true, true, Mode::Rgb, "tone.pixels.only"},
      {ToolId::Burn, Kind::Adjust, false, false, Mode::Rgb, "tone.pixels.only"},
      {ToolId::Heal, Kind::Adjust, false, false, Mode::Rgb, "heal.pixels.only"},
      {ToolId::Heal, Kind::Pixels, true, true, Mode::Rgb, "heal.pixels.only"},
      {ToolId::Clone, Kind::Adjust, false, false, Mode::Rgb, "clone.pixels.only"},
      {ToolId::Clone, Kind::Pixels, false, false, Mode::Rgb, "clone.no.source"},
      {ToolId::Brush, Kind::Adjust, false, false, Mode::Rgb, "opt.adjustment.nomask"},
      {ToolId::Eraser, Kind::Group, true, false, Mode::Rgb, "opt.group.nomask"},
      {ToolId::Brush, Kind::Adjust, true, false, Mode::Rgb, "opt.adjustment.nomask"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    SCOPED_TRACE(static_cast<int>(c.tool));
    Document d = Document::new_with_layer(photo(200, 150), "photo");
    d.mode = c.mode;
    Layer& l = d.layers[0];
    if (c.kind == Kind::Adjust) l.kind = Adjustments{};
    if (c.kind == Kind::Group) l.kind = Group{};
    if (c.kind == Kind::Raw) l.raw = Boxed<RawLayer>(RawLayer{});
    if (c.with_mask) l.mask = RasterU16::new_constant_plane(200, 150, 65535);
    Bench b(Session(std::move(d), "refusal"));
    b.session().paint_target = c.mask_target ? 1 : 0;
    const Document before = b.session().document.clone();
    b.play(c.tool, "paint_drag.json");
    EXPECT_TRUE(b.labels().empty());
    EXPECT_EQ(b.toasts(), (std::vector<std::pair<std::string, bool>>{{b.label(c.key), true}}));
    EXPECT_FALSE(b.stroke().active);
    const Layer& now = b.layer();
    if (now.pixels()) {
      EXPECT_EQ(content_hash(*now.pixels()), content_hash(*before.layers[0].pixels()));
    }
    if (now.mask) {
      EXPECT_EQ(content_hash(*now.mask), content_hash(*before.layers[0].mask));
    }
  }
}

TEST(PaintStrokeRefusals, StrokesThatStartButPaintNothing) {
  // A group with the pixels target: the brush records its step and paints nothing; a clone from the current
  // layer does nothing at all; a clone of all layers records its step.
  auto group = [] {
    Document d = Document::new_with_layer(photo(200, 150), "photo");
    d.layers[0].kind = Group{};
    return Session(std::move(d), "group");
  };
  {
    Bench b(group());
    b.session().paint_target = 0;
    b.play(ToolId::Brush, "paint_drag.json");
    EXPECT_EQ(b.labels(), std::vector<std::string>{b.label("h.brush")});
    EXPECT_TRUE(b.toasts().empty());
  }
  for (bool all : {false, true}) {
    Bench b(group());
    b.session().paint_target = 0;
    b.app->settings.clone_all_layers = all;
    b.play(ToolId::Clone, "clone_source_click.json");
    b.play(ToolId::Clone, "paint_drag.json");
    EXPECT_EQ(b.labels().size(), all ? 1u : 0u);
  }
}

TEST(PaintStrokeClone, AltClickSetsTheSourceAndLaterStrokesKeepTheOffset) {
  Bench b;
  b.play(ToolId::Clone, "clone_source_click.json");
  EXPECT_EQ(b.toasts(), (std::vector<std::pair<std::string, bool>>{{b.label("clone.source.set"), false}}));
  ASSERT_TRUE(b.stroke().clone_source);
  EXPECT_FLOAT_EQ(b.stroke().clone_source->x, 150.4f);
  EXPECT_TRUE(b.labels().empty());  // picking a source is no edit
  b.play(ToolId::Clone, "paint_drag.json");
  ASSERT_TRUE(b.stroke().clone_offset);
  EXPECT_FLOAT_EQ(b.stroke().clone_offset->x, 120.4f);
  EXPECT_FLOAT_EQ(b.stroke().clone_offset->y, -19.4f);
  // A second stroke elsewhere keeps the first stroke's alignment.
  b.play(ToolId::Clone, "paint_click.json");
  EXPECT_FLOAT_EQ(b.stroke().clone_offset->x, 120.4f);
  EXPECT_EQ(b.labels().size(), 2u);
  // An Alt press while a stroke runs belongs to the stroke: the source stays.
  std::vector<RecordedFrame> frames = gesture_replay::load("tools", "paint_drag.json");
  frames[3].input.alt = true;
  frames[3].input.clicked = true;
  frames[3].input.press_origin = Vec2f{5.0f, 5.0f};
  gesture_replay::play(*b.app, b.w, ToolId::Clone, frames);
  EXPECT_FLOAT_EQ(b.stroke().clone_source->x, 150.4f);
}

TEST(PaintStrokeHeal, TheStrokeHealsAtReleaseAsOneStep) {
  uint64_t hashes[2] = {};
  for (int one = 0; one < 2; ++one) {
    Bench b;
    b.app->settings.brush = {12.0f, 0.5f, 1.0f};
    // A dark blemish on the photo's weave for the heal to take away.
    RasterRgba16& px = *b.layer().pixels();
    for (uint64_t y = 70; y < 82; ++y)
      for (uint64_t x = 95; x < 115; ++x) px.pixel_mut(x, y) = Rgba16{500, 500, 500, 65535};
    const RasterRgba16 before = px;
    std::vector<RecordedFrame> frames = gesture_replay::load("tools", "heal_drag.json");
    const RecordedFrame last = frames.back();
    frames.pop_back();
    auto run = [&] {
      gesture_replay::play(*b.app, b.w, ToolId::Heal, frames);
      EXPECT_TRUE(b.labels().empty());  // nothing at the press or during the drag
      EXPECT_EQ(content_hash(b.pixels()), content_hash(before));
      gesture_replay::play(*b.app, b.w, ToolId::Heal, {last});
    };
    if (one)
      on_one_thread(run);
    else
      run();
    EXPECT_EQ(b.labels(), std::vector<std::string>{b.label("h.heal")});
    EXPECT_GT(b.pixels().pixel_at(104, 76).r, 5000);  // the blemish is gone
    EXPECT_TRUE(b.stroke().heal_points.empty());
    hashes[one] = content_hash(b.pixels());
  }
  EXPECT_EQ(hashes[0], hashes[1]);
  EXPECT_EQ(hashes[0], 6700441589177533033ull);
}

TEST(PaintStrokeHeal, AllLayersWhoseCompositeFailsSaysSoAndPushesNothing) {
  Bench b;
  b.app->settings.clone_all_layers = true;
  b.cx().state<PaintCompositor>().composite = [](const Document&, size_t, size_t, std::optional<PixelRect>)
      -> gpu::Result<DocumentComposite> { return fail(gpu::GpuDevelopError::Failed); };
  const RasterRgba16 before = b.pixels();
  b.play(ToolId::Heal, "heal_drag.json");
  EXPECT_TRUE(b.labels().empty());
  EXPECT_EQ(b.toasts(), (std::vector<std::pair<std::string, bool>>{{b.label("op.gpu.failed"), true}}));
  EXPECT_EQ(content_hash(b.pixels()), content_hash(before));
}

TEST(PaintStrokeInput, BadPointsNeverPaintWhatTheyShouldNot) {
  {
    // Unknown and non-finite points start nothing.
    Bench b;
    b.play(ToolId::Brush, "nan_pointer.json");
    EXPECT_TRUE(b.labels().empty());
    EXPECT_FALSE(b.stroke().active);
  }
  {
    // Points 1e30 pixels away lay no dabs (and take no time); the stroke goes on from them.
    Bench b;
    const RasterRgba16 before = b.pixels();
    b.play(ToolId::Brush, "paint_far.json");
    EXPECT_EQ(b.labels().size(), 1u);
    EXPECT_GT(b.pixels().pixel_at(30, 30).r, 40000);
    EXPECT_EQ(b.pixels().pixel_at(190, 140), before.pixel_at(190, 140));
  }
  {
    // A stroke wholly outside the document, and a brush of size 0, leave every tile shared.
    for (const char* file : {"paint_outside.json", "paint_drag.json"}) {
      Bench b;
      b.app->settings.brush[0] = std::string(file) == "paint_drag.json" ? 0.0f : 10.0f;
      const RasterRgba16 before = b.pixels();
      b.play(ToolId::Brush, file);
      for (size_t i = 0; i < before.tiles.size(); ++i) EXPECT_TRUE(b.pixels().tiles[i].same_buffer(before.tiles[i]));
      EXPECT_FALSE(b.stroke().active);
    }
  }
  {
    // The heal with size 0 heals with a radius of one pixel and does not fail.
    Bench b;
    b.app->settings.brush[0] = 0.0f;
    b.play(ToolId::Heal, "heal_drag.json");
    EXPECT_LE(b.labels().size(), 1u);
  }
}

// A zigzag whose moves all came before one slow frame paints the same pixels as the same moves a frame each:
// the stroke goes through every reported place, not only through the last one of each frame.
TEST(PaintStrokeInput, MovesThatCameTogetherPaintTheirWholePath) {
  std::vector<Vec2f> zigzag{{10, 20}};
  for (int i = 1; i <= 8; ++i) zigzag.push_back({10.0f + 22.0f * i, i % 2 ? 130.0f : 20.0f});
  const auto stroke = [&](bool one_frame) {
    Bench b;
    b.app->settings.brush = {12.0f, 1.0f, 1.0f};
    feature::Context cx = b.cx();
    CanvasInput press;
    press.hovered = press.held = true;
    press.press_origin = press.pointer = zigzag[0];
    press.drag_started = press.dragged = true;
    press.path = {zigzag[0]};
    paint_stroke_frame(cx, press);
    const auto frame = [&](std::vector<Vec2f> path) {
      CanvasInput in = press;
      in.drag_started = false;
      in.pointer = path.back();
      in.path = std::move(path);
      paint_stroke_frame(cx, in);
    };
    if (one_frame) frame(std::vector<Vec2f>(zigzag.begin() + 1, zigzag.end()));
    else
      for (size_t i = 1; i < zigzag.size(); ++i) frame({zigzag[i]});
    CanvasInput release = press;
    release.drag_started = release.dragged = false;
    release.drag_stopped = true;
    release.pointer = zigzag.back();
    release.path.clear();
    paint_stroke_frame(cx, release);
    EXPECT_EQ(b.labels().size(), 1u);
    return b.pixels();
  };
  const RasterRgba16 each = stroke(false), together = stroke(true);
  EXPECT_EQ(content_hash(together), content_hash(each));
  // The corners are painted: the middle of every leg of the zigzag carries the brush's red.
  for (size_t i = 1; i < zigzag.size(); ++i) {
    const Vec2f m{(zigzag[i - 1].x + zigzag[i].x) / 2, (zigzag[i - 1].y + zigzag[i].y) / 2};
    EXPECT_GT(together.pixel_at(uint64_t(m.x), uint64_t(m.y)).r, 55000) << "leg " << i;
  }
}

// Swapping the colours during a stroke is for the next stroke: the one under way keeps the colour it began with.
TEST(PaintStrokeInput, AColourSwapDuringAStrokeWaitsForTheNextStroke) {
  {
    Bench b;
    b.app->tools.set_tool(ToolId::Brush);
    b.app->settings.brush = {12.0f, 1.0f, 1.0f};
    feature::Context cx = b.cx();
    float* second = cx.tools().secondary_colour();
    second[0] = 0.1f, second[1] = 0.2f, second[2] = 0.9f;
    CanvasInput in;
    in.hovered = in.held = true;
    in.press_origin = in.pointer = Vec2f{20, 40};
    in.drag_started = in.dragged = true;
    paint_stroke_frame(cx, in);
    in.drag_started = false;
    for (float x = 30; x <= 180; x += 10) {
      if (x == 100) cx.commands().execute(cx.window(), Command::SwapColors);
      in.pointer = Vec2f{x, 40};
      paint_stroke_frame(cx, in);
    }
    in.dragged = false;
    in.drag_stopped = true;
    paint_stroke_frame(cx, in);
    const RasterRgba16& px = b.pixels();
    const Rgba16 early = px.pixel_at(50, 40), late = px.pixel_at(160, 40);
    EXPECT_EQ(early.r, late.r);
    EXPECT_EQ(early.b, late.b);
    EXPECT_GT(late.r, 55000) << "the stroke's red";
    // The next stroke takes the swapped colours.
    in = CanvasInput{};
    in.hovered = in.held = true;
    in.press_origin = in.pointer = Vec2f{20, 100};
    in.drag_started = in.dragged = true;
    paint_stroke_frame(cx, in);
    in.drag_started = false;
    in.pointer = Vec2f{180, 100};
    paint_stroke_frame(cx, in);
    in.dragged = false;
    in.drag_stopped = true;
    paint_stroke_frame(cx, in);
    EXPECT_GT(b.pixels().pixel_at(100, 100).b, 55000) << "the next stroke's blue";
  }
}

TEST(PaintStrokeTools, AStrokeEndsWhenTheToolChangesOrTheTabGoes) {
  Bench b;
  std::vector<RecordedFrame> frames = gesture_replay::load("tools", "paint_drag.json");
  frames.resize(3);
  gesture_replay::play(*b.app, b.w, ToolId::Brush, frames);
  ASSERT_TRUE(b.stroke().active);
  b.app->tools.set_tool(ToolId::Eraser);
  feature::Context cx = b.cx();
  feature::settle_gestures(cx, ToolId::Eraser);
  EXPECT_FALSE(b.stroke().active);
  EXPECT_FALSE(b.stroke().sample_pixels);
  EXPECT_EQ(b.labels().size(), 1u);
}

namespace {

// The photo with a dark blemish over (45..65, 45..65) and the square (40..70) selected around it.
Session blemished() {
  RasterRgba16 px = photo(200, 150);
  for (uint64_t y = 45; y < 65; ++y)
    for (uint64_t x = 45; x < 65; ++x) px.pixel_mut(x, y) = Rgba16{400, 400, 400, 65535};
  Session s(Document::new_with_layer(std::move(px), "photo"), "photo");
  s.set_selection(Shape{Shape::Rect{40, 40, 70, 70}});
  return s;
}

}  // namespace

TEST(PatchTool, DragFromInsideHealsTheSelectionFromWhereItWasDraggedTo) {
  uint64_t hashes[2] = {};
  for (int one = 0; one < 2; ++one) {
    Bench b(blemished());
    auto run = [&] { b.play(ToolId::Patch, "patch_drag.json"); };
    if (one)
      on_one_thread(run);
    else
      run();
    EXPECT_EQ(b.labels(), std::vector<std::string>{b.label("h.patch")});
    EXPECT_GT(b.pixels().pixel_at(55, 55).g, 10000);  // the blemish is healed from the texture at +60
    const auto* r = std::get_if<Shape::Rect>(&b.session().selection->v);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->x0, 40.0f);  // source mode: the selection stays
    hashes[one] = content_hash(b.pixels());
  }
  EXPECT_EQ(hashes[0], hashes[1]);
  EXPECT_EQ(hashes[0], 8209142632246516735ull);
}

TEST(PatchTool, DestinationModeMovesTheSelectionByTheRoundedOffset) {
  Bench b(blemished());
  b.app->settings.patch_destination = true;
  b.play(ToolId::Patch, "patch_drag.json");
  EXPECT_EQ(b.labels(), std::vector<std::string>{b.label("h.patch")});
  ASSERT_TRUE(b.session().selection);
  // Dragged by (60.4, 0.5): (60, 1), halves away from zero.
  EXPECT_TRUE(selection_contains(b.cx(), 105.0f, 45.0f));
  EXPECT_FALSE(selection_contains(b.cx(), 95.0f, 45.0f));
  EXPECT_FALSE(selection_contains(b.cx(), 105.0f, 40.5f));
  EXPECT_LT(b.pixels().pixel_at(110, 55).g, 2000);  // the blemish's texture was copied there
  b.session().undo();
  EXPECT_TRUE(selection_contains(b.cx(), 45.0f, 45.0f));
}

TEST(PatchTool, TinyDragsOutsideStartsAndRefusals) {
  {
    Bench b(blemished());
    b.play(ToolId::Patch, "patch_tiny.json");  // 0.4 pixels: no patch
    EXPECT_TRUE(b.labels().empty());
  }
  {
    // Starting outside the selection draws a new outline that replaces it.
    Bench b(blemished());
    b.play(ToolId::Patch, "patch_outside.json");
    EXPECT_EQ(b.labels(), std::vector<std::string>{b.label("h.select")});
    EXPECT_TRUE(selection_contains(b.cx(), 130.0f, 115.0f));
    EXPECT_FALSE(selection_contains(b.cx(), 55.0f, 55.0f));
  }
  struct Case {
    const char* key;
    std::function<void(Bench&)> setup;
  };
  const Case cases[] = {
      {"heal.pixels.only", [](Bench& b) { b.layer().kind = Adjustments{}; }},
      {"heal.pixels.only",
       [](Bench& b) {
         b.layer().mask = RasterU16::new_constant_plane(200, 150, 65535);
         b.session().paint_target = 1;
       }},
      {"cmyk.tool.unavailable", [](Bench& b) { b.session().document.mode = Mode::Cmyk; }},
      {"raw.locked", [](Bench& b) { b.layer().raw = Boxed<RawLayer>(RawLayer{}); }},
      {"op.gpu.failed",
       [](Bench& b) {
         b.app->settings.clone_all_layers = true;
         b.cx().state<PaintCompositor>().composite = [](const Document&, size_t, size_t, std::optional<PixelRect>)
             -> gpu::Result<DocumentComposite> { return fail(gpu::GpuDevelopError::Failed); };
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Bench b(blemished());
    const uint64_t before = content_hash(b.pixels());
    c.setup(b);
    b.play(ToolId::Patch, "patch_drag.json");
    EXPECT_TRUE(b.labels().empty());
    EXPECT_EQ(b.toasts(), (std::vector<std::pair<std::string, bool>>{{b.label(c.key), true}}));
    if (b.layer().pixels()) {
      EXPECT_EQ(content_hash(b.pixels()), before);
    }
  }
}

namespace {

// Grey with two equal dark squares (10..30 and 60..80 on both axes) and a slightly lighter third one at
// 100..120; the click of bucket_click.json lands at (20, 20), in the first.
Session squares() {
  RasterRgba16 px = RasterRgba16::filled_rgba16(150, 130, Rgba16{40000, 40000, 40000, 65535});
  auto square = [&](uint64_t at, uint16_t v) {
    for (uint64_t y = at; y < at + 20; ++y)
      for (uint64_t x = at; x < at + 20; ++x) px.pixel_mut(x, y) = Rgba16{v, v, v, 65535};
  };
  square(10, 5000);
  square(60, 5000);
  square(100, 6000);
  return Session(Document::new_with_layer(std::move(px), "squares"), "squares");
}

bool red_at(Bench& b, uint64_t x, uint64_t y) { return b.pixels().pixel_at(x, y).r > 60000; }

}  // namespace

TEST(BucketTool, FillsTheSimilarAreaAroundTheClickAsOneStep) {
  struct Case {
    float tolerance;
    bool contiguous;
    bool first, second, third, grey;
  };
  const Case cases[] = {
      {0, true, true, false, false, false},    // the connected equal pixels only
      {0, false, true, true, false, false},    // every equal pixel
      {10, false, true, true, true, false},    // 1000 / 65535 of 255 is about 4 steps
      {300, true, true, true, true, true},     // counts as 255: everything
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tolerance);
    SCOPED_TRACE(c.contiguous);
    Bench b(squares());
    b.app->settings.bucket_tolerance = c.tolerance;
    b.app->settings.bucket_contiguous = c.contiguous;
    b.app->settings.bucket_anti_alias = false;
    float* m = b.cx().tools().main_colour();
    m[0] = 1.0f, m[1] = m[2] = 0.0f;
    b.play(ToolId::Bucket, "bucket_click.json");
    EXPECT_EQ(b.labels(), std::vector<std::string>{b.label("h.bucket")});
    EXPECT_TRUE(red_at(b, 20, 20));
    EXPECT_EQ(red_at(b, 70, 70), c.second);
    EXPECT_EQ(red_at(b, 110, 110), c.third);
    EXPECT_EQ(red_at(b, 45, 45), c.grey);
  }
}

TEST(BucketTool, GoldenPixelsMaskAndChannelTargets) {
  uint64_t hashes[2] = {};
  for (int one = 0; one < 2; ++one) {
    Bench b(squares());
    auto run = [&] { b.play(ToolId::Bucket, "bucket_click.json"); };
    if (one)
      on_one_thread(run);
    else
      run();
    hashes[one] = content_hash(b.pixels());
  }
  EXPECT_EQ(hashes[0], hashes[1]);
  EXPECT_EQ(hashes[0], 5273118827999793259ull);
  {
    // The mask as target: the area is found on the mask (a grey square in white) and takes the main colour's
    // grey; the pixels stay.
    Bench b(squares());
    target_new_mask(b.session());
    for (uint64_t y = 10; y < 30; ++y)
      for (uint64_t x = 10; x < 30; ++x) b.layer().mask->pixel_mut(x, y) = 30000;
    float* m = b.cx().tools().main_colour();
    m[0] = m[1] = m[2] = 0.0f;
    const uint64_t before = content_hash(b.pixels());
    b.play(ToolId::Bucket, "bucket_click.json");
    EXPECT_EQ(b.layer().mask->pixel_at(20, 20), 0);
    EXPECT_EQ(b.layer().mask->pixel_at(45, 45), 65535);
    EXPECT_EQ(content_hash(b.pixels()), before);
  }
  {
    // Green shown alone: only green changes.
    Bench b(squares());
    b.app->documents.active_tab->channel_view = ChannelView{ChannelView::Kind::Colour, 1};
    b.play(ToolId::Bucket, "bucket_click.json");
    const Rgba16 p = b.pixels().pixel_at(20, 20);
    EXPECT_EQ(p.r, 5000);
    EXPECT_EQ(p.b, 5000);
    EXPECT_GT(p.g, 10000);
  }
}

TEST(BucketTool, RefusalsAndClicksOutsideChangeNothing) {
  struct Case {
    const char* key;
    std::function<void(Bench&)> setup;
  };
  const Case cases[] = {
      {"bucket.pixels.only", [](Bench& b) { b.layer().kind = Adjustments{}; }},
      {"raw.locked", [](Bench& b) { b.layer().raw = Boxed<RawLayer>(RawLayer{}); }},
      {"opt.group.nomask",
       [](Bench& b) {
         b.layer().kind = Group{};
         b.session().paint_target = 1;
       }},
      {"opt.adjustment.nomask",
       [](Bench& b) {
         b.layer().kind = Adjustments{};
         b.session().paint_target = 1;
       }},
      {"op.gpu.failed",
       [](Bench& b) {
         b.app->settings.bucket_all_layers = true;
         b.cx().state<PaintCompositor>().composite = [](const Document&, size_t, size_t, std::optional<PixelRect>)
             -> gpu::Result<DocumentComposite> { return fail(gpu::GpuDevelopError::Failed); };
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Bench b(squares());
    c.setup(b);
    b.play(ToolId::Bucket, "bucket_click.json");
    EXPECT_TRUE(b.labels().empty());
    EXPECT_EQ(b.toasts(), (std::vector<std::pair<std::string, bool>>{{b.label(c.key), true}}));
  }
  Bench b(squares());
  const uint64_t before = content_hash(b.pixels());
  b.play(ToolId::Bucket, "bucket_outside.json");
  EXPECT_TRUE(b.labels().empty());
  EXPECT_TRUE(b.toasts().empty());
  EXPECT_EQ(content_hash(b.pixels()), before);
}

namespace {

// A remove bench whose operation thread is held: started bodies wait in `held` until run.
struct RemoveBench : Bench {
  std::vector<std::function<void()>> held;
  bool can_start = true;
  RemoveBench() : Bench(blemished()) {
    b_setup();
  }
  void b_setup() {
    session().set_selection(std::nullopt);
    app->settings.brush = {16.0f, 0.5f, 1.0f};
    app->background.spawner = [this](const std::string&, std::function<void()> body) {
      if (!can_start) return false;
      held.push_back(std::move(body));
      return true;
    };
  }
  void run_held() {
    for (auto& body : std::exchange(held, {})) body();
    app->background.poll_operation(w);
  }
};

}  // namespace

TEST(RemoveTool, TheStrokeIsRemovedByTheBackgroundOperationAsOneStep) {
  RemoveBench b;
  const RasterRgba16 before = b.pixels();
  b.play(ToolId::Remove, "remove_drag.json");
  ASSERT_TRUE(b.app->background.operation && b.app->background.operation->filled());
  EXPECT_EQ(b.labels(), std::vector<std::string>{b.label("h.remove")});
  EXPECT_EQ(content_hash(b.pixels()), content_hash(before));  // nothing changes before the result
  b.run_held();
  EXPECT_FALSE(b.app->background.operation && b.app->background.operation->filled());
  EXPECT_EQ(b.labels(), std::vector<std::string>{b.label("h.remove")});
  // The hole under the stroke is filled from around it; what lies outside the hole's reach stays.
  EXPECT_NE(content_hash(b.pixels()), content_hash(before));
  EXPECT_NE(b.pixels().pixel_at(40, 55), before.pixel_at(40, 55));
  EXPECT_EQ(b.pixels().pixel_at(150, 20), before.pixel_at(150, 20));
  b.session().undo();
  EXPECT_EQ(content_hash(b.pixels()), content_hash(before));
}

TEST(RemoveTool, ARunningOperationKeepsItsSlotAndTheStrokePushesNothing) {
  RemoveBench b;
  b.play(ToolId::Remove, "remove_drag.json");
  const std::shared_ptr<BackgroundOp> first = b.app->background.operation;
  ASSERT_TRUE(first);
  const std::shared_ptr<Job> job = first->job;
  b.play(ToolId::Remove, "remove_drag.json");
  EXPECT_EQ(b.labels().size(), 1u);
  EXPECT_EQ(b.held.size(), 1u);
  EXPECT_EQ(b.app->background.operation, first);
  EXPECT_EQ(b.app->background.operation->job, job);
}

TEST(RemoveTool, AFailedStartOrAStopLeavesTheDocumentAsItWas) {
  {
    RemoveBench b;
    b.can_start = false;
    const RasterRgba16 before = b.pixels();
    b.play(ToolId::Remove, "remove_drag.json");
    b.app->background.poll_operation(b.w);
    EXPECT_TRUE(b.labels().empty());
    EXPECT_EQ(content_hash(b.pixels()), content_hash(before));
    EXPECT_EQ(b.toasts(), (std::vector<std::pair<std::string, bool>>{{b.label("op.failed"), true}}));
  }
  {
    RemoveBench b;
    const RasterRgba16 before = b.pixels();
    b.play(ToolId::Remove, "remove_drag.json");
    AppOpHost host(*b.app, &b.w);
    b.app->background.operation->stop(host);
    b.run_held();
    EXPECT_TRUE(b.labels().empty());
    EXPECT_EQ(content_hash(b.pixels()), content_hash(before));
  }
  {
    // The tab closed while the operation runs: the result finds no document and is dropped.
    RemoveBench b;
    b.play(ToolId::Remove, "remove_drag.json");
    b.app->documents.close_tab(0, true);
    b.run_held();
    EXPECT_FALSE(b.app->documents.active_tab);
  }
  {
    // A stroke wholly outside the selection makes an empty hole: nothing at all.
    RemoveBench b;
    b.session().set_selection(Shape{Shape::Rect{150, 100, 190, 140}});
    b.play(ToolId::Remove, "remove_drag.json");
    EXPECT_TRUE(b.labels().empty());
    EXPECT_FALSE(b.app->background.operation && b.app->background.operation->filled());
  }
}
