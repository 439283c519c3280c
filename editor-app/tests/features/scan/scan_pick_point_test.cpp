// The film-conversion pickers' click: where a click lands in the pick's image and what it averages, and on an
// App: one undo step per click, the pick consumed by any click, and a pick armed elsewhere doing nothing.
#include <gtest/gtest.h>

#include "features/scan/scan_state.h"
#include "panels/layer_stacks.h"
#include "features/scan/scan_pick_point.h"
#include "scan/frame.h"
#include "tools/tool_ui_fixture.h"

using namespace stacks;
using scanui_panel::PickWindow;

// Each case gives a click in document pixels, the document and reduced widths, the image size and
// the expected window. Both axes scale by reduced_w / doc_w, since no height ratio is passed:
// 2003.9 over 4000 to 1000 is 500.975, so column 500, and y 8 becomes row 2.
TEST(ScanPickWindow, ClicksMapIntoTheReducedImage) {
  struct Case {
    const char* name;
    float x, y;
    uint64_t doc_w, reduced_w, img_w, img_h;
    std::optional<PickWindow> window;
  };
  // Window ends are exclusive, and the five-pixel square is clipped at the image edges: pixel 99
  // of 100 gives 97 to 100, three columns. Fractions are dropped toward zero after scaling, so
  // -0.5 still hits column 0 while -1 misses. With a document width of 0 read as 1, 0.5 scales to
  // 50 and gives 48 to 53.
  const Case cases[] = {
      {"corner: 3 x 3", 0.0f, 0.0f, 100, 100, 100, 80, PickWindow{0, 3, 0, 3}},
      {"one inside: 4 x 4", 1.0f, 1.0f, 100, 100, 100, 80, PickWindow{0, 4, 0, 4}},
      {"interior: 5 x 5", 50.0f, 40.0f, 100, 100, 100, 80, PickWindow{48, 53, 38, 43}},
      {"far corner: 3 x 3", 99.9f, 79.9f, 100, 100, 100, 80, PickWindow{97, 100, 77, 80}},
      {"4000 wide over 1000: column 500", 2003.9f, 8.0f, 4000, 1000, 1000, 750, PickWindow{498, 503, 0, 5}},
      {"just past the right edge", 100.0f, 10.0f, 100, 100, 100, 80, std::nullopt},
      {"below the image", 10.0f, 80.0f, 100, 100, 100, 80, std::nullopt},
      {"left of the image", -0.5f, 10.0f, 100, 100, 100, 80, PickWindow{0, 3, 8, 13}},
      {"left by a pixel", -1.0f, 10.0f, 100, 100, 100, 80, std::nullopt},
      {"not a number reads as 0", NAN, NAN, 100, 100, 100, 80, PickWindow{0, 3, 0, 3}},
      {"huge saturates outside", 1e30f, 5.0f, 100, 100, 100, 80, std::nullopt},
      {"empty document width counts as 1", 0.5f, 0.5f, 0, 100, 100, 80, PickWindow{48, 53, 48, 53}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scanui_panel::pick_window(c.x, c.y, c.doc_w, c.reduced_w, c.img_w, c.img_h), c.window);
  }
}

TEST(ScanPickWindow, MeanOfTheWindowIgnoresAlpha) {
  // A 300-wide image, so the window crosses a tile edge at 256.
  RasterRgbaF32 img = RasterRgbaF32::filled_rgba_f32(300, 4, RgbaF32{0, 0, 0, 1});
  // Red runs 0, 1, 2, 3, 4 across the five columns, so its mean is 2. Alpha alternates 0 and 1;
  // weighting by it would give a red of (1 + 3) / 5 = 0.8 and a green of 0.4.
  for (uint64_t x = 254; x < 259; ++x)
    for (uint64_t y = 0; y < 3; ++y) img.pixel_mut(x, y) = RgbaF32{float(x - 254), 1.0f, 0.5f, float(x % 2)};
  const auto m = scanui_panel::mean_rgb(img, PickWindow{254, 259, 0, 3});
  EXPECT_FLOAT_EQ(m[0], 2.0f);
  EXPECT_FLOAT_EQ(m[1], 1.0f);
  EXPECT_FLOAT_EQ(m[2], 0.5f);
}

