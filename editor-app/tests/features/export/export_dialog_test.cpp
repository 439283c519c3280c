// The export dialog's decisions without a window: kinds, formats, sizes, the preview's view and centre, the
// estimate line and the save step's file name.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "document/document.h"
#include "features/export/export_dialog.h"
#include "features/export/export_dialog_logic.h"
#include "headless_ui.h"
#include "test_support.h"
#include "shell/ui_renderer.h"

using namespace export_dialog;

TEST(ExportDialogLogic, KindCorrectionAndOutputFormat) {
  EXPECT_EQ(corrected_kind(Kind::Psd, false, false), Kind::Jpeg);  // the document is a PSD itself
  EXPECT_EQ(corrected_kind(Kind::Psd, true, false), Kind::Psd);
  EXPECT_EQ(corrected_kind(Kind::Dng, true, false), Kind::Jpeg);  // no eligible raw layer
  EXPECT_EQ(corrected_kind(Kind::Dng, true, true), Kind::Dng);
  EXPECT_EQ(corrected_kind(static_cast<Kind>(9), true, true), Kind::Jpeg);

  struct Case {
    Kind kind;
    uint8_t quality;
    bool sixteen;
    io::OutputFormat want;
  };
  for (const Case& c : {Case{Kind::Jpeg, 80, true, {io::OutputFormat::Jpeg, 80}},
                        Case{Kind::Jpeg, 0, false, {io::OutputFormat::Jpeg, 1}},
                        Case{Kind::Tiff, 80, true, {io::OutputFormat::Tiff, 1}},
                        Case{Kind::WebP, 80, true, {io::OutputFormat::WebP, 0}},
                        Case{Kind::Png, 80, true, {io::OutputFormat::Png, 1}},
                        Case{Kind::Psd, 80, false, {io::OutputFormat::Png, 0}},
                        Case{Kind::Dng, 80, true, {io::OutputFormat::Png, 1}}}) {
    ExportPrefs p;
    p.kind = c.kind;
    p.quality = c.quality;
    p.sixteen_bit = c.sixteen;
    EXPECT_EQ(output_format(p), c.want) << int(c.kind);
  }
}

TEST(ExportDialogLogic, SizeFieldsClampAndKeepProportions) {
  // Typed values: zero, negative, NaN, huge and fractional all land inside 1..m.
  struct Typed {
    double v;
    uint64_t want;
  };
  for (const Typed& t : {Typed{0, 1}, Typed{-250, 1}, Typed{std::nan(""), 1}, Typed{1e30, 30000},
                         Typed{std::numeric_limits<double>::infinity(), 30000}, Typed{1500.5, 1501},
                         Typed{1500.49, 1500}, Typed{30000.4, 30000}})
    EXPECT_EQ(side_from(t.v, 30000), t.want) << t.v;

  SizeCells c{1000, 50, true};
  set_width(c, 1000, 3000, 2000, 30000);
  EXPECT_EQ(c.height, 667u);  // 666.67 rounded
  c = {1000, 50, false};
  lock_proportions(c, 3000, 2000, 30000);
  EXPECT_EQ(c.height, 667u);
  EXPECT_TRUE(c.keep_proportions);
  c = {3000, 2000, false};
  set_height(c, 0, 3000, 2000, 30000);  // unlocked: only the height, and never 0
  EXPECT_EQ(c.width, 3000u);
  EXPECT_EQ(c.height, 1u);
  c = {3000, 2000, false};
  set_scale(c, 50, 3000, 2000, 30000);
  EXPECT_EQ(c.width, 1500u);
  EXPECT_EQ(c.height, 1000u);
  EXPECT_TRUE(c.keep_proportions);
  set_scale(c, -20, 3000, 2000, 30000);  // below the range: 0.1 %
  EXPECT_EQ(c.width, 3u);
  EXPECT_EQ(c.height, 2u);
  EXPECT_DOUBLE_EQ(scale_maximum(40000, 10000, 30000), 75.0);
  // A very thin document with the proportions kept: the short side never reaches 0.
  c = {100, 1, true};
  set_width(c, 10, 100000, 1, 30000);
  EXPECT_EQ(c.height, 1u);

  // WebP's limit shrinks both sides at once with floors; the other formats stop at 30000.
  c = {20000, 10000, true};
  fit_largest_side(c, largest_side(Kind::WebP));
  EXPECT_EQ(c.width, 16383u);
  EXPECT_EQ(c.height, 8191u);
  c = {30001, 2, true};
  fit_largest_side(c, largest_side(Kind::Jpeg));
  EXPECT_EQ(c.width, 30000u);
  EXPECT_EQ(c.height, 1u);
}

