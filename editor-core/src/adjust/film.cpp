/*
 * Turns a film stock and a filter into the numbers an emulation needs, and builds the tables that
 * undo a display tone curve. film_stock_data copies one row of scalars from STOCKS, then finds
 * exposure weights and response curves in separate tables keyed by stock, so a stock is spread
 * over several places that must agree. Curves with knots go through monotone_eval, which the
 * reference display curve shares. unrender_shared samples that display curve, its slopes and its
 * inverse once per process and hands the same immutable object to each caller.
 */
#include "adjust/film.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

using Row = std::array<float, 3>;

// Input of sheet_curve. x0 must lie at least one 0.1 step below x1, or fewer than two knots result
// and the division by n - 1 breaks down. first belongs to x0 and last to x1, so a slide film has
// first above last: the red layer of Velvia50 falls from 3.3395 to 0.155.
struct KnotDef {
  float x0, x1;
  Row first, last;  // end densities of the red, green and blue layers (one value for black and white)
};

// STOCKS fills these members by position, so their order is part of the table: swapping two floats
// still compiles and silently mixes up values. film_stock_data copies s to interlayer, t to
// green_interlayer, and adj with adj_spread to the adjacency pair.
struct StockRow {
  uint8_t kind;
  float gray;
  Row gammas;
  float s, t, print;
  float granularity;
  Row grain_factors;
  float shared, grain_size;
  Row spread, adj, adj_spread;
  Row halation;
  Row offsets;
};

// Halation strengths by layer. Red is strongest and blue gets none here, while H8 and H10 are
// equal across layers because the black-and-white stocks use three identical layers.
constexpr Row H_COLOUR = {0.004f, 0.001f, 0.0f};
constexpr Row H8 = {0.008f, 0.008f, 0.008f};
constexpr Row H10 = {0.01f, 0.01f, 0.01f};
constexpr Row ONES = {1, 1, 1};
// Grain factors that prepare_film multiplies into the grain sigma, so the blue layer ends up with
// three times the grain of the red one.
constexpr Row CINE = {0.6f, 0.75f, 1.8f};
constexpr Row Z = {0, 0, 0};
constexpr Row same(float v) { return {v, v, v}; }

