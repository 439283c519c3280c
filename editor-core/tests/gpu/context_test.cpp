// The shared context: creation, the capability check, fallbacks through the fault-injection seam, the 30-second
// back-off, device loss, adoption of the interface's device and the device guard.
#include <atomic>
#include <future>
#include <thread>

#include "gpu/done.h"
#include "gpu/kernels.h"
#include "gpu/seam.h"
#include "gpu_test_util.h"
#include "gpu_testing.h"

namespace {

using gpu::testing::FakeAdapter;

gpu::AdapterInfo info(const char* name, gpu::DeviceType type, gpu::Backend backend = gpu::Backend::Vulkan) {
  gpu::AdapterInfo i;
  i.name = name;
  i.vendor = 0x1234;
  i.device = 7;
  i.device_type = type;
  i.driver = "fake";
  i.backend = backend;
  return i;
}

// Every test leaves the slot empty and the real adapter list in place.
struct ContextTest : ::testing::Test {
  void SetUp() override {
    gputest::LogCapture::get();
    if (!gputest::any_vulkan_device()) GTEST_SKIP() << "no Vulkan device on this machine";
    gpu::testing::set_fake_adapters(std::nullopt);
    gpu::testing::reset_slot();
    gputest::LogCapture::get().clear();
  }
  void TearDown() override {
    gpu::testing::set_fake_adapters(std::nullopt);
    gpu::testing::reset_slot();
  }
  gputest::LogCapture& log = gputest::LogCapture::get();
};

TEST_F(ContextTest, ComesUpOnceAndReportsItsLimits) {
  auto c = gpu::context();
  ASSERT_TRUE(c.ok());
  gpu::ContextRef ctx = *c;
  EXPECT_FALSE(ctx->shared);
  EXPECT_FALSE(ctx->poll_only);
  EXPECT_GE(ctx->max_texture_dimension, 4096u);
  EXPECT_NE(ctx->description.find("(Vulkan)"), std::string::npos);
  const std::string line = "GPU: " + ctx->description + " (textures up to " +
                           std::to_string(ctx->max_texture_dimension) + " px)";
  EXPECT_EQ(log.count(line), 1);
  EXPECT_EQ(ctx->texture_pool_budget.load(), 671088640u);
  // Later calls hand out the same context without logging.
  EXPECT_EQ(gpu::context()->get(), ctx.get());
  EXPECT_EQ(log.count("textures up to"), 1);

  const uint64_t m = ctx->max_texture_dimension;
  struct Case {
    uint64_t w, h;
    bool fits;
  };
  for (Case k : {Case{0, 10, false}, Case{10, 0, false}, Case{m, m, true}, Case{m + 1, 1, false},
                 Case{1, m + 1, false}, Case{1, 1, true}})
    EXPECT_EQ(gpu::fits(k.w, k.h), k.fits) << k.w << " x " << k.h;
}

TEST_F(ContextTest, NoAdapterIsUnavailableWithA30SecondBackOff) {
  gpu::testing::set_fake_adapters(std::vector<FakeAdapter>{});
  auto c = gpu::context();
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error(), gpu::GpuDevelopError::Unavailable);
  EXPECT_EQ(log.count("GPU: no adapter ("), 1);
  // Within 30 seconds nothing is tried and nothing is logged.
  gpu::testing::advance_clock(std::chrono::seconds(29));
  EXPECT_FALSE(gpu::context().ok());
  EXPECT_FALSE(gpu::fits(10, 10));
  EXPECT_EQ(log.snapshot().size(), 1u);
  // From 30 seconds on it tries again.
  gpu::testing::advance_clock(std::chrono::seconds(1));
  EXPECT_FALSE(gpu::context().ok());
  EXPECT_EQ(log.count("GPU: no adapter ("), 2);
  // A device appearing later is taken at the next attempt after the back-off.
  gpu::testing::set_fake_adapters(std::nullopt);
  EXPECT_FALSE(gpu::context().ok());
  gpu::testing::advance_clock(std::chrono::seconds(30));
  EXPECT_TRUE(gpu::context().ok());
}

