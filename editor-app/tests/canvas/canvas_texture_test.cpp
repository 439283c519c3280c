// The canvas's screen texture on the read-back path: a pan is presented without waiting, the last image stays
// (with its own key, so the canvas draws it where it belongs) until the new one has landed, and what finally
// shows is bit for bit what a show that waits gives for the same key.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <thread>
#include <vector>

#include "canvas/canvas_view.h"
#include "composite/screen_part.h"
#include "gpu/context.h"
#include "gpu/gpu_test_util.h"
#include "log_capture.h"
#include "raster/raster.h"
#include "shell/ui_renderer.h"
#include "shell/vk_device.h"

namespace {

// Keeps every texture's bytes as the renderer was last given them.
class KeepingRenderer final : public UiRenderer {
 public:
  std::map<intptr_t, std::vector<uint8_t>> px;
  intptr_t next = 1;
  const char* name() const override { return "keeping"; }
  bool upload_fonts() override { return true; }
  void new_frame() override {}
  bool render(ImDrawData*, const float*) override { return true; }
  ImTextureID create_texture(int w, int h, const uint8_t* p, TextureFilter) override {
    px[next].assign(p, p + size_t(w) * size_t(h) * 4);
    return reinterpret_cast<ImTextureID>(next++);
  }
  void update_texture(ImTextureID t, int x, int y, int w, int h, const uint8_t* p) override {
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    std::vector<uint8_t>& v = px.at(reinterpret_cast<intptr_t>(t));
    ASSERT_EQ(v.size(), size_t(w) * size_t(h) * 4);
    v.assign(p, p + v.size());
  }
  void destroy_texture(ImTextureID t) override { px.erase(reinterpret_cast<intptr_t>(t)); }
  const std::vector<uint8_t>& of(ImTextureID t) const { return px.at(reinterpret_cast<intptr_t>(t)); }
};

// A 16-bit plane of odd size with its extremes side by side and a ramp, so any shift or rounding shows.
RasterU16 awkward_plane(uint64_t w, uint64_t h) {
  RasterU16 r = RasterU16::filled(w, h, uint16_t{0});
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x)
      r.pixel_mut(x, y) = (x + y) % 3 == 0 ? uint16_t{65535} : (x % 3 == 1 ? uint16_t{0} : uint16_t((x * 977 + y * 131) % 65536));
  return r;
}

CanvasTexture::Key key_at(double ox, double oy, double step, uint64_t w = 97, uint64_t h = 61) {
  CanvasTexture::Key k;
  k.source = 7;
  k.width = w;
  k.height = h;
  k.ox = ox;
  k.oy = oy;
  k.step = step;
  return k;
}

// The bytes a show that waits gives for the key, in a slot of its own.
std::vector<uint8_t> waited(const gpu::screen::ScreenSource& src, const CanvasTexture::Key& k) {
  KeepingRenderer r;
  CanvasTexture slot;
  bool log_once = false;
  gpu::Result<ImTextureID> t = slot.show(r, src, k, {}, log_once);
  EXPECT_TRUE(bool(t));
  if (!t) return {};
  std::vector<uint8_t> out = r.of(*t);
  slot.drop();
  return out;
}

