// How far film layers reach: blur plans and reductions, the margin each part needs and the alignment of
// parts, and the film table's layout.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "adjust/adjustments.h"
#include "composite/film_reach.h"
#include "document/document.h"

namespace {

using namespace gpu;

TEST(FilmReach, BlurPlansAndReductions) {
  struct Case {
    float sigma;
    film_blur::Plan kind;
    uint32_t radius;
    uint64_t plan_reach;
    uint64_t reduction;
  };
  const Case cases[] = {
      {0.3f, film_blur::Plan::None, 0, 0, 1},    // below 0.35: no blur
      {1.0f, film_blur::Plan::Kernel, 3, 3, 1},  // ceil(2.5 s) = 3, 7 weights
      {2.0f, film_blur::Plan::Kernel, 5, 5, 1},  // floor(2 / 1.5) = 1: no reduction
      {5.0f, film_blur::Plan::Box, 5, 15, 2},  // (sqrt(101) - 1) / 2 = 4.52: 5; three passes reach 15
      {7.0f, film_blur::Plan::Box, 7, 21, 4},
      {100.0f, film_blur::Plan::Box, 100, 300, 32},  // the reduction stops at 32
      {-1.0f, film_blur::Plan::None, 0, 0, 1},
  };
  for (const Case& c : cases) {
    const film_blur::BlurPlan p = film_blur::plan(c.sigma);
    EXPECT_EQ(p.kind, c.kind) << c.sigma;
    EXPECT_EQ(p.radius, c.radius) << c.sigma;
    EXPECT_EQ(film_blur::plan_reach(p), c.plan_reach) << c.sigma;
    EXPECT_EQ(film_blur::reduction(c.sigma), c.reduction) << c.sigma;
    if (p.kind == film_blur::Plan::Kernel) {
      ASSERT_EQ(p.weights.size(), 2u * p.radius + 1);
      EXPECT_NEAR(std::accumulate(p.weights.begin(), p.weights.end(), 0.0f), 1.0f, 1e-6f);
      EXPECT_FLOAT_EQ(p.weights.front(), p.weights.back());
    }
  }
  // A reduction is used only when both sides keep more than 3 pixels.
  EXPECT_TRUE(film_blur::usable(4, 16, 16));
  EXPECT_FALSE(film_blur::usable(4, 15, 400));
  EXPECT_FALSE(film_blur::usable(1, 4000, 4000));
  // Reach: sigma 7 on a large image runs at 1/4 with sigma sqrt(49 - 16 / 12) / 4 = 1.726 (kernel radius 5),
  // (5 + 2) x 4 = 28; on an image too small for the reduction it reaches its own box plan, 21.
  EXPECT_EQ(film_blur::reach(7.0f, 4000, 3000), 28u);
  EXPECT_EQ(film_blur::reach(7.0f, 15, 3000), 21u);
  EXPECT_EQ(film_blur::reach(7.0f, 0, 3000), 0u);
}

TEST(FilmReach, MarginsAndSteps) {
  FilmReach none;  // nothing spatial: only the two-pixel border
  none.area = 0.2f;
  EXPECT_EQ(none.margin(3000, 2000), 2u);
  EXPECT_EQ(none.step(3000, 2000), 1u);

  FilmReach area = none;
  area.area = 1.0f;  // reach 3, counted twice
  EXPECT_EQ(area.margin(3000, 2000), 8u);

  FilmReach spread = none;
  spread.spread = {1.0f, 7.0f, 0.0f};
  spread.adjacency_amount = {0.0f, 0.5f, 0.0f};
  spread.adjacency_radius = {9.0f, 2.0f, 0.0f};  // the first layer's has no amount
  // Layer 1: spread 28 plus adjacency 5 = 33.
  EXPECT_EQ(spread.margin(4000, 3000), 35u);
  EXPECT_EQ(spread.step(4000, 3000), 4u);
  EXPECT_EQ(spread.step(15, 3000), 1u);  // no reduction on a thin image

  FilmReach halo = none;
  halo.halation = {0.0f, 0.0f, 0.01f};
  halo.near = 6.0f;    // k_h = 4, near / 4 = 1.5: kernel radius 4
  halo.skirt = 40.0f;  // skirt / 4 = 10 on 1000 x 750: reduced by 4 again, sigma 2.48: box radius 2, reach 6
  // (max(4, (6 + 2) x 4) + 2) x 4 = 136.
  EXPECT_EQ(halo.margin(4000, 3000), 138u);
  EXPECT_EQ(halo.step(4000, 3000), 16u);
  FilmReach faint = halo;
  faint.halation = {0.004f, 0.0f, 0.0f};
  EXPECT_EQ(faint.margin(4000, 3000), 2u);
}

TEST(FilmReach, TheTableOfAStockAndTheLayersThatCarryAFilm) {
  Film film;
  film.stock = FilmStock::Portra400;
  const PreparedFilm colour = adjust::prepare_film(film, 3000, 2000);
  const FilmTable t = film_table(colour);
  const size_t n = colour.densities[0].size(), no = colour.outputs[0].size();
  const Unrender& un = film::unrender();
  ASSERT_EQ(t.table.size(), 236 + 3 * n + 3 * no + 2 * un.tone.size() + un.inverse.size());
  EXPECT_EQ(t.table[1], 0.0f);
  EXPECT_EQ(t.table[38], float(n));
  EXPECT_EQ(t.table[41], -7.0f);
  EXPECT_EQ(t.table[50], -20.0f);
  EXPECT_EQ(t.table[106], 1.0f / 3.0f);
  EXPECT_EQ(t.table[236 + n], colour.densities[1][0]);  // layer 1's density curve
  EXPECT_EQ(t.table[236 + 3 * n + no], colour.outputs[1][0]);
  EXPECT_EQ(t.table.back(), un.inverse.back());
  EXPECT_EQ(t.reach.layers, 3u);
  EXPECT_EQ(t.reach.near, colour.halation_radii[0]);

  film.stock = FilmStock::TriX400;
  EXPECT_EQ(film_table(adjust::prepare_film(film, 3000, 2000)).reach.layers, 1u);

  // Only visible adjustment layers with a film count; a CMYK document has none.
  Document d;
  d.width = 3000;
  d.height = 2000;
  for (bool visible : {true, false, true}) {
    Layer l;
    l.id = d.next_id++;
    Adjustments a;
    a.film.stock = FilmStock::Portra400;
    a.film.strength = visible ? 1.0f : 0.5f;
    l.kind = a;
    l.visible = visible;
    d.layers.push_back(std::move(l));
  }
  d.layers[2].kind = Adjustments{};  // no film
  EXPECT_EQ(film_reaches(d, 0, 3, 3000, 2000).size(), 1u);
  EXPECT_EQ(film_reaches(d, 1, 3, 3000, 2000).size(), 0u);
  d.mode = Mode::Cmyk;
  EXPECT_EQ(film_reaches(d, 0, 3, 3000, 2000).size(), 0u);
}

}  // namespace
