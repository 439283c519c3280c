// The filter and Apply Image dialog on a tab: settings remembered per kind, what it allows while open, the live
// preview, the full-size preview and the apply giving the same layer, Cancel restoring every tile, the
// background apply, and the window's pieces (the log slider, the 100 % view's region, its first centre).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "features/filter/filter_apply.h"
#include "features/filter/filter_dialog.h"
#include "features/filter/filter_session.h"
#include "features/filter/filter_steps.h"
#include "features/filter/filter_window.h"
#include "document/layer_raster.h"
#include "host/open_document.h"
#include "host/services/commands/commands_service.h"
#include "kit/i18n.h"
#include "main_window_fixture.h"

namespace {

using namespace filterui;

// An opaque picture whose colour changes from pixel to pixel, so that a filter has something to
// alter; on a flat one the before and after comparisons could not tell a filtered layer from an
// untouched one. Red and green wrap at 65536. Pixel (2, 1) is red 2 * 977 + 331 = 2285, green 2 *
// 57 + 913 = 1027 and blue (2 ^ 1) * 257 = 771.
RasterRgba16 pattern(uint64_t w, uint64_t h) {
  return from_fn<Rgba16>(w, h, Rgba16{}, [](uint64_t x, uint64_t y) {
    return Rgba16{uint16_t((x * 977 + y * 331) % 65536), uint16_t((x * 57 + y * 913) % 65536),
                  uint16_t((x ^ y) * 257 % 65536), 65535};
  });
}

Shape rect(float x0, float y0, float x1, float y1) {
  Shape s;
  s.v = Shape::Rect{x0, y0, x1, y1};
  return s;
}

// Drives the dialog by commands and frames with the worker threads held back, so a test decides
// when a preview's result arrives. Tests write settings straight into the open dialog's op in
// place of the window's controls; the next frame picks the change up.
class FilterDialogTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    // Small enough for the reduced copy to keep scale 1, which lets tests compare it with the
    // full-size layer pixel by pixel.
    add(300, 200);
    hold_threads();
  }
  // The new document becomes the active tab, so session(), dialog() and layer() speak of it from
  // here on.
  void add(uint64_t w, uint64_t h) {
    app->documents.add_document(Session(Document::new_with_layer(pattern(w, h), "photo"), "photo"));
    feature::Context(*app).library().show(false);
  }
  feature::Context cx() { return feature::Context(*app, w); }
  // The frame after the command lets the window draw and start the preview work the command calls
  // for.
  void run(Command c) {
    cx().commands().execute(cx().window(), c);
    frame();
  }
  // Apply waits for a full-size preview of its settings that is still computing: the held workers run first.
  void apply() {
    settle();
    run(Command::FilterApply);
  }
  Session& session() { return app->documents.active_tab->session; }
  // Null while no dialog is open on the active tab. Apply and Cancel end the record, so fetch it
  // again after either instead of keeping the pointer.
  FilterSession* dialog() { return app->documents.active_tab->find<FilterSession>(); }
  uint64_t layer_id() { return session().document.layers.front().id; }
  // A reference to the live bottom layer, which the preview rewrites. Tests that need the earlier
  // state copy it first; a copy shares its tiles' buffers, which is what the same_buffer checks
  // rely on.
  const RasterRgba16& layer() { return *session().document.layers.front().pixels(); }
  const RasterRgba16& reduced_layer() { return *session().reduced.document.layers.front().pixels(); }
  // Frames and held workers until nothing is left to run.
  void settle() {
    // Each round's results can make the next frame ask for more work, so one pass is not enough.
    // The limit of 12 keeps a preview that is requested again and again from hanging the test.
    for (int i = 0; i < 12; ++i) {
      frame();
      if (held.empty()) return;
      run_held();
    }
  }
  // The layer the filter gives at full size, computed here.
  RasterRgba16 expected(const FilterOp& op, const RasterRgba16& from) {
    // Runs the filter at scale 1 on all channels. It reads the result as layer pixels, so it does
    // not serve for a mask, and it expects the computation to give a result.
    auto r = compute_filter_preview(op, LayerRaster{LayerRaster::Pixels{from, std::nullopt}}, nullptr, nullptr, 1.0f,
                                    ALL_CHANNELS);
    return std::get<LayerRaster::Pixels>(r->v).pixels;
  }
  // Needs an open dialog whose op is a filter: with Apply Image in it, std::get throws.
  void set_p0(float v) { std::get<FilterParams>(dialog()->op.v).p[0] = v; }
};

