// The first view's warm-up: it runs the kernels a photo's first view runs, on images of the same
// formats and kinds of size (a software device compiles code per kind), and it changes nothing a later view
// shows.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "composite/screen.h"
#include "composite/upload_cache.h"
#include "composite/view_composite.h"
#include "composite/view_warm_up.h"
#include "doc_builder.h"
#include "gpu/transfer.h"
#include "gpu_test_util.h"
#include "gpu_testing.h"
#include "io/early_open.h"
#include "io/open_job.h"

namespace {

bool power_of_two(uint64_t v) { return v && (v & (v - 1)) == 0; }

// A kernel with the format and the kind of each side of every image bound to it.
std::set<std::string> kinds(const std::vector<gpu::testing::RecordedKernel>& recorded) {
  std::set<std::string> out;
  for (const gpu::testing::RecordedKernel& k : recorded) {
    std::string s = k.name;
    for (const gpu::BoundImage& i : k.images)
      s += " " + std::to_string(int(i.format)) + (power_of_two(i.width) ? "P" : "n") +
           (power_of_two(i.height) ? "P" : "n");
    out.insert(s);
  }
  return out;
}

struct Shown {
  RasterRgbaF32 composite;
  std::vector<uint8_t> frame;
};

// The document composited as the canvas's first view does it (in one part, as the reduced copy's view, without
// a part size) and shown at w x h, fitted or at `step`.
Shown show(const Document& d, std::optional<uint64_t> part_size, uint64_t w, uint64_t h, double step = 0.0) {
  Shown out;
  gpu::LayerTextureCache cache;
  cache.part_size = part_size;
  cache.whole_part = !part_size;
  gpu::Result<gpu::ViewComposite> vc = gpu::ViewComposite::begin(cache, d, 0);
  EXPECT_TRUE(vc.ok());
  if (!vc) return out;
  gpu::Result<std::optional<gpu::ViewOutput>> r = vc->run(cache, UINT64_MAX);
  EXPECT_TRUE(r.ok() && *r);
  if (!r || !*r) return out;
  const gpu::ViewOutput& o = **r;
  gpu::screen::Screen screen;
  const gpu::screen::ViewGeometry at{0.0, 0.0, step > 0.0 ? step : double(d.width) / double(w)};
  gpu::Status st = gpu::screen::show_view_retry(screen, gpu::screen::GpuComposite{o.display, o.context}, w, h, at, {});
  EXPECT_TRUE(st.ok());
  gpu::Result<RasterRgbaF32> c =
      gpu::read_back_texture_rect(*o.context, *o.display, PixelRect{0, 0, o.display->width, o.display->height});
  EXPECT_TRUE(c.ok());
  if (c) out.composite = std::move(*c);
  if (!st || !screen.output) return out;
  const gpu::GpuContext& ctx = *o.context;
  gpu::Buffer b = ctx.device->create_buffer(w * h * 4, gpu::BufferUsage::Readback);
  gpu::Encoder enc(ctx.device);
  enc.copy_image_to_buffer(screen.output->texture, 0, 0, uint32_t(w), uint32_t(h), b, 0, uint32_t(w));
  ctx.submit(enc.finish());
  if (gpu::map_read_wait(ctx, b)) {
    out.frame.assign(static_cast<const uint8_t*>(b->host), static_cast<const uint8_t*>(b->host) + w * h * 4);
    ctx.device->unmap(b);
  }
  return out;
}

// Both runs composited the whole document to the same bits and showed the same w x h frame.
void expect_same(const Document& d, const Shown& a, const Shown& b, uint64_t w, uint64_t h) {
  ASSERT_EQ(a.composite.width, d.width);
  ASSERT_EQ(b.composite.width, a.composite.width);
  ASSERT_EQ(b.composite.height, a.composite.height);
  uint64_t differing = 0;
  for (uint64_t y = 0; y < a.composite.height; ++y)
    for (uint64_t x = 0; x < a.composite.width; ++x)
      if (std::memcmp(&a.composite.pixel_at(x, y), &b.composite.pixel_at(x, y), sizeof(RgbaF32)) != 0) ++differing;
  EXPECT_EQ(differing, 0u);
  ASSERT_EQ(a.frame.size(), w * h * 4u);
  EXPECT_TRUE(a.frame == b.frame);
}

TEST(ViewWarmUp, RunsTheKernelsOfAPhotosFirstViewOnTheSameKindsOfImages) {
  GPU_CONTEXT_OR_SKIP(ctx);
  // A 6000 x 4000 photo's reduced copy, and a 4000 x 6000 one's, shown in a canvas of 948 x 632.
  struct Case {
    uint64_t width, height;
  };
  for (const Case c : {Case{2560, 1707}, Case{1707, 2560}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const Document photo = Document::new_with_layer(
        RasterRgba16::filled_rgba16(c.width, c.height, Rgba16{9000, 30000, 50000, 65535}), "photo");
    gpu::testing::record_kernels(true);
    (void)gpu::testing::take_recorded_kernels();
    const Shown shown = show(photo, std::nullopt, 948, 632);
    // Then at 100 %, as the first pan shows it.
    const Shown actual = show(photo, std::nullopt, 948, 632, 1.0);
    const std::set<std::string> needed = kinds(gpu::testing::take_recorded_kernels());
    EXPECT_TRUE(gpu::warm_up_views(gpu::first_view_warm_shapes(), true));
    ctx->wait_idle();
    const std::set<std::string> warmed = kinds(gpu::testing::take_recorded_kernels());
    gpu::testing::record_kernels(false);

    ASSERT_FALSE(shown.frame.empty());
    ASSERT_FALSE(actual.frame.empty());
    bool composited = false, presented = false, whole_pixels = false;
    for (const std::string& k : needed) {
      composited = composited || k.rfind("cmp_", 0) == 0;
      presented = presented || k.rfind("present", 0) == 0;
      whole_pixels = whole_pixels || k.rfind("present_px", 0) == 0;
      EXPECT_TRUE(warmed.count(k)) << "not warmed: " << k;
    }
    EXPECT_TRUE(composited && presented && whole_pixels);
  }
}

TEST(ViewWarmUp, LeavesWhatALaterViewShowsBitForBit) {
  GPU_CONTEXT_OR_SKIP(ctx);
  ctx.reset();
  // Odd sizes cut into a whole part and a narrow one, or in one part of their own; transparent, opaque and
  // noisy 16-bit texels, two blends.
  gputest::DocBuilder b(301, 203);
  b.pixels(BlendMode::Normal, 1.0f, true);
  b.pixels(BlendMode::Multiply, 0.8f);
  b.pixels(BlendMode::Screen, 0.55f);
  const Document& d = b.d;

  struct Case {
    const char* name;
    bool warm_first;
  };
  std::vector<Shown> runs, whole;
  for (const Case c : {Case{"fresh device", false}, Case{"after the warm-up", true}}) {
    SCOPED_TRACE(c.name);
    gpu::testing::reset_slot();  // a device of its own: nothing left from an earlier test or case
    if (c.warm_first) {
      EXPECT_TRUE(gpu::warm_up_views(gpu::first_view_warm_shapes(), true));
    }
    runs.push_back(show(d, 256, 97, 65));
    whole.push_back(show(d, std::nullopt, 97, 65));
  }
  ASSERT_EQ(runs.size(), 2u);
  expect_same(d, runs[0], runs[1], 97, 65);
  expect_same(d, whole[0], whole[1], 97, 65);
  expect_same(d, runs[0], whole[0], 97, 65);
}

// A photo opened at start-up has its reduced copy uploaded on the thread that opened it; its first view adopts
// that image instead of uploading on the interface thread, and shows what a view that uploads it itself shows.
TEST(ViewWarmUp, AFirstViewUploadedAheadShowsTheSameBitForBit) {
  GPU_CONTEXT_OR_SKIP(ctx);
  ctx.reset();
  // An odd size cut into a whole part and a narrow one; noisy 16-bit texels of every alpha.
  gputest::DocBuilder b(301, 203);
  b.pixels(BlendMode::Normal, 1.0f);
  const Document& d = b.d;
  gputest::DocBuilder two(301, 203);
  two.pixels(BlendMode::Normal, 1.0f, true);
  two.pixels(BlendMode::Multiply, 0.8f);

  gpu::testing::reset_slot();
  gpu::upload_cache::clear();
  // Before any context is up nothing is uploaded: the interface chooses the device.
  EXPECT_FALSE(gpu::upload_cache::upload_ahead(d));
  EXPECT_EQ(gpu::upload_cache::size(), 0u);
  const Shown itself = show(d, 256, 97, 65);

  gpu::testing::reset_slot();
  ASSERT_TRUE(gpu::context().ok());
  // Only a document of one layer goes ahead.
  EXPECT_FALSE(gpu::upload_cache::upload_ahead(two.d));
  EXPECT_EQ(gpu::upload_cache::size(), 0u);
  ASSERT_TRUE(gpu::upload_cache::upload_ahead(d));
  EXPECT_EQ(gpu::upload_cache::size(), 1u);
  const Shown ahead = show(d, 256, 97, 65);
  EXPECT_EQ(gpu::upload_cache::size(), 0u) << "the view took the image uploaded ahead";

  expect_same(d, itself, ahead, 97, 65);
  gpu::upload_cache::clear();
}


// The photo named on the command line has its reduced copy uploaded by the thread that opened it once the
// interface's GPU context is up, whether or not an open job asked first; its first view adopts that image.
// Without a context the opened photo waits for one only until an open job asks for it.
TEST(ViewWarmUp, AnEarlyOpenUploadsItsFirstViewOnceTheGpuIsUp) {
  GPU_CONTEXT_OR_SKIP(ctx);
  ctx.reset();
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kestrava-early-upload-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / "odd.png";
  const std::string make = "convert -size 301x203 plasma:fractal -depth 16 '" + file.string() + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const uint64_t side_before = io::preview_target.load();
  io::preview_target.store(100);
  auto spawn = [](const std::string&, std::function<void()> body) {
    std::thread(std::move(body)).detach();
    return true;
  };
  io::OpenRequest request;
  request.path = file;
  request.file_name = "odd.png";
  request.background_name = "Background";

  gpu::testing::reset_slot();
  ASSERT_TRUE(gpu::context().ok());
  gpu::upload_cache::clear();
  io::begin_early_open(file, spawn);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (gpu::upload_cache::size() == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(gpu::upload_cache::size(), 1u) << "uploaded before any job asked";
  std::optional<io::OpenOutcome> got = io::take_early_open(request);
  ASSERT_TRUE(got.has_value());
  auto* opened = std::get_if<io::ImageOpened>(&*got);
  ASSERT_NE(opened, nullptr);
  ASSERT_EQ(opened->reduced.width, 100u);
  const Shown ahead = show(opened->reduced, 256, 67, 45);
  EXPECT_EQ(gpu::upload_cache::size(), 0u) << "the first view took the image uploaded ahead";
  const Shown itself = show(opened->reduced, 256, 67, 45);
  ASSERT_FALSE(ahead.frame.empty());
  EXPECT_TRUE(ahead.frame == itself.frame);

  // A job that asks while the photo still decodes does not cost the upload ahead when the context is up.
  gpu::upload_cache::clear();
  auto late = [](const std::string&, std::function<void()> body) {
    std::thread([b = std::move(body)] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      b();
    }).detach();
    return true;
  };
  io::begin_early_open(file, late);
  got = io::take_early_open(request);
  ASSERT_TRUE(got.has_value());
  ASSERT_NE(std::get_if<io::ImageOpened>(&*got), nullptr);
  EXPECT_EQ(gpu::upload_cache::size(), 1u) << "asked during the decode, uploaded all the same";
  gpu::upload_cache::clear();

  // No context: the job's request ends the wait at once, and nothing is uploaded.
  gpu::testing::reset_slot();
  io::begin_early_open(file, spawn);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto asked = std::chrono::steady_clock::now();
  got = io::take_early_open(request);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(1500));
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(std::holds_alternative<io::ImageOpened>(*got));
  EXPECT_EQ(gpu::upload_cache::size(), 0u);
  io::preview_target.store(side_before);
  std::filesystem::remove_all(dir);
}

}  // namespace