// Scalars, grain, spread, adjacency and halation of the 24 stocks in `FilmStock` order.
const StockRow STOCKS[FILM_STOCK_COUNT] = {
    {0, -1.44f, {0.5526f, 0.5515f, 0.6384f}, 0.17f, 0, 1.08f, 9, ONES, 0.75f, 7, {3.9f, 3.16f, 2.81f},
     {0.014f, 0.137f, 0.074f}, {200, 55.8f, 87.2f}, H_COLOUR, {0.012f, 0, -0.035f}},
    {0, -1.74f, {0.5177f, 0.5274f, 0.6065f}, 0.19f, 0, 1.1f, 12, ONES, 0.75f, 7, {4.33f, 3.43f, 2.73f},
     {0, 0.169f, 0.057f}, {200, 74.9f, 69.3f}, H_COLOUR, {0.018f, 0.004f, -0.045f}},
    {0, -1.14f, {0.5435f, 0.5694f, 0.6191f}, 0.27f, 0, 1.12f, 11, ONES, 0.7f, 8, {3.9f, 3.16f, 2.81f},
     {0.014f, 0.137f, 0.074f}, {200, 55.8f, 87.2f}, H_COLOUR, {0.02f, 0.008f, -0.05f}},
    {0, -1.8f, {0.4551f, 0.5363f, 0.5196f}, 0.14f, 0, 1.18f, 12, CINE, 0.5f, 7, {3.08f, 3.42f, 4.23f},
     {0.041f, 0.06f, 0}, {200, 125.1f, 200}, {0.09f, 0.02f, 0}, Z},
    {1, -0.7f, ONES, 0.24f, 0.07f, 1, 9, ONES, 0.75f, 4, same(4.28f), same(0.197f), same(62.3f), H_COLOUR,
     {0, -0.005f, -0.01f}},
    {1, -1, ONES, 0.06f, 0, 1, 8, ONES, 0.75f, 4, same(4.77f), same(0.145f), same(200), H_COLOUR,
     {-0.004f, 0.008f, 0.006f}},
    {2, -1.09f, same(0.614f), 0, 0, 1.1f, 8, ONES, 1, 2.5f, same(1.72f), same(0.173f), same(52), H8, Z},
    {2, -1.69f, same(0.601f), 0, 0, 1.15f, 17, ONES, 1, 5, same(4.02f), same(0.206f), same(52.8f), H10, Z},
    {0, -1.62f, {0.6025f, 0.6576f, 0.7059f}, 0.17f, 0, 1.1f, 10, ONES, 0.75f, 7, same(3.5f), same(0.136f),
     same(200), H_COLOUR, Z},
    {0, -1.15f, {0.5923f, 0.5419f, 0.5516f}, 0.04f, 0, 1.06f, 7, ONES, 0.75f, 6, same(3.05f), same(0.131f),
     same(200), H_COLOUR, Z},
    {2, -1.76f, same(0.683f), 0, 0, 1.1f, 10, ONES, 1, 3, same(2.19f), same(0.161f), same(111.9f), H8, Z},
    {2, -2.26f, same(0.654f), 0, 0, 1.18f, 18, ONES, 1, 5, same(2.43f), same(0.069f), same(200), H8, Z},
    {2, -1.6f, same(0.649f), 0, 0, 1.15f, 14, ONES, 1, 5, same(4.72f), same(0.172f), same(127), H8, Z},
    {2, -1.26f, same(0.574f), 0, 0, 1.1f, 7, ONES, 1, 2.5f, same(1.72f), same(0.173f), same(52), H8, Z},
    {2, -1.73f, same(0.646f), 0, 0, 1.12f, 16, ONES, 1, 5, same(4.02f), same(0.206f), same(52.8f), H10, Z},
    {2, -1.23f, same(0.737f), 0, 0, 1.1f, 10, ONES, 1, 3.5f, same(2.19f), same(0.161f), same(111.9f), H8, Z},
    {2, -2.14f, same(0.622f), 0, 0, 1.18f, 18, ONES, 1, 5.5f, same(2.43f), same(0.069f), same(200), H8, Z},
    {2, -1.74f, same(0.699f), 0, 0, 1.05f, 9, ONES, 1, 7, same(3.16f), same(0.137f), same(55.8f),
     same(0.006f), Z},
    {0, -0.84f, {0.5799f, 0.5827f, 0.6639f}, 0.32f, 0, 1.1f, 6, ONES, 0.75f, 7, {5.5f, 4.01f, 3.54f},
     {0.192f, 0.207f, 0.061f}, {55.4f, 54.9f, 141.2f}, H_COLOUR, Z},
    {0, -1.04f, {0.5285f, 0.5423f, 0.5971f}, 0.16f, 0, 1.06f, 7, ONES, 0.75f, 7, {5.01f, 3.3f, 3.41f},
     {0.043f, 0.184f, 0.025f}, {200, 33.9f, 38.5f}, H_COLOUR, Z},
    {0, -1.44f, {0.5132f, 0.5387f, 0.5963f}, 0.22f, 0, 1.12f, 11, ONES, 0.75f, 7, {3.9f, 3.16f, 2.81f},
     {0.014f, 0.137f, 0.074f}, {200, 55.8f, 87.2f}, H_COLOUR, Z},
    {0, -0.54f, {0.465f, 0.5571f, 0.5325f}, 0.1f, 0, 1.06f, 5, CINE, 0.5f, 7, {5.21f, 4.42f, 4.38f},
     {0.101f, 0.006f, 0}, {150, 90.6f, 80}, H_COLOUR, Z},
    {0, -1.24f, {0.4753f, 0.5564f, 0.5363f}, 0.13f, 0, 1.06f, 8, CINE, 0.5f, 7, {5.19f, 3.69f, 3.04f},
     {0.011f, 0.051f, 0}, {155.7f, 146.5f, 200}, H_COLOUR, Z},
    {0, -1.14f, {0.4768f, 0.5577f, 0.5341f}, 0.1f, 0, 1.06f, 8, CINE, 0.5f, 7, {4.65f, 3.48f, 3.13f},
     {0.036f, 0.104f, 0.123f}, {105.5f, 200, 36}, H_COLOUR, Z},
};