TEST_F(FilterDialogTest, SettingsAreRememberedPerKindAndRepeatNamesTheLastFilter) {
  EXPECT_FALSE(app->commands.available(Command::FilterRepeat));
  run(Command::FilterGaussian);
  ASSERT_TRUE(dialog());
  EXPECT_FLOAT_EQ(dialog()->op.filter()->p[0], 4.0f);
  // The applied 7 has to replace the default 4 when the same filter is opened again.
  set_p0(7);
  apply();
  EXPECT_FALSE(dialog());
  run(Command::FilterGaussian);
  EXPECT_FLOAT_EQ(dialog()->op.filter()->p[0], 7.0f);
  run(Command::FilterCancel);
  run(Command::FilterMotion);
  // Motion shows its own starting values, untouched by the 7 remembered for Gaussian.
  EXPECT_FLOAT_EQ(dialog()->op.filter()->p[0], 0.0f);
  EXPECT_FLOAT_EQ(dialog()->op.filter()->p[1], 20.0f);
  run(Command::FilterCancel);
  run(Command::FilterMinimum);
  set_p0(3);
  apply();
  EXPECT_EQ(app->commands.label(Command::FilterRepeat), "Repeat: Minimum");
  // Apply Image leaves the filter to repeat alone.
  run(Command::ApplyImage);
  ASSERT_TRUE(dialog() && dialog()->op.apply_image());
  apply();
  EXPECT_EQ(app->commands.label(Command::FilterRepeat), "Repeat: Minimum");
  const size_t steps = session().history.undo.size();
  const RasterRgba16 before = layer();
  // Repeat opens no dialog and starts from the remembered radius 3. At 300 x 200 the result is
  // there as soon as the command returns, with no held worker to run.
  run(Command::FilterRepeat);
  EXPECT_FALSE(dialog());
  ASSERT_EQ(session().history.undo.size(), steps + 1);
  EXPECT_EQ(session().history.undo.back().label, "Minimum");
  FilterParams min3 = filter_defaults(uint8_t(FilterKind::Minimum));
  min3.p[0] = 3;
  // The expected layer is computed from the copy taken before the repeat, since layer() already
  // holds the filtered pixels.
  EXPECT_EQ(layer().to_vec(), expected(FilterOp{min3}, before).to_vec());
}

TEST_F(FilterDialogTest, WhileOpenOnlyItsOwnCommandsNavigationAndLanguageRun) {
  run(Command::FilterHighpass);
  ASSERT_TRUE(dialog());
  for (Command c : {Command::FilterApply, Command::FilterCancel, Command::ZoomFit, Command::Zoom100,
                    Command::Language, Command::Quit})
    EXPECT_TRUE(app->commands.available(c)) << int(c);
  for (Command c : {Command::Undo, Command::Redo, Command::FilterGaussian, Command::ApplyImage, Command::ToolBrush,
                    Command::TabClose})
    EXPECT_FALSE(app->commands.available(c)) << int(c);
  run(Command::FilterCancel);
  // Closing the dialog turns the rules round: filters can be opened again and Apply has nothing to
  // act on.
  EXPECT_TRUE(app->commands.available(Command::FilterGaussian));
  EXPECT_FALSE(app->commands.available(Command::FilterApply));
}

TEST_F(FilterDialogTest, NoTargetIsRefusedAndDefringeNeedsRgb) {
  session().paint_target = 1;  // the mask, which the layer does not have
  EXPECT_FALSE(app->commands.available(Command::FilterGaussian));
  feature::Context c = cx();
  // Called directly because the command is unavailable here; this reaches the function's own
  // refusal and its message.
  open_filter_dialog(c, filter_dialog_defaults(c, 0));
  EXPECT_FALSE(dialog());
  ASSERT_FALSE(app->main_window.toasts.empty());
  EXPECT_EQ(app->main_window.toasts.back().text, "Choose a pixel layer, or a layer's mask, to apply the filter.");
  session().paint_target = 0;
  EXPECT_TRUE(app->commands.available(Command::FilterDefringe));
  // Changing the mode in place is enough, as availability follows the document's present state.
  session().document.mode = Mode::Gray;
  EXPECT_FALSE(app->commands.available(Command::FilterDefringe));
  EXPECT_TRUE(app->commands.available(Command::FilterMedian));
}

