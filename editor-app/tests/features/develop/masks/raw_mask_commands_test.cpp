// The development-mask commands: when they are offered, what they do to the drawing state, and the bracket keys
// that step the mask brush while it is on and the painting brush otherwise.
#include <gtest/gtest.h>

#include <cmath>

#include "features/develop/masks/raw_mask_commands.h"
#include "features/develop/masks/brush_section.h"
#include "features/develop/masks/raw_masks_fixture.h"
#include "host/services/develop/develop_service.h"
#include "host/services/commands/commands_service.h"

namespace {

using feature::MASK_NONE;

struct RawMaskCommandsTest : RawMasksFixture, ::testing::Test {
  std::vector<std::pair<std::string, std::function<void()>>> started;

  RawMaskCommandsTest() {
    app->background.spawner = [this](const std::string& name, std::function<void()> body) {
      started.emplace_back(name, std::move(body));
      return true;
    };
    app->development.jobs->decode_steps = fake_raw_steps(false);
  }
  // Reads the photo as the development would: afterwards its source counts as read.
  void read_source() {
    feature::Context(*app, w).develop().request_develop(raw());
    for (auto& [name, body] : std::exchange(started, {})) body();
    app->development.poll_decode(w);
  }
  bool available(Command c) { return app->commands.available(c); }
  void run(Command c) { app->commands.execute(w, c); }
};

TEST_F(RawMaskCommandsTest, OfferedOnlyForAReadRawPhoto) {
  const Command all[] = {Command::MaskLinear, Command::MaskRadial, Command::MaskBrush, Command::MaskOverlay};
  app->documents.add_document_tab(Document::new_with_layer(RasterRgba16::filled_rgba16(8, 8, Rgba16{}), "plain"),
                                  "plain", std::nullopt);
  for (Command c : all) EXPECT_FALSE(available(c)) << "a pixel layer";
  open_raw();
  for (Command c : all) EXPECT_FALSE(available(c)) << "the source is still being read";
  read_source();
  for (Command c : all) EXPECT_TRUE(available(c));
  tab().session.paint_target = 1;
  for (Command c : all) EXPECT_FALSE(available(c)) << "the mask target is on";
  tab().session.paint_target = 0;
  raw().develop.scan = true;
  for (Command c : all) EXPECT_FALSE(available(c)) << "a film scan";
}

TEST_F(RawMaskCommandsTest, DrawingCommandsToggleNewMasks) {
  open_raw();
  read_source();
  picks().fringe_pick = feature::PickTarget{1, 1};
  struct Step {
    Command c;
    uint8_t drawing, mode;
  };
  // Shift+M, then Shift+K switches linear to the brush, Shift+K again stops; Shift+R twice leaves nothing.
  const Step steps[] = {{Command::MaskLinear, 0, MASK_NONE}, {Command::MaskBrush, 2, MASK_NONE},
                        {Command::MaskBrush, MASK_NONE, MASK_NONE}, {Command::MaskRadial, 1, MASK_NONE},
                        {Command::MaskRadial, MASK_NONE, MASK_NONE}};
  for (const Step& s : steps) {
    st().brush_erase = true;
    run(s.c);
    EXPECT_EQ(st().drawing, s.drawing) << command::label_key(s.c);
    EXPECT_EQ(st().drawing_mode, s.mode);
    EXPECT_FALSE(st().brush_erase) << "erase goes off either way";
  }
  EXPECT_FALSE(picks().fringe_pick) << "starting a mask disarms the eyedroppers";
  // The brush command stops the brush in any mode (painting into an existing mask too).
  st().drawing = 2;
  st().drawing_mode = 1;
  run(Command::MaskBrush);
  EXPECT_EQ(st().drawing, MASK_NONE);
  // The linear command while a linear part is being added to a mask starts a new mask instead.
  st().drawing = 0;
  st().drawing_mode = 2;
  run(Command::MaskLinear);
  EXPECT_EQ(st().drawing, 0);
  EXPECT_EQ(st().drawing_mode, MASK_NONE);
  run(Command::MaskOverlay);
  EXPECT_TRUE(st().overlay);
  run(Command::MaskOverlay);
  EXPECT_FALSE(st().overlay);
  EXPECT_EQ(RawMasksFixture::steps(), 0u) << "no command here is an edit of the document";
}

TEST_F(RawMaskCommandsTest, BracketKeysStepTheMaskBrushWhileItIsOn) {
  open_raw();
  read_source();
  feature::Context cx(*app, w);
  st().drawing = 2;
  for (int i = 0; i < 5; ++i) run(Command::BrushBigger);
  EXPECT_NEAR(st().brush.size, 0.06f * std::pow(1.18f, 5.0f), 1e-6f);
  EXPECT_NEAR(st().brush.size, 0.1373f, 1e-4f);
  struct Case {
    Command c;
    float size, feather, want_size, want_feather;
  };
  const Case cases[] = {
      {Command::BrushSmaller, 0.00055f, 0.5f, 0.0005f, 0.5f},  // not 0.000466
      {Command::BrushBigger, 0.55f, 0.5f, 0.6f, 0.5f},
      {Command::BrushSofter, 0.1f, 0.95f, 0.1f, 1.0f},
      {Command::BrushHarder, 0.1f, 0.05f, 0.1f, 0.0f},
  };
  for (const Case& k : cases) {
    st().brush.size = k.size;
    st().brush.feather = k.feather;
    EXPECT_TRUE(raw_mask_brush_adjust(cx, k.c));
    EXPECT_NEAR(st().brush.size, k.want_size, 1e-7f);
    EXPECT_NEAR(st().brush.feather, k.want_feather, 1e-6f);
  }
  // With the brush off (nothing drawn, or another kind) the painting brush takes the keys.
  for (uint8_t drawing : {MASK_NONE, uint8_t{0}}) {
    st().drawing = drawing;
    const feature::MaskBrush before = st().brush;
    const float painting = app->settings.brush[0];
    run(Command::BrushBigger);
    EXPECT_EQ(st().brush.size, before.size);
    EXPECT_GT(app->settings.brush[0], painting);
  }
}

TEST(MaskBrushSection, SizeSliderRange) {
  struct Case {
    float longer, min, max;
  };
  // 6000 x 4000: 3 px to 3600 px; a longer side of 1000 px starts at 1 px (a size of 0.001).
  const Case cases[] = {{6000, 3, 3600}, {1000, 1, 600}, {1, 1, 2}};
  for (const Case& c : cases) {
    const maskui::SizeRange r = maskui::brush_size_range(c.longer);
    EXPECT_FLOAT_EQ(r.min, c.min) << c.longer;
    EXPECT_FLOAT_EQ(r.max, c.max) << c.longer;
  }
}

}  // namespace
