// The job behind the "before" image: neutral redevelopment of RAW layers, adjustment layers hidden, the
// composite on the GPU, and every way it gives nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "host/app.h"
#include "host/app_store.h"
#include "host/compare_services.h"
#include "document/develop_jobs.h"
#include "app_test_support.h"
#include "canvas/canvas_view.h"
#include "canvas/compare_job.h"
#include "document/document.h"
#include "gpu/context.h"
#include "shell/logfile.h"
#include "raster/job.h"
#include "quiet_window.h"
#include "log_capture.h"
#include "test_support.h"

namespace {

TEST(CompareJob, ComparisonDevelopmentIsNeutralButKeepsScanDustAndProcess) {
  Develop own;
  own.temperature = 12;
  own.exposure = 1.5f;
  own.contrast = 30;
  own.noise_color = 0.9f;
  own.sharpen = 0.1f;
  own.capture = 0.2f;
  own.capture_radius = 2;
  own.vignette = -20;
  own.ca_auto = false;
  own.lens_profile = false;
  own.lens_id = 77;
  own.lens_ca = 0.3f;
  own.look = Look::Vivid;
  own.hsl[3][1] = 40;
  own.defringe.purple.amount = 5;
  own.defringe.view = true;
  own.bw = Bw::of_kind(BwKind::Rich);
  own.masks.list = std::make_shared<const std::vector<rawmask::Mask>>(1);
  own.scan = true;
  own.dust = true;
  own.process = 2;
  const Develop d = comparison_develop(own);

  Develop expected;  // the fresh record already holds most neutral values
  expected.capture = 1.0f;
  expected.ca_auto = true;
  expected.lens_profile = true;
  expected.scan = true;
  expected.dust = true;
  expected.process = 2;
  EXPECT_EQ(d, expected) << d.to_text();
  EXPECT_EQ(d.look, Look::Standard);
  EXPECT_FALSE(d.bw);
}

gpu::Result<gpu::ContextRef> gpu_context() { return gpu::context(); }

RasterRgba16 plain(uint64_t w, uint64_t h, Rgba16 v) { return RasterRgba16::filled_rgba16(w, h, v); }

// A document with a RAW layer at the bottom and an exposure adjustment above it.
Document raw_document(uint64_t w, uint64_t h, bool dust) {
  Document d = Document::new_with_layer(plain(w, h, {60000, 60000, 60000, 65535}), "photo");
  RawLayer raw;
  raw.develop.exposure = 2.0f;
  raw.develop.dust = dust;
  raw.width = w;
  raw.height = h;
  d.layers[0].raw = raw;
  Adjustments a;
  a.exposure = 2.0f;
  d.add_layer("brighter", a);
  d.active = 0;  // the RAW layer is the one being compared
  return d;
}

std::shared_ptr<const DecodedRaw> decoded(uint64_t w, uint64_t h, float light = 0.5f) {
  auto raw = std::make_shared<DecodedRaw>();
  raw->width = w;
  raw->height = h;
  raw->pixels = LinearPixelsF32{RgbPlane(w * h, Rgb{light, light, light})};
  raw->has_infrared = true;  // dust repairs come from an infrared plane
  return raw;
}

struct Seen {
  int calls = 0;
  uint64_t width = 0, height = 0, source_width = 0, source_height = 0;
  float scale = 0;
  Develop develop;
  bool dust = false;
};

// A development that records what it was asked and gives a fixed dark grey at the asked size.
CompareDeveloper recording(Seen& seen, Rgba16 colour = {10000, 20000, 30000, 65535}) {
  return [&seen, colour](const CompareDevelopRequest& r) -> Result<DevelopedLayer> {
    ++seen.calls;
    seen.width = r.width;
    seen.height = r.height;
    seen.source_width = r.decoded->width;
    seen.source_height = r.decoded->height;
    seen.scale = r.scale;
    seen.develop = r.raw->develop;
    seen.dust = r.raw->develop.dust;
    return DevelopedLayer{plain(r.width, r.height, colour), std::nullopt};
  };
}

TEST(CompareJob, ReducedRunRedevelopsAtTheCopysScaleAndHidesAdjustments) {
  if (!gpu_context()) GTEST_SKIP() << "no GPU context";
  Seen seen;
  CompareJobInput in;
  in.document = raw_document(1000, 500, false);
  in.sources = {CompareSource{0, decoded(1000, 500)}};
  in.develop = recording(seen);
  in.reduced_max_side = [] { return uint64_t{100}; };
  auto job = Job::create();
  std::optional<BeforeImage> out = compare_job(in, *job);
  ASSERT_TRUE(out);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.width, 100u);
  EXPECT_EQ(seen.height, 50u);
  EXPECT_EQ(seen.source_width, 1000u);  // the whole photo: the development brings it to the scale
  EXPECT_EQ(seen.source_height, 500u);
  EXPECT_FLOAT_EQ(seen.scale, 0.1f);
  EXPECT_EQ(seen.develop.exposure, 0.0f);
  EXPECT_FLOAT_EQ(out->scale, 0.1f);
  EXPECT_EQ(out->raster.width, 100u);
  EXPECT_EQ(out->raster.height, 50u);
  // The developed grey shows as it is: the adjustment layer above it (+2 stops) is hidden.
  const RgbaF32 px = out->raster.pixel_at(50, 25);
  EXPECT_NEAR(px[0], 10000.0f / 65535.0f, 2e-3f);
  EXPECT_NEAR(px[1], 20000.0f / 65535.0f, 2e-3f);
  EXPECT_NEAR(px[2], 30000.0f / 65535.0f, 2e-3f);
  EXPECT_NEAR(px[3], 1.0f, 1e-4f);
  // The document handed in is untouched: the job works on its own copy.
  EXPECT_TRUE(in.document.layers[1].visible);
  EXPECT_EQ(in.document.layers[0].pixels()->pixel_at(0, 0)[0], 60000);
}