TEST_F(ContextTest, AdapterBelowTheCapabilityCheckIsSkippedOnce) {
  FakeAdapter weak{info("Weak GPU", gpu::DeviceType::DiscreteGpu)};
  weak.low_limits = true;
  FakeAdapter soft{info("Soft Adapter", gpu::DeviceType::Cpu)};
  gpu::testing::set_fake_adapters(std::vector<FakeAdapter>{weak, soft});
  auto c = gpu::context();
  ASSERT_TRUE(c.ok());
  EXPECT_EQ((*c)->description, "Soft Adapter (Vulkan)");
  EXPECT_EQ(log.count("GPU: Weak GPU (Vulkan) can't run the kernels (compute shaders, float storage textures, "
                      "group size or memory)"),
            1);
  EXPECT_FALSE(gpu::adapter_can_run_kernels(gpu::testing::make_adapter(weak)));
  FakeAdapter no_rg{info("No Rg", gpu::DeviceType::DiscreteGpu)};
  no_rg.no_float_storage = true;
  EXPECT_FALSE(gpu::adapter_can_run_kernels(gpu::testing::make_adapter(no_rg)));
  FakeAdapter no_compute{info("No compute", gpu::DeviceType::DiscreteGpu)};
  no_compute.compute = false;
  EXPECT_FALSE(gpu::adapter_can_run_kernels(gpu::testing::make_adapter(no_compute)));
  EXPECT_TRUE(gpu::adapter_can_run_kernels(gpu::testing::make_adapter(soft)));
}

TEST_F(ContextTest, RefusedDeviceFallsBackToTheSoftwareAdapter) {
  FakeAdapter hw{info("Hard GPU", gpu::DeviceType::DiscreteGpu)};
  hw.device_fails = true;
  FakeAdapter soft{info("Soft Adapter", gpu::DeviceType::Cpu)};
  // Enumeration order puts the software adapter first; it still comes after the hardware one.
  gpu::testing::set_fake_adapters(std::vector<FakeAdapter>{soft, hw});
  auto c = gpu::context();
  ASSERT_TRUE(c.ok());
  EXPECT_EQ((*c)->description, "Soft Adapter (Vulkan)");
  EXPECT_EQ(log.count("GPU: no device on Hard GPU (Vulkan) ("), 1);
}

TEST_F(ContextTest, DeviceLossGivesAFreshContextWithEmptyCaches) {
  auto c = gpu::context();
  ASSERT_TRUE(c.ok());
  gpu::ContextRef old = *c;
  (void)gpu::pipeline(*old, "box4_2d");
  old->reserved_textures.push_back({1, 1, gpu::TextureFormat::R32Float});
  old->texture_pool_budget.store(1);
  ASSERT_EQ(old->kernels.size(), 1u);
  gpu::testing::lose_device(*old);
  EXPECT_TRUE(old->lost->load());
  EXPECT_EQ(log.count("GPU: device lost (Unknown): "), 1);
  auto n = gpu::context();
  ASSERT_TRUE(n.ok());
  EXPECT_NE(n->get(), old.get());
  EXPECT_EQ(log.count("textures up to"), 2);
  EXPECT_TRUE((*n)->kernels.empty());
  EXPECT_TRUE((*n)->reserved_textures.empty());
  EXPECT_EQ((*n)->texture_pool_budget.load(), 671088640u);
  EXPECT_FALSE((*n)->lost->load());
}

// A loss marked while the queue still runs work (an error callback, a failed wait) frees that work's objects
// only once the queue has passed it: the teardown waits, it does not free memory the running copies write.
TEST_F(ContextTest, ALostDeviceFreesWhatItsQueueRunsOnlyAfterTheQueue) {
  auto c = gpu::context();
  ASSERT_TRUE(c.ok());
  std::shared_ptr<gpu::Device> dev = (*c)->device;
  const uint64_t bytes = uint64_t(32) << 20;
  gpu::Buffer a = dev->create_buffer(bytes, gpu::BufferUsage::Storage);
  gpu::Buffer b = dev->create_buffer(bytes, gpu::BufferUsage::Readback);
  ASSERT_TRUE(a->buffer && b->buffer);
  gpu::Encoder enc(dev);
  for (int i = 0; i < 24; ++i) enc.copy_buffer(a, b, bytes);
  const uint64_t index = (*c)->submit(enc.finish());
  ASSERT_GT(index, 0u);
  gpu::testing::lose_device(**c);
  uint64_t done_when_freed = 0;
  dev->retire([&] { done_when_freed = dev->completed(); });
  a.reset();
  b.reset();
  dev->drain();
  EXPECT_GE(done_when_freed, index);
}