// Exposure rows of the colour stocks (red, green, blue layer), by stock; black-and-white stocks have none.
struct ColourRows {
  FilmStock stock;
  std::array<Row, 3> rows;
};
// Found by comparing the stock, so the order of entries is free. The weights of each row add up to
// 1 within 0.0001, for example 0.8492 + 0.1256 + 0.0252 for the red layer of Portra400; a new row
// should keep that sum so that it does not shift exposure.
const ColourRows COLOUR_ROWS[] = {
    {FilmStock::Portra400, {{{0.8492f, 0.1256f, 0.0252f}, {0.0215f, 0.8543f, 0.1242f}, {0.054f, 0.1011f, 0.8449f}}}},
    {FilmStock::Portra800, {{{0.8539f, 0.1126f, 0.0335f}, {0.0167f, 0.9008f, 0.0826f}, {0.052f, 0.1051f, 0.8429f}}}},
    {FilmStock::Gold200, {{{0.8171f, 0.1371f, 0.0458f}, {0.0167f, 0.8692f, 0.1141f}, {0.0416f, 0.0805f, 0.8778f}}}},
    {FilmStock::CineStill800T,
     {{{0.8611f, 0.1089f, 0.0301f}, {0.0188f, 0.9345f, 0.0467f}, {0.0578f, 0.1477f, 0.7945f}}}},
    {FilmStock::Velvia50, {{{0.9287f, 0.048f, 0.0233f}, {0.0359f, 0.9453f, 0.0187f}, {0.0236f, 0.0522f, 0.9242f}}}},
    {FilmStock::Provia100F,
     {{{0.9152f, 0.0565f, 0.0283f}, {0.0799f, 0.9012f, 0.0189f}, {0.0254f, 0.0542f, 0.9204f}}}},
    {FilmStock::SuperiaXtra400,
     {{{0.8552f, 0.1256f, 0.0192f}, {0.0155f, 0.9245f, 0.06f}, {0.0247f, 0.0852f, 0.8901f}}}},
    {FilmStock::Pro160NS, {{{0.8553f, 0.13f, 0.0147f}, {0.0087f, 0.9595f, 0.0317f}, {0.0318f, 0.079f, 0.8892f}}}},
    {FilmStock::Ektar100, {{{0.8644f, 0.1058f, 0.0298f}, {0.0134f, 0.8632f, 0.1235f}, {0.0468f, 0.0816f, 0.8716f}}}},
    {FilmStock::Portra160, {{{0.8346f, 0.1493f, 0.0161f}, {0.0181f, 0.8225f, 0.1594f}, {0.0478f, 0.0893f, 0.8629f}}}},
    {FilmStock::UltraMax400,
     {{{0.8395f, 0.1263f, 0.0342f}, {0.0141f, 0.9186f, 0.0673f}, {0.0495f, 0.0954f, 0.8551f}}}},
    {FilmStock::Vision3_50D,
     {{{0.8933f, 0.0818f, 0.0249f}, {0.0118f, 0.945f, 0.0431f}, {0.0421f, 0.0781f, 0.8798f}}}},
    {FilmStock::Vision3_250D,
     {{{0.8722f, 0.0941f, 0.0337f}, {0.0159f, 0.9277f, 0.0563f}, {0.0549f, 0.0989f, 0.8462f}}}},
    {FilmStock::Vision3_200T,
     {{{0.8943f, 0.0807f, 0.025f}, {0.0177f, 0.9473f, 0.035f}, {0.046f, 0.0933f, 0.8607f}}}},
};

// Black-and-white exposure rows by filter (None, Yellow, Orange, Red, Green).
struct BwRows {
  FilmStock stock;
  std::array<Row, 5> rows;
};
// The inner order must follow FilmFilter, whose value is the index. These rows also sum to 1, so a
// filter changes the balance between channels and not the total weight: TriX400 takes 0.2011 of
// red without a filter and 0.9063 with Red.
const BwRows BW_ROWS[] = {
    {FilmStock::TMax100,
     {{{0.2038f, 0.3843f, 0.4119f}, {0.3234f, 0.6213f, 0.0554f}, {0.5108f, 0.4608f, 0.0284f},
       {0.8987f, 0.0722f, 0.0291f}, {0.0689f, 0.7588f, 0.1723f}}}},
    {FilmStock::TriX400,
     {{{0.2011f, 0.3797f, 0.4192f}, {0.3267f, 0.619f, 0.0543f}, {0.5101f, 0.4631f, 0.0267f},
       {0.9063f, 0.0678f, 0.0259f}, {0.0695f, 0.7548f, 0.1757f}}}},
    {FilmStock::TMax400,
     {{{0.2004f, 0.4152f, 0.3844f}, {0.3067f, 0.6422f, 0.0511f}, {0.4877f, 0.4861f, 0.0262f},
       {0.8968f, 0.0759f, 0.0273f}, {0.0659f, 0.7799f, 0.1542f}}}},
    {FilmStock::TMaxP3200,
     {{{0.2047f, 0.4142f, 0.3811f}, {0.3138f, 0.6348f, 0.0513f}, {0.4969f, 0.477f, 0.0261f},
       {0.897f, 0.0757f, 0.0273f}, {0.0676f, 0.7766f, 0.1558f}}}},
    {FilmStock::DoubleX,
     {{{0.1858f, 0.3446f, 0.4695f}, {0.3293f, 0.6098f, 0.061f}, {0.4966f, 0.4736f, 0.0299f},
       {0.899f, 0.071f, 0.0301f}, {0.0716f, 0.7289f, 0.1995f}}}},
    {FilmStock::Acros100II,
     {{{0.2923f, 0.436f, 0.2716f}, {0.3924f, 0.5707f, 0.0369f}, {0.5389f, 0.4404f, 0.0207f},
       {0.9105f, 0.0685f, 0.021f}, {0.0879f, 0.7984f, 0.1137f}}}},
    {FilmStock::HP5Plus,
     {{{0.142f, 0.3559f, 0.5021f}, {0.2374f, 0.6878f, 0.0748f}, {0.4301f, 0.5322f, 0.0377f},
       {0.8784f, 0.0802f, 0.0415f}, {0.0513f, 0.7307f, 0.218f}}}},
    {FilmStock::FP4Plus,
     {{{0.1867f, 0.3645f, 0.4488f}, {0.3173f, 0.6186f, 0.0641f}, {0.522f, 0.4481f, 0.03f},
       {0.8989f, 0.0714f, 0.0297f}, {0.0666f, 0.729f, 0.2044f}}}},
    {FilmStock::Delta3200,
     {{{0.1776f, 0.3252f, 0.4972f}, {0.3202f, 0.6026f, 0.0772f}, {0.5248f, 0.4291f, 0.0461f},
       {0.8545f, 0.0927f, 0.0528f}, {0.0609f, 0.7095f, 0.2296f}}}},
    {FilmStock::XP2Super,
     {{{0.1455f, 0.3576f, 0.4969f}, {0.2417f, 0.685f, 0.0733f}, {0.432f, 0.531f, 0.037f},
       {0.8804f, 0.0791f, 0.0405f}, {0.0519f, 0.7343f, 0.2138f}}}},
};