TEST(CompareJob, FullRunKeepsPlainLayersAndKeepsTheDustSwitch) {
  if (!gpu_context()) GTEST_SKIP() << "no GPU context";
  Seen seen;
  CompareJobInput in;
  in.document = raw_document(64, 32, true);
  // A plain pixel layer with a mask that hides its left half, above everything: it stays as it is.
  const size_t top = in.document.add_layer("paint", plain(64, 32, {65535, 0, 0, 65535}));
  RasterU16 mask = RasterU16::filled(64, 32, uint16_t{0});
  for (uint64_t y = 0; y < 32; ++y)
    for (uint64_t x = 32; x < 64; ++x) mask.pixel_mut(x, y) = 65535;
  in.document.layers[top].mask = mask;
  in.sources = {CompareSource{0, decoded(64, 32)}, CompareSource{7, decoded(4, 4)}};  // 7: no such layer
  in.full = true;
  in.develop = recording(seen);
  auto job = Job::create();
  std::optional<BeforeImage> out = compare_job(in, *job);
  ASSERT_TRUE(out);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.width, 64u);
  EXPECT_FLOAT_EQ(seen.scale, 1.0f);
  EXPECT_TRUE(seen.dust);  // the layer's dust switch reaches the development
  EXPECT_FLOAT_EQ(out->scale, 1.0f);
  EXPECT_NEAR(out->raster.pixel_at(10, 10)[0], 10000.0f / 65535.0f, 2e-3f);  // masked off: the developed grey
  EXPECT_NEAR(out->raster.pixel_at(50, 10)[0], 1.0f, 1e-3f);                 // the red paint
  EXPECT_NEAR(out->raster.pixel_at(50, 10)[1], 0.0f, 1e-3f);
}