class ScanPickTest : public ToolUiTest {
 public:
  // A converted colour negative, warm-tinted, 64 px square, active.
  uint64_t open_converted(const char* name = "scan") {
    Layer l = pixels(1, std::nullopt, 64);
    *l.pixels() = RasterRgba16::filled_rgba16(64, 64, Rgba16{50000, 30000, 18000, 65535});
    Scan s;
    s.film = ScanFilm::Portra400;
    s.base = {0.1f, 0.3f, 0.5f};
    l.scan = s;
    app->documents.add_document(Session(document({l}, 64), name));
    feature::Context(*app).library().show(false);
    return app->documents.active_tab->id();
  }
  // Reads the first layer of whichever tab is active, while doc_id is stored as given, so a test
  // can arm a pick whose document id does not match.
  void arm(feature::ScanPickKind kind, uint64_t doc_id) {
    const Layer& l = app->documents.active_tab->session.reduced.document.layers[0];
    // The pick carries its own sRGB image, made here from the reduced layer, so later changes to
    // the document do not alter what a click samples.
    feature::Context(*app).state<feature::ScanPickState>().pick =
        feature::ScanPick{scan::frame_to_srgb(*l.pixels(), Mode::Rgb, Space::Srgb), doc_id, l.id, kind};
  }
  void pick_at(float x, float y) {
    feature::Context cx(*app, w);
    scanui_panel::scan_pick_point(cx, x, y);
  }
  const feature::ScanPickState& st() { return feature::Context(*app).state<feature::ScanPickState>(); }
  // Undo labels of the active tab only, oldest first.
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const HistoryEntry& e : app->documents.active_tab->session.history.undo) out.push_back(e.label);
    return out;
  }
  const Scan& scan() { return *app->documents.active_tab->session.document.layers[0].scan; }
  void lose_conversion() { app->documents.active_tab->session.document.layers[0].scan.reset(); }
};

TEST_F(ScanPickTest, EachClickIsAStepWhenTheButtonWentUpBetween) {
  const uint64_t id = open_converted();
  // A copy, because scan() returns a reference into the document that the click is about to
  // change.
  const Scan before = scan();
  arm(feature::ScanPickKind::Gray, id);
  pick_at(10, 10);
  EXPECT_FALSE(st().pick);
  EXPECT_NE(scan(), before);
  EXPECT_EQ(labels(), std::vector<std::string>{"Film conversion gray"});
  // The frame logic ends the gesture when no button is held.
  app->tools.end_gesture_step();
  // The first click used up its pick, so the second needs arming again.
  arm(feature::ScanPickKind::Border, id);
  pick_at(30, 30);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Film conversion gray", "Film base"}));
}

TEST_F(ScanPickTest, APickThatCannotApplyIsConsumedAndChangesNothing) {
  struct Case {
    const char* name;
    std::function<void(ScanPickTest&, uint64_t)> arm;
    float x;
  };
  // The image is 64 px wide, so x = 64 is the first column outside it. The other two cases click
  // inside, leaving the document id or the missing conversion as the only reason to refuse.
  const Case cases[] = {
      {"outside the image", [](ScanPickTest& t, uint64_t id) { t.arm(feature::ScanPickKind::Gray, id); }, 64.0f},
      {"armed in another document", [](ScanPickTest& t, uint64_t id) { t.arm(feature::ScanPickKind::Gray, id + 999); },
       10.0f},
      {"the layer lost its conversion",
       [](ScanPickTest& t, uint64_t id) {
         t.arm(feature::ScanPickKind::Border, id);
         t.lose_conversion();
       },
       10.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    const uint64_t id = open_converted();
    c.arm(*this, id);
    // Taken after arming, so in the last case it is empty and the click must not bring a
    // conversion back.
    const auto before = app->documents.active_tab->session.document.layers[0].scan;
    pick_at(c.x, 10);
    EXPECT_FALSE(st().pick);
    EXPECT_EQ(app->documents.active_tab->session.document.layers[0].scan, before);
    EXPECT_TRUE(labels().empty());
  }
}

// Both documents are 64 px square with a layer of id 1, so only the document id tells the armed
// pick from the clicked tab.
TEST_F(ScanPickTest, ArmedInOneTabClickedInAnotherDoesNothingToEither) {
  const uint64_t first = open_converted("first");
  arm(feature::ScanPickKind::Gray, first);
  open_converted("second");
  const Scan second_before = scan();
  pick_at(10, 10);
  EXPECT_FALSE(st().pick);
  EXPECT_EQ(scan(), second_before);
  EXPECT_TRUE(labels().empty());
  // labels() sees just the active tab, so the first document's history is checked here; a tab slot
  // may be null.
  for (const auto& d : app->documents.tabs)
    if (d) {
      EXPECT_TRUE(d->session.history.undo.empty());
    }
}

TEST_F(ScanPickTest, EscapeDropsAnArmedPick) {
  const uint64_t id = open_converted();
  arm(feature::ScanPickKind::Gray, id);
  const auto run_frame = [&](std::vector<KeyEvent> keys) {
    w.frame.events = std::move(keys);
    w.frame.any_event = true;
    app->logic(w);
  };
  // A frame without keys must keep the pick, which shows that the drop below comes from Escape and
  // not from running a frame.
  run_frame({});
  EXPECT_TRUE(st().pick);
  run_frame({KeyEvent::press(SpecialKey::Escape)});
  EXPECT_FALSE(st().pick);
}
