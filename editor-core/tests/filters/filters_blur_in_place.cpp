// The Gaussian blur runs in place without a second plane: it must still be exactly its named passes.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "filters/filters.h"

namespace {

std::vector<float> noise_plane(size_t w, size_t h, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(0.0f, 1.0f);
  std::vector<float> p(w * h);
  for (float& v : p) v = d(rng);
  return p;
}

}  // namespace

TEST(GaussianBlurInPlace, ExactKernelPathIsExactlyItsNamedPasses) {
  // Rows into a second plane, columns back: bit for bit, over planes wider than one strip of columns (and not
  // a multiple of it), shorter than the kernel, and a single row or column.
  struct Case {
    size_t w, h;
    float sigma;
  } cases[] = {{600, 90, 0.6f}, {257, 40, 3.0f}, {70, 5, 2.5f}, {1, 33, 1.2f}, {33, 1, 1.2f}, {513, 300, 1.7f}};
  for (const Case& c : cases) {
    const std::vector<float> p = noise_plane(c.w, c.h, 7);
    std::vector<float> got = p;
    gaussian_blur_plane(got, c.w, c.h, c.sigma);
    const std::vector<float> k = gaussian_kernel(c.sigma);
    std::vector<float> s(p.size()), ref(p.size());
    kernel_pass_rows(p.data(), s.data(), c.w, c.h, k);
    kernel_pass_columns(s.data(), ref.data(), c.w, c.h, k);
    ASSERT_EQ(got, ref) << c.w << "x" << c.h << " sigma " << c.sigma;
  }
}

TEST(GaussianBlurInPlace, BoxPathOverManyStripsIsExactlyItsNamedPasses) {
  // Several strips of columns side by side, with windows taller than the plane and blocks restarting.
  struct Case {
    size_t w, h;
    float sigma;
  } cases[] = {{700, 400, 12.0f}, {300, 60, 50.0f}, {520, 1, 5.0f}};
  for (const Case& c : cases) {
    const std::vector<float> p = noise_plane(c.w, c.h, 11);
    std::vector<float> got = p;
    gaussian_blur_plane(got, c.w, c.h, c.sigma);
    const std::array<size_t, 3> r = gaussian_box_radii(c.sigma);
    std::vector<float> ref = p, s(p.size());
    box_pass_rows(ref.data(), c.w, c.h, r);
    box_pass_columns(ref.data(), s.data(), c.w, c.h, r[0]);
    box_pass_columns(s.data(), ref.data(), c.w, c.h, r[1]);
    box_pass_columns(ref.data(), s.data(), c.w, c.h, r[2]);
    ASSERT_EQ(got, s) << c.w << "x" << c.h << " sigma " << c.sigma;
  }
}