TEST(CompareJob, FailuresAndStopsGiveNothing) {
  LogCapture log;
  CompareJobInput in;
  in.document = raw_document(40, 20, false);
  in.sources = {CompareSource{0, decoded(40, 20)}};
  in.full = true;
  in.develop = [](const CompareDevelopRequest&) -> Result<DevelopedLayer> {
    return fail(FileError{"decoder lost", FileErrorKind::RawDevelop});
  };
  auto job = Job::create();
  EXPECT_FALSE(compare_job(in, *job));
  EXPECT_EQ(log.count("before/after: RAW development failed (decoder lost)"), 1u);

  // A stopped development is not a failure worth a line.
  in.develop = [](const CompareDevelopRequest&) -> Result<DevelopedLayer> {
    return fail(FileError{"stopped", FileErrorKind::Cancelled});
  };
  EXPECT_FALSE(compare_job(in, *job));
  EXPECT_EQ(log.count("before/after: RAW development failed"), 1u);

  // A job stopped while it developed gives nothing, even when the developments succeeded.
  Seen seen;
  in.develop = recording(seen);
  job->cancel();
  EXPECT_FALSE(compare_job(in, *job));
  EXPECT_EQ(seen.calls, 1);
}

TEST(CompareJob, TheFrameStartsARunWithTheRawLayersSourcesOrAsksForThemFirst) {
  if (!gpu_context()) GTEST_SKIP() << "no GPU context";
  AppEnv env;
  QuietWindow w;
  const std::unique_ptr<App> made = env.make(w, TestAppOptions{});
  App& app = *made;
  app.documents.add_document(Session(raw_document(300, 200, false), "photo"));
  app.view.canvas_state() = std::make_shared<CanvasState>();
  CanvasTab& t = app.view.canvas_state()->tab(app.documents.active_tab->id());
  t.compare.mode = CompareMode::Before;
  std::vector<size_t> asked;
  std::shared_ptr<const DecodedRaw> source;  // not decoded yet
  Seen seen;
  CompareServices& services = app.view.canvas_state()->compare_services;
  services.find_developed_raw = [&](const Document&, size_t) { return source; };
  services.request_develop = [&](uint64_t, size_t layer) { asked.push_back(layer); };
  services.develop = recording(seen);
  app.view.schedule_compare(w);
  EXPECT_EQ(asked, std::vector<size_t>{0});  // the photo must be decoded first: no run yet
  EXPECT_FALSE(t.compare.job);
  source = decoded(300, 200);
  app.view.schedule_compare(w);
  ASSERT_TRUE(t.compare.job);
  EXPECT_FALSE(t.compare.job->full);
  for (int i = 0; i < 500 && !t.compare.result; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    app.view.schedule_compare(w);
  }
  ASSERT_TRUE(t.compare.result);
  EXPECT_EQ(t.compare.result_full, 0);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(t.compare.result->raster.width, 300u);  // the canvas asks for copies larger than this photo
}

// A raw document whose layer's photo is the source, given three bytes held in memory (a photo these tests never
// decode for real).
Document raw_document_with_bytes(uint64_t w, uint64_t h, const std::shared_ptr<RawSource>& source) {
  Document doc = raw_document(w, h, false);
  source->fingerprint = "photo";
  source->bytes = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3});
  doc.layers[0].raw->source = source;
  return doc;
}