TEST_F(FilterDialogTest, ThePreviewIsTheResultAndApplyKeepsItWithoutComputing) {
  const RasterRgba16 before = layer();
  run(Command::FilterGaussian);
  set_p0(2.5f);
  settle();
  ASSERT_TRUE(dialog());
  // Copied because Apply closes the dialog and its op goes with it.
  const FilterOp op = dialog()->op;
  // The document fits the reduced side: the live preview and the full-size preview are the applied layer.
  ASSERT_FLOAT_EQ(session().reduced.scale, 1.0f);
  ASSERT_TRUE(dialog()->full.shown && *dialog()->full.shown == op);
  const std::vector<Rgba16> want = expected(op, before).to_vec();
  EXPECT_EQ(layer().to_vec(), want);
  EXPECT_EQ(reduced_layer().to_vec(), want);
  // Shares the previewed tiles' buffers, so the check after Apply can tell tiles that were kept
  // from equal ones computed anew.
  const RasterRgba16 shown = layer();
  run(Command::FilterApply);
  EXPECT_TRUE(held.empty()) << "nothing is computed again";
  EXPECT_TRUE(layer().tiles[0].same_buffer(shown.tiles[0]));
  ASSERT_FALSE(session().history.undo.empty());
  EXPECT_EQ(session().history.undo.back().label, "Gaussian Blur");
  // Undo gives back the very tiles of the opening.
  session().undo();
  for (size_t t = 0; t < before.tiles.size(); ++t) EXPECT_TRUE(layer().tiles[t].same_buffer(before.tiles[t]));
}

TEST_F(FilterDialogTest, CancelRestoresDocumentSelectionAndHistoryWithWorkersRunning) {
  session().set_selection(rect(10.4f, 20.6f, 100.2f, 50.1f));
  const RasterRgba16 before = layer();
  const size_t steps = session().history.undo.size();
  run(Command::FilterUnsharp);
  ASSERT_TRUE(dialog());
  // 300 px wide: the selection's bounds give x1 = 101.
  EXPECT_FLOAT_EQ(dialog()->centre_x, 55.5f);
  // Rows 20.6 to 50.1 widen to whole pixels 20 to 51, and their middle is 35.5; the columns give
  // (10 + 101) / 2 = 55.5.
  EXPECT_FLOAT_EQ(dialog()->centre_y, 35.5f);
  std::get<FilterParams>(dialog()->op.v).p[1] = 3;
  settle();
  // Everything has settled by now, so a changed value is needed to put new work in flight before
  // Escape.
  std::get<FilterParams>(dialog()->op.v).p[1] = 5;
  frame();  // a full-size preview and a 100 % view are now in flight
  ASSERT_FALSE(held.empty());
  w.frame.events = {KeyEvent::press(SpecialKey::Escape)};
  app->logic(w);
  frame();
  EXPECT_FALSE(dialog());
  run_held();  // the late results find nobody
  settle();
  for (size_t t = 0; t < before.tiles.size(); ++t) EXPECT_TRUE(layer().tiles[t].same_buffer(before.tiles[t])) << t;
  // The reduced copy is compared by value with the full-size original, which works because the
  // scale is 1.
  EXPECT_EQ(reduced_layer().to_vec(), before.to_vec());
  EXPECT_EQ(session().history.undo.size(), steps);
  ASSERT_TRUE(session().selection);
  EXPECT_FALSE(app->documents.active_tab->edit_origin);
}

TEST_F(FilterDialogTest, SlowKindsWaitForTheReleaseAndPreviewOffShowsTheUnfilteredLayer) {
  const RasterRgba16 before = layer();
  run(Command::FilterMedian);
  settle();
  const RasterRgba16 median2 = reduced_layer();
  EXPECT_NE(median2.to_vec(), before.to_vec());
  // Median is one of the slow kinds: with the button down, even two frames after the change must
  // leave the old preview standing.
  w.frame.pointer_held = true;
  set_p0(4);
  frame();
  frame();
  EXPECT_EQ(reduced_layer().to_vec(), median2.to_vec()) << "no preview while the button is held";
  w.frame.pointer_held = false;
  settle();
  EXPECT_NE(reduced_layer().to_vec(), median2.to_vec());
  // After the release both the full-size layer and the reduced copy carry the new result.
  EXPECT_EQ(layer().to_vec(), reduced_layer().to_vec());
  dialog()->preview = false;
  settle();
  EXPECT_EQ(reduced_layer().to_vec(), before.to_vec());
  EXPECT_EQ(layer().to_vec(), before.to_vec());
  ASSERT_TRUE(dialog()->loupe_shown);
  EXPECT_FALSE(dialog()->loupe_shown->op) << "the 100 % view shows the photo too";
  run(Command::FilterCancel);
}

