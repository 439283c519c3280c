// Film-scan preparation: curves, factors, levels and the per-pixel conversion.
#include <gtest/gtest.h>

#include <cmath>

#include "adjust/scan.h"
#include "color/space.h"

namespace {

bool strictly_monotone(const std::vector<float>& v, bool rising) {
  for (size_t i = 1; i < v.size(); ++i)
    if (rising ? !(v[i] > v[i - 1]) : !(v[i] < v[i - 1])) return false;
  return true;
}

TEST(ScanPrepare, TablesAndTellingRows) {
  for (int f = 0; f < 36; ++f) {
    Scan s;
    s.film = static_cast<ScanFilm>(f);
    auto p = s.prepare();
    for (int c = 0; c < 3; ++c) {
      ASSERT_EQ(p->inverse[c].size(), 4096u);
      // More density above the base: more exposure on a negative, less on a slide.
      EXPECT_TRUE(strictly_monotone(p->inverse[c], p->medium != ScanMedium::Slide)) << scan_film_name(s.film);
    }
    ASSERT_EQ(p->print.size(), 8192u);
    EXPECT_EQ(p->medium, scan_medium(s.film));
  }
  const scan::Datasheet* portra = scan::datasheet(ScanFilm::Portra400);
  ASSERT_TRUE(portra);
  EXPECT_EQ(portra->start, -3.45f);
  EXPECT_EQ(portra->density[0].size(), 81u);
  EXPECT_EQ(portra->density[1].front(), 0.647f);
  EXPECT_EQ(portra->density[2].back(), 2.556f);
  EXPECT_EQ(scan::datasheet(ScanFilm::TMax400)->density[0].back(), 1.954f);
  EXPECT_EQ(scan::datasheet(ScanFilm::Velvia50)->density[1].front(), 3.800f);
  EXPECT_EQ(scan::datasheet(ScanFilm::EktachromeE100)->density[0].size(), 57u);
  EXPECT_FALSE(scan::datasheet(ScanFilm::GenericColor));
  // The Velvia table dips against its trend, and still prepares strictly rising curves (checked above).
  const auto& v = scan::datasheet(ScanFilm::Velvia50)->density[0];
  bool dips = false;
  for (size_t i = 1; i < v.size(); ++i) dips |= v[i] > v[i - 1];
  EXPECT_TRUE(dips);
  // The generic slide uses the Provia table.
  Scan g, pr;
  g.film = ScanFilm::GenericSlide;
  pr.film = ScanFilm::Provia100F;
  EXPECT_EQ(g.prepare()->inverse, pr.prepare()->inverse);
}

TEST(ScanPrepare, UserFactors) {
  Scan s;
  s.contrast = 250;
  s.brightness = -300;
  s.warmth = 10;
  s.tint = 5;
  auto p = s.prepare();
  EXPECT_NEAR(p->contrast, 1.5157166f, 1e-6f);
  EXPECT_NEAR(p->brightness, -0.4f, 1e-7f);
  EXPECT_NEAR(p->filtration[0], 0.012f, 1e-7f);
  EXPECT_NEAR(p->filtration[1], -0.006f, 1e-7f);
  EXPECT_NEAR(p->filtration[2], -0.012f, 1e-7f);
  // reads of 0 or below behave as 0.1.
  Scan r0, r1;
  r0.reads = {0, -1, 0.1f};
  r1.reads = {0.1f, 0.1f, 0.1f};
  EXPECT_EQ(r0.prepare()->inverse, r1.prepare()->inverse);
}

TEST(ScanPrepare, BlackAndWhitePoints) {
  // Without automatic levels: black 0, white 1 before the user's points. blacks 100 -> black -0.03;
  // whites 100 -> white 0.75; whites -100 -> 1.25. The print table shows them at its ends.
  auto ends = [](float blacks, float whites) {
    Scan s;
    s.blacks = blacks;
    s.whites = whites;
    return s.prepare()->print;
  };
  std::vector<float> base = ends(0, 0), lift = ends(100, 0), bright = ends(0, 100), dim = ends(0, -100);
  EXPECT_GT(lift.back(), base.back() - 1e-3f);
  EXPECT_GT(lift.front(), base.front());
  EXPECT_GE(bright.front(), base.front());
  EXPECT_GT(bright[4096], base[4096]);
  EXPECT_LT(dim[4096], base[4096]);
  // dark >= bright disables the measured levels.
  Scan m;
  m.dark = 0.5f;
  m.bright = 0.5f;
  EXPECT_EQ(m.prepare()->print, base);
}

TEST(ScanApply, PixelRules) {
  Scan bw;
  bw.film = ScanFilm::HP5Plus;
  auto p = bw.prepare();
  for (Vec3 c : {Vec3{0.2f, 0.5f, 0.9f}, Vec3{0, 0, 0}, Vec3{1, 1, 1}}) {
    Vec3 o = p->apply(c);
    EXPECT_EQ(o[0], o[1]);
    EXPECT_EQ(o[1], o[2]);
  }
  // A negative: more light through the film is a denser negative, so a darker positive.
  Scan col;
  auto pc = col.prepare();
  Vec3 thin = pc->apply({0.2f, 0.2f, 0.2f}), dense = pc->apply({0.8f, 0.8f, 0.8f});
  EXPECT_GT(thin[1], dense[1]);
  // A value of 0 reads as density 5 minus the base (the 1e-5 floor).
  PreparedScan q = *pc;
  q.base = {1.0f, 1.0f, 1.0f};
  Vec3 d2 = scan::densities(q, {0, 0, 0});
  EXPECT_NEAR(d2[0], scan::lookup(q.inverse[0], -0.4f, 4.4f, 4.0f), 2e-3f);
  EXPECT_EQ(scan::densities(*pc, {0, 0, 0})[1], pc->inverse[1].back());
  EXPECT_EQ(scan::lookup({0, 1, 2}, -1, 1, -5), 0.0f);
  EXPECT_EQ(scan::lookup({0, 1, 2}, -1, 1, 5), 2.0f);
  EXPECT_EQ(scan::lookup({0, 1, 2}, -1, 1, 0.5f), 1.5f);
}

}  // namespace
