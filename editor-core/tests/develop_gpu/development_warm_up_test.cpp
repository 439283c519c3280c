// The start-up warm-up's small development of default settings builds the kernel variants a photo's first
// development dispatches, so that development builds none on its way.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "develop/camcolor.h"
#include "develop_fixtures.h"
#include "develop_gpu/development_warm_up.h"
#include "develop_gpu/driver.h"
#include "gpu/gpu_test_util.h"
#include "gpu/gpu_testing.h"
#include "gpu/kernels.h"

namespace {

std::set<std::string> built_kernels(const gpu::GpuContext& ctx) {
  std::lock_guard lk(ctx.kernels_mutex);
  std::set<std::string> keys;
  for (const auto& [key, kernel] : ctx.kernels) keys.insert(key);
  return keys;
}

// A raw file's matrix profile under two illuminants, unlike the warm-up's own.
std::optional<CameraColor> two_matrix_profile() {
  CameraColorInput in;
  in.is_color = true;
  in.as_shot_multipliers = {1.8f, 1.0f, 1.4f};
  CameraColorInput::Dng dng;
  dng.color_matrix[0] = {0.8f, -0.2f, -0.1f, -0.5f, 1.3f, 0.15f, -0.1f, 0.2f, 0.7f};
  dng.color_matrix[1] = {0.75f, -0.15f, -0.08f, -0.45f, 1.25f, 0.18f, -0.07f, 0.18f, 0.65f};
  dng.camera_calibration = {color::IDENTITY, color::IDENTITY};
  dng.illuminant = {17, 21};  // standard light A, D65
  in.dng = dng;
  return CameraColor::from_metadata(in);
}

// Photos of another size and profile than the warm-up's, in every document space: what they build after the
// warm-up is what a first development would have compiled on the spot (the specialised variants, "name#1#0...").
TEST(DevelopmentWarmUp, AfterItADefaultDevelopmentBuildsNoKernel) {
  GPU_CONTEXT_OR_SKIP(first);
  first.reset();
  gpu::testing::reset_slot();
  gpu::Result<gpu::ContextRef> got = gpu::context();
  ASSERT_TRUE(got.ok());
  gpu::ContextRef ctx = *got;
  int runs = 0;
  gpu::warm_up_pipelines({}, true, [&] {
    ++runs;
    EXPECT_TRUE(develop_gpu::warm_up_default_development());
  });
  EXPECT_EQ(runs, 1);
  const std::set<std::string> warmed = built_kernels(*ctx);
  size_t variants = 0;
  for (const std::string& key : warmed) variants += key.find('#') != std::string::npos;
  EXPECT_GT(variants, 0u);

  auto no_profile = devtest::scene(160, 96);
  auto profiled = devtest::scene(160, 96);
  profiled.raw->camera_color = two_matrix_profile();
  ASSERT_TRUE(profiled.raw->camera_color);
  const ShotInfo shot;
  for (const devtest::Photo* p : {&no_profile, &profiled})
    for (Space space : {Space::Srgb, Space::AdobeRgb, Space::ProPhoto, Space::DisplayP3}) {
      SCOPED_TRACE(std::string(p == &profiled ? "profile, space " : "no profile, space ") +
                   std::to_string(int(space)));
      ASSERT_TRUE(develop_gpu::develop_on_gpu(p->image, *p->raw, shot, Develop{}, 1, space).ok());
      for (const std::string& key : built_kernels(*ctx))
        EXPECT_EQ(warmed.count(key), 1u) << "built on the spot: " << key;
    }
}

}  // namespace
