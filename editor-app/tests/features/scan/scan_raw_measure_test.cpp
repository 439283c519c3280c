// The raw path of the film-scan measurement: a linear DNG scanned on a camera, read by the development jobs,
// developed in scan mode on the worker, and a GPU failure of that development.
#include <gtest/gtest.h>

#include "app_test_support.h"
#include "develop/develop_defaults.h"
#include "dngwrite.h"
#include "gpu/seam.h"
#include "host/services/develop/develop_service.h"
#include "kit/i18n.h"
#include "log_capture.h"
#include "scan/film_scene.h"
#include "features/scan/workers/measure.h"

namespace {

using Kind = ScanMeasureAnswer::Kind;
using film_scene::Film;

// The fixture negative as the linear light a camera would record of it.
std::shared_ptr<const std::vector<uint8_t>> negative_dng(uint64_t w, uint64_t h) {
  Film f;
  f.linear = true;
  const std::vector<RgbaF32> px = film_scene::negative(f, w, h).to_vec();
  std::vector<float> rgb;
  rgb.reserve(px.size() * 3);
  for (const RgbaF32& p : px) rgb.insert(rgb.end(), {p.r, p.g, p.b});
  DngDesc d;
  d.make = "Kestrava";
  d.model = "Copy Stand";
  d.width = w;
  d.height = h;
  auto bytes = write_linear_dng(d, DngPixels{DngPixels::Kind::Rgb, rgb}, DngColour{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 1, 1}});
  EXPECT_TRUE(bytes.ok());
  return std::make_shared<const std::vector<uint8_t>>(bytes.ok() ? std::move(*bytes) : std::vector<uint8_t>{});
}

struct RawScan : TestHost {
  std::vector<std::pair<std::string, std::function<void()>>> started;
  int converts = 0;
  static constexpr uint64_t W = 360, H = 240;

  RawScan() {
    app->background.spawner = [this](const std::string& name, std::function<void()> body) {
      started.emplace_back(name, std::move(body));
      return true;
    };
    feature::Context(*app, w).state<ScanConversionSteps>().convert = [this](feature::Context&) { ++converts; };
    auto source = std::make_shared<RawSource>();
    source->bytes = negative_dng(W, H);
    source->present = true;
    Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(W, H, Rgba16{30000, 30000, 30000, 65535}), "RAW");
    RawLayer raw;
    raw.source = std::move(source);
    raw.width = W;
    raw.height = H;
    raw.develop = develop_default();
    raw.scan_mode = 1;
    d.layers[0].raw = std::move(raw);
    app->documents.add_document_tab(std::move(d), "scan.dng", std::nullopt);
  }
  RawLayer& raw() { return *app->documents.active_tab->session.document.layers[0].raw; }
  size_t threads(const std::string& name) const {
    return static_cast<size_t>(std::count_if(started.begin(), started.end(), [&](auto& s) { return s.first == name; }));
  }
  void run_jobs() {
    auto jobs = std::exchange(started, {});
    for (auto& [name, body] : jobs) body();
  }
  ScanMeasureAnswer ask() {
    feature::Context c = cx();
    return scanui::measure_scan(c, ScanPurpose::Convert, 0);
  }
  void decode() {
    run_jobs();
    app->development.poll_decode(w);
  }
  size_t toasts_with(std::string_view key) const { return toasts_saying(*app, key); }
};

TEST(ScanRawMeasure, WaitsForTheDecodeThenMeasuresTheDevelopmentInScanMode) {
  RawScan s;
  EXPECT_EQ(s.ask().kind, Kind::Pending);
  EXPECT_EQ(s.toasts_with("scan.raw.wait"), 1u);
  EXPECT_EQ(s.threads("scan-measure"), 0u);
  EXPECT_FALSE(s.cx().state<ScanMeasureState>().key.has_value());  // nothing stored: the user asks again
  s.decode();
  ASSERT_TRUE(s.cx().develop().raw_decode(s.raw())) << "the linear DNG was not read";

  auto c = s.cx();
  const auto key = scanui::scan_measure_key(c);
  ASSERT_TRUE(key.has_value());
  Develop scan_develop = s.raw().develop;
  scan_develop.scan = true;
  EXPECT_EQ(key->text, scan_develop.to_text());
  EXPECT_EQ(key->source, reinterpret_cast<uintptr_t>(s.raw().source.get()));

  EXPECT_EQ(s.ask().kind, Kind::Pending);
  EXPECT_EQ(s.threads("scan-measure"), 1u);
  // The measured source is held with the key, so no later source can take its identity.
  EXPECT_EQ(s.cx().state<ScanMeasureState>().raw_source, s.raw().source);
  s.run_jobs();
  s.app->logic(s.w);
  EXPECT_EQ(s.converts, 1);
  const SharedScanSamples samples = s.cx().state<ScanMeasureState>().samples;
  ASSERT_TRUE(samples);
  EXPECT_EQ(samples->size(), RawScan::W * RawScan::H);

  // Another development setting is another key: measured again, the old samples not reused.
  s.raw().develop.exposure += 0.5f;
  auto c2 = s.cx();
  EXPECT_NE(scanui::scan_measure_key(c2)->text, key->text);
  EXPECT_EQ(s.ask().kind, Kind::Pending);
  EXPECT_EQ(s.threads("scan-measure"), 1u);
}

// Refuses the GPU device, so that a development that needs the GPU fails.
class NoDevice final : public gpu::Seam {
 public:
  bool refuse_device(const gpu::Adapter&) override { return true; }
};

TEST(ScanRawMeasure, AGpuFailureIsLoggedOnceAndTheNextRequestStartsAgain) {
  LogCapture log;
  RawScan s;
  s.raw().develop.distortion = 40;  // a lens correction: the scan development needs the GPU
  (void)s.ask();
  s.decode();
  NoDevice seam;
  gpu::install_seam(&seam);
  EXPECT_EQ(s.ask().kind, Kind::Pending);
  s.run_jobs();
  s.app->logic(s.w);
  gpu::install_seam(nullptr);
  // Without a device the development reports Unavailable (or Failed where the device went away mid-way).
  EXPECT_EQ(log.count("GPU: a film scan couldn't be developed for measuring (Unavailable)") +
                log.count("GPU: a film scan couldn't be developed for measuring (Failed)"),
            1u);
  EXPECT_EQ(s.toasts_with("raw.gpu.failed"), 1u);
  EXPECT_EQ(s.converts, 0);
  EXPECT_FALSE(s.cx().state<ScanMeasureState>().key.has_value());
  // The next request starts from the beginning.
  EXPECT_EQ(s.ask().kind, Kind::Pending);
  EXPECT_EQ(s.threads("scan-measure"), 1u);
}

}  // namespace