TEST(ExportDialogLogic, ViewRectangleStaysInsideTheImage) {
  struct Case {
    uint64_t W, H;
    float cx, cy;
    ViewRect want;
  };
  for (const Case& c : {
           Case{4000, 3000, 2000, 1500, {1700, 1265, 600, 470}},  // centred
           Case{4000, 3000, -50, -9e9f, {0, 0, 600, 470}},        // pulled past the top left
           Case{4000, 3000, 1e9f, 4000, {3400, 2530, 600, 470}},  // past the bottom right
           Case{400, 300, 0, 0, {0, 0, 400, 300}},                // smaller than the view: the whole image
           Case{1, 1, 0.5f, 0.5f, {0, 0, 1, 1}},                  // a 1 x 1 document
           Case{0, 0, 0, 0, {0, 0, 1, 1}},                        // a bad size counts as 1 x 1
           Case{601, 471, std::nanf(""), 300, {0, 1, 600, 470}},  // NaN centre: the left edge
           Case{5000, 100, 4999.9f, 50, {4400, 0, 600, 100}},     // wide and short
       }) {
    ViewRect r = view_rect(c.W, c.H, c.cx, c.cy, 600, 470);
    EXPECT_EQ(r, c.want) << c.W << "x" << c.H << " at " << c.cx << "," << c.cy;
    EXPECT_LE(r.x + r.width, std::max<uint64_t>(c.W, 1));
    EXPECT_LE(r.y + r.height, std::max<uint64_t>(c.H, 1));
  }
}

TEST(ExportDialogLogic, DragAndResizeMoveTheCentre) {
  // An image of 4000 px at 1 pixel per point: the centre stays within 300..3700 whatever the drag.
  EXPECT_FLOAT_EQ(dragged_centre(2000, 100, 1, 300, 4000), 1900);  // the image follows the pointer
  EXPECT_FLOAT_EQ(dragged_centre(2000, 1e6f, 1, 300, 4000), 300);
  EXPECT_FLOAT_EQ(dragged_centre(2000, -1e6f, 1, 300, 4000), 3700);
  // At 2 pixels per point the view is 1200 px wide.
  EXPECT_FLOAT_EQ(dragged_centre(2000, 1e6f, 2, 300, 4000), 600);
  // Smaller than the view: always the middle.
  for (float delta : {-500.0f, 0.0f, 37.0f, 1e9f}) EXPECT_FLOAT_EQ(dragged_centre(200, delta, 1, 300, 400), 200);
  EXPECT_FLOAT_EQ(dragged_centre(std::nanf(""), 0, 1, 300, 4000), 2000);
  // Width 4000 -> 2000 moves the centre from x to x / 2.
  EXPECT_FLOAT_EQ(rescaled_centre(3000, 4000, 2000), 1500);
  EXPECT_FLOAT_EQ(rescaled_centre(3000, 0, 2000), 1000);
}

TEST(ExportDialogLogic, EstimateTextAndOutdatedness) {
  struct Case {
    uint64_t bytes;
    const char* want;
  };
  for (const Case& c : {Case{0, "1 KB"}, Case{512, "1 KB"}, Case{1048575, "1024 KB"}, Case{1048576, "1.0 MB"},
                        Case{123456789, "117.7 MB"}, Case{UINT64_MAX, "17592186044416.0 MB"}})
    EXPECT_EQ(estimate_size_text(c.bytes), c.want) << c.bytes;

  io::ExportOptions shown;
  shown.width = 100;
  shown.height = 50;
  shown.format = {io::OutputFormat::Jpeg, 80};
  const float white[3] = {1, 1, 1};
  EXPECT_FALSE(estimate_outdated(std::nullopt, {io::OutputFormat::Jpeg, 81}, 1, 1, white));
  EXPECT_FALSE(estimate_outdated(shown, {io::OutputFormat::Jpeg, 80}, 100, 50, white));
  EXPECT_TRUE(estimate_outdated(shown, {io::OutputFormat::Jpeg, 81}, 100, 50, white));
  EXPECT_TRUE(estimate_outdated(shown, {io::OutputFormat::Jpeg, 80}, 101, 50, white));
  const float grey[3] = {1, 1, 0.999f};
  EXPECT_TRUE(estimate_outdated(shown, {io::OutputFormat::Jpeg, 80}, 100, 50, grey));
}

TEST(ExportDialogLogic, SaveStepNames) {
  EXPECT_EQ(default_file_name("holiday.final", "edited", Kind::Jpeg), "holiday.final-edited.jpg");
  EXPECT_EQ(default_file_name("x", "editado", Kind::Tiff), "x-editado.tif");
  TempDir d;
  struct Case {
    const char* typed;
    Kind kind;
    const char* want;
  };
  for (const Case& c : {Case{"photo", Kind::Tiff, "photo.tif"}, Case{"photo.TIFF", Kind::Tiff, "photo.TIFF"},
                        Case{"photo.png", Kind::Jpeg, "photo.jpg"}, Case{"photo.JPeG", Kind::Jpeg, "photo.JPeG"},
                        Case{".hidden", Kind::Png, ".hidden.png"}, Case{"a.b.c", Kind::WebP, "a.b.webp"},
                        Case{"name.", Kind::Png, "name.png"}}) {
    NameChoice n = corrected_path(d / c.typed, c.kind);
    EXPECT_EQ(n.path, d / c.want) << c.typed;
    EXPECT_FALSE(n.ask_again) << c.typed;
  }
  // The corrected name is taken: the save step asks again, preset to it.
  std::ofstream(d / "photo.jpg") << "x";
  NameChoice again = corrected_path(d / "photo.png", Kind::Jpeg);
  EXPECT_EQ(again.path, d / "photo.jpg");
  EXPECT_TRUE(again.ask_again);
  // A name the user typed with the right extension is the browser's to confirm, not re-asked here.
  EXPECT_FALSE(corrected_path(d / "photo.jpg", Kind::Jpeg).ask_again);
}

