// The black-and-white panel drawn headless inside the raw panel over an App: the layout of each kind of photo,
// types picked from the previews, the mixer curve's clicks and drags, the zone strip and the paper grade, and the
// hover records the panel leaves for the photo.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "develop/bw_gray.h"
#include "develop/develop_defaults.h"
#include "develop/tone_table.h"
#include "host/raw_view_state.h"
#include "kit/i18n.h"
#include "panels/raw/raw_panel.h"
#include "panels/raw/value_texts.h"
#include "panels/raw_bw/bw_panel.h"
#include "support/raw_job_fakes.h"
#include "tools/tool_ui_fixture.h"

namespace {

class BwPanelTest : public ToolUiTest {
 protected:
  static constexpr float WIDTH = 340, HEIGHT = 3000;

  void open_raw(const std::function<void(RawLayer&)>& adjust = {}) {
    Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(8, 8, Rgba16{1000, 2000, 3000, 65535}), "RAW");
    RawLayer raw;
    raw.source = held_source();
    raw.shot.camera = "Test Cam";
    raw.shot.shot_temperature = 5000;
    raw.develop = develop_default();
    raw.develop.bw = Bw::for_kind(BwKind::Classic);
    if (adjust) adjust(raw);
    d.layers[0].raw = std::move(raw);
    app->add_document_tab(std::move(d), "IMG", std::nullopt);
    app->library_shown = false;
    auto& t = view_textures();
    t.make = [this](int, int, const uint8_t*) { return reinterpret_cast<ImTextureID>(++made); };
    t.remove = [](ImTextureID) {};
  }
  bwui::BwPreviewTextures& view_textures() { return feature::Context(*app).state<bwui::BwPreviewTextures>(); }
  feature::RawViewState& view() { return feature::Context(*app).state<feature::RawViewState>(); }
  OpenDocument& tab() { return *app->active_tab; }
  RawLayer& raw() { return *tab().session.document.layers[0].raw; }
  Bw& bw() { return *raw().develop.bw; }
  size_t steps() { return tab().session.history.undo.size(); }
  void end_gesture() { app->gesture_step_pushed = false; }

  const ImDrawList* panel(Pointer p = {}) {
    return frame([](feature::Context& cx) { rawui::raw_panel(cx); }, ImVec2(WIDTH, HEIGHT), p, "##raw-side");
  }
  // A press, a move in steps and a release, each a frame; the gesture ends after.
  void drag(ImVec2 from, ImVec2 to, int steps = 12) {
    panel(Pointer{from});
    panel(Pointer{from, {true, false, false}});
    for (int i = 1; i <= steps; ++i) {
      const float f = static_cast<float>(i) / static_cast<float>(steps);
      panel(Pointer{ImVec2(from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f), {true, false, false}});
    }
    panel(Pointer{to});
    end_gesture();
  }
  void click(ImVec2 at, float wait = 1.0f) {
    panel(Pointer{at, {}, wait});  // well apart from the last click: no double click
    panel(Pointer{at, {true, false, false}});
    panel(Pointer{at});
    end_gesture();
  }
  // The last text drawn that reads s (a preview's name comes after the type's combo box).
  static std::optional<DrawnText> text(const std::string& s) {
    std::optional<DrawnText> found;
    for (const DrawnText& t : all_texts())
      if (unspaced(t.text) == unspaced(s)) found = t;
    return found;
  }

  // The curve's plot, found from its zero line and its two half lines: of the horizontal runs of their colours,
  // the widest.
  std::optional<bwui::CurvePlot> curve() {
    const ImDrawList* dl = panel();
    struct Run {
      float x0 = 1e9f, x1 = -1e9f, y = 0;
      int n = 0;
    };
    auto runs = [&](ImU32 colour) {
      std::map<int, Run> by_row;
      for (const ImDrawVert& v : dl->VtxBuffer)
        if (v.col == colour) {
          Run& r = by_row[static_cast<int>(std::lround(v.pos.y))];
          r.x0 = std::min(r.x0, v.pos.x);
          r.x1 = std::max(r.x1, v.pos.x);
          r.y += v.pos.y;
          ++r.n;
        }
      std::vector<Run> out;
      for (auto& [row, r] : by_row)
        if (r.x1 - r.x0 > 100) out.push_back({r.x0, r.x1, r.y / static_cast<float>(r.n), r.n});
      return out;
    };
    const std::vector<Run> zero = runs(IM_COL32(68, 68, 68, 255)), halves = runs(IM_COL32(44, 44, 44, 255));
    if (zero.empty() || halves.size() < 2) return std::nullopt;
    // The half lines' rows above and below their middle, each line's rows averaged.
    const float mid = (halves.front().y + halves.back().y) / 2;
    float top = 0, bottom = 0;
    int nt = 0, nb = 0;
    for (const Run& r : halves) (r.y < mid ? top : bottom) += r.y, ++(r.y < mid ? nt : nb);
    top /= static_cast<float>(std::max(nt, 1));
    bottom /= static_cast<float>(std::max(nb, 1));
    const float zy = (top + bottom) / 2, amp = bottom - top;
    return bwui::CurvePlot{zero.front().x0, zero.front().x1, zy - (amp + 7), zy + (amp + 7)};
  }
  uintptr_t made = 0;
};

