// Film response: monotone interpolation, softplus curves, stock data and the display tone model.
#include <gtest/gtest.h>

#include <cmath>

#include "adjust/film.h"

namespace {

TEST(FilmMonotone, PlateausAndEnds) {
  // A rise, a plateau and a fall. At knot 1 the secants are 1 and 0, at knot 2 they are 0 and -1;
  // neither pair shares a sign, so the slope must be zero or the curve would bulge above the
  // plateau.
  Knots k = {{0, 0}, {1, 1}, {2, 1}, {3, 0}};
  EXPECT_EQ(film::monotone_slope(k, 1), 0.0f);
  EXPECT_EQ(film::monotone_slope(k, 2), 0.0f);
  // The sweep runs past both ends, so it covers the held end values as well as the segments.
  for (float x = -1; x <= 4; x += 0.01f) EXPECT_LE(film::monotone_eval(k, x), 1.0f);
  EXPECT_EQ(film::monotone_eval(k, 1.5f), 1.0f);
  EXPECT_EQ(film::monotone_eval(k, -5), 0.0f);
  EXPECT_EQ(film::monotone_eval(k, 9), 0.0f);
  // Interior slope: harmonic mean of the two secants.
  Knots h = {{0, 0}, {1, 1}, {2, 4}};
  // Secants 1 and 3 give 1.5, below their plain average of 2.
  EXPECT_NEAR(film::monotone_slope(h, 1), 2.0f * 1 * 3 / 4, 1e-6f);
  // An end knot has one neighbour and takes that single secant: 1 on the left, 3 on the right.
  EXPECT_EQ(film::monotone_slope(h, 0), 1.0f);
  EXPECT_EQ(film::monotone_slope(h, 2), 3.0f);
}

TEST(FilmSoftplus, StraightContinuation) {
  Softplus s{0.221f, 0.5526f, -2.657f, 5.665f};
  // The input at which 5.665 * (x + 2.657) reaches 20, about 0.873. The next two samples are
  // adjacent floats there, so a jump between two formulas would show as a relative difference.
  float x20 = -2.657f + 20.0f / 5.665f;
  float a = s.eval(x20), b = s.eval(std::nextafter(x20, 10.0f));
  EXPECT_LT(std::fabs(a - b) / a, 1e-6f);
  // The scaled argument is about -41.6 here, so the exponential part vanishes and the first field
  // remains as the floor.
  EXPECT_NEAR(s.eval(-10), 0.221f, 1e-6f);
}

TEST(FilmStocks, DatasheetCurves) {
  // One row per stock: a knot count and x range shared by the three channels, then the densities
  // at the first and last knot for each channel.
  struct Sheet {
    FilmStock s;
    size_t knots;
    float x0, x1;
    float first[3], last[3];
  } sheets[] = {
      {FilmStock::Gold200, 39, -3.0f, 0.8f, {0.2509f, 0.6564f, 0.9907f}, {1.8125f, 2.2842f, 2.7222f}},
      {FilmStock::CineStill800T, 48, -3.8f, 0.9f, {0.195f, 0.5873f, 0.8446f}, {1.8386f, 2.5301f, 2.7149f}},
      {FilmStock::Velvia50, 41, -2.8f, 1.2f, {3.3395f, 3.7998f, 3.698f}, {0.155f, 0.1664f, 0.1664f}},
      {FilmStock::Provia100F, 13, -3.0f, 0.5f, {3.29f, 3.42f, 3.33f}, {0.09f, 0.09f, 0.09f}},
      {FilmStock::TMax100, 13, -3.0f, 0.6f, {0.21f, 0.21f, 0.21f}, {1.88f, 1.88f, 1.88f}},
      {FilmStock::TriX400, 13, -3.4f, 0.3f, {0.29f, 0.29f, 0.29f}, {2.07f, 2.07f, 2.07f}},
      {FilmStock::TMax400, 40, -3.6f, 0.3f, {0.29f, 0.29f, 0.29f}, {2.587f, 2.587f, 2.587f}},
      {FilmStock::DoubleX, 33, -2.9f, 0.3f, {0.2312f, 0.2312f, 0.2312f}, {2.0867f, 2.0867f, 2.0867f}},
      {FilmStock::XP2Super, 43, -3.7f, 0.5f, {0.2634f, 0.2634f, 0.2634f}, {1.9036f, 1.9036f, 1.9036f}},
      {FilmStock::Vision3_50D, 48, -2.9f, 1.8f, {0.1751f, 0.584f, 0.8562f}, {1.8586f, 2.5808f, 2.7862f}},
      {FilmStock::Vision3_200T, 46, -3.5f, 1.0f, {0.1846f, 0.586f, 0.8504f}, {1.797f, 2.4895f, 2.6722f}},
  };
  for (const Sheet& sh : sheets) {
    FilmStockData d = film_stock_data(sh.s, FilmFilter::None);
    // Kind 1 marks slide film, whose density falls as x grows; the other kinds rise.
    const bool slide = d.kind == 1;
    for (int c = 0; c < 3; ++c) {
      const Knots& k = d.curves[c].knots;
      // Stops the test on a wrong count, so front() and back() below never run on an empty list.
      ASSERT_EQ(k.size(), sh.knots) << film_stock_name(sh.s);
      EXPECT_EQ(k.front().first, sh.x0);
      EXPECT_NEAR(k.back().first, sh.x1, 1e-6f);
      EXPECT_EQ(k.front().second, sh.first[c]);
      EXPECT_EQ(k.back().second, sh.last[c]);
      for (size_t i = 1; i < k.size(); ++i) {
        // Strictly increasing, because two knots at the same x would leave a secant with zero
        // width.
        EXPECT_GT(k[i].first, k[i - 1].first);
        if (slide)
          EXPECT_LE(k[i].second, k[i - 1].second) << film_stock_name(sh.s);
        else
          EXPECT_GE(k[i].second, k[i - 1].second) << film_stock_name(sh.s);
      }
      // Left of the range the first density holds: slides keep their maximum density.
      EXPECT_EQ(d.curves[c].eval(sh.x0 - 3), sh.first[c]);
    }
  }
  // Every stock has data; colour stocks their own exposure rows, black-and-white ones the filter's row.
  for (int s = 0; s < FILM_STOCK_COUNT; ++s) {
    FilmStockData d = film_stock_data(static_cast<FilmStock>(s), FilmFilter::Red);
    float sum = d.exposure_rows[0][0] + d.exposure_rows[0][1] + d.exposure_rows[0][2];
    // Weights that sum to 1 keep an equal red, green and blue input at its own level.
    EXPECT_NEAR(sum, 1.0f, 0.002f) << film_stock_name(static_cast<FilmStock>(s));
    if (d.kind == 2) {
      EXPECT_EQ(d.exposure_rows[0], d.exposure_rows[2]);
    }
  }
  EXPECT_EQ(film_stock_data(FilmStock::HP5Plus, FilmFilter::Green).exposure_rows[1][1], 0.7307f);
  // This curve has a softplus form, so code that reads knots has to check the form first.
  EXPECT_TRUE(film_stock_data(FilmStock::Portra800, FilmFilter::None).curves[2].is_softplus());
}

TEST(FilmUnrender, ToneModel) {
  const Unrender& u = film::unrender();
  // The sizes are asserted before anything indexes the tables, such as inverse[4095] below.
  ASSERT_EQ(u.tone.size(), 2048u);
  ASSERT_EQ(u.slopes.size(), 2048u);
  ASSERT_EQ(u.inverse.size(), 4096u);
  // Repeated calls return the same object, not a fresh copy.
  EXPECT_EQ(&u, &film::unrender());
  // Equal neighbours are allowed, but a drop would give one tone value several separate inputs and
  // make the inverse ambiguous.
  for (size_t i = 1; i < u.tone.size(); ++i) EXPECT_GE(u.tone[i], u.tone[i - 1]);
  // Below the first knot log2 w(P) = P - 2.2, so S = -20 inverts to -17.8.
  EXPECT_NEAR(u.inverse[0], -17.8f, 1e-3f);
  // At S = 0 the inverse is where the model first reaches 1.
  float p1 = u.inverse[4095];
  EXPECT_GT(p1, u.shoulder);
  EXPECT_LT(u.tone.back(), 1.0f + 1e-6f);
  // The shoulder: slope 1/3 above it.
  EXPECT_GT(u.shoulder, -3.65f);
  EXPECT_LT(u.shoulder, 4.0f);
  // Rendering: hue 40 gets pulled towards the 45 degree bump; chroma gain table as given.
  Rendering r = u.rendering;
  EXPECT_EQ(r.chroma_gain[3], 1.44f);
  EXPECT_GT(r.hue_shift[4], 0.0f);
  // Opposite sign to entry 4: hues on either side of the bump are both drawn towards it.
  EXPECT_LT(r.hue_shift[5], 0.0f);
  EXPECT_NEAR(r.chroma[2], 1.06f * (1.0f + 0), 0.02f);
}

TEST(FilmFastLog10, CloseToTheLogarithm) {
  // The tolerance is absolute: 2e-4 in log10 is a factor of about 1.0005, whatever the size of v.
  for (float v : {1e-5f, 0.001f, 0.18f, 0.5f, 1.0f, 3.7f}) EXPECT_NEAR(film::fast_log10(v), std::log10(v), 2e-4f);
}

}  // namespace
