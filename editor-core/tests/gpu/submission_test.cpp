// Error scopes, waits with retry after a device loss, done notices through the completion thread, buffer
// mapping and the read-back byte iterator.
#include <thread>

#include "gpu/done.h"
#include "gpu/kernels.h"
#include "gpu/transfer.h"
#include "gpu_test_util.h"
#include "platform/repaint_hook.h"
#include "gpu_testing.h"

namespace {

// Errors are injected rather than provoked, so each check knows exactly which scope should see
// which message.
TEST(ErrorScopes, EachScopeKeepsOnlyItsFirstErrorAndFiltersRoute) {
  GPU_CONTEXT_OR_SKIP(ctx);
  auto& log = gputest::LogCapture::get();
  log.clear();
  {
    gpu::ErrorScopes scopes(*ctx);
    gpu::testing::inject_error(*ctx, gpu::ErrorFilter::Validation, "first validation error");
    gpu::testing::inject_error(*ctx, gpu::ErrorFilter::Validation, "second validation error");
    gpu::testing::inject_error(*ctx, gpu::ErrorFilter::OutOfMemory, "out of memory here");
    // Returns true because at least one scope had caught something. The messages reach the log
    // through this call, so the log is read only after it.
    EXPECT_TRUE(scopes.pop_and_log());
  }
  EXPECT_EQ(log.count("GPU: first validation error"), 1);
  EXPECT_EQ(log.count("second validation error"), 0);
  EXPECT_EQ(log.count("GPU: out of memory here"), 1);
  // Internal is popped first, validation last.
  auto lines = log.snapshot();
  // Three errors went in and two lines come out, as the second validation error is dropped. This
  // has to be an ASSERT, since indexing an empty snapshot below would be undefined.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "GPU: out of memory here");

  // The innermost scope with the error's filter catches it; outside every scope the handler logs it.
  log.clear();
  {
    gpu::ErrorScope outer(*ctx, gpu::ErrorFilter::Validation);
    gpu::ErrorScope inner_oom(*ctx, gpu::ErrorFilter::OutOfMemory);
    gpu::ErrorScope inner_val(*ctx, gpu::ErrorFilter::Validation);
    gpu::testing::inject_error(*ctx, gpu::ErrorFilter::Validation, "caught inside");
    // Scopes are popped innermost first. The error is consumed by this scope, which is why the
    // outer one with the same filter stays empty.
    EXPECT_EQ(inner_val.pop().value_or(""), "caught inside");
    EXPECT_FALSE(inner_oom.pop().has_value());
    EXPECT_FALSE(outer.pop().has_value());
  }
  {
    // A scope dropped unpopped discards what it caught.
    gpu::ErrorScope dropped(*ctx, gpu::ErrorFilter::Internal);
    gpu::testing::inject_error(*ctx, gpu::ErrorFilter::Internal, "discarded");
  }
  gpu::testing::inject_error(*ctx, gpu::ErrorFilter::Internal, "nobody listens");
  EXPECT_EQ(log.count("GPU: nobody listens"), 1);
  EXPECT_EQ(log.count("discarded"), 0);
  // Popped scopes and the one dropped unpopped must all have left the stack, or a stale entry
  // would swallow errors of later tests.
  EXPECT_TRUE(gpu::scope_stack().empty());
}

TEST(Submission, FlushRetriesOnceOnAFreshContextAfterALoss) {
  GPU_CONTEXT_OR_SKIP(ctx);
  auto& log = gputest::LogCapture::get();
  // Getting the context may itself have logged a creation line. Clearing afterwards makes the
  // counts below cover only what the flush causes.
  log.clear();
  // The loss is armed on this context's device alone, so the retry, which runs on another context,
  // can succeed.
  gpu::testing::lose_on_next_wait(*ctx->device);
  gpu::flush_checked();
  EXPECT_TRUE(ctx->lost->load());
  EXPECT_EQ(log.count("GPU: device lost (Unknown)"), 1);
  // The second attempt made exactly one new context, which is healthy.
  EXPECT_EQ(log.count("textures up to"), 1);
  auto fresh = gpu::context();
  ASSERT_TRUE(fresh.ok());
  EXPECT_NE(fresh->get(), ctx.get());
  EXPECT_FALSE((*fresh)->lost->load());
  gpu::flush_checked();
  // Still one creation line: this flush reused the healthy context instead of making another.
  EXPECT_EQ(log.count("textures up to"), 1);
}

TEST(Submission, DoneNoticeTurnsTrueAndTheCompletionThreadRepaints) {
  GPU_CONTEXT_OR_SKIP(ctx);
  // Static, so the lambda needs no capture and the counter outlives the test: the hook stays
  // installed, and a later completion may still call it.
  static std::atomic<int> repaints{0};
  platform::set_repaint_hook([] { repaints.fetch_add(1); });
  EXPECT_TRUE(gpu::done_notices_active());
  const int before = repaints.load();
  // Some real work ahead of the notice.
  gpu::GpuTexture src = gputest::make_float_texture(*ctx, 64, 64, gpu::TextureFormat::Rgba32Float,
                                                    std::vector<float>(64 * 64 * 4, 0.5f));
  gpu::GpuTexture dst = gpu::GpuTexture::create(ctx->device, 64, 64, gpu::TextureFormat::Rgba32Float);
  gpu::KernelBatch batch(ctx, 0);
  // The parameters are width, height and a box radius of 4.
  gpu::run_kernel(batch, "box4_2d",
                  {gpu::Binding::read(src), gpu::Binding::written(dst),
                   gpu::Binding::buf(gpu::gpu_params_buffer(*ctx, std::vector<float>{64, 64, 4}))},
                  4, 4);
  // The batch goes to the device before the notice is requested, so that the notice stands behind
  // this work.
  batch.submit();
  auto notice = gpu::submit_with_done_notice();
  ASSERT_TRUE(notice.ok());
  // Polls for up to 500 x 10 ms, about five seconds. The flag, the time stamp and the repaint may
  // become visible at different moments, so all three are awaited; on a timeout the expectations
  // below report which is missing.
  for (int i = 0; i < 500; ++i) {
    bool stamped;
    {
      // Held only for the read, not across the sleep, so the completion thread can get the lock to
      // write the stamp.
      std::lock_guard lk(notice->finished_at->lock);
      stamped = notice->finished_at->instant.has_value();
    }
    if (notice->is_done() && stamped && repaints.load() > before) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(notice->is_done());
  EXPECT_TRUE(gpu::done_thread_started());
  std::lock_guard lk(notice->finished_at->lock);
  EXPECT_TRUE(notice->finished_at->instant.has_value());
  EXPECT_GT(repaints.load(), before);
}

TEST(Submission, DoneNoticeUnavailableWithoutAnyAdapter) {
  gputest::LogCapture::get();
  // An empty list means no adapter at all, whereas nullopt, set at the end, lifts the override.
  gpu::testing::set_fake_adapters(std::vector<gpu::testing::FakeAdapter>{});
  // A context left by an earlier test would otherwise still be used, and the empty adapter list
  // never consulted.
  gpu::testing::reset_slot();
  auto n = gpu::submit_with_done_notice();
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error(), gpu::GpuDevelopError::Unavailable);
  gpu::flush_checked();  // returns at once
  EXPECT_EQ(gpu::memory_report().pool_idle_bytes, 0u);
  // The override and the slot are shared by the whole process, so both are reset for the tests
  // that follow.
  gpu::testing::set_fake_adapters(std::nullopt);
  gpu::testing::reset_slot();
}

TEST(Submission, MappingAnAlreadyMappedBufferFails) {
  GPU_CONTEXT_OR_SKIP(ctx);
  gpu::Buffer b = ctx->device->create_buffer(256, gpu::BufferUsage::Readback);
  ASSERT_TRUE(gpu::map_read_wait(*ctx, b).ok());
  // A successful wait leaves the buffer mapped until the caller unmaps it, so a second map is
  // refused.
  auto again = gpu::map_read_wait(*ctx, b);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), gpu::GpuDevelopError::Failed);
  ctx->device->unmap(b);
  EXPECT_TRUE(gpu::map_read_wait(*ctx, b).ok());
}

