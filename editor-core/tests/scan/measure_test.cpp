// Automatic film measurement: its fallbacks and limits on small lists, and what it finds on fixture frames.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "film_scene.h"
#include "raster/job.h"
#include "scan/measure.h"

namespace {

using film_scene::Film;
using Rgb = std::array<float, 3>;

std::vector<ScanSample> many(size_t n, Rgb v, bool border) {
  return std::vector<ScanSample>(n, ScanSample{v[0], v[1], v[2], border});
}
std::vector<ScanSample> join(std::vector<ScanSample> a, const std::vector<ScanSample>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Scan portra() {
  Scan s;
  s.film = ScanFilm::Portra400;
  s.brightness = 12;
  s.contrast = -7;
  s.warmth = 3;
  s.tint = -2;
  s.blacks = 5;
  s.whites = -4;
  s.lab = ScanLab::Noritsu;
  return s;
}

TEST(ScanAutoMeasure, CalibrationIsTakenOnlyWhenEveryFactorIsInRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    Rgb cal;
    bool taken;
  } cases[] = {
      {{1.0f, 1.2f, 0.8f}, true}, {{0.7f, 1.4f, 1.0f}, true},  {{0.69f, 1.0f, 1.0f}, false},
      {{1.0f, 1.41f, 1.0f}, false}, {{nan, 1.0f, 1.0f}, false}, {{1.0f, 1.0f, INFINITY}, false},
  };
  const Scan in = portra();
  for (const auto& c : cases) {
    // No samples: nothing but the calibration can change.
    Scan out = scan::auto_measure(in, {}, std::nullopt, c.cal);
    Scan want = in;
    if (c.taken) want.reads = c.cal;
    EXPECT_EQ(out, want) << c.cal[0] << " " << c.cal[1] << " " << c.cal[2];
  }
}

TEST(ScanAutoMeasure, KeepsTheUsersSettingsAndFillsTheMeasuredOnes) {
  const Film f;
  const auto samples = scan::sample_frame(film_scene::negative(f, 600, 400));
  const Scan in = portra();
  const Scan out = scan::auto_measure(in, samples, std::nullopt, std::nullopt);
  EXPECT_EQ(out.film, in.film);
  EXPECT_EQ(out.lab, in.lab);
  EXPECT_EQ(out.brightness, in.brightness);
  EXPECT_EQ(out.contrast, in.contrast);
  EXPECT_EQ(out.warmth, in.warmth);
  EXPECT_EQ(out.tint, in.tint);
  EXPECT_EQ(out.blacks, in.blacks);
  EXPECT_EQ(out.whites, in.whites);
  EXPECT_GT(out.dark, -98.0f);
  EXPECT_LT(out.dark, out.bright);
  // Re-measuring with the same inputs gives the same settings, on one pool thread as on many.
  EXPECT_EQ(scan::auto_measure(in, samples, std::nullopt, std::nullopt), out);
  Scan one;
  job::run_on_named_pool("one", 1, [&] { one = scan::auto_measure(in, samples, std::nullopt, std::nullopt); });
  EXPECT_EQ(one, out);
}

TEST(ScanAutoMeasure, FilmBaseFromTheClearFilmOrTheOverride) {
  // The clear edge of the fixture is the film base alone; the measurement finds it within 0.003 density.
  for (bool linear : {false, true}) {
    Film f;
    f.linear = linear;
    Scan in = portra();
    in.linear = linear;
    const Scan out = scan::auto_measure(in, scan::sample_frame(film_scene::negative(f, 600, 400)), std::nullopt,
                                        std::nullopt);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(out.base[c], f.base[c], 0.003f) << "linear " << linear << " ch " << c;
  }
  const Rgb over{0.123f, 0.456f, 0.789f};
  const Scan out = scan::auto_measure(portra(), scan::sample_frame(film_scene::negative(Film{}, 300, 200)), over,
                                      std::nullopt);
  EXPECT_EQ(out.base, over);
  // A frame clipped everywhere still gives a base, from all samples; clipped samples otherwise don't count.
  const auto clipped = many(100, {0.98f, 0.99f, 1.0f}, true);
  EXPECT_EQ(scan::auto_measure(portra(), clipped, std::nullopt, std::nullopt).base,
            scan::base_at({0.98f, 0.99f, 1.0f}, false));
  const auto mixed = join(clipped, many(1, {0.6f, 0.5f, 0.4f}, false));
  EXPECT_EQ(scan::auto_measure(portra(), mixed, std::nullopt, std::nullopt).base,
            scan::base_at({0.6f, 0.5f, 0.4f}, false));
}

TEST(ScanAutoMeasure, TooFewInteriorSamplesUseTheBorderToo) {
  Scan in;
  in.film = ScanFilm::GenericBw;
  const Rgb zero{0, 0, 0};
  const struct {
    size_t interior;
    bool border_counts;
  } cases[] = {{15, true}, {16, false}};
  for (const auto& c : cases) {
    const auto s = join(many(200, {0.8f, 0.8f, 0.8f}, true), many(c.interior, {0.3f, 0.3f, 0.3f}, false));
    const Scan out = scan::auto_measure(in, s, zero, std::nullopt);
    // The interior alone is one tone: its darkest and brightest parts are the same.
    EXPECT_EQ(out.dark != out.bright, c.border_counts) << c.interior;
  }
}

TEST(ScanAutoMeasure, BlackAndWhiteFilmReadsOnlyExposureAndSlidesKeepTheirAnchor) {
  const Film bw{ScanFilm::TMax400, {0.29f, 0.29f, 0.29f}};
  Scan in;
  in.film = ScanFilm::TMax400;
  const Scan out = scan::auto_measure(in, scan::sample_frame(film_scene::negative(bw, 600, 400)), std::nullopt,
                                      std::nullopt);
  EXPECT_EQ(out.gain, (Rgb{1, 1, 1}));
  EXPECT_EQ(out.offset, (Rgb{0, 0, 0}));
  EXPECT_LT(out.dark, out.anchor);
  EXPECT_LT(out.anchor, out.bright);
  // One tone: the red log exposure is every statistic.
  const Rgb px{0.4f, 0.45f, 0.5f};
  Scan flat_in = in;
  flat_in.base = {0.2f, 0.2f, 0.2f};
  const Scan flat = scan::auto_measure(flat_in, many(100, px, false), flat_in.base, std::nullopt);
  const float x = scan::densities(*flat.prepare(), px)[0];
  EXPECT_FLOAT_EQ(flat.dark, x);
  EXPECT_FLOAT_EQ(flat.bright, x);
  EXPECT_FLOAT_EQ(flat.anchor, x);

  Scan slide;
  slide.film = ScanFilm::Provia100F;
  const Scan s = scan::auto_measure(slide, scan::sample_frame(film_scene::slide(600, 400)), std::nullopt, std::nullopt);
  EXPECT_EQ(s.anchor, 0.0f);
  EXPECT_LT(s.dark, s.bright);
}

// Deterministic frames with strong casts, to push the balance to its limits.
std::vector<ScanSample> cast_frame(uint32_t seed, size_t n) {
  uint32_t st = seed * 2654435761u + 1;
  auto next = [&] {
    st = st * 1664525u + 1013904223u;
    return float(st >> 8) / float(1 << 24);
  };
  const Rgb cast{0.5f + next(), 0.5f + next(), 0.5f + next()};
  std::vector<ScanSample> out;
  for (size_t i = 0; i < n; ++i) {
    const float t = next();
    const float spread = next() < 0.5f ? 0.01f : 0.2f;
    Rgb v;
    for (int c = 0; c < 3; ++c) v[c] = std::clamp(t * cast[c] * 0.6f + spread * (next() - 0.5f), 0.0f, 1.0f);
    out.push_back({v[0], v[1], v[2], i % 5 == 0});
  }
  return out;
}

TEST(ScanAutoMeasure, GrayBalanceStaysWithinTheStockLimits) {
  const struct {
    ScanFilm film;
    float t, o;
  } stocks[] = {{ScanFilm::Portra400, 0.07f, 0.35f},
                {ScanFilm::GenericColor, 0.18f, 0.5f},
                {ScanFilm::Velvia50, 0.07f, 0.35f},
                {ScanFilm::GenericSlide, 0.18f, 0.5f}};
  const float eps = 1e-5f;
  for (const auto& st : stocks) {
    float widest = 0;
    for (uint32_t seed = 0; seed < 24; ++seed) {
      Scan in;
      in.film = st.film;
      const Scan out = scan::auto_measure(in, cast_frame(seed, 3000), std::nullopt, std::nullopt);
      for (int c = 0; c < 3; ++c) {
        EXPECT_GE(out.gain[c], 1.0f - st.t - eps) << int(st.film) << " seed " << seed;
        EXPECT_LE(out.gain[c], 1.0f + st.t + eps) << int(st.film) << " seed " << seed;
        widest = std::max(widest, std::fabs(out.gain[c] - 1.0f));
      }
      EXPECT_LE(std::fabs((out.offset[0] - out.offset[2]) / 2), st.o + eps) << int(st.film) << " seed " << seed;
      EXPECT_LE(std::fabs((out.offset[0] + out.offset[2]) / 2 - out.offset[1]), st.o / 2 + eps)
          << int(st.film) << " seed " << seed;
    }
    // The frames do push the gains: a named stock's limit is reached, and a generic stock goes past it.
    if (st.t < 0.1f) {
      EXPECT_NEAR(widest, st.t, 1e-4f) << int(st.film);
    } else {
      EXPECT_GT(widest, 0.07f + 1e-4f) << int(st.film);
    }
  }
}

TEST(ScanAutoMeasure, FlatOrScarceFramesLeaveTheGains) {
  Scan in;
  in.film = ScanFilm::Portra400;
  // One flat tinted tone: no spread between dark and bright, so only offsets move.
  const Scan flat = scan::auto_measure(in, many(400, {0.6f, 0.35f, 0.3f}, false), std::nullopt, std::nullopt);
  EXPECT_EQ(flat.gain, (Rgb{1, 1, 1}));
  EXPECT_NE(flat.offset, (Rgb{0, 0, 0}));
  // Fewer than 24 samples in the 3 %..97 % band: nothing of the balance moves.
  const Scan scarce = scan::auto_measure(in, cast_frame(3, 23), std::nullopt, std::nullopt);
  EXPECT_EQ(scarce.gain, (Rgb{1, 1, 1}));
  EXPECT_EQ(scarce.offset, (Rgb{0, 0, 0}));
}

TEST(ScanGrayPoint, NeutralisesThePickedPixel) {
  const Film f;
  Scan s = scan::auto_measure(portra(), scan::sample_frame(film_scene::negative(f, 600, 400)), std::nullopt,
                              std::nullopt);
  s.lab = ScanLab::Neutral;  // no look of its own: a neutral exposure prints neutral
  // A warm patch of the fixture's scene.
  const Rgb px = film_scene::scanned(f, *film_scene::curves_of(f.stock), {-1.3f, -1.6f, -1.9f});
  const Rgb before = s.prepare()->apply(px);
  const Scan g = scan::gray_point(s, px);
  const Rgb after = g.prepare()->apply(px);
  EXPECT_GT(before[0] - before[2], 0.05f);
  EXPECT_NEAR(after[0], after[1], 2e-3f);
  EXPECT_NEAR(after[2], after[1], 2e-3f);
  EXPECT_EQ(g.warmth, 0.0f);
  EXPECT_EQ(g.tint, 0.0f);
  EXPECT_EQ(g.gain, s.gain);
  // The statistics follow the offsets by the same amount.
  EXPECT_NE(g.dark, s.dark);
  EXPECT_NEAR(g.dark - s.dark, g.bright - s.bright, 1e-5f);
}

TEST(ScanGrayPoint, NeutralPixelsUnmeasuredFramesAndBlackAndWhite) {
  Scan s = portra();
  s.base = {0.22f, 0.65f, 0.87f};
  s.dark = -1.0f;
  s.bright = 1.0f;
  const Rgb px{0.5f, 0.3f, 0.2f};
  // Offsets that make this pixel neutral already.
  const Rgb x = scan::densities(*s.prepare(), px);
  const float mean = (x[0] + x[1] + x[2]) / 3;
  for (int c = 0; c < 3; ++c) s.offset[c] = mean - x[c];
  const Scan g = scan::gray_point(s, px);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(g.offset[c], s.offset[c], 1e-5f);
  EXPECT_NEAR(g.dark, s.dark, 1e-5f);
  EXPECT_EQ(g.warmth, 0.0f);
  EXPECT_EQ(g.tint, 0.0f);

  Scan unmeasured = portra();
  const Scan u = scan::gray_point(unmeasured, px);
  EXPECT_EQ(u.dark, -99.0f);
  EXPECT_EQ(u.bright, -99.0f);

  Scan bw = portra();
  bw.film = ScanFilm::HP5Plus;
  EXPECT_EQ(scan::gray_point(bw, px), bw);
}

TEST(ScanBaseAt, DensityOfOnePixel) {
  const struct {
    Rgb px;
    bool linear;
    Rgb want;
  } cases[] = {
      {{1.0f, 1.0f, 1.0f}, false, {0, 0, 0}},
      {{0.0f, 0.0f, 0.0f}, false, {5, 5, 5}},  // the 1e-5 floor
      {{0.1f, 0.01f, 1.0f}, true, {1, 2, 0}},
      {{-0.5f, 2.0f, 0.001f}, true, {5, -0.30103f, 3}},
      {{0.5f, 0.5f, 0.5f}, false, {0.6693f, 0.6693f, 0.6693f}},  // sRGB 0.5 is linear 0.214
  };
  for (const auto& c : cases) {
    const Rgb got = scan::base_at(c.px, c.linear);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.want[i], 2e-3f) << c.px[i] << " linear " << c.linear;
  }
}

}  // namespace