// Shows `k` frame after frame (without blocking) until it is the shown key; false after about ten seconds.
bool settle(CanvasTexture& slot, KeepingRenderer& r, const gpu::screen::ScreenSource& src,
            const CanvasTexture::Key& k, const std::vector<CanvasTexture::Key>& allowed) {
  bool log_once = false;
  for (int i = 0; i < 10000; ++i) {
    gpu::Result<ImTextureID> t = slot.show(r, src, k, {}, log_once);
    if (!t || !slot.key) return false;
    bool known = false;
    for (const CanvasTexture::Key& a : allowed) known = known || *slot.key == a;
    EXPECT_TRUE(known) << "a key that was never asked for is shown";
    if (*slot.key == k && !slot.pending) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace

TEST(CanvasTexture, PanShowsTheLastImageUntilTheNewOneLandsThenExactlyTheWaitedOne) {
  if (!gpu::context()) GTEST_SKIP() << "no GPU context";
  const RasterU16 plane = awkward_plane(211, 133);
  const gpu::screen::ScreenSource src{gpu::screen::PlaneTiles{&plane}};
  struct Case {
    const char* what;
    double ox0, oy0, step, dx, dy;
  } cases[] = {
      {"one pixel right", 10, 20, 1.0, 1, 0},
      {"up and left", 40, 30, 1.0, -7, -3},
      {"half a pixel", 10.25, 5, 1.0, 0.5, 0.5},
      {"zoomed out", 3, 2, 1.75, 5.25, -1.75},
      {"zoomed in, off the edge", -20, -10, 0.4, -3.2, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeepingRenderer r;
    CanvasTexture slot;
    slot.pan_ahead = true;
    bool log_once = false;
    const CanvasTexture::Key k0 = key_at(c.ox0, c.oy0, c.step);
    const CanvasTexture::Key k1 = key_at(c.ox0 + c.dx, c.oy0 + c.dy, c.step);
    gpu::Result<ImTextureID> t0 = slot.show(r, src, k0, {}, log_once);
    ASSERT_TRUE(bool(t0));
    ASSERT_TRUE(slot.key && *slot.key == k0) << "a first show waits";
    ASSERT_FALSE(slot.pending.has_value());
    const std::vector<uint8_t> first = r.of(*t0);
    EXPECT_EQ(first, waited(src, k0));
    const uint64_t uploads = slot.uploads;

    // The pan returns at once with the last image and its key.
    gpu::Result<ImTextureID> t1 = slot.show(r, src, k1, {}, log_once);
    ASSERT_TRUE(bool(t1));
    EXPECT_EQ(*t1, *t0);
    ASSERT_TRUE(slot.pending.has_value());
    EXPECT_TRUE(*slot.key == k0);
    EXPECT_EQ(r.of(*t1), first);
    EXPECT_EQ(slot.uploads, uploads);

    ASSERT_TRUE(settle(slot, r, src, k1, {k0, k1}));
    EXPECT_EQ(slot.uploads, uploads + 1);
    EXPECT_EQ(r.of(*t0), waited(src, k1)) << "the landed pan differs from a waited show";
    slot.drop();
  }
}

TEST(CanvasTexture, PansInARowSettleOnTheLatestAndOtherChangesWait) {
  if (!gpu::context()) GTEST_SKIP() << "no GPU context";
  const RasterU16 plane = awkward_plane(157, 149);
  const gpu::screen::ScreenSource src{gpu::screen::PlaneTiles{&plane}};
  KeepingRenderer r;
  CanvasTexture slot;
  slot.pan_ahead = true;
  bool log_once = false;
  std::vector<CanvasTexture::Key> asked{key_at(0, 0, 1.0)};
  ASSERT_TRUE(bool(slot.show(r, src, asked.back(), {}, log_once)));
  // A pan a frame, faster than they land: the canvas settles on the last one asked for.
  for (int i = 1; i <= 6; ++i) {
    asked.push_back(key_at(3.0 * i, 1.0 * i, 1.0));
    ASSERT_TRUE(bool(slot.show(r, src, asked.back(), {}, log_once)));
  }
  ASSERT_TRUE(settle(slot, r, src, asked.back(), asked));
  EXPECT_EQ(r.of(slot.texture), waited(src, asked.back()));

  // A zoom, a resize or another source while a pan is in flight is shown at once, as a waited show.
  struct Change {
    const char* what;
    CanvasTexture::Key k;
  } changes[] = {
      {"zoom", key_at(30, 20, 0.5)},
      {"resize", key_at(30, 20, 0.5, 64, 45)},
      {"source", [] {
         CanvasTexture::Key k = key_at(30, 20, 0.5, 64, 45);
         k.source = 8;
         return k;
       }()},
  };
  double pan = 0;
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    CanvasTexture::Key moved = *slot.key;
    moved.ox += ++pan;
    ASSERT_TRUE(bool(slot.show(r, src, moved, {}, log_once)));
    ASSERT_TRUE(slot.pending.has_value());
    ASSERT_TRUE(bool(slot.show(r, src, c.k, {}, log_once)));
    EXPECT_TRUE(slot.key && *slot.key == c.k);
    EXPECT_FALSE(slot.pending.has_value());
    EXPECT_EQ(r.of(slot.texture), waited(src, c.k));
  }
  slot.drop();
}

// A slot whose newer images go ahead (a raw photo's part after each slider change): another source for the same
// view returns at once with the last image, and the slot settles on the newest one asked for, each landed image
// equal to a waited show of its own source; a change of the view itself is still shown at once.
TEST(CanvasTexture, ANewerImageOfTheSameViewShowsTheLastOneUntilItLands) {
  if (!gpu::context()) GTEST_SKIP() << "no GPU context";
  // Three sources of one size, each of other values.
  std::vector<RasterU16> sources;
  for (int i = 0; i < 3; ++i) {
    RasterU16 p = awkward_plane(131, 87);
    for (uint64_t y = 0; y < p.height; ++y)
      for (uint64_t x = 0; x < p.width; ++x) p.pixel_mut(x, y) = static_cast<uint16_t>(p.pixel_at(x, y) ^ (0x1111u * (i + 1)));
    sources.push_back(std::move(p));
  }
  auto src = [&](int i) { return gpu::screen::ScreenSource{gpu::screen::PlaneTiles{&sources[i]}}; };
  auto of_source = [](int i, double ox = 4, double step = 1.0) {
    CanvasTexture::Key k = key_at(ox, 3, step);
    k.source = 100 + i;
    return k;
  };
  KeepingRenderer r;
  CanvasTexture slot;
  slot.newer_ahead = true;
  bool log_once = false;
  ASSERT_TRUE(bool(slot.show(r, src(0), of_source(0), {}, log_once)));
  ASSERT_FALSE(slot.pending.has_value()) << "a first show waits";
  const std::vector<uint8_t> first = r.of(slot.texture);
  const uint64_t uploads = slot.uploads;

  gpu::Result<ImTextureID> t1 = slot.show(r, src(1), of_source(1), {}, log_once);
  ASSERT_TRUE(bool(t1));
  ASSERT_TRUE(slot.pending.has_value()) << "the newer image is read back without waiting";
  EXPECT_TRUE(*slot.key == of_source(0));
  EXPECT_EQ(r.of(*t1), first);
  EXPECT_EQ(slot.uploads, uploads);
  // One more before it lands goes to the device at once, behind the one in flight (unless that one has landed
  // meanwhile and is shown): it does not wait for the landing, which would put it behind the device's next work.
  // The slot ends on the newest.
  ASSERT_TRUE(bool(slot.show(r, src(2), of_source(2), {}, log_once)));
  ASSERT_TRUE(slot.pending.has_value());
  if (*slot.key == of_source(1)) {
    EXPECT_TRUE(slot.pending->key == of_source(2));
  } else {
    EXPECT_TRUE(slot.pending->key == of_source(1));
    ASSERT_TRUE(slot.queued.has_value()) << "the newest image waits for the one in flight to land";
    EXPECT_TRUE(slot.queued->key == of_source(2));
  }
  bool settled = false;
  for (int i = 0; i < 10000 && !settled; ++i) {
    ASSERT_TRUE(bool(slot.show(r, src(2), of_source(2), {}, log_once)));
    ASSERT_TRUE(slot.key);
    EXPECT_TRUE(*slot.key == of_source(0) || *slot.key == of_source(1) || *slot.key == of_source(2));
    if (*slot.key == of_source(1)) EXPECT_EQ(r.of(slot.texture), waited(src(1), of_source(1)));
    settled = *slot.key == of_source(2) && !slot.pending;
    if (!settled) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(settled);
  EXPECT_GT(slot.uploads, uploads);
  EXPECT_EQ(r.of(slot.texture), waited(src(2), of_source(2)));

  // A pan or a zoom of the view is not a newer image: shown at once.
  for (const CanvasTexture::Key& k : {of_source(2, 9), of_source(2, 4, 0.5)}) {
    ASSERT_TRUE(bool(slot.show(r, src(2), k, {}, log_once)));
    EXPECT_TRUE(slot.key && *slot.key == k);
    EXPECT_FALSE(slot.pending.has_value());
    EXPECT_EQ(r.of(slot.texture), waited(src(2), k));
  }
  slot.drop();
}

TEST(CanvasTexture, WithoutPanAheadEveryShowWaits) {
  if (!gpu::context()) GTEST_SKIP() << "no GPU context";
  const RasterU16 plane = awkward_plane(64, 64);
  const gpu::screen::ScreenSource src{gpu::screen::PlaneTiles{&plane}};
  KeepingRenderer r;
  CanvasTexture slot;
  bool log_once = false;
  ASSERT_TRUE(bool(slot.show(r, src, key_at(0, 0, 1.0, 32, 32), {}, log_once)));
  const CanvasTexture::Key k = key_at(5, 3, 1.0, 32, 32);
  ASSERT_TRUE(bool(slot.show(r, src, k, {}, log_once)));
  EXPECT_TRUE(slot.key && *slot.key == k);
  EXPECT_FALSE(slot.pending.has_value());
  EXPECT_EQ(r.of(slot.texture), waited(src, k));
  // Opaque exactly when every uploaded pixel is.
  bool every = true;
  for (size_t i = 3; i < r.of(slot.texture).size(); i += 4) every = every && r.of(slot.texture)[i] == 255;
  EXPECT_EQ(slot.opaque, every);
  slot.drop();
}

namespace {

// A Vulkan renderer whose device is not the image processing's: a software adapter's interface device lacks the
// storage formats the processing needs, so the processing runs on a device of its own.
class OtherDeviceRenderer final : public UiRenderer {
 public:
  KeepingRenderer kept;
  std::shared_ptr<VulkanDevice> own = std::make_shared<VulkanDevice>();
  int registrations = 0;
  const char* name() const override { return "other device"; }
  bool upload_fonts() override { return true; }
  void new_frame() override {}
  bool render(ImDrawData*, const float*) override { return true; }
  ImTextureID create_texture(int w, int h, const uint8_t* p, TextureFilter f) override {
    return kept.create_texture(w, h, p, f);
  }
  void update_texture(ImTextureID t, int x, int y, int w, int h, const uint8_t* p) override {
    kept.update_texture(t, x, y, w, h, p);
  }
  void destroy_texture(ImTextureID t) override { kept.destroy_texture(t); }
  std::shared_ptr<VulkanDevice> device() const override { return own; }
  ImTextureID register_native(const NativeImage&) override {
    ++registrations;
    return nullptr;
  }
};

}  // namespace

// Where the processing is not on the renderer's device the presented image cannot be drawn as it is: every frame
// of a drag reads it back, as it should, without trying the other way and without a word of failure. It once
// tried that way in the first frame and logged "canvas read back to the CPU (Unavailable)" in every run.
TEST(CanvasTexture, ARendererOnAnotherDeviceIsServedByReadBacksWithoutAFailure) {
  if (!gpu::context()) GTEST_SKIP() << "no GPU context";
  if ((*gpu::context())->shared) GTEST_SKIP() << "the processing shares a device with an interface";
  LogCapture log;
  const RasterU16 plane = awkward_plane(120, 90);
  const gpu::screen::ScreenSource src{gpu::screen::PlaneTiles{&plane}};
  OtherDeviceRenderer r;
  CanvasTexture slot;
  bool log_once = false;
  for (int frame = 0; frame < 4; ++frame) {
    SCOPED_TRACE(frame);
    const CanvasTexture::Key k = key_at(3.0 * frame, 2.0 * frame, 1.0, 48, 40);
    gpu::Result<ImTextureID> t = slot.show(r, src, k, {}, log_once);
    ASSERT_TRUE(bool(t));
    EXPECT_FALSE(slot.native);
    EXPECT_EQ(r.kept.of(*t), waited(src, k));
  }
  EXPECT_EQ(r.registrations, 0);
  EXPECT_FALSE(log_once);
  EXPECT_EQ(log.count("canvas read back to the CPU"), 0u);
  slot.drop();
}

namespace {

// A developed part of odd size over a float texture: values past both ends, a ramp and partial alpha, so that a
// shifted row, a lost conversion or a wrong row length shows.
ScreenPart odd_part(const gpu::ContextRef& ctx, uint32_t w, uint32_t h) {
  std::vector<float> px(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      float* p = &px[(size_t(y) * w + x) * 4];
      p[0] = (x + y) % 5 == 0 ? 1.25f : float(x) / float(w);
      p[1] = (x * 7 + y) % 3 == 0 ? -0.1f : float(y) / float(h);
      p[2] = float((x * 131 + y * 977) % 1000) / 999.0f;
      p[3] = x % 4 == 0 ? 0.5f : 1.0f;
    }
  auto t = std::make_shared<gpu::GpuTexture>(gputest::make_float_texture(*ctx, w, h, gpu::TextureFormat::Rgba32Float, px));
  ScreenPart part;
  gpu::Result<gpu::ViewOutput> view = part_view(t);
  EXPECT_TRUE(bool(view));
  if (view) part.view = std::move(*view);
  part.x0 = 33, part.y0 = 17, part.x1 = 33 + w, part.y1 = 17 + h;
  part.width = 600, part.height = 400;
  part.scale = 0.1f;
  return part;
}

}  // namespace

// A dragged slider's part comes with its own frame, made on the part job's thread: it is, bit for bit, what the
// slot's own present of the part at its pixels gives for that key, and taking it shows it with no present of
// the slot's; the same key again uploads nothing, and a read-back still in flight (of an older part) never
// replaces it.
TEST(CanvasTexture, APartsOwnFrameIsTheSlotsPresentOfItAndShowsWithoutOne) {
  GPU_CONTEXT_OR_SKIP(ctx);
  for (const Space space : {Space::Srgb, Space::ProPhoto}) {
    SCOPED_TRACE(int(space));
    const ScreenPart part = odd_part(ctx, 97, 61);
    gpu::Result<std::shared_ptr<const PresentedPart>> made = present_part(part, space);
    ASSERT_TRUE(bool(made));
    const PresentedPart& frame = **made;
    ASSERT_EQ(frame.width, 97u);
    ASSERT_EQ(frame.height, 61u);
    EXPECT_EQ(frame.options.space, space);
    CanvasTexture::Key k = key_at(0, 0, 1.0, 97, 61);
    k.display[2] = static_cast<uint8_t>(space);
    const gpu::screen::ScreenSource src{gpu::screen::GpuComposite{part.view.display, part.view.context}};
    gpu::screen::ShowOptions options;
    options.space = space;
    {
      KeepingRenderer r;
      CanvasTexture own;
      bool log_once = false;
      gpu::Result<ImTextureID> t = own.show(r, src, k, options, log_once);
      ASSERT_TRUE(bool(t));
      EXPECT_EQ(frame.pixels, r.of(*t)) << "the frame made with the part differs from the slot's own present";
      own.drop();
    }
    // A slot with an older part's read-back in flight takes the frame.
    KeepingRenderer r;
    CanvasTexture slot;
    slot.newer_ahead = true;
    bool log_once = false;
    CanvasTexture::Key older = k;
    older.source = 3;
    ASSERT_TRUE(bool(slot.show(r, src, older, options, log_once)));
    ASSERT_TRUE(bool(slot.show(r, src, [&] { CanvasTexture::Key n = older; n.source = 4; return n; }(), options, log_once)));
    ASSERT_TRUE(slot.pending.has_value());
    const uint64_t presents = slot.presents, uploads = slot.uploads;
    gpu::Result<ImTextureID> t = slot.take_presented(r, k, frame.pixels.data());
    ASSERT_TRUE(bool(t));
    EXPECT_EQ(slot.presents, presents);
    EXPECT_EQ(slot.uploads, uploads + 1);
    EXPECT_FALSE(slot.pending.has_value());
    EXPECT_TRUE(slot.key && *slot.key == k);
    EXPECT_EQ(r.of(*t), frame.pixels);
    ASSERT_TRUE(bool(slot.take_presented(r, k, frame.pixels.data())));
    ASSERT_TRUE(bool(slot.show(r, src, k, options, log_once)));
    EXPECT_EQ(slot.presents, presents) << "the key taken is the key shown";
    EXPECT_EQ(slot.uploads, uploads + 1);
    bool every = true;
    for (size_t i = 3; i < frame.pixels.size(); i += 4) every = every && frame.pixels[i] == 255;
    EXPECT_EQ(slot.opaque, every);
    EXPECT_FALSE(every);
    slot.drop();
  }
}