TEST_F(ContextTest, AdoptsTheInterfaceDeviceUnlessItRunsOnOpenGl) {
  auto dev = gpu::testing::make_interface_device();
  ASSERT_TRUE(dev.has_value());
  gpu::Adapter adapter = gpu::describe_adapter(dev->phys);
  {
    gpu::Adapter gl = adapter;
    gl.info.backend = gpu::Backend::Gl;
    gpu::adopt_interface_device(*dev, gl);
    EXPECT_EQ(gpu::peek_context(), nullptr);
    auto own = gpu::context();
    ASSERT_TRUE(own.ok());
    EXPECT_FALSE((*own)->shared);
  }
  gpu::adopt_interface_device(*dev, adapter);
  {
    auto shared = gpu::context();
    ASSERT_TRUE(shared.ok());
    EXPECT_TRUE((*shared)->shared);
    EXPECT_EQ((*shared)->device->vk(), dev->device);
    EXPECT_EQ(log.count("shared with the interface)"), 1);
    // Work runs on the adopted device.
    gpu::flush_checked();
  }
  gpu::testing::reset_slot();
  gpu::testing::destroy_interface_device(*dev);
}

// The interface thread looks at the slot every frame: a device being made on another thread (a tenth of a
// second and more on a software device) must not hold that look up.
TEST_F(ContextTest, PeekDoesNotWaitForADeviceBeingMade) {
  struct Held final : gpu::Seam {
    std::promise<void> entered;
    std::shared_future<void> release;
    std::atomic<bool> once{false};
    std::optional<std::vector<gpu::Adapter>> adapters() override {
      if (!once.exchange(true)) {
        entered.set_value();
        release.wait();
      }
      return std::nullopt;  // the machine's own
    }
  } held;
  std::promise<void> go;
  held.release = go.get_future().share();
  std::future<void> entered = held.entered.get_future();
  gpu::install_seam(&held);
  auto making = std::async(std::launch::async, [] { return gpu::context().ok(); });
  entered.wait();
  auto peek = std::async(std::launch::async, [] { return gpu::peek_context(); });
  const bool prompt = peek.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  go.set_value();
  EXPECT_TRUE(prompt) << "the look waited for the device being made";
  EXPECT_EQ(peek.get(), nullptr);
  EXPECT_TRUE(making.get());
  EXPECT_NE(gpu::peek_context(), nullptr) << "once made, the context is seen";
  gpu::testing::reset_slot();  // before `held` goes
}

TEST_F(ContextTest, PollOnlyDeviceGuardIsReentrantAndExclusive) {
  gpu::testing::set_fake_adapters(
      std::vector<FakeAdapter>{FakeAdapter{info("Gl Adapter", gpu::DeviceType::Cpu, gpu::Backend::Gl)}});
  auto c = gpu::context();
  ASSERT_TRUE(c.ok());
  gpu::ContextRef ctx = *c;
  EXPECT_TRUE(ctx->poll_only);
  EXPECT_EQ(ctx->description, "Gl Adapter (Gl)");
  auto outer = ctx->device_guard();
  EXPECT_TRUE(outer.holds_lock());
  {
    auto inner = ctx->device_guard();  // same thread: passes through
    EXPECT_FALSE(inner.holds_lock());
  }
  std::atomic<bool> got{false};
  std::thread other([&] {
    auto g = ctx->device_guard();
    got = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(got.load());
  { auto released = std::move(outer); }
  other.join();
  EXPECT_TRUE(got.load());

  // Poll-only: no hand-over to the completion thread, finished_at stays empty, done comes from polls.
  EXPECT_FALSE(gpu::done_notices_active());
  auto notice = gpu::submit_with_done_notice();
  ASSERT_TRUE(notice.ok());
  ctx->wait_idle();
  EXPECT_TRUE(notice->is_done());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::lock_guard lk(notice->finished_at->lock);
  EXPECT_FALSE(notice->finished_at->instant.has_value());
}

TEST_F(ContextTest, OtherModesNeverLock) {
  auto c = gpu::context();
  ASSERT_TRUE(c.ok());
  auto g = (*c)->device_guard();
  EXPECT_FALSE(g.holds_lock());
}

}  // namespace
