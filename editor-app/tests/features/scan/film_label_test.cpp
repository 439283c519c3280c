// The film list's names in the interface's two languages.
#include <gtest/gtest.h>

#include "kit/i18n.h"
#include "features/scan/workers/film_label.h"

namespace {

// Portra 400 is asked for in Spanish on purpose: its row fails if a named stock picks up the
// translated generic text.
TEST(ScanFilmLabelText, GenericStocksAreTranslatedNamedStocksAreNot) {
  const struct {
    uint8_t lang;
    ScanFilm film;
    const char* want;
  } cases[] = {
      {i18n::ENGLISH, ScanFilm::GenericColor, "Generic (not sure)"},
      {i18n::ENGLISH, ScanFilm::GenericSlide, "Generic (not sure)"},
      {i18n::SPANISH, ScanFilm::GenericBw, "Genérica (no estoy seguro)"},
      {i18n::SPANISH, ScanFilm::Portra400, "Kodak Portra 400"},
      {i18n::ENGLISH, ScanFilm::Velvia50, "Fujifilm Velvia 50"},
  };
  // The films differ in every row, so the number printed on failure is enough to tell which row
  // broke.
  for (const auto& c : cases) EXPECT_EQ(scanui::film_label(c.lang, c.film), c.want) << int(c.film);
}

}  // namespace
