#pragma once
// What the film list shows of the stocks: their names and the order the panel lists them in, per medium.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adjust/scan.h"

namespace scan {

// The three stocks that stand for "not sure which film" (colour negative, black-and-white negative, slide).
bool is_generic(ScanFilm film);
// The generic stock of a medium.
ScanFilm generic_film(ScanMedium medium);
// The display name of a stock; the generic stocks show `generic_text` (the caller's translation).
std::string film_label(ScanFilm film, std::string_view generic_text);
// Every stock in the film list's order.
std::span<const ScanFilm> film_order();
// The stocks of one medium in the film list's order.
std::vector<ScanFilm> films_of(ScanMedium medium);

}  // namespace scan