TEST_F(FilterDialogTest, ApplyImageRefusesASourceOfAnotherSizeAndKeepsTheDialog) {
  add(200, 200);  // another document, now active
  const uint64_t other = app->documents.active_tab->id();
  run(Command::ApplyImage);
  ASSERT_TRUE(dialog());
  EXPECT_EQ(std::get<ApplyImageSettings>(dialog()->op.v).source_doc, other);
  run(Command::FilterCancel);
  app->documents.activate_tab(0);
  frame();
  run(Command::ApplyImage);
  ASSERT_TRUE(dialog());
  // Refers into the open dialog's op. It stays valid through the refused Apply, which keeps the
  // dialog, and must not be used after the successful one.
  auto& a = std::get<ApplyImageSettings>(dialog()->op.v);
  // Has to be set by hand, since a dialog opened with nothing remembered takes its own document as
  // the source.
  a.source_doc = other;  // 200 x 200 into 300 x 200
  settle();
  run(Command::FilterApply);
  EXPECT_TRUE(dialog()) << "the dialog stays open";
  EXPECT_EQ(app->main_window.toasts.back().text, "The source no longer has the same size as this document.");
  // Subtract of itself with scale 2 and offset 128 levels: mid grey.
  a.source_doc = app->documents.active_tab->id();
  a.blend = 27;
  a.scale = 2;
  a.offset = 128.0f / 255.0f;
  apply();
  EXPECT_FALSE(dialog());
  // A layer minus itself is 0 at every pixel, so the scale has no effect and the offset alone
  // remains: 128 / 255 of 65535 is 32896, whichever pixel is read.
  EXPECT_EQ(layer().pixel_at(17, 33).r, quantize16(128.0f / 255.0f));
}

TEST_F(FilterDialogTest, RememberedApplyImageSourcesThatWentAwayFallBackToMerged) {
  const uint64_t here = app->documents.active_tab->id();
  FilterMemory& memory = cx().state<FilterMemory>();
  ApplyImageSettings gone_layer;
  gone_layer.source_doc = here;
  gone_layer.source = ApplySourceKind::Layer;
  // An id that no layer of this document has.
  gone_layer.layer_id = layer_id() + 999;
  gone_layer.blend = 27;
  memory.apply_image = gone_layer;
  std::optional<FilterOp> op = apply_image_defaults(cx());
  ASSERT_TRUE(op);
  EXPECT_EQ(op->apply_image()->source, ApplySourceKind::Merged);
  EXPECT_EQ(op->apply_image()->blend, 27) << "the rest is kept";
  ApplyImageSettings kept = gone_layer;
  kept.layer_id = layer_id();
  memory.apply_image = kept;
  EXPECT_EQ(apply_image_defaults(cx())->apply_image()->source, ApplySourceKind::Layer);
  ApplyImageSettings closed = kept;
  // The layer id still exists in this document, but the remembered source document is not open, so
  // both the document and the source kind fall back.
  closed.source_doc = here + 12345;
  memory.apply_image = closed;
  op = apply_image_defaults(cx());
  EXPECT_EQ(op->apply_image()->source_doc, here);
  EXPECT_EQ(op->apply_image()->source, ApplySourceKind::Merged);
}

TEST_F(FilterDialogTest, AKeptMaskResultLosesItsGradientParts) {
  Layer& l = session().document.layers.front();
  l.mask = RasterU16::filled(300, 200, 40000);
  l.mask_parts.push_back(MaskPart{MaskShape{MaskShape::Linear{0, 0, 300, 0}}});
  session().paint_target = 1;
  // The mask was put on the document directly, so the reduced copy is brought in line before the
  // dialog previews from it.
  session().sync_reduced();
  run(Command::FilterMaximum);
  settle();
  // With the full-size preview ready, Apply keeps that result instead of computing it, and this is
  // the path under test.
  ASSERT_TRUE(dialog() && dialog()->full.shown);
  run(Command::FilterApply);
  // The gradient parts describe the mask as it was before the filter and would no longer match the
  // filtered pixels.
  EXPECT_TRUE(session().document.layers.front().mask_parts.empty());
}

