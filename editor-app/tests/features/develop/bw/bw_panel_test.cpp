// The black-and-white panel drawn headless inside the raw panel over an App: the layout of each kind of photo,
// types picked from the previews, the mixer curve's clicks and drags, the zone strip and the paper grade, and the
// hover records the panel leaves for the photo.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "develop/bw_gray.h"
#include "develop/develop_defaults.h"
#include "develop/sidecar.h"
#include "develop/tone_table.h"
#include "features/develop/shared/raw_view_state.h"
#include "kit/i18n.h"
#include "features/develop/panel/raw_panel.h"
#include "kit/develop_value_texts.h"
#include "features/develop/bw/bw_panel.h"
#include "features/develop/bw/bw_photo.h"
#include "support/raw_job_fakes.h"
#include "tools/tool_ui_fixture.h"
#include "host/services/documents/documents.h"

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
    app->documents.add_document_tab(std::move(d), "IMG", std::nullopt);
    feature::Context(*app).library().show(false);
    auto& t = view_textures();
    t.make = [this](int, int, const uint8_t*) { return reinterpret_cast<ImTextureID>(++made); };
    t.remove = [](ImTextureID) {};
  }
  bwui::BwPreviewTextures& view_textures() { return feature::Context(*app).state<bwui::BwPreviewTextures>(); }
  feature::RawViewState& view() { return feature::Context(*app).state<feature::RawViewState>(); }
  OpenDocument& tab() { return *app->documents.active_tab; }
  RawLayer& raw() { return *tab().session.document.layers[0].raw; }
  Bw& bw() { return *raw().develop.bw; }
  size_t steps() { return tab().session.history.undo.size(); }
  void end_gesture() { app->tools.end_gesture_step(); }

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
    while (app->documents.tab_count() > 0) app->documents.close_tab(0, true);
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
    if (i != 5) {
      EXPECT_EQ(bw().zones[i], 0.0f) << i;
    }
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

