// Loading channels as the selection on the GPU (lavapipe): the composite by luminosity times alpha, a colour
// channel by its component, Shift and Alt with and without a selection, an empty channel, and a composite
// forced to fail through the GPU core's seam, which toasts and changes nothing. And the view's histogram
// sampled from the real view composite after the view step.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "commands/channel_commands.h"
#include "gpu/context.h"
#include "gpu/seam.h"
#include "panels/histogram_section.h"
#include "tools/tool_ui_fixture.h"
#include "host/services/commands/commands_service.h"

namespace {

class FailingSeam final : public gpu::Seam {
 public:
  std::optional<std::pair<gpu::ErrorFilter, std::string>> error_on_submit(const gpu::Device&) override {
    return std::make_pair(gpu::ErrorFilter::Internal, std::string("injected"));
  }
};

class ChannelActionsTest : public ToolUiTest {
 protected:
  // 8 x 8: white and opaque, with a black pixel at (1, 1), a clear one at (2, 2) and pure blue at (3, 3).
  void open_pixels() {
    RasterRgba16 px = RasterRgba16::filled_rgba16(8, 8, Rgba16{65535, 65535, 65535, 65535});
    px.pixel_mut(1, 1) = Rgba16{0, 0, 0, 65535};
    px.pixel_mut(2, 2) = Rgba16{65535, 65535, 65535, 0};
    px.pixel_mut(3, 3) = Rgba16{0, 0, 65535, 65535};
    app->documents.add_document(Session(Document::new_with_layer(std::move(px), "photo"), "photo"));
    feature::Context(*app).library().show(false);
  }
  Session& session() { return app->documents.active_tab->session; }
  uint16_t selected(uint64_t x, uint64_t y) { return session().selection_mask->pixel_at(x, y); }
  void load(ChannelView v, bool add, bool subtract) {
    feature::Context cx(*app, w);
    load_channel_as_selection(cx, v, add, subtract);
  }
  size_t toasts_with(const std::string& text) {
    size_t n = 0;
    for (const auto& [t, error] : app->main_window.pending_toasts) n += t == text;
    for (const auto& t : app->main_window.toasts) n += t.text == text;
    return n;
  }
};

const ChannelView COMPOSITE{};
const ChannelView BLUE{ChannelView::Kind::Colour, 2};
const ChannelView FOURTH{ChannelView::Kind::Colour, 3};

}  // namespace

TEST_F(ChannelActionsTest, CompositeSelectsByLuminosityTimesAlpha) {
  if (!gpu_present()) GTEST_SKIP() << "no GPU context";
  open_pixels();
  load(COMPOSITE, false, false);
  ASSERT_TRUE(session().selection_mask);
  EXPECT_EQ(selected(5, 5), 65535);
  EXPECT_EQ(selected(1, 1), 0);
  EXPECT_EQ(selected(2, 2), 0);
  EXPECT_NEAR(selected(3, 3), 0.11 * 65535, 40);
  EXPECT_EQ(session().history.undo.back().label, "Selection");
}

TEST_F(ChannelActionsTest, AColourChannelSelectsByItsComponentAndTheFourthOfRgbIsBlue) {
  if (!gpu_present()) GTEST_SKIP() << "no GPU context";
  open_pixels();
  load(BLUE, false, false);
  EXPECT_EQ(selected(3, 3), 65535);
  EXPECT_EQ(selected(1, 1), 0);
  // Through the command, with the view on a fourth channel an RGB document does not have.
  session().set_selection(std::nullopt);
  app->documents.active_tab->channel_view = FOURTH;
  feature::Context cx(*app, w);
  cx.commands().execute(cx.window(), Command::ChannelLoad);
  ASSERT_TRUE(session().selection_mask);
  EXPECT_EQ(selected(3, 3), 65535);
  EXPECT_EQ(selected(1, 1), 0);
}

TEST_F(ChannelActionsTest, ShiftAndAltCombineWithTheSelection) {
  if (!gpu_present()) GTEST_SKIP() << "no GPU context";
  open_pixels();
  const size_t before = session().history.undo.size();
  // Alt (with or without Shift) and no selection: nothing at all.
  load(COMPOSITE, false, true);
  load(COMPOSITE, true, true);
  EXPECT_FALSE(session().selection);
  EXPECT_EQ(session().history.undo.size(), before);
  // Shift alone and no selection: the channel becomes the selection.
  load(BLUE, true, false);
  ASSERT_TRUE(session().selection_mask);
  EXPECT_EQ(selected(3, 3), 65535);
  EXPECT_EQ(selected(5, 5), 65535);
  EXPECT_EQ(selected(1, 1), 0);
  // Shift adds, Shift and Alt take away (Alt wins).
  Shape corner;
  corner.v = Shape::Rect{0, 0, 2, 2};
  app->documents.replace_selection(corner);
  load(BLUE, true, false);
  EXPECT_EQ(selected(1, 1), 65535);  // from the rectangle
  EXPECT_EQ(selected(3, 3), 65535);  // from the channel
  EXPECT_EQ(selected(6, 6), 65535);
  app->documents.replace_selection(corner);
  Shape all;
  all.v = Shape::Rect{0, 0, 8, 8};
  app->documents.replace_selection(all);
  load(BLUE, true, true);
  EXPECT_EQ(selected(3, 3), 0);
  EXPECT_EQ(selected(1, 1), 65535);  // black: nothing taken away
}

