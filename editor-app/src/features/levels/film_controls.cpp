/*
 * Offers the film stock, lens filter and film format as selectable labels and writes the choice
 * into the given Film. One constant table supplies the stock list, its grouping and the
 * black-and-white test. The filter and format rows share choice_row, which works with plain
 * positions; each caller converts between position and enum value and reports whether the value
 * changed. Text and tooltips come from translation keys, with a tooltip's key often formed by
 * adding ".tip".
 */
#include "features/levels/film_controls.h"

#include <imgui.h>

#include <array>
#include <optional>
#include <string>

#include "kit/i18n.h"
#include "kit/widgets.h"

namespace filmui {

namespace {

using G = FilmGroup;
using S = FilmStock;

// Rows of one group must stay together, since film_stock_items draws a separator at each change of
// group. Too many rows fail to compile, but too few would leave zeroed entries at the end whose
// name is null.
constexpr std::array<StockEntry, FILM_STOCK_COUNT> STOCKS = {{
    {S::Portra160, "Kodak Portra 160", "film.portra160.tip", G::Colour},
    {S::Portra400, "Kodak Portra 400", "film.portra400.tip", G::Colour},
    {S::Portra800, "Kodak Portra 800", "film.portra800.tip", G::Colour},
    {S::Ektar100, "Kodak Ektar 100", "film.ektar100.tip", G::Colour},
    {S::Gold200, "Kodak Gold 200", "film.gold200.tip", G::Colour},
    {S::UltraMax400, "Kodak UltraMax 400", "film.ultramax400.tip", G::Colour},
    {S::Vision3_50D, "Kodak Vision3 50D", "film.vision3_50d.tip", G::Colour},
    {S::Vision3_250D, "Kodak Vision3 250D", "film.vision3_250d.tip", G::Colour},
    {S::Vision3_200T, "Kodak Vision3 200T", "film.vision3_200t.tip", G::Colour},
    {S::CineStill800T, "CineStill 800T", "film.cinestill800t.tip", G::Colour},
    {S::Pro160NS, "Fujifilm Pro 160NS", "film.pro160ns.tip", G::Colour},
    {S::SuperiaXtra400, "Fujifilm Superia X-TRA 400", "film.superiaxtra400.tip", G::Colour},
    {S::Velvia50, "Fujifilm Velvia 50", "film.velvia50.tip", G::Slide},
    {S::Provia100F, "Fujifilm Provia 100F", "film.provia100f.tip", G::Slide},
    {S::TMax100, "Kodak T-MAX 100", "film.tmax100.tip", G::BlackAndWhite},
    {S::TMax400, "Kodak T-MAX 400", "film.tmax400.tip", G::BlackAndWhite},
    {S::TMaxP3200, "Kodak T-MAX P3200", "film.tmaxp3200.tip", G::BlackAndWhite},
    {S::TriX400, "Kodak Tri-X 400", "film.trix400.tip", G::BlackAndWhite},
    {S::DoubleX, "Eastman Double-X 5222", "film.doublex.tip", G::BlackAndWhite},
    {S::Acros100II, "Fujifilm Acros 100 II", "film.acros100ii.tip", G::BlackAndWhite},
    {S::FP4Plus, "Ilford FP4 Plus", "film.fp4plus.tip", G::BlackAndWhite},
    {S::HP5Plus, "Ilford HP5 Plus", "film.hp5plus.tip", G::BlackAndWhite},
    {S::Delta3200, "Ilford Delta 3200", "film.delta3200.tip", G::BlackAndWhite},
    {S::XP2Super, "Ilford XP2 Super", "film.xp2super.tip", G::BlackAndWhite},
}};

void tooltip(uint8_t lang, std::string_view key) {
  const std::string_view t = i18n::tr(lang, key);
  // A string_view need not end in a zero byte, so its length is passed along with the pointer.
  widgets::set_tooltip("%.*s", int(t.size()), t.data());
}

// A row caption at 12.5 px with its tooltip.
void row_caption(uint8_t lang, const char* key) {
  widgets::text(i18n::tr(lang, key), 12.5f, widgets::LIGHT);
  if (ImGui::IsItemHovered()) tooltip(lang, std::string(key) + ".tip");
  ImGui::SameLine();
}

// A captioned row of selectable labels, one for each value in order: the value clicked, none when the click fell
// on the one already chosen. With `tips` each label's tooltip is its key followed by ".tip".
std::optional<int> choice_row(uint8_t lang, const char* caption, std::span<const char* const> keys, int current,
                              bool tips) {
  row_caption(lang, caption);
  std::optional<int> chosen;
  for (size_t i = 0; i < keys.size(); ++i) {
    const std::string label(i18n::tr(lang, keys[i]));
    // A label that would run past the panel's edge starts the next line instead of being cut.
    if (i > 0) {
      // The previous label's right edge plus the spacing is where this one would begin. With the
      // edge at 300, a start of 208 and a width of 90 it ends at 298 and stays; a width of 100
      // would reach 308, so no SameLine is issued and it wraps.
      const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
      const float next = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x;
      if (next + ImGui::CalcTextSize(label.c_str()).x <= right) ImGui::SameLine();
    }
    const bool selected = current == int(i);
    // The key serves as the id, so two labels that translate to the same word remain separate
    // items.
    ImGui::PushID(keys[i]);
    if (ImGui::Selectable(label.c_str(), selected, 0, ImGui::CalcTextSize(label.c_str())) && !selected)
      chosen = int(i);
    ImGui::PopID();
    // PopID adds no item, so the hover test still refers to the label just drawn.
    if (tips && ImGui::IsItemHovered()) tooltip(lang, std::string(keys[i]) + ".tip");
  }
  return chosen;
}

}  // namespace

std::span<const StockEntry> stock_list() { return STOCKS; }

const StockEntry& stock_entry(FilmStock s) {
  for (const StockEntry& e : STOCKS)
    if (e.stock == s) return e;
  // A stock without a row gets the first entry, so a reference is always returned and
  // black_and_white answers false for it.
  return STOCKS.front();
}

bool black_and_white(FilmStock s) { return stock_entry(s).group == FilmGroup::BlackAndWhite; }

void film_stock_items(uint8_t lang, Film& film) {
  // An empty optional stands for no film; it equals no row's stock below, so no stock is
  // highlighted then.
  if (ImGui::Selectable(std::string(i18n::tr(lang, "film.none")).c_str(), !film.stock)) film.stock.reset();
  const StockEntry* previous = nullptr;
  for (const StockEntry& e : STOCKS) {
    // The table's 12 colour, 2 slide and 10 black-and-white rows give three separators, the first
    // one setting "No film" apart.
    if (!previous || previous->group != e.group) ImGui::Separator();
    previous = &e;
    if (ImGui::Selectable(e.name, film.stock == e.stock)) film.stock = e.stock;
    if (ImGui::IsItemHovered()) tooltip(lang, e.tip);
  }
}

bool film_filter_row(uint8_t lang, Film& film) {
  // The order must match the numeric values of FilmFilter, because the position is cast both ways:
  // clicking the fourth label stores FilmFilter(3). Reordering one without the other would store a
  // different filter than the label says.
  static const char* const KEYS[5] = {"film.filter.none", "film.filter.yellow", "film.filter.orange",
                                      "film.filter.red", "film.filter.green"};
  const std::optional<int> chosen = choice_row(lang, "film.filter", KEYS, int(film.filter), true);
  if (chosen) film.filter = FilmFilter(*chosen);
  return chosen.has_value();
}

bool film_format_row(uint8_t lang, Film& film) {
  // Bound to the numeric values of FilmFormat in the same way. Only the caption has a tooltip
  // here, as choice_row is told to show none for the labels.
  static const char* const KEYS[3] = {"film.format.35", "film.format.120", "film.format.4x5"};
  const std::optional<int> chosen = choice_row(lang, "film.format", KEYS, int(film.format), false);
  if (chosen) film.format = FilmFormat(*chosen);
  return chosen.has_value();
}

}  // namespace filmui