TEST_F(FilterDialogTest, LargeDocumentsApplyInTheBackgroundAndAWorkerThatCannotStartBreaksNothing) {
  // 2001 x 2000 is 4,002,000 pixels, just above the 4,000,000 at which Apply moves to the
  // background.
  add(2001, 2000);
  // Threads never start: the full-size preview is skipped, the 100 % view stays empty, the apply still works.
  int refused = 0;
  // Returning false reports that the thread could not be started; the job passed in is dropped
  // without being run.
  app->background.spawner = [&](const std::string&, std::function<void()>) {
    ++refused;
    return false;
  };
  run(Command::FilterMinimum);
  frame();
  frame();
  EXPECT_GT(refused, 0);
  ASSERT_TRUE(dialog());
  EXPECT_TRUE(dialog()->full.skipped);
  // Replaces the refusing spawner, so the job Apply starts is held until run_held().
  hold_threads();
  const RasterRgba16 before = layer();
  run(Command::FilterApply);
  EXPECT_FALSE(dialog());
  EXPECT_TRUE(app->background.operation && app->background.operation->filled()) << "above 4,000,000 pixels: the background";
  // The dialog is gone but the layer still has its opening tiles: the filtered ones arrive after
  // the worker has run and a frame has taken them in.
  EXPECT_TRUE(layer().tiles[0].same_buffer(before.tiles[0]));
  run_held();
  frame();
  EXPECT_EQ(session().history.undo.back().label, "Minimum");
  EXPECT_EQ(layer().pixel_at(1000, 1000), expected(filter_dialog_defaults(cx(), 6), before).pixel_at(1000, 1000));
}

TEST_F(FilterDialogTest, AnEmptyResultRestoresTheDocumentWithoutAStep) {
  const size_t steps = session().history.undo.size();
  const RasterRgba16 before = layer();
  // Taken before the layer is overwritten, so it holds the original tiles. The blank layer written
  // next stands for what a preview leaves behind.
  Snapshot snap = session().snapshot();
  set_layer_raster_by_id(session().document, layer_id(),
                         LayerRaster{LayerRaster::Pixels{RasterRgba16::filled(300, 200, Rgba16{}), std::nullopt}});
  // No result makes finish_filter return false and put the snapshot back; adding an undo step here
  // would record a change that never happened.
  EXPECT_FALSE(finish_filter(session(), Finishing{std::move(snap), "x", layer_id(), false}, std::nullopt));
  EXPECT_EQ(session().history.undo.size(), steps);
  EXPECT_TRUE(layer().tiles[0].same_buffer(before.tiles[0]));
}