TEST_F(ChannelActionsTest, AnEmptyChannelOrAFailedCompositeToastsAndChangesNothing) {
  if (!gpu_present()) GTEST_SKIP() << "no GPU context";
  open_pixels();
  Shape corner;
  corner.v = Shape::Rect{0, 0, 2, 2};
  app->documents.replace_selection(corner);
  const size_t steps = session().history.undo.size();
  session().document.channels.push_back(Channel{"Alpha 1", RasterU16::new_constant_plane(8, 8, 0)});
  load({ChannelView::Kind::Alpha, 0}, false, false);
  EXPECT_EQ(toasts_with("That channel is empty: there is nothing to select."), 1u);
  // A missing mask or channel: nothing, silently.
  load({ChannelView::Kind::Alpha, 5}, false, false);
  load({ChannelView::Kind::Mask, 0}, false, false);
  EXPECT_EQ(session().history.undo.size(), steps);

  const std::string gpu_failed =
      "The GPU couldn't composite the image, so nothing was done. Please try again; the log has the details.";
  FailingSeam seam;
  gpu::install_seam(&seam);
  for (const ChannelView v : {COMPOSITE, BLUE}) {
    app->main_window.toasts.clear();
    app->main_window.pending_toasts.clear();
    load(v, true, false);
    EXPECT_EQ(toasts_with(gpu_failed), 1u);
  }
  gpu::install_seam(nullptr);
  EXPECT_EQ(session().history.undo.size(), steps);
  ASSERT_TRUE(session().selection_mask);
  EXPECT_EQ(selected(1, 1), 65535);
  EXPECT_EQ(selected(5, 5), 0);
}

TEST_F(ChannelActionsTest, TheHistogramIsCountedOnTheGpuFromTheViewAfterTheViewStep) {
  if (!gpu_present()) GTEST_SKIP() << "no GPU context";
  // 16 x 16 white; at rest every 4th pixel each way is counted: (4, 4) black, (8, 8) clear, (12, 0) blue, and
  // (1, 1) black but between the samples.
  RasterRgba16 px = RasterRgba16::filled_rgba16(16, 16, Rgba16{65535, 65535, 65535, 65535});
  px.pixel_mut(4, 4) = Rgba16{0, 0, 0, 65535};
  px.pixel_mut(8, 8) = Rgba16{65535, 65535, 65535, 0};
  px.pixel_mut(12, 0) = Rgba16{0, 0, 65535, 65535};
  px.pixel_mut(1, 1) = Rgba16{0, 0, 0, 65535};
  app->documents.add_document(Session(Document::new_with_layer(std::move(px), "photo"), "photo"));
  feature::Context(*app).library().show(false);
  feature::Context cx(*app, w);
  EXPECT_EQ(view_histogram(cx, app->documents.active_tab->id()), nullptr);
  app->view.view_step(w);
  // The count is started in one frame and read in a later one; the frame never waits for it.
  const HistogramCounts* c = nullptr;
  for (int frame = 0; frame < 2000 && !(c && c->valid); ++frame) {
    sample_view_histogram(cx);
    c = view_histogram(cx, app->documents.active_tab->id());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(c->valid);
  EXPECT_EQ(c->red[255], 13u);
  EXPECT_EQ(c->red[0], 2u);
  EXPECT_EQ(c->blue[255], 14u);
  EXPECT_EQ(c->luma[0], 1u);
  const HistogramLook look = histogram_look(*c);
  EXPECT_EQ(look.light_colour, (std::array<uint8_t, 3>{235, 235, 235}));
  EXPECT_EQ(look.dark_colour, (std::array<uint8_t, 3>{235, 235, 235}));  // the black pixel
  // An unchanged view starts nothing new: the counts stay as they are.
  HistogramCounts before = *c;
  sample_view_histogram(cx);
  EXPECT_EQ(view_histogram(cx, app->documents.active_tab->id())->red, before.red);
}

TEST_F(ChannelActionsTest, ACmykViewReadsItsKPlaneBackForTheBlackThumbnail) {
  if (!gpu_present()) GTEST_SKIP() << "no GPU context";
  // 16 x 16 CMYK: opaque colour at (0.2, 0.4, 0.6) and black ink at 0.6 on the left half, none on the right.
  Document d = Document::new_with_layer(
      RasterRgba16::filled_rgba16(16, 16, Rgba16{13107, 26214, 39321, 65535}), "photo");
  d.mode = Mode::Cmyk;
  RasterRgba16 k = RasterRgba16::filled_rgba16(16, 16, Rgba16{0, 0, 0, 65535});
  for (uint64_t y = 0; y < 16; ++y)
    for (uint64_t x = 0; x < 8; ++x) k.pixel_mut(x, y) = Rgba16{39321, 0, 0, 65535};
  d.layers[0].k_plane = std::move(k);
  app->documents.add_document(Session(std::move(d), "photo"));
  feature::Context(*app).library().show(false);
  app->view.view_step(w);
  feature::Context cx(*app, w);
  const std::optional<feature::ViewPixels> px = cx.view().view_pixels(4, 4);
  ASSERT_TRUE(px);
  ASSERT_EQ(px->k.size(), px->width * px->height);
  EXPECT_NEAR(px->k[0], 0.6f, 2e-3f);
  EXPECT_NEAR(px->k[px->width - 1], 0.0f, 2e-3f);
  EXPECT_NEAR(px->rgba[1], 0.4f, 2e-3f);
  // An RGB view carries no K plane.
  open_pixels();
  app->view.view_step(w);
  const std::optional<feature::ViewPixels> rgb = feature::Context(*app, w).view().view_pixels(4, 4);
  ASSERT_TRUE(rgb);
  EXPECT_TRUE(rgb->k.empty());
}