TEST_F(BwPanelTest, LayoutFollowsTheKindOfPhoto) {
  struct Case {
    const char* name;
    std::function<void(RawLayer&)> setup;
    bool legacy_note, response, mixer, grade, toning;
  };
  const Case cases[] = {
      {"colour sensor", {}, false, true, true, true, true},
      {"monochrome sensor", [](RawLayer& r) { r.shot.mono = true; }, false, false, false, true, true},
      {"earlier monochrome", [](RawLayer& r) {
         r.develop.bw.reset();
         r.develop.look = Look::Monochrome;
       }, true, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    while (feature::Context(*app).tab_count() > 0) app->close_tab(0, true);
    open_raw(c.setup);
    panel();
    EXPECT_TRUE(shows("Black and white"));
    EXPECT_EQ(shows("Earlier monochrome"), c.legacy_note);
    EXPECT_EQ(shows(std::string(i18n::tr(1, "raw.bw.legacy.note")).substr(0, 30)), c.legacy_note);
    EXPECT_EQ(shows("Response"), c.response);
    EXPECT_EQ(shows("Density"), c.response);
    EXPECT_EQ(shows("Mixer"), c.mixer);
    EXPECT_EQ(shows("Skin"), c.mixer);
    EXPECT_EQ(shows("Grade"), c.grade);
    EXPECT_EQ(shows("Zones"), c.grade);
    EXPECT_EQ(shows("Toning"), c.toning);
    EXPECT_FALSE(shows("Free points on the curve")) << "no free points, no row";
    EXPECT_EQ(steps(), 0u) << "drawing changes nothing";
  }
}

// Cells are a third of the width (never under 40) and as high as the thumbnails' aspect allows, at most 1.2 x.
TEST_F(BwPanelTest, PreviewCellSizes) {
  const struct {
    float available;
    std::optional<float> aspect;
    float w, h;
  } table[] = {
      {312, std::nullopt, 96, 64},  // no result yet: 2/3
      {312, 1.5f, 96, 115.2f},      // a portrait photo: capped at 1.2
      {312, 0.5f, 96, 48},
      {60, std::nullopt, 40, 40.0f * 2 / 3},  // a narrow panel keeps 40
      {312, NAN, 96, NAN},
  };
  for (const auto& c : table) {
    const auto [w, h] = bwui::preview_cell(c.available, 8, c.aspect);
    EXPECT_FLOAT_EQ(w, c.w);
    if (std::isnan(c.h)) {
      EXPECT_TRUE(std::isnan(h));
    } else {
      EXPECT_NEAR(h, c.h, 1e-3f);
    }
  }
}

// With no previews made yet the eleven cells show their names and spinners and the panel keeps repainting; a
// click on a cell picks the type: the earlier monochrome becomes the type's preset in Standard.
TEST_F(BwPanelTest, PreviewsPickATypeAndLegacyMonochromeTurnsIntoIt) {
  open_raw([](RawLayer& r) {
    r.develop.bw.reset();
    r.develop.look = Look::Monochrome;
  });
  view().bw_types_view = true;
  w.repaints_after.clear();
  panel();
  for (std::string_view k : bwui::KIND_NAMES)
    EXPECT_TRUE(text(std::string(i18n::tr(1, "raw.bw.kind." + std::string(k))))) << k;
  EXPECT_FALSE(w.repaints_after.empty());
  EXPECT_EQ(w.repaints_after.back(), 0.1);
  EXPECT_TRUE(view_textures().textures.empty()) << "nothing made without a result";
  const std::optional<DrawnText> portrait = text("Portrait");
  ASSERT_TRUE(portrait);
  click(ImVec2(portrait->x0 + 4, portrait->y0 - 12));
  ASSERT_TRUE(raw().develop.bw);
  EXPECT_EQ(*raw().develop.bw, Bw::for_kind(BwKind::Portrait));
  EXPECT_EQ(raw().develop.look, Look::Standard);
  EXPECT_EQ(steps(), 1u);
  panel();
  EXPECT_TRUE(shows("Mixer")) << "the full panel";
}

// Picking a type again writes its whole preset: free points, grade, split, zones and toning go.
TEST_F(BwPanelTest, PickingATypeResetsEveryBlackAndWhiteSetting) {
  open_raw([](RawLayer& r) {
    Bw& b = *r.develop.bw;
    b.points = {{80, 10}, {200, -5}, {300, 4}};
    b.grade = 4;
    b.split = std::pair{0.5f, -0.5f};
    b.zones[3] = 0.4f;
    b.toner = Toner::Gold;
    b.toning = 30;
    b.paper_tone = 20;
  });
  view().bw_types_view = true;
  panel();
  EXPECT_TRUE(shows("Free points on the curve: 3"));
  const std::optional<DrawnText> classic = text("Classic");
  ASSERT_TRUE(classic);
  click(ImVec2(classic->x0 + 4, classic->y0 - 12));
  EXPECT_EQ(bw(), Bw::for_kind(BwKind::Classic));
}

TEST_F(BwPanelTest, CurveClicksAddFreePointsAndRefuseCloseOnes) {
  open_raw();
  const std::optional<bwui::CurvePlot> plot = curve();
  ASSERT_TRUE(plot);
  click(ImVec2(plot->x_of(80), plot->y_of(30)));
  ASSERT_EQ(bw().points.size(), 1u);
  EXPECT_NEAR(bw().points[0].first, 80.0f, 0.6f);
  EXPECT_EQ(bw().points[0].second, 0.0f) << "a click takes the curve's value there";
  click(ImVec2(plot->x_of(bw().points[0].first + 0.5f), plot->y_of(60)));
  EXPECT_EQ(bw().points.size(), 1u) << "within a degree of a point";
  click(ImVec2(plot->x_of(142), plot->y_of(0)));
  EXPECT_EQ(bw().points.size(), 1u) << "on a family";
  panel();
  EXPECT_TRUE(shows("Free points on the curve: 1"));
  const std::optional<DrawnText> remove = text("Remove");
  ASSERT_TRUE(remove);
  click(ImVec2(remove->x0 + 2, remove->y0 + 2));
  EXPECT_TRUE(bw().points.empty());

  // With sixteen free points nothing more is added.
  for (int i = 0; i < 16; ++i) bw().points.emplace_back(2.0f + 2.0f * static_cast<float>(i), 0.0f);
  click(ImVec2(plot->x_of(200), plot->y_of(0)));
  EXPECT_EQ(bw().points.size(), 16u);
}

TEST_F(BwPanelTest, CurveDragsMoveFamiliesAndPullFreePointsOut) {
  open_raw();
  const std::optional<bwui::CurvePlot> plot = curve();
  ASSERT_TRUE(plot);
  // The green family to the top of the plot and past its bottom.
  drag(ImVec2(plot->x_of(142), plot->y_of(0)), ImVec2(plot->x_of(142), plot->y0 - 2));
  EXPECT_EQ(bw().mix[3], 100.0f);
  EXPECT_EQ(steps(), 1u) << "one step for the drag";
  drag(ImVec2(plot->x_of(142), plot->y_of(100)), ImVec2(plot->x_of(142), plot->y1 + 30));
  EXPECT_EQ(bw().mix[3], -100.0f);
  EXPECT_EQ(steps(), 2u);

  // A free point made by a drag on empty curve space follows; pulled 30 points left of the area it goes.
  drag(ImVec2(plot->x_of(240), plot->y_of(0)), ImVec2(plot->x_of(240), plot->y_of(40)));
  ASSERT_EQ(bw().points.size(), 1u);
  EXPECT_NEAR(bw().points[0].second, 40.0f, 1.0f);
  drag(ImVec2(plot->x_of(bw().points[0].first), plot->y_of(bw().points[0].second)),
       ImVec2(plot->x0 - 20, plot->y_of(10)));
  ASSERT_EQ(bw().points.size(), 1u) << "20 points out keeps it";
  EXPECT_EQ(bw().points[0].first, 0.0f);
  drag(ImVec2(plot->x_of(0), plot->y_of(bw().points[0].second)), ImVec2(plot->x0 - 30, plot->y_of(10)));
  EXPECT_TRUE(bw().points.empty()) << "30 points out removes it";
}

TEST_F(BwPanelTest, DoubleClickPutsAFamilyBackToTheType) {
  open_raw([](RawLayer& r) {
    r.develop.bw = Bw::for_kind(BwKind::Infrared);
    r.develop.bw->mix[3] = 0;
  });
  const std::optional<bwui::CurvePlot> plot = curve();
  ASSERT_TRUE(plot);
  const ImVec2 at(plot->x_of(142), plot->y_of(0));
  panel(Pointer{at, {}, 1.0f});
  panel(Pointer{at, {true, false, false}});
  panel(Pointer{at});
  panel(Pointer{at, {true, false, false}, 0.05f});
  panel(Pointer{at});
  EXPECT_EQ(bw().mix[3], 100.0f) << "infrared's green, not 0";
  panel();
  EXPECT_TRUE(shows("Blues")) << "the family sliders";
  EXPECT_TRUE(shows("\xE2\x88\x92" "40")) << "blue's value with a true minus";
}

// Zone V dragged 30 points up on the strip is lightened by half a zone; a double click puts it back.
TEST_F(BwPanelTest, ZoneStripDragsAndDoubleClicks) {
  open_raw();
  panel();
  const std::optional<DrawnText> z5 = text("V");
  ASSERT_TRUE(z5);
  auto resets = [] {
    int n = 0;
    for (const DrawnText& t : all_texts()) n += t.text == "Reset";
    return n;
  };
  const int resets_before = resets();
  const ImVec2 at((z5->x0 + z5->x1) / 2, z5->y0);
  drag(at, ImVec2(at.x, at.y - 30));
  EXPECT_FLOAT_EQ(bw().zones[5], 0.5f);
  for (size_t i = 0; i < 11; ++i) {
    if (i != 5) EXPECT_EQ(bw().zones[i], 0.0f) << i;
  }
  EXPECT_EQ(steps(), 1u);
  panel(Pointer{at});
  EXPECT_EQ(resets(), resets_before + 1) << "the zones' reset once a zone is not 0";
  EXPECT_TRUE(shows("Zone V")) << "the readout while hovered";
  EXPECT_TRUE(view().bw_strip_hover.set);
  EXPECT_EQ(view().bw_strip_hover.index, 5u);
  panel(Pointer{at, {}, 1.0f});
  panel(Pointer{at, {true, false, false}});
  panel(Pointer{at});
  panel(Pointer{at, {true, false, false}, 0.05f});
  panel(Pointer{at});
  EXPECT_EQ(bw().zones[5], 0.0f);
  panel();
  EXPECT_FALSE(view().bw_strip_hover.set) << "nothing hovered";
}

// A drag stops 1 L* short of the neighbour: zone V under a darkened zone VI stops below it.
TEST(BwZones, DragValuesStopAtTheNeighbours) {
  Bw b;
  b.zones[6] = -0.4f;  // zone VI prints at 56
  const auto limits = bw::zone_drag_limits(b, 5);
  ASSERT_TRUE(limits);
  EXPECT_EQ(bwui::zone_drag_value(0, 0.5f, limits), 0.5f);
  EXPECT_NEAR(*bwui::zone_drag_value(0, 0.9f, limits), 0.5f, 1e-6f) << "stops where V prints 55";
  EXPECT_EQ(bwui::zone_drag_value(0.2f, 0.123f, std::pair{-1.0f, 1.0f}), 0.32f) << "two decimals";
  EXPECT_EQ(bwui::zone_drag_value(0.3f, 0.2f, std::pair{0.5f, 0.1f}), std::nullopt) << "empty limits leave it";
  EXPECT_EQ(bwui::zone_drag_value(0.3f, NAN, std::pair{-1.0f, 1.0f}), std::nullopt);
  EXPECT_EQ(bwui::zone_drag_value(0, 5, bw::zone_drag_limits(Bw{}, 10)), 0.0f) << "zone X never past 100";
  EXPECT_EQ(bwui::zone_drag_value(0, -5, bw::zone_drag_limits(Bw{}, 0)), 0.0f) << "zone 0 never below 0";
}

TEST_F(BwPanelTest, GradeAtTheTypesValueIsStoredAbsentAndSplitStartsAtZero) {
  open_raw([](RawLayer& r) { r.develop.bw = Bw::for_kind(BwKind::Sensor); });
  panel();
  EXPECT_TRUE(shows("2.0")) << "the sensor type's grade";
  // The split check box: on gives both exposures at 0, off and on again gives 0 again.
  const std::optional<DrawnText> split = text("Split grade");
  ASSERT_TRUE(split);
  click(ImVec2(split->x0 - 10, (split->y0 + split->y1) / 2));
  ASSERT_TRUE(bw().split);
  EXPECT_EQ(*bw().split, (std::pair{0.0f, 0.0f}));
  panel();
  EXPECT_TRUE(shows("+0.00 EV"));
  bw().split = std::pair{1.0f, -1.0f};
  click(ImVec2(split->x0 - 10, (split->y0 + split->y1) / 2));
  EXPECT_FALSE(bw().split);
  click(ImVec2(split->x0 - 10, (split->y0 + split->y1) / 2));
  ASSERT_TRUE(bw().split);
  EXPECT_EQ(*bw().split, (std::pair{0.0f, 0.0f}));
  EXPECT_FALSE(bw().grade) << "the grade was never moved";
}

TEST(BwPaperTexts, GradeAndFilmNames) {
  EXPECT_EQ(rawui::paper_grade_text(-1.0f), "00");
  EXPECT_EQ(rawui::paper_grade_text(-0.94f), "\xE2\x88\x92" "0.9");
  EXPECT_NEAR(develop::type_grade(BwKind::Hard), 3.61f, 0.005f);
  for (uint8_t lang : {0, 1}) EXPECT_EQ(bwui::bw_film_name(lang, Emulsion::Hp5), "Ilford HP5 Plus");
  EXPECT_EQ(bwui::bw_film_name(1, Emulsion::Ortho), "Orthochromatic");
  EXPECT_EQ(bwui::plain_percent_text(49.6f), "50 %");
  EXPECT_EQ(bwui::lightness_gray(0), 0);
  EXPECT_EQ(bwui::lightness_gray(100), 255);
  EXPECT_EQ(bwui::lightness_gray(50), 119);
}

TEST_F(BwPanelTest, ToningShowsItsSlidersByToner) {
  const struct {
    Toner toner;
    bool intensity, progress;
  } table[] = {{Toner::None, false, false},
               {Toner::Sepia, true, true},
               {Toner::Selenium, true, true},
               {Toner::Gold, true, false},
               {Toner::SepiaSelenium, true, true},
               {Toner::Cyanotype, true, false}};
  for (const auto& c : table) {
    while (feature::Context(*app).tab_count() > 0) app->close_tab(0, true);
    open_raw([&](RawLayer& r) { r.develop.bw->toner = c.toner; });
    panel();
    EXPECT_EQ(shows("Intensity"), c.intensity) << static_cast<int>(c.toner);
    EXPECT_EQ(shows("Progress"), c.progress) << static_cast<int>(c.toner);
  }
}

// The header's toggles exclude each other as the panel and the commands run them.
TEST(BwViewState, TogglesExcludeEachOther) {
  feature::RawViewState v;
  v.bw_mix_drag.target = feature::BwMixTarget::Family;
  v.bw_zone_drag.active = true;
  v.toggle_bw_mix_on_photo();
  EXPECT_TRUE(v.bw_mix_on_photo);
  EXPECT_EQ(v.bw_mix_drag.target, feature::BwMixTarget::None);
  EXPECT_FALSE(v.bw_zone_drag.active);
  v.toggle_bw_zones_on_photo();
  EXPECT_TRUE(v.bw_zones_on_photo);
  EXPECT_FALSE(v.bw_mix_on_photo);
  v.toggle_bw_families_view();
  v.toggle_bw_zone_map();
  EXPECT_TRUE(v.bw_zone_map);
  EXPECT_FALSE(v.bw_families_view);
  v.toggle_bw_families_view();
  EXPECT_FALSE(v.bw_zone_map);
  v.toggle_bw_families_view();
  EXPECT_FALSE(v.bw_families_view);
  EXPECT_FALSE(v.bw_zone_map) << "turning one off changes nothing else";
}

}  // namespace