// Datasheet curves given by their range and end densities; the interior is a smooth toe-and-shoulder shape.
struct SheetRow {
  FilmStock stock;
  KnotDef def;
};
// Holds the stocks that film_stock_data does not return early for in its switch. A stock found in
// neither place keeps default softplus curves with gamma 0, which give a constant density.
const SheetRow SHEETS[] = {
    {FilmStock::Gold200, {-3.0f, 0.8f, {0.2509f, 0.6564f, 0.9907f}, {1.8125f, 2.2842f, 2.7222f}}},
    {FilmStock::CineStill800T, {-3.8f, 0.9f, {0.195f, 0.5873f, 0.8446f}, {1.8386f, 2.5301f, 2.7149f}}},
    {FilmStock::Velvia50, {-2.8f, 1.2f, {3.3395f, 3.7998f, 3.698f}, {0.155f, 0.1664f, 0.1664f}}},
    {FilmStock::SuperiaXtra400, {-3.6f, 0.2f, {0.145f, 0.4608f, 0.7338f}, {1.9985f, 2.487f, 2.8127f}}},
    {FilmStock::Pro160NS, {-3.6f, 0.4f, {0.2812f, 0.8164f, 0.9194f}, {1.9684f, 2.2899f, 2.4789f}}},
    {FilmStock::TMax400, {-3.6f, 0.3f, same(0.29f), same(2.587f)}},
    {FilmStock::TMaxP3200, {-3.7f, 0.0f, same(0.3559f), same(2.317f)}},
    {FilmStock::DoubleX, {-2.9f, 0.3f, same(0.2312f), same(2.0867f)}},
    {FilmStock::Acros100II, {-3.2f, 0.4f, same(0.1445f), same(1.8927f)}},
    {FilmStock::HP5Plus, {-3.7f, 0.3f, same(0.1779f), same(2.1141f)}},
    {FilmStock::FP4Plus, {-3.3f, 0.6f, same(0.095f), same(1.8596f)}},
    {FilmStock::Delta3200, {-3.8f, 0.4f, same(0.3f), same(2.018f)}},
    {FilmStock::XP2Super, {-3.7f, 0.5f, same(0.2634f), same(1.9036f)}},
    {FilmStock::Ektar100, {-2.8f, 1.1f, {0.2103f, 0.6352f, 0.8496f}, {1.9087f, 2.385f, 3.0205f}}},
    {FilmStock::Portra160, {-3.0f, 0.9f, {0.2095f, 0.6249f, 0.8458f}, {1.77f, 2.3461f, 2.8601f}}},
    {FilmStock::UltraMax400, {-3.4f, 0.5f, {0.2859f, 0.694f, 0.9808f}, {1.9104f, 2.4164f, 2.9359f}}},
    {FilmStock::Vision3_50D, {-2.9f, 1.8f, {0.1751f, 0.584f, 0.8562f}, {1.8586f, 2.5808f, 2.7862f}}},
    {FilmStock::Vision3_250D, {-3.5f, 1.0f, {0.1832f, 0.5832f, 0.8488f}, {1.8187f, 2.5187f, 2.7028f}}},
    {FilmStock::Vision3_200T, {-3.5f, 1.0f, {0.1846f, 0.586f, 0.8504f}, {1.797f, 2.4895f, 2.6722f}}},
};

