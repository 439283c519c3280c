// The develop job "raw" run by the frame coordinator on the GPU: a stale raw layer's preview and then its full
// size come back as developed pixels of the layer's size, and a photo not decoded yet starts its decode first.
#include <gtest/gtest.h>

#include <thread>

#include "composite/develop_frame.h"
#include "composite/develop_start.h"
#include "develop_fixtures.h"
#include "develop_gpu/develop_raw.h"
#include "gpu/gpu_test_util.h"

namespace {

Layer raw_layer(uint64_t w, uint64_t h, std::shared_ptr<const RawSource> source) {
  Layer l;
  l.id = 1;
  l.kind = RasterRgba16::filled_rgba16(w, h, Rgba16{0, 0, 0, 65535});
  RawLayer raw;
  raw.name = "photo.dng";
  raw.develop = devtest::plain();
  raw.width = 96;
  raw.height = 64;
  raw.source = std::move(source);
  l.raw = raw;
  return l;
}

Session raw_session(std::shared_ptr<const RawSource> source) {
  Document d;
  d.width = 96;
  d.height = 64;
  d.layers.push_back(raw_layer(96, 64, source));
  d.next_id = 2;
  Document small;
  small.width = 48;
  small.height = 32;
  small.layers.push_back(raw_layer(48, 32, source));
  small.next_id = 2;
  Session s(std::move(d), "photo", std::make_pair(std::move(small), 0.5f));
  s.id = 3;
  // Both copies show a placeholder, as a raw document does before its first development.
  s.document.layers[0].raw->developed_key = DEVELOPED_KEY_UNSET;
  s.reduced.document.layers[0].raw->developed_key = DEVELOPED_KEY_UNSET;
  return s;
}

struct Threads {
  std::vector<std::thread> running;
  ~Threads() {
    for (auto& t : running) t.join();
  }
};

// Frames until the coordinator has nothing running, at most a few seconds.
void run_frames(DevelopJobs& jobs, DevelopSlots& slots, Session& s, bool quiet) {
  for (int i = 0; i < 400; ++i) {
    DevelopView v;
    v.quiet = quiet;
    const DevelopOutcome o = develop_frame_coordinator(jobs, slots, &s, v, JobNotify{});
    ASSERT_TRUE(o.codes.empty()) << int(o.codes[0]);
    // Done when nothing runs and nothing more starts (a full size awaiting a pause counts as done).
    if (!slots.develop && (!o.wake || *o.wake == WAKE_AWAIT_QUIET)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  FAIL() << "the development did not finish";
}

TEST(DevelopStart, PreviewThenFullSizeFromTheHeldDecode) {
  GPU_CONTEXT_OR_SKIP(ctx);
  auto source = std::make_shared<RawSource>(RawSource{"fp", "/photos/a.dng", nullptr, true});
  auto photo = devtest::scene(96, 64);
  std::shared_ptr<const DecodedRaw> decoded(photo.raw.release());
  Threads threads;
  DevelopJobs jobs;
  jobs.spawn = [&](const std::string&, std::function<void()> job) { threads.running.emplace_back(std::move(job)); };
  jobs.in_flight.push_back({DecodeRequest{DecodeKind{}, source, reinterpret_cast<uint64_t>(source.get())}, decoded});
  DevelopSlots slots;
  slots.start_develop = [&](Session& s, size_t i, bool full, uint64_t key) {
    return start_develop(jobs, s, i, full, key, JobNotify{});
  };
  Session s = raw_session(source);

  run_frames(jobs, slots, s, false);
  const Layer& small = s.reduced.document.layers[0];
  ASSERT_EQ(small.raw->developed_key, develop_key(*small.raw, Mode::Rgb, Space::Srgb, 48, 32));
  EXPECT_NE(small.pixels()->pixel_at(10, 10).g, 0) << "developed pixels replaced the black placeholder";
  EXPECT_NE(s.document.layers[0].raw->developed_key, develop_key(*s.document.layers[0].raw, Mode::Rgb, Space::Srgb, 96, 64))
      << "no full size before a pause";

  run_frames(jobs, slots, s, true);
  const Layer& full = s.document.layers[0];
  ASSERT_EQ(full.raw->developed_key, develop_key(*full.raw, Mode::Rgb, Space::Srgb, 96, 64));
  // The full size is the plain development of the photo; the preview is the same picture at half size.
  auto direct = develop_gpu::develop_raw(*full.raw, LinearImage::of(*decoded, false), *decoded, 1.0f, Mode::Rgb,
                                         Space::Srgb, 96, 64);
  ASSERT_TRUE(direct.ok());
  for (uint64_t y = 0; y < 64; y += 9)
    for (uint64_t x = 0; x < 96; x += 11) ASSERT_EQ(full.pixels()->pixel_at(x, y), direct->pixels.pixel_at(x, y));
  EXPECT_NEAR(small.pixels()->pixel_at(24, 16).g, full.pixels()->pixel_at(49, 33).g, 2500);
}

TEST(DevelopStart, APhotoNotDecodedYetStartsItsDecodeInstead) {
  auto source = std::make_shared<RawSource>(RawSource{"fp", "/photos/a.dng", nullptr, true});
  DevelopJobs jobs;
  std::vector<std::string> names;
  jobs.spawn = [&](const std::string& name, std::function<void()>) { names.push_back(name); };
  jobs.decode_steps = std::make_shared<const RawJobSteps>();
  Session s = raw_session(source);
  const uint64_t key = develop_key(*s.reduced.document.layers[0].raw, Mode::Rgb, Space::Srgb, 48, 32);
  EXPECT_FALSE(start_develop(jobs, s, 0, false, key, JobNotify{}));
  EXPECT_EQ(names, std::vector<std::string>{"raw"});
  EXPECT_TRUE(jobs.decode) << "the decode slot is filled";
  EXPECT_FALSE(start_develop(jobs, s, 5, false, key, JobNotify{})) << "no layer there";
  jobs.remember_failed_key(key);
  jobs.in_flight.push_back({DecodeRequest{DecodeKind{}, source, reinterpret_cast<uint64_t>(source.get())},
                            std::make_shared<DecodedRaw>()});
  EXPECT_FALSE(start_develop(jobs, s, 0, false, key, JobNotify{})) << "a failed key does not start";
  EXPECT_EQ(scaled_side(6000, 0.5f), 3000u);
  EXPECT_EQ(scaled_side(1, 0.1f), 1u);
  EXPECT_EQ(scaled_side(5, 0.5f), 3u) << "halves round away from zero";
}

// A reduced development keeps the photo brought to its size for the next one; it must serve only that photo at
// that size: each step equals the development of the photo reduced afresh.
TEST(DevelopStart, TheKeptReducedPhotoServesOnlyItsPhotoAtItsSize) {
  GPU_CONTEXT_OR_SKIP(ctx);
  auto a = devtest::scene(97, 65);
  auto b = devtest::photo(97, 65, [](uint64_t x, uint64_t y) {
    return Rgb{0.5f - 0.004f * float(x % 40), 0.2f + 0.003f * float(y), 0.3f};
  });
  struct Step {
    const char* what;
    const devtest::Photo* photo;
    float scale;
    float exposure;
  };
  const Step steps[] = {
      {"first", &a, 0.5f, 0.0f},          {"a slider move", &a, 0.5f, 0.7f},
      {"another photo", &b, 0.5f, 0.7f},  {"the first again", &a, 0.5f, 0.7f},
      {"another size", &a, 0.25f, 0.7f},  {"back to half", &a, 0.5f, -0.3f},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    RawLayer raw;
    raw.develop = devtest::plain();
    raw.develop.exposure = step.exposure;
    const DecodedRaw& decoded = *step.photo->raw;
    const uint64_t w = scaled_side(97, step.scale), h = scaled_side(65, step.scale);
    auto got = develop_at_scale(raw, decoded, step.scale, Mode::Rgb, Space::Srgb, w, h);
    ASSERT_TRUE(got.ok());
    const std::vector<Rgb> fresh = LinearImage::of(decoded, false).at_size(w, h);
    auto want = develop_gpu::develop_raw(raw, LinearImage::of_rows(fresh, w, h), decoded, step.scale, Mode::Rgb,
                                         Space::Srgb, w, h);
    ASSERT_TRUE(want.ok());
    for (uint64_t y = 0; y < h; ++y)
      for (uint64_t x = 0; x < w; ++x) ASSERT_EQ(got->pixels.pixel_at(x, y), want->pixels.pixel_at(x, y)) << x << "," << y;
  }
}

}  // namespace
