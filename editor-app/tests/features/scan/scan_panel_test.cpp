// The film conversion panel drawn headless in the side column: the value texts, which controls each medium
// shows, the film list per medium, one undo step per gesture, the calibration state and the pickers.
#include <gtest/gtest.h>

#include "kit/i18n.h"

#include "features/scan/scan_state.h"
#include "features/scan/correction_text.h"
#include "features/scan/scan_panel.h"
#include "scan/films.h"
#include "panels/side_column_fixture.h"

using namespace stacks;

TEST(ScanCorrectionText, SignedWholeNumbersWithHyphenMinus) {
  const std::pair<float, const char*> cases[] = {
      {25.0f, "+25"}, {0.0f, "+0"},   {-10.0f, "-10"}, {-0.4f, "+0"},   {0.5f, "+1"},
      {-0.5f, "-1"},  {99.6f, "+100"}, {-100.0f, "-100"}, {-0.0f, "+0"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(scanui_panel::correction_text(v), text) << v;
}

class ScanPanelTest : public SideColumnTest {
 protected:
  // A converted pixel layer with the film given, active, with the panel open.
  void open_converted(ScanFilm film, uint64_t side = 64) {
    height = 1500;  // the whole panel above the layers
    Layer l = pixels(1, std::nullopt, side);
    Scan s;
    s.film = film;
    l.scan = s;
    open(document({l}, side));
    app->tools.scan_panel_open() = true;
    column();
  }
  const Scan& scan() { return *doc().layers[0].scan; }
  // The centre of the last drawing of a text in the last frame (a pop-up's entry over the window's own).
  static std::optional<ImVec2> last_text_at(const std::string& text) {
    std::optional<ImVec2> out;
    for (const DrawnText& t : all_texts())
      if (unspaced(t.text) == unspaced(text)) out = ImVec2((t.x0 + t.x1) * 0.5f, (t.y0 + t.y1) * 0.5f);
    return out;
  }
  // The centre of a text drawn in the last frame, or a point far away.
  ImVec2 at(const std::string& text) {
    const auto p = text_at(text);
    EXPECT_TRUE(p) << text;
    return p.value_or(ImVec2(-100, -100));
  }
};

// The rows of medium and lab buttons go on in a second line rather than run past the column's edge: the
// Spanish medium labels are wider than the column.
TEST_F(ScanPanelTest, ChoiceRowsWrapInsteadOfRunningPastTheEdge) {
  const char* keys[] = {"scan.medium.color", "scan.medium.bw", "scan.medium.slide",
                        "scan.lab.frontier", "scan.lab.noritsu", "scan.lab.neutral"};
  for (const Lang lang : {Lang::Es, Lang::En}) {
    app->settings.lang = lang;
    open_converted(ScanFilm::Portra400);
    for (const char* key : keys) {
      const std::string label(i18n::tr(app->lang(), key));
      SCOPED_TRACE(label);
      std::optional<DrawnText> found;
      for (const DrawnText& t : all_texts())
        if (unspaced(t.text) == unspaced(label)) found = t;
      ASSERT_TRUE(found);
      EXPECT_LE(found->x1, WIDTH - ImGui::GetStyle().WindowPadding.x);
    }
  }
}

TEST_F(ScanPanelTest, BlackAndWhiteStocksHideColourControls) {
  struct Case {
    ScanFilm film;
    bool colour_controls;
  };
  for (const Case& c : {Case{ScanFilm::Portra400, true}, Case{ScanFilm::TriX400, false},
                        Case{ScanFilm::Velvia50, true}, Case{ScanFilm::GenericBw, false}}) {
    SCOPED_TRACE(scan_film_name(c.film));
    SetUp();
    open_converted(c.film);
    EXPECT_TRUE(shows("Film conversion"));
    EXPECT_TRUE(shows("Color negative"));
    EXPECT_TRUE(shows("Brightness"));
    EXPECT_TRUE(shows("Blacks"));
    EXPECT_TRUE(shows("Border"));
    EXPECT_EQ(shows("Warmth"), c.colour_controls);
    EXPECT_EQ(shows("Tint"), c.colour_controls);
    EXPECT_EQ(text_at("Gray").has_value(), c.colour_controls);
    EXPECT_EQ(shows("Calibrate scanner with this frame"), c.colour_controls);
  }
}

TEST_F(ScanPanelTest, FilmListHoldsTheStocksOfTheMediumOnly) {
  const std::pair<ScanFilm, size_t> cases[] = {
      {ScanFilm::Portra160, 20}, {ScanFilm::HP5Plus, 11}, {ScanFilm::Provia100F, 5}};
  for (const auto& [film, count] : cases) {
    SCOPED_TRACE(scan_film_name(film));
    SetUp();
    open_converted(film);
    click(at(scan::film_label(film, "Generic (not sure)")));
    column();
    // The three generic stocks share one label: it is counted once, with the medium's own stocks.
    size_t listed = 0, foreign = 0;
    for (uint8_t v = 0; v < 36; ++v) {
      const auto f = static_cast<ScanFilm>(v);
      const bool generic = f == ScanFilm::GenericColor || f == ScanFilm::GenericBw || f == ScanFilm::GenericSlide;
      // The list is as wide as the column: a long name may lose its last letters to the clip.
      const std::string label = unspaced(scan::film_label(f, "Generic (not sure)"));
      bool drawn = false;
      for (const DrawnText& t : all_texts()) {
        const std::string seen = unspaced(t.text);
        drawn |= seen.size() >= std::min<size_t>(label.size(), 12) && label.compare(0, seen.size(), seen) == 0;
      }
      if (scan_medium(f) == scan_medium(film)) listed += drawn;
      else if (!generic) foreign += drawn;
    }
    EXPECT_EQ(listed, count);
    EXPECT_EQ(foreign, 0u);
    click(ImVec2(5, 5));  // closes the list
  }
}

TEST_F(ScanPanelTest, ChoosingWhatIsCurrentChangesNothing) {
  open_converted(ScanFilm::Portra400);
  const Scan before = scan();
  click(at("Color negative"));
  const std::string current = scan::film_label(ScanFilm::Portra400, "Generic (not sure)");
  click(at(current));
  column();
  const auto entry = last_text_at(current);
  ASSERT_TRUE(entry);
  click(*entry);
  column();
  EXPECT_EQ(scan(), before);
  EXPECT_TRUE(labels().empty());
  // A lab is no re-measure: one step with the new lab and nothing else changed.
  click(at("Noritsu"));
  Scan expected = before;
  expected.lab = ScanLab::Noritsu;
  EXPECT_EQ(scan(), expected);
  EXPECT_EQ(labels(), std::vector<std::string>{"Adjust film conversion"});
}

TEST_F(ScanPanelTest, SliderDragIsOneStepAndStaysInRange) {
  open_converted(ScanFilm::Portra400);
  const ImVec2 label = at("Brightness");
  // The track lies under the label row; a drag far past both ends.
  const ImVec2 track(WIDTH * 0.5f, label.y + 18.0f);
  column({.at = track});
  column({.at = track, .left = true});
  for (float x : {-400.0f, 60.0f, 900.0f, 2000.0f}) column({.at = ImVec2(x, track.y), .left = true});
  column({.at = ImVec2(2000.0f, track.y)});
  EXPECT_EQ(scan().brightness, 100.0f);
  EXPECT_EQ(labels(), std::vector<std::string>{"Adjust film conversion"});
  EXPECT_TRUE(shows("+100"));
  // A drag the other way is a second gesture, and it stops at -100.
  column({.at = track, .left = true});
  column({.at = ImVec2(-2000.0f, track.y), .left = true});
  column({.at = ImVec2(-2000.0f, track.y)});
  EXPECT_EQ(scan().brightness, -100.0f);
  EXPECT_EQ(labels().size(), 2u);
}

TEST_F(ScanPanelTest, CalibrationStateNamesTheFrames) {
  const std::pair<uint32_t, const char*> cases[] = {
      {0, nullptr}, {1, "Scanner calibrated with 1 frame"}, {12, "Scanner calibrated with 12 frames"}};
  for (const auto& [frames, text] : cases) {
    SCOPED_TRACE(frames);
    SetUp();
    // A scanned pixel layer's scanner is the empty device.
    app->settings.scanners = {ScannerCal{"", {0.1f, 0.2f, 0.3f}, frames}};
    open_converted(ScanFilm::Portra400);
    EXPECT_EQ(shows("Forget"), text != nullptr);
    if (text) {
      EXPECT_TRUE(shows(text));
    }
    EXPECT_FALSE(shows("Scanner calibrated with 0"));
  }
}

TEST_F(ScanPanelTest, PickerButtonsArmReplaceAndDisarm) {
  open_converted(ScanFilm::Portra400);
  const auto& pick = feature::Context(*app).state<feature::ScanPickState>().pick;
  click(at("Gray"));
  ASSERT_TRUE(pick);
  EXPECT_EQ(pick->kind, feature::ScanPickKind::Gray);
  EXPECT_EQ(pick->layer_id, 1u);
  EXPECT_EQ(pick->image.width, session().reduced.document.width);
  EXPECT_TRUE(shows("Click something"));
  click(at("Border"));
  ASSERT_TRUE(pick);
  EXPECT_EQ(pick->kind, feature::ScanPickKind::Border);
  click(at("Border"));
  EXPECT_FALSE(pick);
  EXPECT_TRUE(labels().empty());
}