// Without services handed in, the program's own are used: the photo the development jobs hold for the layer's
// source, its decode asked for while there is none, and the real development with the neutral settings.
TEST(CompareJob, TheProgramDevelopsBeforeFromThePhotoTheDevelopmentJobsHold) {
  if (!gpu_context()) GTEST_SKIP() << "no GPU context";
  AppEnv env;
  QuietWindow w;
  const std::unique_ptr<App> made = env.make(w, TestAppOptions{});
  App& app = *made;
  std::vector<std::string> spawned;
  app.background.spawner = [&](const std::string& name, std::function<void()>) {
    spawned.push_back(name);  // the decode is not run: the test brings the photo itself
    return true;
  };
  auto source = std::make_shared<RawSource>();
  Document doc = raw_document_with_bytes(120, 80, source);
  app.documents.add_document(Session(std::move(doc), "photo"));
  app.view.canvas_state() = std::make_shared<CanvasState>();
  CanvasTab& t = app.view.canvas_state()->tab(app.documents.active_tab->id());
  t.compare.mode = CompareMode::Before;

  app.view.schedule_compare(w);
  EXPECT_FALSE(t.compare.job);
  EXPECT_EQ(spawned, std::vector<std::string>{"raw"});  // the layer's photo is being decoded
  ASSERT_TRUE(app.development.jobs->decode);

  const RawLayer raw = *app.documents.active_tab->session.document.layers[0].raw;
  app.development.jobs->decode.reset();
  app.development.jobs->adopt_decode(raw, decoded(120, 80, 0.04f));
  app.view.schedule_compare(w);
  ASSERT_TRUE(t.compare.job);
  for (int i = 0; i < 1000 && !t.compare.result; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    app.view.schedule_compare(w);
  }
  ASSERT_TRUE(t.compare.result);
  ASSERT_EQ(t.compare.result->raster.width, 120u);

  // The layer's own development (+2 stops) is brighter than the neutral "before" of the same photo.
  auto photo = decoded(120, 80, 0.04f);
  CompareDevelopRequest own;
  own.raw = &raw;
  own.decoded = photo.get();
  own.width = 120;
  own.height = 80;
  Result<DevelopedLayer> after = develop_for_compare(own);
  ASSERT_TRUE(after) << after.error().message;
  const float before_g = t.compare.result->raster.pixel_at(60, 40)[1];
  const float after_g = after->pixels.pixel_at(60, 40)[1] / 65535.0f;
  EXPECT_GT(after_g, before_g + 0.1f) << before_g << " " << after_g;
  EXPECT_GT(before_g, 0.02f);
}

// A photo that can never be decoded (its decode failed) is not asked for again every frame: no decode, no
// repaint soon, no run, until the document changes, and then once more only.
TEST(CompareJob, APhotoThatCannotBeDecodedIsNotAskedForEveryFrame) {
  AppEnv env;
  FakeWindow w;
  std::unique_ptr<App> app = env.make(w);
  std::vector<std::string> spawned;
  app->background.spawner = [&](const std::string& name, std::function<void()>) {
    spawned.push_back(name);
    return true;
  };
  auto source = std::make_shared<RawSource>();
  Document doc = raw_document_with_bytes(120, 80, source);
  app->documents.add_document(Session(std::move(doc), "photo"));
  app->view.canvas_state() = std::make_shared<CanvasState>();
  CanvasTab& t = app->view.canvas_state()->tab(app->documents.active_tab->id());
  t.compare.mode = CompareMode::Before;
  const RawLayer raw = *app->documents.active_tab->session.document.layers[0].raw;
  app->development.jobs->remember_undecodable(
      DecodeRequest{DecodeKind{decode_kind_for(raw.develop).choice, 3}, source, reinterpret_cast<uint64_t>(source.get())});
  const auto soon = [&] {
    return std::count_if(w.repaints_after.begin(), w.repaints_after.end(), [](double s) { return s < 0.1; });
  };
  for (int frame = 0; frame < 3; ++frame) app->view.schedule_compare(w);
  EXPECT_EQ(soon(), 0) << "no repaint every 80 ms";
  EXPECT_TRUE(spawned.empty()) << "no decode asked for";
  EXPECT_FALSE(t.compare.job);

  edit(app->documents.active_tab->session);
  app->view.schedule_compare(w);
  app->view.schedule_compare(w);
  EXPECT_EQ(soon(), 0);
  EXPECT_TRUE(spawned.empty());

  // Forgotten (the layer was given another photo, say): it is asked for again.
  app->development.jobs->cancel_source(raw);
  edit(app->documents.active_tab->session);
  app->view.schedule_compare(w);
  EXPECT_EQ(spawned, std::vector<std::string>{"raw"});
  EXPECT_EQ(soon(), 1);
}

}  // namespace
