#pragma once
// Film simulation data: the emulated stocks, their response curves and the display tone model that the film
// preparation undoes.
#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "color/color.h"

enum class FilmStock : uint8_t {
  Portra400, Portra800, Gold200, CineStill800T, Velvia50, Provia100F, TMax100, TriX400, SuperiaXtra400, Pro160NS,
  TMax400, TMaxP3200, DoubleX, Acros100II, HP5Plus, FP4Plus, Delta3200, XP2Super, Ektar100, Portra160,
  UltraMax400, Vision3_50D, Vision3_250D, Vision3_200T,
};
constexpr int FILM_STOCK_COUNT = 24;
enum class FilmFormat : uint8_t { Small, Medium, Large };
enum class FilmFilter : uint8_t { None, Yellow, Orange, Red, Green };

const char* film_stock_name(FilmStock s);
const char* film_format_name(FilmFormat f);
const char* film_filter_name(FilmFilter f);

using Knots = std::vector<std::pair<float, float>>;

struct Softplus {
  float base = 0, gamma = 0, x0 = 0, k = 1;
  float eval(float x) const;
};

// One characteristic curve: knots when `knots` is non-empty, else the softplus curve.
struct FilmCurve {
  Knots knots;
  Softplus softplus;
  float eval(float x) const;
  bool is_softplus() const { return knots.empty(); }
};

struct FilmStockData {
  uint8_t kind = 0;  // 0 colour negative, 1 slide, 2 black and white
  std::array<FilmCurve, 3> curves;
  float gray_log_exposure = 0;
  std::array<std::array<float, 3>, 3> exposure_rows{};
  std::array<float, 3> gammas{};
  float interlayer = 0;
  float green_interlayer = 0;
  std::array<float, 3> layer_offsets{};
  float print_contrast = 1;
  float granularity = 0;
  std::array<float, 3> grain_factors{};
  float grain_shared = 0;
  float grain_size = 0;
  std::array<float, 3> spread{};
  std::array<float, 3> adjacency{};
  std::array<float, 3> adjacency_spread{};
  std::array<float, 3> halation{};
};

// The data of a stock; the filter only selects the black-and-white exposure row.
FilmStockData film_stock_data(FilmStock s, FilmFilter f);

struct Rendering {
  std::array<float, 36> hue_shift{}, chroma{}, lightness{};
  float knee_start = 0.17f, knee_end = 0.32f;
  std::array<float, 11> chroma_gain{};
  float lightness_from_chroma = 0.25f;
};

struct Unrender {
  std::vector<float> tone;     // 2048 values over P = -16 + 20 i / 2047
  std::vector<float> slopes;   // 2048
  std::vector<float> inverse;  // 4096 values over S = -20 (1 - j / 4095)
  float shoulder = 0;
  Rendering rendering;
  color::OklabSpace oklab_prophoto;  // linear ProPhoto to LMS and back, for the rendering's hue work
};

namespace film {

// log10 by a polynomial in the mantissa; the scan curves are built for exactly this approximation.
float fast_log10(float v);

float monotone_slope(const Knots& k, size_t i);
float monotone_eval(const Knots& k, float x);
// The reference display curve g(x) of the tone model.
float reference_g(float x);
const Unrender& unrender();
std::shared_ptr<const Unrender> unrender_shared();
Rendering build_rendering();
std::vector<float> tone_slopes(const std::vector<float>& tone);

}  // namespace film