TEST_F(FilterDialogTest, TheRadiusShowsTheInterfaceLanguagesDecimalSeparator) {
  struct Case {
    Lang lang;
    const char* shown;
    const char* other;
  };
  const Case cases[] = {{Lang::Es, "4,0px", "4.0px"}, {Lang::En, "4.0px", "4,0px"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    app->settings.lang = c.lang;
    run(Command::FilterGaussian);
    ASSERT_TRUE(dialog());
    set_p0(4.0f);
    frame();
    // Both spellings are looked for, so a window that showed the two at once would fail as well.
    EXPECT_TRUE(text_at(c.shown)) << "the radius";
    EXPECT_FALSE(text_at(c.other));
    // The filter commands are unavailable while a dialog is open, so the next language could not
    // open its own without this.
    run(Command::FilterCancel);
    ASSERT_FALSE(dialog());
  }
}

TEST(FilterWindow, LogSliderStepsAndTexts) {
  EXPECT_FLOAT_EQ(log_slider_value(0.0f, 0.1f, 250.0f), 0.1f);
  EXPECT_FLOAT_EQ(log_slider_value(0.5f, 0.1f, 250.0f), 5.0f);  // the geometric middle, in tenths
  // The slider runs geometrically from 0.1 to 250, a ratio of 2500. At 0.8 that is about 52.28,
  // which becomes 52: long lengths move in whole pixels, short ones in tenths.
  EXPECT_FLOAT_EQ(log_slider_value(0.8f, 0.1f, 250.0f), std::round(0.1f * std::exp(0.8f * std::log(2500.0f))));
  EXPECT_FLOAT_EQ(log_slider_value(1.0f, 0.1f, 250.0f), 250.0f);
  EXPECT_EQ(log_slider_format(0.1f), "0.1 px");
  EXPECT_EQ(log_slider_format(12.0f), "12 px");
  EXPECT_EQ(format_two_decimals_comma(1.0f), "1,00");
  EXPECT_EQ(format_two_decimals_comma(0.456f), "0,46");
  // Typed lengths: text that is no finite number is refused; numbers are cut to the range.
  for (const char* bad : {"abc", "nan", "1e40", "", "-inf"}) EXPECT_FALSE(log_slider_position(bad, 0.1f, 250.0f)) << bad;
  EXPECT_FLOAT_EQ(*log_slider_position("999", 0.1f, 250.0f), 1.0f);
  EXPECT_FLOAT_EQ(*log_slider_position("0,01", 0.1f, 250.0f), 0.0f);
  // The unit may be typed along with the number, and the position found for it leads back to the
  // same 12.
  EXPECT_FLOAT_EQ(log_slider_value(*log_slider_position("12 px", 0.1f, 250.0f), 0.1f, 250.0f), 12.0f);
}

TEST(FilterWindow, LoupeRegionIsCutToTheImage) {
  struct Case {
    uint64_t w, h;
    float cx, cy, ppp;
    Region want;
  };
  // The view is 460 x 290 points, multiplied by the pixels per point. Centred at (2000, 1500) it
  // starts at 2000 - 230 = 1770 and 1500 - 145 = 1355. At 2 pixels a point it is 920 x 580, so the
  // furthest start is 4000 - 920 = 3080 and 3000 - 580 = 2420. A centre that is NaN gives the left
  // edge and leaves the other axis alone.
  const Case cases[] = {
      {4000, 3000, 2000, 1500, 1.0f, {1770, 1355, 460, 290}},
      {4000, 3000, 10, 10, 1.0f, {0, 0, 460, 290}},            // near the corner: clamped
      {4000, 3000, 3999, 2999, 2.0f, {3080, 2420, 920, 580}},  // two pixels a point
      {300, 200, 150, 100, 1.0f, {0, 0, 300, 200}},            // smaller than the view: all of it
      {4000, 3000, std::nanf(""), 1500, 1.0f, {0, 1355, 460, 290}},
  };
  for (const Case& c : cases) EXPECT_EQ(loupe_region(c.w, c.h, c.cx, c.cy, c.ppp), c.want) << c.cx;
}

TEST(FilterWindow, LoupeStartsAtTheSelectionsMiddle) {
  Session narrow(Document::new_with_layer(RasterRgba16::filled(100, 80, Rgba16{}), "a"), "a");
  narrow.set_selection(rect(10.4f, 20.6f, 100.2f, 50.1f));
  // The selection's right bound of 101 is cut to the image's width of 100, which gives (10 + 100)
  // / 2 = 55; the wider image below keeps 101 and gives 55.5.
  EXPECT_EQ(loupe_centre(narrow), (std::pair<float, float>{55.0f, 35.5f}));
  Session wide(Document::new_with_layer(RasterRgba16::filled(400, 80, Rgba16{}), "a"), "a");
  wide.set_selection(rect(10.4f, 20.6f, 100.2f, 50.1f));
  EXPECT_EQ(loupe_centre(wide), (std::pair<float, float>{55.5f, 35.5f}));
  Shape inverted = rect(10, 10, 20, 20);
  inverted.invert = true;
  wide.set_selection(inverted);
  // Inverted, the selection reaches every edge of the image, so the middle is that of the whole
  // 400 x 80.
  EXPECT_EQ(loupe_centre(wide), (std::pair<float, float>{200.0f, 40.0f}));
  wide.set_selection(rect(500, 500, 600, 600));  // outside
  // Nothing of the selection lies on the image, so the view starts at the image's own middle.
  EXPECT_EQ(loupe_centre(wide), (std::pair<float, float>{200.0f, 40.0f}));
}

}  // namespace