// Knots 0.1 apart from x0 to x1; a logistic toe and shoulder scaled to meet both end densities exactly.
Knots sheet_curve(float x0, float x1, float first, float last) {
  // Rounds because the float range can divide to just under a whole number of steps. Gold200 runs
  // from -3.0 to 0.8, which is 38 steps and 39 knots.
  const int n = static_cast<int>(std::lround((static_cast<double>(x1) - x0) / 0.1)) + 1;
  // The raw logistic runs only from about 0.063 at u = 0 to 0.964 at u = 1, so s below rescales it
  // to exactly 0..1. Its steepest point is at u = 0.45, slightly nearer the toe.
  auto logistic = [](double u) { return 1.0 / (1.0 + std::exp(-6.0 * (u - 0.45))); };
  const double l0 = logistic(0), l1 = logistic(1);
  Knots k(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    double u = static_cast<double>(i) / (n - 1);
    double s = (logistic(u) - l0) / (l1 - l0);
    k[i].first = static_cast<float>(static_cast<double>(x0) + 0.1 * i);
    k[i].second = static_cast<float>(first + (static_cast<double>(last) - first) * s);
  }
  // Overwrites the computed ends, which carry rounding error. prepare_film reads the minimum
  // density from an end knot, so the ends have to equal the table values.
  k.front() = {x0, first};
  k.back() = {x1, last};
  return k;
}

Knots from_list(std::initializer_list<std::pair<float, float>> l) { return Knots(l); }

}  // namespace

const char* film_stock_name(FilmStock s) {
  // Indexed by the enum value, so the order must match FilmStock.
  static const char* const names[FILM_STOCK_COUNT] = {
      "Portra400",  "Portra800", "Gold200",    "CineStill800T", "Velvia50",  "Provia100F",
      "TMax100",    "TriX400",   "SuperiaXtra400", "Pro160NS",  "TMax400",   "TMaxP3200",
      "DoubleX",    "Acros100II", "HP5Plus",   "FP4Plus",       "Delta3200", "XP2Super",
      "Ektar100",   "Portra160", "UltraMax400", "Vision3_50D",  "Vision3_250D", "Vision3_200T"};
  // A value past the last stock gets the first name, in line with film_stock_data, which falls
  // back to row 0 for its scalars.
  unsigned i = static_cast<unsigned>(s);
  return i < FILM_STOCK_COUNT ? names[i] : "Portra400";
}

// A value that matches no enumerator, such as one cast from a stored number, falls past the switch
// and reads as Small.
const char* film_format_name(FilmFormat f) {
  switch (f) {
    case FilmFormat::Small: return "Small";
    case FilmFormat::Medium: return "Medium";
    case FilmFormat::Large: return "Large";
  }
  return "Small";
}

const char* film_filter_name(FilmFilter f) {
  switch (f) {
    case FilmFilter::None: return "None";
    case FilmFilter::Yellow: return "Yellow";
    case FilmFilter::Orange: return "Orange";
    case FilmFilter::Red: return "Red";
    case FilmFilter::Green: return "Green";
  }
  return "None";
}

// Smooth toe that turns into a straight line: far below x0 the result approaches base, far above
// it approaches base + gamma * (x - x0). k sets how sharp the bend is and must not be zero.
float Softplus::eval(float x) const {
  float z = k * (x - x0);
  // For large z, log1p(exp(z)) equals z to float precision, while exp itself would overflow to
  // infinity near z = 89. The red layer of Portra400 takes this branch at x = 2, where z is about
  // 26.4.
  if (z > 20.0f) return base + (gamma / k) * z;
  return base + (gamma / k) * std::log1p(std::exp(z));
}

float FilmCurve::eval(float x) const { return knots.empty() ? softplus.eval(x) : film::monotone_eval(knots, x); }

