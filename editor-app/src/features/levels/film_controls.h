#pragma once
// The choosers of the film section: the list of film stocks, the lens filter row of black-and-white stocks and the
// film format row. Each writes one field of the layer's film settings.
#include <cstdint>
#include <span>

#include "adjust/adjustments.h"

namespace filmui {

enum class FilmGroup : uint8_t { Colour, Slide, BlackAndWhite };

struct StockEntry {
  FilmStock stock;
  const char* name;  // shown as written in every language
  const char* tip;   // text key
  FilmGroup group;
};

// The stocks in the order the list shows them.
std::span<const StockEntry> stock_list();
const StockEntry& stock_entry(FilmStock s);
bool black_and_white(FilmStock s);

// The drop-down's contents: "No film", then the stocks with a separator before the first and wherever the group
// changes. Changes `film.stock` when an entry is chosen.
void film_stock_items(uint8_t lang, Film& film);
// The lens filter row; true when the filter changed.
bool film_filter_row(uint8_t lang, Film& film);
// The film format row; true when the format changed.
bool film_format_row(uint8_t lang, Film& film);

}  // namespace filmui
