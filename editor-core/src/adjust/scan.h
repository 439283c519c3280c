#pragma once
// Film-scan conversion settings and their preparation into the tables the per-pixel conversion reads.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class ScanFilm : uint8_t {
  GenericColor, Portra160, Portra400, Portra800, Ektar100, Gold200, UltraMax400, ProImage100, Fujifilm200,
  FujicolorC200, SuperiaXtra400, Pro160NS, TMax400, DoubleX, Acros100II, HP5Plus, FP4Plus, Delta3200, XP2Super,
  TMaxP3200, Fujifilm400, Fujicolor100, Superia400, Pro400H, Vision3_50D, Vision3_250D, Vision3_200T,
  CineStill800T, GenericBw, TriX400, TMax100, GenericSlide, Velvia50, Velvia100, Provia100F, EktachromeE100,
};
enum class ScanLab : uint8_t { Frontier, Noritsu, Neutral };
enum class ScanMedium : uint8_t { Color = 0, Bw = 1, Slide = 2 };

const char* scan_film_name(ScanFilm f);
const char* scan_lab_name(ScanLab l);
ScanMedium scan_medium(ScanFilm f);

struct PreparedScan;

struct Scan {
  ScanFilm film = ScanFilm::GenericColor;
  ScanLab lab = ScanLab::Frontier;
  bool linear = false;
  std::array<float, 3> base{0, 0, 0};
  std::array<float, 3> reads{1, 1, 1};
  std::array<float, 3> gain{1, 1, 1};
  std::array<float, 3> offset{0, 0, 0};
  float anchor = 0;
  float brightness = 0;
  float contrast = 0;
  float warmth = 0;
  float tint = 0;
  float dark = -99;
  float bright = -99;
  float blacks = 0;
  float whites = 0;
  bool operator==(const Scan&) const;

  std::shared_ptr<const PreparedScan> prepare() const;
};

struct PreparedScan {
  std::array<std::vector<float>, 3> inverse;  // 4096 log exposures over density above base -0.4..4.4
  std::vector<float> print;                   // 8192 sRGB-encoded values over print exposure -8..6
  std::array<float, 3> base{}, gain{}, offset{};
  float anchor = 0;
  float contrast = 1;
  float brightness = 0;
  float saturation = 1;
  float crosstalk = 0;
  float shadow_blue = 0;
  std::array<float, 3> lab_shift{};
  std::array<float, 3> filtration{};
  bool linear = false;
  ScanMedium medium = ScanMedium::Color;

  // One sRGB-encoded scanned colour to the positive it shows, sRGB-encoded.
  std::array<float, 3> apply(const std::array<float, 3>& colour) const;
};

namespace scan {
// The log exposures a scanned colour reads as (equal for black-and-white film).
std::array<float, 3> densities(const PreparedScan& p, const std::array<float, 3>& colour);
// Linear read of a table over lo..hi (clamped at both ends).
float lookup(const std::vector<float>& table, float lo, float hi, float v);
// A dense characteristic curve (0.01 log exposure apart from `start`) read at x: linear between its points,
// extended along the first or last two points beyond its ends.
float curve_at(const std::vector<float>& curve, float start, float x);
// The knots of a stock's datasheet table: log exposure of the first knot, then the three channel lists.
struct Datasheet {
  float start = 0;
  std::array<std::vector<float>, 3> density;
};
const Datasheet* datasheet(ScanFilm f);
}  // namespace scan
