/*
 * Supplies the translated generic name from which the film's label is built.
 */
#include "features/scan/workers/film_label.h"

#include "kit/i18n.h"
#include "scan/films.h"

namespace scanui {

std::string film_label(uint8_t language, ScanFilm film) {
  return scan::film_label(film, i18n::tr(language, "scan.film.generic"));
}

}  // namespace scanui