TEST(Submission, ReadbackBytesSkipRowPadding) {
  // Three rows of stride 12 holding two RGBA pixels (8 bytes) each.
  std::vector<uint8_t> mapped(36);
  // Each byte holds its own offset, so a wrong value shows directly where the iterator read.
  for (size_t i = 0; i < mapped.size(); ++i) mapped[i] = static_cast<uint8_t>(i);
  // Rows 1 up to but not including 3: bytes 12 to 19, then 24 to 31. Row 0 lies outside the range,
  // and 20 to 23 are padding.
  gpu::ReadbackBytes it(mapped.data(), 12, 2, 1, 3);
  std::vector<uint8_t> got;
  while (auto b = it.next()) got.push_back(*b);
  std::vector<uint8_t> want;
  for (int r = 1; r < 3; ++r)
    for (int k = 0; k < 8; ++k) want.push_back(static_cast<uint8_t>(r * 12 + k));
  EXPECT_EQ(got, want);
  // First and end row are equal, so the very first call gives nothing.
  gpu::ReadbackBytes empty(mapped.data(), 12, 2, 2, 2);
  EXPECT_FALSE(empty.next().has_value());
}

}  // namespace

namespace {

TEST(Submission, DoneNoticeFailsOnAScopeErrorAndRetriesOnceAfterALoss) {
  GPU_CONTEXT_OR_SKIP(ctx);
  auto& log = gputest::LogCapture::get();
  log.clear();
  gpu::testing::fail_next_submit(*ctx->device, gpu::ErrorFilter::OutOfMemory, "injected out of memory");
  auto failed = gpu::submit_with_done_notice();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), gpu::GpuDevelopError::Failed);
  EXPECT_EQ(log.count("GPU: injected out of memory"), 1);
  EXPECT_EQ(log.count("textures up to"), 0);  // no loss: no second attempt

  // The scope error did not replace the context, so this device is still the one the next
  // submission uses.
  gpu::testing::lose_on_next_submit(*ctx->device);
  auto retried = gpu::submit_with_done_notice();
  ASSERT_TRUE(retried.ok());
  EXPECT_EQ(log.count("textures up to"), 1);  // the second attempt ran on a fresh context
  // The notice belongs to the retried submission, so the wait must be on the fresh context, not on
  // the lost one.
  auto fresh = gpu::context();
  ASSERT_TRUE(fresh.ok());
  (*fresh)->wait_idle();
  // The notice is marked by the completion thread once it sees the device pass the submission, which on a busy
  // machine can come a little after the device is idle.
  for (int i = 0; i < 500 && !retried->is_done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(retried->is_done());
}

