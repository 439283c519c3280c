// The Eyedropper: the composite colour under a click or a drag becomes the main colour; points off the photo
// change nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tools/gesture_replay.h"
#include "host/app_internal.h"
#include "host/services/tools/tools_service.h"
#include "features/eyedropper/eyedropper_tool.h"

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// 4 x 3: a grey-blue bottom layer and, above it, a transparent layer with one orange pixel at (3, 2) and one
// half-covering green pixel at (0, 1). The bottom layer stays active: the pick reads the composite.
Document two_layers() {
  Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(4, 3, Rgba16{13107, 26214, 39321, 65535}), "a");
  RasterRgba16 top = RasterRgba16::filled_rgba16(4, 3, Rgba16{});
  top.pixel_mut(3, 2) = Rgba16{65535, 32768, 0, 65535};
  top.pixel_mut(0, 1) = Rgba16{0, 65535, 0, 32768};
  d.add_layer("b", std::move(top));
  d.active = 0;
  return d;
}

struct Bench : TestHost {
  explicit Bench(Document d) {
    app->documents.add_document(Session(std::move(d), "pick"));
    set_main(0.5f, 0.5f, 0.5f);
  }
  void set_main(float r, float g, float b) {
    float* c = cx().tools().main_colour();
    c[0] = r, c[1] = g, c[2] = b;
  }
  std::array<float, 3> main() {
    const float* c = cx().tools().main_colour();
    return {c[0], c[1], c[2]};
  }
};

void expect_colour(const std::array<float, 3>& got, const std::array<float, 3>& want) {
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 2e-3f) << "lane " << i;
}

TEST(Eyedropper, SamplesTheCompositeAtThePixel) {
  const std::array<float, 3> grey_blue{0.2f, 0.4f, 0.6f};
  struct Case {
    const char* name;
    float x, y;
    std::array<float, 3> want;
  };
  const Case cases[] = {
      {"the bottom layer where the top is empty", 1.2f, 0.7f, grey_blue},
      {"the layer above, though the bottom one is active", 3.0f, 2.0f, {1.0f, 32768 / 65535.0f, 0.0f}},
      {"the last column and row at width - 0.5", 3.5f, 2.5f, {1.0f, 32768 / 65535.0f, 0.0f}},
      // Straight half-covering green over grey-blue: the mix of the two.
      {"a half-covering pixel mixes with what is below", 0.5f, 1.5f, {0.1f, 0.7f, 0.3f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b(two_layers());
    feature::Context cx = b.cx();
    eyedropper_sample(cx, c.x, c.y);
    expect_colour(b.main(), c.want);
  }
}

TEST(Eyedropper, PointsOffThePhotoKeepTheColour) {
  const float points[][2] = {{4.0f, 1.0f}, {1.0f, 3.0f}, {-0.01f, 1.0f}, {1.0f, -2.0f}, {NaN, 1.0f}, {1.0f, NaN}};
  for (const auto& p : points) {
    SCOPED_TRACE(testing::Message() << p[0] << ", " << p[1]);
    Bench b(two_layers());
    feature::Context cx = b.cx();
    eyedropper_sample(cx, p[0], p[1]);
    expect_colour(b.main(), {0.5f, 0.5f, 0.5f});
  }
}

TEST(Eyedropper, GrayDocumentsGiveTheirGrey) {
  Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(2, 2, Rgba16{19661, 19661, 19661, 65535}), "g");
  d.mode = Mode::Gray;
  Bench b(std::move(d));
  feature::Context cx = b.cx();
  eyedropper_sample(cx, 1.0f, 1.0f);
  const std::array<float, 3> got = b.main();
  EXPECT_NEAR(got[0], got[1], 1e-5f);
  EXPECT_NEAR(got[1], got[2], 1e-5f);
  EXPECT_GT(got[0], 0.05f);
  EXPECT_LT(got[0], 0.95f);
}

// Through the tool's gesture as the canvas hands it: a click picks, and each frame of a drag picks again where
// the pointer is; a drag that leaves the photo keeps the last colour it had on it.
TEST(Eyedropper, ClickAndDragThroughTheTool) {
  Bench b(two_layers());
  // Zoom 10 from the origin (100, 100): image pixel (3, 2) lies at screen (130..140, 120..130).
  const auto frames = gesture_replay::parse(nlohmann::json::parse(R"({
    "view": {"origin": [100, 100], "zoom": 10},
    "frames": [
      {"t": 0.0, "clicked": true, "pointer": [135, 125], "press": [135, 125]}
    ]})"));
  gesture_replay::play(*b.app, b.w, ToolId::Eyedropper, frames);
  expect_colour(b.main(), {1.0f, 32768 / 65535.0f, 0.0f});

  const auto drag = gesture_replay::parse(nlohmann::json::parse(R"({
    "view": {"origin": [100, 100], "zoom": 10},
    "frames": [
      {"t": 0.0, "held": true, "pointer": [135, 125], "press": [135, 125]},
      {"t": 0.1, "held": true, "drag_started": true, "dragged": true, "pointer": [112, 105], "press": [135, 125]},
      {"t": 0.2, "held": true, "dragged": true, "pointer": [115, 103], "press": [135, 125]}
    ]})"));
  gesture_replay::play(*b.app, b.w, ToolId::Eyedropper, drag);
  expect_colour(b.main(), {0.2f, 0.4f, 0.6f});
  const auto off = gesture_replay::parse(nlohmann::json::parse(R"({
    "view": {"origin": [100, 100], "zoom": 10},
    "frames": [
      {"t": 0.3, "held": true, "dragged": true, "pointer": [135, 125], "press": [135, 125]},
      {"t": 0.4, "held": true, "dragged": true, "pointer": [300, 300], "press": [135, 125]},
      {"t": 0.5, "drag_stopped": true, "pointer": [300, 300], "press": [135, 125]}
    ]})"));
  gesture_replay::play(*b.app, b.w, ToolId::Eyedropper, off);
  expect_colour(b.main(), {1.0f, 32768 / 65535.0f, 0.0f});
  EXPECT_TRUE(b.app->documents.active_tab->session.history.undo.empty());
}

}  // namespace
