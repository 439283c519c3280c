// The film choosers: the stock list's order and its three separators, "No film", the filter row shown for
// black-and-white stocks only, and a click on the chosen filter changing nothing.
#include <gtest/gtest.h>

#include "features/levels/levels_fixture.h"
#include "features/levels/film_controls.h"

using namespace filmui;

class FilmControlsTest : public LevelsTest {
 protected:
  Film& film() { return settings().film; }
};

TEST_F(FilmControlsTest, TheListHoldsEveryStockInItsOrderWithThreeSeparators) {
  open_adjustment();
  const ImU32 separator = ImGui::GetColorU32(ImGuiCol_Separator);
  const ImDrawList* dl = frame([&](feature::Context& cx) { film_stock_items(cx.lang(), film()); }, ImVec2(300, 900));
  // Separators are full-width lines: count the distinct heights at which their colour is drawn.
  const std::vector<DrawnText> texts = drawn_texts(dl);
  ASSERT_FALSE(texts.empty());
  // A separator: its colour at both sides of the 300-point window on one height.
  std::vector<float> ys;
  for (const ImDrawVert& v : dl->VtxBuffer) {
    if (v.col != separator || v.pos.x > 20 || v.pos.y < texts.front().y0 || v.pos.y > texts.back().y0) continue;
    const bool spans = std::any_of(dl->VtxBuffer.begin(), dl->VtxBuffer.end(), [&](const ImDrawVert& o) {
      return o.col == separator && o.pos.x > 280 && std::abs(o.pos.y - v.pos.y) < 1.5f;
    });
    if (spans && std::none_of(ys.begin(), ys.end(), [&](float y) { return std::abs(y - v.pos.y) < 3; }))
      ys.push_back(v.pos.y);
  }
  EXPECT_EQ(ys.size(), 3u);

  std::vector<std::string> names;
  for (const DrawnText& t : texts) names.push_back(unspaced(t.text));
  ASSERT_EQ(names.size(), size_t(FILM_STOCK_COUNT) + 1);
  EXPECT_EQ(names[0], unspaced("No film"));
  EXPECT_EQ(names[1], unspaced("Kodak Portra 160"));
  EXPECT_EQ(names[12], unspaced("Fujifilm Superia X-TRA 400"));
  EXPECT_EQ(names[13], unspaced("Fujifilm Velvia 50"));
  EXPECT_EQ(names[15], unspaced("Kodak T-MAX 100"));
  EXPECT_EQ(names.back(), unspaced("Ilford XP2 Super"));
  // The separators stand before the first stock, before the slides and before black and white.
  std::sort(ys.begin(), ys.end());
  auto y_of = [&](const std::string& name) {
    for (const DrawnText& t : texts)
      if (unspaced(t.text) == unspaced(name)) return t.y0;
    return 0.0f;
  };
  EXPECT_LT(ys[0], y_of("Kodak Portra 160"));
  EXPECT_GT(ys[1], y_of("Fujifilm Superia X-TRA 400"));
  EXPECT_LT(ys[1], y_of("Fujifilm Velvia 50"));
  EXPECT_LT(ys[2], y_of("Kodak T-MAX 100"));
  EXPECT_GT(ys[2], y_of("Fujifilm Provia 100F"));
}

TEST_F(FilmControlsTest, TheFilterRowIsForBlackAndWhiteAndTheFormatRowForAnyStock) {
  open_adjustment();
  struct Case {
    std::optional<FilmStock> stock;
    bool filter, format;
  };
  for (const Case& k : {Case{FilmStock::TriX400, true, true}, Case{FilmStock::Portra400, false, true},
                        Case{FilmStock::Velvia50, false, true}, Case{std::nullopt, false, false}}) {
    SCOPED_TRACE(k.stock ? int(*k.stock) : 255);
    film().stock = k.stock;
    settle();
    EXPECT_EQ(shows("Orange"), k.filter);
    EXPECT_EQ(shows("6×7"), k.format);
  }
  EXPECT_TRUE(black_and_white(FilmStock::XP2Super));
  EXPECT_FALSE(black_and_white(FilmStock::CineStill800T));
}

TEST_F(FilmControlsTest, ClickingTheChosenFilterChangesNothing) {
  open_adjustment();
  film().stock = FilmStock::HP5Plus;
  film().filter = FilmFilter::Red;
  bool changed = false;
  auto row = [&](Pointer p) {
    frame([&](feature::Context& cx) { changed |= film_filter_row(cx.lang(), film()); }, ImVec2(400, 100), p);
  };
  row(Pointer{});
  const std::optional<DrawnText> red = find_text("Red"), green = find_text("Green");
  ASSERT_TRUE(red && green);
  for (Pointer p : {Pointer{centre(*red)}, Pointer{centre(*red), {true, false, false}}, Pointer{centre(*red)}}) row(p);
  EXPECT_FALSE(changed);
  for (Pointer p : {Pointer{centre(*green)}, Pointer{centre(*green), {true, false, false}}, Pointer{centre(*green)}})
    row(p);
  EXPECT_TRUE(changed);
  EXPECT_EQ(film().filter, FilmFilter::Green);
}

// A row of choices narrower than its labels goes on in a second line instead of cutting the last ones at the
// panel's right edge, in both languages.
TEST_F(FilmControlsTest, ChoiceRowsWrapInsteadOfRunningPastTheEdge) {
  open_adjustment();
  for (Lang lang : {Lang::Es, Lang::En}) {
    app->settings.lang = lang;
    constexpr float WIDTH = 230;
    const ImDrawList* dl = frame([&](feature::Context& cx) { film_filter_row(cx.lang(), film()); }, ImVec2(WIDTH, 300));
    const std::vector<DrawnText> texts = drawn_texts(dl);
    const std::string last(i18n::tr(app->lang(), "film.filter.green"));
    bool last_shown = false;
    for (const DrawnText& t : texts) {
      EXPECT_LE(t.x1, WIDTH) << t.text << " runs past the edge";
      last_shown = last_shown || unspaced(t.text).find(unspaced(last)) != std::string::npos;
    }
    EXPECT_TRUE(last_shown) << last;
  }
}