TEST(Submission, RegionReadBackFailsAfterALossAndDoesNotReadAnotherContext) {
  GPU_CONTEXT_OR_SKIP(ctx);
  auto& log = gputest::LogCapture::get();
  auto top = std::make_shared<gpu::GpuTexture>(gputest::make_float_texture(
      *ctx, 4, 4, gpu::TextureFormat::Rgba32Float, std::vector<float>(64, 0.25f)));
  gpu::CompositeReadSource src{top, nullptr, ctx, 0, 0, 4, 4};
  log.clear();
  // A good read first shows that the source itself is readable, so the failure below comes from
  // the loss.
  ASSERT_TRUE(gpu::read_back_region(src, PixelRect{0, 0, 4, 4}).ok())
      << (log.snapshot().empty() ? std::string() : log.snapshot().front());
  gpu::testing::lose_on_next_wait(*ctx->device);
  auto r = gpu::read_back_region(src, PixelRect{0, 0, 4, 4});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), gpu::GpuDevelopError::Failed);
  // The second attempt got a fresh context, which did not make this composite.
  EXPECT_EQ(log.count("textures up to"), 1);
  // A scope error during the read fails it too.
  auto c2 = gpu::context();
  ASSERT_TRUE(c2.ok());
  auto top2 = std::make_shared<gpu::GpuTexture>(gputest::make_float_texture(
      **c2, 4, 4, gpu::TextureFormat::Rgba32Float, std::vector<float>(64, 0.5f)));
  // Made on the current context, so a context mismatch cannot be what fails the next read.
  gpu::CompositeReadSource src2{top2, nullptr, *c2, 0, 0, 4, 4};
  gpu::testing::fail_next_submit(*(*c2)->device, gpu::ErrorFilter::Internal, "injected internal error");
  auto r2 = gpu::read_back_region(src2, PixelRect{0, 0, 4, 4});
  ASSERT_FALSE(r2.ok());
  EXPECT_EQ(log.count("GPU: injected internal error"), 1);
  // The injected failure hit one submission only; the same source on the same context reads back
  // again.
  EXPECT_TRUE(gpu::read_back_region(src2, PixelRect{0, 0, 4, 4}).ok());
}

}  // namespace
