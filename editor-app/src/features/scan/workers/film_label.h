#pragma once
// A film stock's name as the film list shows it, the generic stocks in the interface's language.
#include <string>

#include "adjust/scan.h"

namespace scanui {

std::string film_label(uint8_t language, ScanFilm film);

}  // namespace scanui
