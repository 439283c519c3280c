#pragma once
// The film of an adjustment layer on the CPU: the toned backdrop turned back into scene light, exposed onto the
// film's layers with the spread inside the emulsion and the halation, developed into densities with the
// adjacency effect, then printed with grain per pixel. The GPU film passes run the same steps in the same order
// (the same blurs on the same reduced planes), so both composites agree to float precision.
#include <array>
#include <cstdint>
#include <vector>

#include "adjust/adjustments.h"
#include "raster/raster.h"

// How the film's blurs are planned: large sigmas run on planes reduced by a power of two.
namespace film_blur {
// The power of two by which a blur of sigma s reduces its plane (1: none), before the size test.
uint64_t reduction(float s);
// Whether the reduction k is used on a W x H document: k > 1 and both sides shifted right by log2 k above 3.
bool usable(uint64_t k, uint64_t W, uint64_t H);
enum class Plan : uint8_t { None, Kernel, Box };
struct BlurPlan {
  Plan kind = Plan::None;
  uint32_t radius = 0;
  std::vector<float> weights;  // the kernel's 2r + 1 weights
};
BlurPlan plan(float s);
uint64_t plan_reach(const BlurPlan& p);
uint64_t reach(float s, uint64_t W, uint64_t H);
}  // namespace film_blur

namespace document {

// The developed densities (three layers, then the toned alpha) of a toned image of w x h pixels (encoded sRGB,
// straight alpha, row-major). W x H is the whole document's size, which decides how the blurs reduce.
std::vector<RgbaF32> film_densities(const PreparedFilm& film, const std::vector<RgbaF32>& toned, uint64_t w,
                                    uint64_t h, uint64_t W, uint64_t H);

// Grain and print of one pixel at document position (x, y): encoded sRGB, mixed with the toned colour by the
// film's strength.
std::array<float, 3> film_finish(const PreparedFilm& film, const RgbaF32& densities, int64_t x, int64_t y,
                                 const std::array<float, 3>& toned);

}  // namespace document
