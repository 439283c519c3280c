// A document leaving the program carries its raw layers' current development: a save writes it, a copy with the
// program's own services puts it on the clipboard, instead of the stale pixels the layer still shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "app_test_support.h"
#include "dngwrite.h"
#include "host/raw_output.h"
#include "services/clipboard.h"
#include "services/clipboard_feature.h"

namespace fs = std::filesystem;

namespace {

constexpr Rgba16 STALE{1, 2, 3, 65535};

// A 16 x 12 mid-grey linear DNG held in memory, on a layer that still shows placeholder pixels.
Document stale_raw_document() {
  const std::vector<float> px(16 * 12 * 3, 0.18f);
  DngDesc d;
  d.make = "Kestrava";
  d.model = "Test";
  d.width = 16;
  d.height = 12;
  auto bytes = write_linear_dng(d, DngPixels{DngPixels::Kind::Rgb, px},
                                DngColour{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 1, 1}});
  EXPECT_TRUE(bytes.ok());
  Document doc = Document::new_with_layer(RasterRgba16::filled(16, 12, STALE), "photo.dng");
  RawLayer raw;
  raw.name = "photo.dng";
  raw.source = std::make_shared<RawSource>(
      RawSource{"fp", std::nullopt, std::make_shared<const std::vector<uint8_t>>(std::move(*bytes)), true});
  raw.width = 16;
  raw.height = 12;
  raw.developed_key = 1;  // not the key of its settings: stale
  doc.layers[0].raw = raw;
  return doc;
}

// Whether a full development can run here at all (a GPU, the decoder); the tests skip without one.
bool develops(Document& d) {
  if (!develop_raw_layers_for_output(d).ok()) return false;
  return !(d.layers[0].pixels()->pixel_at(5, 5) == STALE);
}

}  // namespace

TEST(RawOutput, ASaveWritesTheCurrentDevelopment) {
  Document probe = stale_raw_document();
  if (!develops(probe)) GTEST_SKIP() << "no GPU development here";
  const Rgba16 developed = probe.layers[0].pixels()->pixel_at(5, 5);

  AppEnv env;
  FakeWindow w;
  std::unique_ptr<App> app = env.make(w);
  app->thread_spawner = [](const std::string&, std::function<void()> body) {
    body();
    return true;
  };
  std::optional<Rgba16> written;
  app->psd_save = [&](const Document& d, const fs::path&, bool) -> Result<void> {
    written = d.layers[0].pixels()->pixel_at(5, 5);
    return {};
  };
  Session s(stale_raw_document(), "photo");
  s.save.path = env.dir() / "photo.psd";
  app->add_document(std::move(s));
  ASSERT_TRUE(app->save_document(w, false));
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, developed);
}

TEST(RawOutput, ACopyWithTheProgramsServicesTakesTheCurrentDevelopment) {
  Document probe = stale_raw_document();
  if (!develops(probe)) GTEST_SKIP() << "no GPU development here";
  Session s(stale_raw_document(), "photo");
  std::optional<CopyRequest> r = clipboard::copy_request(s, false, false);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->needs_raw_development);
  const ClipboardFeature feature;
  auto bytes = clipboard::prepare_clipboard_image(*r, feature.copy_services);
  ASSERT_TRUE(bytes) << "the copy failed";
  ASSERT_EQ(bytes->size(), 16u * 12u * 4u);
  // Not the placeholder's near-black.
  EXPECT_GT((*bytes)[(5 * 16 + 5) * 4 + 1], 20);
}