// The response, filter and toner lists used as a user does: the combo box opened by a click, an entry clicked.
TEST_F(BwPanelTest, ListsPickedThroughThePanel) {
  const std::string ortho(i18n::tr(1, "raw.bw.emulsion.ortho")), pan(i18n::tr(1, "raw.bw.emulsion.pan"));
  const std::string red(i18n::tr(1, "raw.bw.filter.red")), yellow(i18n::tr(1, "raw.bw.filter.yellow"));
  const std::string sepia(i18n::tr(1, "raw.bw.toner.sepia")), selenium(i18n::tr(1, "raw.bw.toner.selenium"));
  const std::string gold(i18n::tr(1, "raw.bw.toner.gold"));
  const struct Case {
    const char* name;
    std::function<void(Bw&)> setup;
    std::string list, entry;
    std::function<void(Bw&)> want;  // the setup's Bw changed as the pick should change it
    const char* hover_key = nullptr;  // the text shown while the entry is pointed at
  } cases[] = {
      {"ortho turns a red filter off", [](Bw& b) { b = Bw::for_kind(BwKind::Sky); }, pan, ortho,
       [](Bw& b) {
         b.emulsion = Emulsion::Ortho;
         b.filter = BwFilter::None;
       }},
      {"red refused under ortho", [](Bw& b) { b.emulsion = Emulsion::Ortho; }, yellow, red, [](Bw&) {},
       "raw.bw.filter.ortho"},
      {"selenium after sepia: progress 50", [](Bw& b) { b.toner = Toner::Sepia, b.toning_reach = 100; }, sepia,
       selenium, [](Bw& b) { b.toner = Toner::Selenium, b.toning_reach = 50; }},
      {"sepia: progress 100", [](Bw& b) { b.toner = Toner::Selenium, b.toning_reach = 30; }, selenium, sepia,
       [](Bw& b) { b.toner = Toner::Sepia, b.toning_reach = 100; }},
      {"the present toner again changes nothing", [](Bw& b) { b.toner = Toner::Selenium, b.toning_reach = 30; },
       selenium, selenium, [](Bw&) {}},
      {"gold: no progress", [](Bw& b) { b.toner = Toner::Sepia, b.toning_reach = 80; }, sepia, gold,
       [](Bw& b) { b.toner = Toner::Gold, b.toning_reach = 50; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    while (app->documents.tab_count() > 0) app->documents.close_tab(0, true);
    open_raw([&](RawLayer& r) { c.setup(*r.develop.bw); });
    const Bw original = bw();
    Bw want = original;
    c.want(want);
    const size_t before = steps();
    panel();
    const std::optional<DrawnText> list = text(c.list);
    ASSERT_TRUE(list) << "the list's closed text";
    // The pointer stays on the list while it opens.
    const ImVec2 on_list(list->x0 + 20, (list->y0 + list->y1) / 2);
    click(on_list);
    panel(Pointer{on_list});
    const std::optional<DrawnText> entry = text(c.entry);
    ASSERT_TRUE(entry && entry->y0 > list->y1) << "the open list's entry";
    const ImVec2 at(entry->x0 + 2, (entry->y0 + entry->y1) / 2);
    // A tooltip follows the hover a frame late.
    panel(Pointer{at});
    panel(Pointer{at});
    if (c.hover_key) {
      EXPECT_TRUE(shows(std::string(i18n::tr(1, c.hover_key)).substr(0, 24)));
    }
    click(at);
    panel();
    EXPECT_EQ(bw(), want);
    EXPECT_EQ(steps(), before + (want == original ? 0u : 1u)) << "a pick is one step, the same entry none";
    // A refused entry leaves the list open: a click on empty space below the panel closes it.
    click(ImVec2(WIDTH / 2, HEIGHT - 8));
    ASSERT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 0);
  }
}

// The density and grade sliders through the pointer: a double click gives the default the type and filter set,
// a drag moves the grade, which is stored only while it differs from the type's own.
TEST_F(BwPanelTest, DensityAndGradeSlidersFollowTheType) {
  const std::string density(i18n::tr(1, "raw.bw.filter.strength")), grade(i18n::tr(1, "raw.bw.grade"));
  const struct Case {
    const char* name;
    BwKind kind;
    std::function<void(Bw&)> setup;
    std::string slider;
    enum { DoubleClick, DragRight, DragLeft } gesture;
    std::function<void(Bw&)> want;
  } cases[] = {
      {"portrait's orange: 50", BwKind::Portrait, [](Bw& b) { b.filter_strength = 80; }, density, Case::DoubleClick,
       [](Bw& b) { b.filter_strength = 50; }},
      {"another filter than the type's: 100", BwKind::Portrait,
       [](Bw& b) { b.filter = BwFilter::Yellow, b.filter_strength = 80; }, density, Case::DoubleClick,
       [](Bw& b) { b.filter_strength = 100; }},
      {"no filter: disabled, kept", BwKind::Portrait, [](Bw& b) { b.filter = BwFilter::None, b.filter_strength = 80; },
       density, Case::DoubleClick, [](Bw&) {}},
      {"grade dragged to the top", BwKind::Sensor, [](Bw&) {}, grade, Case::DragRight,
       [](Bw& b) { b.grade = 5.0f; }},
      {"grade dragged to the bottom", BwKind::Hard, [](Bw&) {}, grade, Case::DragLeft,
       [](Bw& b) { b.grade = -1.0f; }},
      {"grade back to the type's: absent", BwKind::Hard, [](Bw& b) { b.grade = 4.0f; }, grade, Case::DoubleClick,
       [](Bw& b) { b.grade.reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    while (app->documents.tab_count() > 0) app->documents.close_tab(0, true);
    open_raw([&](RawLayer& r) {
      r.develop.bw = Bw::for_kind(c.kind);
      c.setup(*r.develop.bw);
    });
    Bw want = bw();
    c.want(want);
    panel();
    const std::optional<DrawnText> label = text(c.slider);
    ASSERT_TRUE(label);
    // The label row takes a double click without moving the value; the track lies below it.
    const ImVec2 on_label(label->x0 + 2, label->y0 + 2), on_track(label->x0 + 60, label->y0 + 24);
    switch (c.gesture) {
      case Case::DoubleClick:
        panel(Pointer{on_label, {}, 1.0f});
        panel(Pointer{on_label, {true, false, false}});
        panel(Pointer{on_label});
        panel(Pointer{on_label, {true, false, false}, 0.05f});
        panel(Pointer{on_label});
        end_gesture();
        break;
      case Case::DragRight: drag(on_track, ImVec2(on_track.x + 1000, on_track.y)); break;
      case Case::DragLeft: drag(on_track, ImVec2(on_track.x - 1000, on_track.y)); break;
    }
    EXPECT_EQ(bw(), want);
  }
  // The grade's value text shows the type's own while absent, two zeros at the bottom.
  auto grade_text = [&]() -> std::string {
    panel();
    const std::optional<DrawnText> label = text(grade);
    for (const DrawnText& t : all_texts())
      if (label && t.x0 > label->x1 && std::abs(t.y0 - label->y0) < 2) return t.text;
    return "";
  };
  EXPECT_EQ(grade_text(), "3.6") << "hard's grade";
  bw().grade = -1.0f;
  EXPECT_EQ(grade_text(), "00");
}

// Hand-edited sidecars: of forty free points the first sixteen good ones are read, pieces that are not two
// numbers are skipped. A record that still holds unusable points draws and hits only its usable ones.
TEST_F(BwPanelTest, FreePointsFromBadSidecars) {
  PhotoSidecar written;
  written.develop = develop_default();
  written.develop.bw = Bw::for_kind(BwKind::Classic);
  written.develop.bw->points = {{1, 1}};
  std::string text = sidecar_text(written, "IMG_1.NEF", 0);
  std::string points = "nan:5,10:nan,inf:3,12:-inf";
  for (int i = 0; i < 40; ++i) points += "," + std::to_string(365 + 9 * i) + ":" + (i % 2 ? "150" : "-20");
  const size_t at = text.find("bw_points=");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, text.find('\n', at) - at, "bw_points=" + points);
  const std::optional<ParsedSidecar> parsed = parse_sidecar(text);
  ASSERT_TRUE(parsed && parsed->sidecar.develop.bw);
  const std::vector<std::pair<float, float>>& read = parsed->sidecar.develop.bw->points;
  ASSERT_EQ(read.size(), 16u) << "the first sixteen good points";
  for (size_t i = 0; i < read.size(); ++i) {
    EXPECT_FLOAT_EQ(read[i].first, 5.0f + 9.0f * static_cast<float>(i)) << "hues taken round the circle";
    EXPECT_EQ(read[i].second, i % 2 ? 100.0f : -20.0f) << "values clamped";
  }

  open_raw([&](RawLayer& r) { r.develop = parsed->sidecar.develop; });
  const std::optional<bwui::CurvePlot> plot = curve();
  ASSERT_TRUE(plot);
  EXPECT_TRUE(shows("Free points on the curve: 16"));
  click(ImVec2(plot->x_of(250), plot->y_of(0)));
  EXPECT_EQ(bw().points.size(), 16u) << "no seventeenth point";

  // Unusable points left in the record: counted, never drawn, hit or in the way of a new point.
  bw().points = {{NAN, 10}, {80, INFINITY}, {200, 20}};
  const ImDrawList* dl = panel();
  EXPECT_TRUE(shows("Free points on the curve: 3"));
  for (const ImDrawVert& v : dl->VtxBuffer)
    ASSERT_TRUE(std::isfinite(v.pos.x) && std::isfinite(v.pos.y)) << "nothing drawn at a place that is no number";
  click(ImVec2(plot->x_of(80), plot->y_of(0)));
  ASSERT_EQ(bw().points.size(), 4u) << "the point at 80 with no usable value is no neighbour";
  drag(ImVec2(plot->x_of(200), plot->y_of(20)), ImVec2(plot->x_of(200), plot->y_of(50)));
  EXPECT_NEAR(bw().points[2].second, 50.0f, 1.0f) << "the usable point is dragged";
  EXPECT_TRUE(std::isnan(bw().points[0].first)) << "kept in the record";
  const feature::BwMixDrag grab = bwui::mix_grab(bw(), 81, 0);
  EXPECT_EQ(grab.target, feature::BwMixTarget::FreePoint);
  EXPECT_EQ(grab.index, 3u) << "the photo grabs the new point, not the unusable one at 80";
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
    while (app->documents.tab_count() > 0) app->documents.close_tab(0, true);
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