TEST(ExportDialogLogic, ResolutionFromTheDocument) {
  Document doc;
  EXPECT_FALSE(document_dpi(doc).has_value());
  doc.set_resolution(300.0f);
  ASSERT_TRUE(document_dpi(doc).has_value());
  EXPECT_FLOAT_EQ(*document_dpi(doc), 300.0f);
  // Half a dot per inch in a file's resource (16.16 fixed point): no resolution is recorded.
  ImageResource::make_mut(doc).front().data = {0, 0, 0x80, 0, 0, 1, 0, 2, 0, 0, 0x80, 0, 0, 1, 0, 2};
  EXPECT_FALSE(document_dpi(doc).has_value());
  ImageResource::make_mut(doc).front().data.resize(3);  // too short to hold the value
  EXPECT_FALSE(document_dpi(doc).has_value());
}

TEST(ExportDialogLogic, SliderTexts) {
  EXPECT_EQ(whole_value_text(89.6f), "90");
  EXPECT_EQ(whole_percent_text(12.0f), "12 %");
}

// The size fields drawn in a headless interface, their text typed: a decimal comma is the decimal mark, as the
// point is (the field's own filter would drop it and read "50,5" as 505); below the field's minimum of 0.1 %
// the field clamps.
TEST(ExportDialogFields, TypedScaleTakesACommaOrAPoint) {
  struct Case {
    const char* typed;
    uint64_t width, height;
  };
  for (const Case& c : {Case{"50,5", 1515, 1010}, Case{"25.5", 765, 510}, Case{"0,05", 3, 2}}) {
    SCOPED_TRACE(c.typed);
    HeadlessUi ui(ImVec2(800, 600));
    ImGuiIO& io = ui.io();
    io.KeyMap[ImGuiKey_Tab] = 401;
    io.KeyMap[ImGuiKey_Enter] = 402;
    ExportPrefs prefs;
    prefs.kind = Kind::Jpeg;
    uint64_t width = 3000, height = 2000;
    bool keep = true;
    uint8_t action = 2;
    ExportDialogInputs in;
    in.prefs = &prefs;
    in.doc_width = 3000;
    in.doc_height = 2000;
    in.width = &width;
    in.height = &height;
    in.keep_proportions = &keep;
    in.action = &action;
    auto frame = [&] {
      ImGui::NewFrame();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(600, 400));
      ImGui::Begin("fields");
      export_size_grid(in);
      ImGui::End();
      ImGui::Render();
    };
    auto press = [&](int key) {
      io.KeysDown[key] = true;
      frame();
      io.KeysDown[key] = false;
      frame();
    };
    frame();
    for (int i = 0; i < 3; ++i) press(401);  // width, height, scale
    io.AddInputCharactersUTF8(c.typed);
    frame();
    press(402);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
  }
}

// The preview texture: made with nearest filtering (the preview is the written pixels at 100 %), written in place
// while its size stays, made anew when it changes, and freed with the record.
TEST(ExportDialogFields, PreviewTextureIsNearestAndUpdatedInPlace) {
  struct Recorder final : UiRenderer {
    std::vector<TextureFilter> made;
    int updated = 0, destroyed = 0;
    const char* name() const override { return "recorder"; }
    bool upload_fonts() override { return true; }
    void new_frame() override {}
    bool render(ImDrawData*, const float*) override { return true; }
    ImTextureID create_texture(int, int, const uint8_t*, TextureFilter filter) override {
      made.push_back(filter);
      return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(made.size()));
    }
    void update_texture(ImTextureID, int, int, int, int, const uint8_t*) override { ++updated; }
    void destroy_texture(ImTextureID) override { ++destroyed; }
  } r;
  const std::vector<uint8_t> px(8 * 6 * 4, 128);
  {
    PreviewTexture t;
    t.upload(r, 8, 6, px.data());
    t.upload(r, 8, 6, px.data());
    EXPECT_EQ(r.made.size(), 1u);
    EXPECT_EQ(r.updated, 1);
    t.upload(r, 6, 8, px.data());
    EXPECT_EQ(r.made.size(), 2u);
    EXPECT_EQ(r.destroyed, 1);
  }
  EXPECT_EQ(r.destroyed, 2);
  EXPECT_EQ(r.made, (std::vector<TextureFilter>{TextureFilter::Nearest, TextureFilter::Nearest}));
}
