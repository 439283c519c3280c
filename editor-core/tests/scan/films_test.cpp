// The film list: names, the generic stocks' text, the order per medium, and reading the dense curves.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "scan/films.h"

namespace {

std::vector<int> values(const std::vector<ScanFilm>& fs) {
  std::vector<int> v;
  for (ScanFilm f : fs) v.push_back(static_cast<int>(f));
  return v;
}

TEST(ScanFilmLabel, NamedStocksShowTheirNameAndGenericOnesTheCallersText) {
  const struct {
    ScanFilm film;
    const char* text;
  } cases[] = {
      {ScanFilm::Portra400, "Kodak Portra 400"},
      {ScanFilm::Fujifilm200, "Fujifilm 200 (2023)"},
      {ScanFilm::Vision3_50D, "Kodak Vision3 50D / CineStill 50D"},
      {ScanFilm::CineStill800T, "CineStill 800T / Vision3 500T"},
      {ScanFilm::TriX400, "Kodak Tri-X 400"},
      {ScanFilm::EktachromeE100, "Kodak Ektachrome E100"},
      {ScanFilm::GenericColor, "Genérica"},
      {ScanFilm::GenericBw, "Genérica"},
      {ScanFilm::GenericSlide, "Genérica"},
      {static_cast<ScanFilm>(200), "Genérica"},  // out of range counts as the generic colour stock
  };
  for (const auto& c : cases) EXPECT_EQ(scan::film_label(c.film, "Genérica"), c.text) << int(c.film);
}

TEST(ScanFilmOrder, EachMediumListsItsOwnStocksInThePanelsOrder) {
  EXPECT_EQ(values(scan::films_of(ScanMedium::Color)),
            (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 9, 8, 20, 21, 22, 10, 11, 23, 24, 25, 26, 27}));
  EXPECT_EQ(values(scan::films_of(ScanMedium::Bw)),
            (std::vector<int>{28, 29, 30, 12, 19, 13, 15, 16, 17, 18, 14}));
  EXPECT_EQ(values(scan::films_of(ScanMedium::Slide)), (std::vector<int>{31, 32, 33, 34, 35}));
  // Every stock is listed exactly once, and each medium's list starts with its generic stock.
  std::set<int> all;
  for (ScanFilm f : scan::film_order()) all.insert(static_cast<int>(f));
  EXPECT_EQ(all.size(), 36u);
  for (ScanMedium m : {ScanMedium::Color, ScanMedium::Bw, ScanMedium::Slide}) {
    EXPECT_EQ(scan::films_of(m).front(), scan::generic_film(m));
    EXPECT_TRUE(scan::is_generic(scan::generic_film(m)));
  }
  EXPECT_FALSE(scan::is_generic(ScanFilm::Provia100F));
}

TEST(ScanCurveAt, InterpolatesInsideAndExtendsTheEndSlopesOutside) {
  const std::vector<float> c{1.0f, 1.5f, 3.0f};  // points at -2.00, -1.99, -1.98
  const struct {
    float x, want;
  } cases[] = {
      {-2.0f, 1.0f}, {-1.995f, 1.25f}, {-1.985f, 2.25f}, {-1.98f, 3.0f},
      {-2.02f, 0.0f},   // two steps before the first point on the first slope (0.5 a step)
      {-1.96f, 6.0f},   // two steps past the last point on the last slope (1.5 a step)
  };
  for (const auto& k : cases) EXPECT_NEAR(scan::curve_at(c, -2.0f, k.x), k.want, 1e-3f) << k.x;
}

}  // namespace