// Collects a stock from its tables in three steps: scalars by index, exposure rows by comparison,
// then curves from the switch or from SHEETS. Adding a stock therefore means extending the enum
// and its count, the names, STOCKS, one of the two exposure tables and one curve source.
FilmStockData film_stock_data(FilmStock s, FilmFilter f) {
  FilmStockData d;
  unsigned i = static_cast<unsigned>(s);
  if (i >= FILM_STOCK_COUNT) i = 0;
  const StockRow& r = STOCKS[i];
  d.kind = r.kind;
  d.gray_log_exposure = r.gray;
  d.gammas = r.gammas;
  d.interlayer = r.s;
  d.green_interlayer = r.t;
  d.layer_offsets = r.offsets;
  d.print_contrast = r.print;
  d.granularity = r.granularity;
  d.grain_factors = r.grain_factors;
  d.grain_shared = r.shared;
  d.grain_size = r.grain_size;
  d.spread = r.spread;
  d.adjacency = r.adj;
  d.adjacency_spread = r.adj_spread;
  d.halation = r.halation;
  for (const auto& c : COLOUR_ROWS)
    if (c.stock == s) d.exposure_rows = c.rows;
  for (const auto& b : BW_ROWS)
    if (b.stock == s) {
      // An unknown filter uses row 0, the unfiltered one. The chosen row goes to all three layers,
      // so they receive the same exposure and, with equal curves, stay neutral.
      unsigned fi = static_cast<unsigned>(f);
      const Row& row = b.rows[fi < 5 ? fi : 0];
      d.exposure_rows = {row, row, row};
    }
  switch (s) {
    case FilmStock::Portra400:
      d.curves[0].softplus = {0.221f, 0.5526f, -2.657f, 5.665f};
      d.curves[1].softplus = {0.647f, 0.5515f, -2.737f, 8.456f};
      d.curves[2].softplus = {0.868f, 0.6384f, -2.846f, 7.506f};
      return d;
    case FilmStock::Portra800:
      d.curves[0].softplus = {0.308f, 0.5177f, -2.903f, 5.85f};
      d.curves[1].softplus = {0.706f, 0.5274f, -3.034f, 8.824f};
      d.curves[2].softplus = {1.021f, 0.6065f, -2.909f, 5.618f};
      return d;
    case FilmStock::Provia100F: {
      Knots red = from_list({{-3, 3.29f}, {-2.5f, 3.2f}, {-2.25f, 3.06f}, {-2, 2.81f}, {-1.75f, 2.33f},
                             {-1.5f, 1.85f}, {-1.25f, 1.4f}, {-1, 0.99f}, {-0.75f, 0.64f}, {-0.5f, 0.36f},
                             {-0.25f, 0.19f}, {0, 0.12f}, {0.5f, 0.09f}});
      // The layers differ only in the dense part of the curve. Green replaces the first six knots
      // and blue the first three; from there on both share the red values. The replacements repeat
      // the x positions of red, which keeps x rising.
      Knots green = red, blue = red;
      const std::pair<float, float> g[] = {{-3, 3.42f}, {-2.5f, 3.36f}, {-2.25f, 3.23f},
                                           {-2, 2.92f}, {-1.75f, 2.41f}, {-1.5f, 1.88f}};
      for (int k = 0; k < 6; ++k) green[k] = g[k];
      const std::pair<float, float> b[] = {{-3, 3.33f}, {-2.5f, 3.26f}, {-2.25f, 3.1f}};
      for (int k = 0; k < 3; ++k) blue[k] = b[k];
      d.curves[0].knots = red;
      d.curves[1].knots = green;
      d.curves[2].knots = blue;
      return d;
    }
    case FilmStock::TMax100: {
      Knots k = from_list({{-3, 0.21f}, {-2.7f, 0.213f}, {-2.4f, 0.227f}, {-2.1f, 0.297f}, {-1.8f, 0.433f},
                           {-1.5f, 0.623f}, {-1.2f, 0.813f}, {-0.9f, 1}, {-0.6f, 1.177f}, {-0.3f, 1.347f},
                           {0, 1.52f}, {0.3f, 1.697f}, {0.6f, 1.88f}});
      // The empty softplus is never read, since non-empty knots take precedence in
      // FilmCurve::eval.
      d.curves = {FilmCurve{k, {}}, FilmCurve{k, {}}, FilmCurve{k, {}}};
      return d;
    }
    case FilmStock::TriX400: {
      Knots k = from_list({{-3.4f, 0.29f}, {-3, 0.32f}, {-2.7f, 0.38f}, {-2.4f, 0.5f}, {-2.1f, 0.66f},
                           {-1.8f, 0.83f}, {-1.5f, 1.01f}, {-1.2f, 1.21f}, {-0.9f, 1.4f}, {-0.6f, 1.59f},
                           {-0.3f, 1.77f}, {0, 1.93f}, {0.3f, 2.07f}});
      d.curves = {FilmCurve{k, {}}, FilmCurve{k, {}}, FilmCurve{k, {}}};
      return d;
    }
    default: break;
  }
  // Reached by the stocks without hand-written curves above. Each layer gets its own end densities
  // but the same x range and shape.
  for (const auto& sh : SHEETS)
    if (sh.stock == s)
      for (int c = 0; c < 3; ++c) d.curves[c].knots = sheet_curve(sh.def.x0, sh.def.x1, sh.def.first[c], sh.def.last[c]);
  return d;
}

