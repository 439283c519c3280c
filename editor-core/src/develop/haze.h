#pragma once
// The dehaze model of a reduced developed frame: per pixel, affine maps of the pixel's light to its light without
// haze and to the haze it holds, with the air's light; and the filters its stages share.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace haze {

using Rgb = std::array<float, 3>;
using Plane = std::vector<float>;
using Coef = std::array<float, 4>;

// --- filters ---
Plane min_filter(std::span<const float> p, uint64_t w, uint64_t h, uint64_t r, bool maximum = false);
std::vector<std::pair<uint64_t, double>> area_weights(uint64_t i, double s, uint64_t n);
std::vector<Rgb> shrink_area(std::span<const Rgb> img, uint64_t w, uint64_t h, uint64_t w2, uint64_t h2);
Plane shrink_min(std::span<const float> p, uint64_t w, uint64_t h, uint64_t w2, uint64_t h2);
Plane upsample(std::span<const float> p, uint64_t w2, uint64_t h2, uint64_t w, uint64_t h);
Plane blur3(std::span<const float> p, uint64_t w, uint64_t h, uint64_t r);
struct Blurred {
  Plane W;
  std::array<Plane, 3> B;
};
Blurred weighted_blur(std::span<const Rgb> img, std::span<const float> weights, float fraction, uint64_t w, uint64_t h);
void solve_line(float* x, const float* wt, size_t n, float lambda, float* scratch);
Plane global_smooth(std::span<const float> f, std::span<const float> wh, std::span<const float> wv, uint64_t w, uint64_t h,
                    float lambda, const std::optional<std::pair<std::span<const float>, float>>& confidence);

// --- stages ---
struct AirLight {
  Rgb global{};
  std::vector<Rgb> wide, near;
  Plane haze_like, deviation, clear_ratio;
  std::vector<Rgb> guide;
};
std::optional<AirLight> air_light(std::span<const Rgb> clean, uint64_t w, uint64_t h);

struct Transition {
  uint64_t dark = 0, bright = 0;
  float own = 1, along = 0;
};
struct HazeMap {
  Plane haze_amount, protect;
  std::vector<Transition> transitions;
};
Transition transition(std::span<const Rgb> clean, uint64_t w, uint64_t h, uint64_t i);
HazeMap haze_map(std::span<const Rgb> clean, uint64_t w, uint64_t h, const AirLight& air);

struct Model {
  std::vector<Coef> row0, row1, row2, held, air;
  Plane held_target;
  // The haze the development clears at each pixel, 0 to 1, for the haze view: the light the dehaze pass at full
  // strength takes away, as a share of the air's light there. The haze map and the held target alone would mark
  // what the clearing leaves: the sky, air-coloured things, white objects and highlights.
  Plane haze_shown;
  uint64_t width = 0, height = 0;
  Rgb air_light{};
  static std::optional<Model> fit(std::span<const Rgb> pixels, uint64_t width, uint64_t height);
  std::array<const std::vector<Coef>*, 5> planes() const { return {&row0, &row1, &row2, &held, &air}; }
};

// The dehaze pass on light c at amount k (-1 to 1) with the five planes' values at its place (row0, row1, row2,
// held, air): the development's arithmetic, on the processor.
Rgb dehaze_pixel(const Rgb& c, float k, const std::array<Coef, 5>& m);

// The process-wide list of fitted results, newest first, keyed by two numbers of the caller's.
struct CachedHaze {
  uint64_t key = 0, second_key = 0;
  std::shared_ptr<const Model> model;
};
class HazeCache {
 public:
  std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(m_); }
  void trim() {
    if (list_.size() > 2) list_.resize(2);
  }
  void push_front(CachedHaze e) { list_.insert(list_.begin(), std::move(e)); }
  const std::vector<CachedHaze>& list() const { return list_; }
  static HazeCache& global();

 private:
  std::mutex m_;
  std::vector<CachedHaze> list_;
};

}  // namespace haze