namespace film {

// Tangent at knot i, per unit of x. Needs at least two knots with strictly rising x, since the
// secants divide by the x distance. An end knot has one neighbour and takes that secant.
float monotone_slope(const Knots& k, size_t i) {
  const size_t n = k.size();
  auto sec = [&](size_t a) { return (k[a + 1].second - k[a].second) / (k[a + 1].first - k[a].first); };
  if (i == 0) return sec(0);
  if (i == n - 1) return sec(n - 2);
  float s0 = sec(i - 1), s1 = sec(i);
  // At a peak, a dip or a flat stretch the tangent must be zero, or the cubic would overshoot the
  // knots. This also keeps the division below away from a zero sum.
  if (s0 * s1 <= 0) return 0;
  // The harmonic mean stays below twice the smaller secant, which keeps each segment monotone. For
  // TMax100 at -2.7 the secants 0.01 and 0.0467 give about 0.0165, where a plain average would
  // give 0.028.
  return 2.0f * s0 * s1 / (s0 + s1);
}

// Cubic Hermite interpolation that holds the end values outside the knots instead of
// extrapolating. k must not be empty; FilmCurve::eval checks that before calling.
float monotone_eval(const Knots& k, float x) {
  const size_t n = k.size();
  if (x <= k[0].first) return k[0].second;
  if (x >= k[n - 1].first) return k[n - 1].second;
  // x now lies strictly between the first and last knot, so the linear search ends on a segment
  // whose right knot exists.
  size_t s = 0;
  while (s < n - 2 && !(x < k[s + 1].first)) ++s;
  float h = k[s + 1].first - k[s].first;
  float t = (x - k[s].first) / h;
  float m0 = monotone_slope(k, s), m1 = monotone_slope(k, s + 1);
  float t2 = t * t, t3 = t2 * t;
  // The tangents are per unit of x while t runs from 0 to 1, hence the factor h on both slope
  // terms.
  return (2 * t3 - 3 * t2 + 1) * k[s].second + (t3 - 2 * t2 + t) * h * m0 + (-2 * t3 + 3 * t2) * k[s + 1].second +
         (t3 - t2) * h * m1;
}

namespace {

const Knots& reference_knots() {
  static const Knots k = {{-9, -11.2f}, {-7, -9.1f},   {-6, -7.9f},   {-5, -6.4f},  {-4.5f, -5.53f}, {-4, -4.65f},
                          {-3.5f, -3.7f}, {-3, -2.84f}, {-2.5f, -2.0f}, {-2, -1.22f}, {-1.5f, -0.45f}, {-1, 0.24f},
                          {-0.5f, 0.9f}, {0, 1.41f},    {0.5f, 1.79f},  {1, 2.08f},   {1.5f, 2.26f},   {2, 2.38f},
                          {2.5f, 2.44f}, {3, 2.46f},    {3.5f, 2.47f}};
  return k;
}

constexpr float LOG2_INV_GRAY = 2.473931f;

// Display value for a scene value given as its log2, P. The shift makes reference_g count from
// 0.18: P = log2(0.18) becomes x = 0, where g is 1.41 and the result about 0.18 * 2.66 = 0.48. The
// limit on g caps the output at white.
float model_v(float P) {
  float g = reference_g(P + LOG2_INV_GRAY);
  return std::fmin(1.0f, 0.18f * std::exp2(std::fmin(g, LOG2_INV_GRAY)));
}

}  // namespace

float reference_g(float x) {
  // Continues the toe with slope 1 and joins the first knot exactly, since x = -9 gives -11.2.
  // Deep shadows thus stay distinct and can be inverted.
  if (x <= -9.0f) return x + 9.0f - 11.2f;
  // Slightly above the last knot value of 2.47, so that 0.18 * 2^g reaches full white.
  if (x >= 3.5f) return 2.473931f;
  return monotone_eval(reference_knots(), x);
}

// Local slope of the tone curve in log2 output per log2 input. The fixed spacing of 20 / 2047
// assumes the 2048-sample grid of Unrender::tone; a table with another range or size would get
// wrongly scaled slopes.
std::vector<float> tone_slopes(const std::vector<float>& tone) {
  const int n = static_cast<int>(tone.size());
  std::vector<float> L(tone.size()), out(tone.size());
  for (int i = 0; i < n; ++i) L[i] = std::log2(std::fmax(tone[i], 1e-9f));
  for (int i = 0; i < n; ++i) {
    // The difference spans up to 52 samples, about 0.51 stops, which smooths out the joints
    // between knots. Near the ends the window is cut short, and dividing by the actual hi - lo
    // corrects for that.
    int lo = std::max(i - 26, 0), hi = std::min(i + 26, n - 1);
    out[i] = (L[hi] - L[lo]) / (static_cast<float>(hi - lo) * 20.0f / 2047.0f);
  }
  return out;
}

// Samples hue-dependent corrections every 10 degrees. Each bump acts within half degrees of its
// centre; overlapping bumps add their shifts and multiply their chroma and lightness factors.
Rendering build_rendering() {
  struct Bump {
    float centre, half, pull, shift, chroma, lightness;
  };
  const Bump bumps[] = {{45, 30, 0.35f, 0, 0, 0.015f},     {22, 16, 0, 0, 0.06f, -0.02f}, {97, 18, 0, -2.5f, 0, 0},
                        {124, 22, 0, 4, -0.04f, -0.015f},  {148, 18, 0, 2, 0, 0},         {205, 25, 0, 4, -0.07f, 0},
                        {250, 22, 0, 0, 0, -0.02f},        {268, 14, 0, -2, 0.03f, 0},    {305, 25, 0, 0, -0.04f, 0}};
  Rendering r;
  for (int i = 0; i < 36; ++i) {
    float h = static_cast<float>(i * 10);
    float shift = 0, chroma = 1, light = 1;
    for (const Bump& b : bumps) {
      // Reduces the difference to the shortest signed angle. fmod keeps the sign of its first
      // argument, so negative results need the extra turn before the test against 180.
      float d = std::fmod(h - b.centre, 360.0f);
      if (d < 0) d += 360.0f;
      if (d > 180.0f) d -= 360.0f;
      float u = std::fmin(std::fmax(d / b.half, -1.0f), 1.0f);
      // Raised cosine weight: 1 at the centre and 0 from half outwards, where the clamp holds u at
      // -1 or 1.
      float w = (std::cos(u * 3.14159265f) + 1.0f) / 2.0f;
      // pull draws hues towards the centre in proportion to their distance. Hue 50 lies 5 degrees
      // past the bump at 45, has weight 0.933 and moves by -5 * 0.35 * 0.933, about -1.63 degrees.
      shift += (b.shift - d * b.pull) * w;
      chroma *= 1.0f + w * b.chroma;
      light *= 1.0f + w * b.lightness;
    }
    r.hue_shift[i] = shift;
    r.chroma[i] = chroma;
    r.lightness[i] = light;
  }
  r.chroma_gain = {1.1f, 1.32f, 1.41f, 1.44f, 1.4f, 1.33f, 1.2f, 1.08f, 0.96f, 0.82f, 0.7f};
  return r;
}

// The function-local static makes the first call build the tables and concurrent first callers
// wait for it. The static keeps one reference, so the object outlives the holders of the returned
// pointers.
std::shared_ptr<const Unrender> unrender_shared() {
  static const std::shared_ptr<const Unrender> shared = [] {
    auto u = std::make_shared<Unrender>();
    float M = -3.643931f;
    // Walks up in steps of 0.01 until the log-log slope, measured over half a stop, drops below
    // 1/3. The bound of 4 ends the loop in any case.
    for (int k = 0;; ++k) {
      M = -3.643931f + 0.01f * static_cast<float>(k);
      float d = 2.0f * (std::log2(model_v(M + 0.25f)) - std::log2(model_v(M - 0.25f)));
      if (d < 1.0f / 3.0f || M >= 4.0f) break;
    }
    u->shoulder = M;
    const float vM = std::log2(model_v(M));
    // Above the shoulder the model flattens out and could hardly be inverted. A line of slope 1/3
    // in log2 takes over there, starting at the model's own value so the curve has no step, and
    // ends at 1.
    auto w = [&](float P) { return P <= M ? model_v(P) : std::fmin(1.0f, std::exp2((P - M) / 3.0f + vM)); };
    u->tone.resize(2048);
    for (int i = 0; i < 2048; ++i) u->tone[i] = w(-16.0f + 20.0f * static_cast<float>(i) / 2047.0f);
    u->slopes = tone_slopes(u->tone);
    u->inverse.resize(4096);
    for (int j = 0; j < 4096; ++j) {
      float S = -20.0f * (1.0f - static_cast<float>(j) / 4095.0f);
      float lo = -28.0f, hi = 4.0f;
      // Bisects for the lowest R whose output reaches S, so on the flat part at white the start of
      // that part is chosen. The first entry, S = -20, lands near R = -17.8, well inside the
      // search range.
      for (int it = 0; it < 48; ++it) {
        float R = 0.5f * (lo + hi);
        if (std::log2(std::fmax(w(R), 1e-30f)) >= S)
          hi = R;
        else
          lo = R;
      }
      u->inverse[j] = hi;
    }
    u->rendering = build_rendering();
    u->oklab_prophoto = color::oklab_space_data(Space::ProPhoto);
    return std::shared_ptr<const Unrender>(std::move(u));
  }();
  return shared;
}

const Unrender& unrender() { return *unrender_shared(); }

}  // namespace film

namespace film {
// v must be positive; zero gives a finite value of about -1.22, not minus infinity.
float fast_log10(float v) {
  int e = 0;
  float m = std::frexp(v, &e);  // m in [0.5, 1)
  m *= 2.0f;
  e -= 1;
  // With the mantissa in 1..2 the polynomial approximates log2(1 + t). It has no constant term, so
  // powers of two come out without polynomial error: v = 8 gives e = 3 and t = 0. Near t = 1 it
  // reaches 0.999996, which nearly closes the gap to the next octave.
  float t = m - 1.0f;
  float l2 = static_cast<float>(e) +
             t * (1.442517f + t * (-0.7178984f + t * (0.4568942f + t * (-0.2773651f + t * (0.1219141f - t * 0.0260663f)))));
  return l2 * 0.30102999566f;
}
}  // namespace film
