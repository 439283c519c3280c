/*
 * Holds the stock names and their display order in two tables that work differently: NAMES is
 * indexed by a stock's enum value, while ORDER lists enum values in the order shown. A new stock
 * therefore needs its name at its own value, a place in ORDER and larger array sizes.
 */
#include "scan/films.h"

#include <array>

namespace scan {

namespace {
// The film list: colour negatives by maker and speed, then black-and-white, then slides.
constexpr std::array<ScanFilm, 36> ORDER = [] {
  // Must hold each value from 0 to 35 once; a repeated or left-out one still compiles and shows a
  // stock twice or not at all. Value 9 stands before 8, so Fujicolor C200 is listed ahead of
  // Fujifilm 200 (2023).
  constexpr uint8_t v[36] = {0,  1,  2,  3,  4,  5,  6,  7,  9,  8,  20, 21, 22, 10, 11, 23, 24, 25,
                             26, 27, 28, 29, 30, 12, 19, 13, 15, 16, 17, 18, 14, 31, 32, 33, 34, 35};
  std::array<ScanFilm, 36> out{};
  for (size_t i = 0; i < 36; ++i) out[i] = static_cast<ScanFilm>(v[i]);
  return out;
}();

constexpr const char* NAMES[36] = {
    nullptr,
    "Kodak Portra 160",
    "Kodak Portra 400",
    "Kodak Portra 800",
    "Kodak Ektar 100",
    "Kodak Gold 200",
    "Kodak UltraMax 400",
    "Kodak ProImage 100",
    "Fujifilm 200 (2023)",
    "Fujicolor C200",
    "Fujifilm Superia X-TRA 400",
    "Fujifilm Pro 160NS",
    "Kodak T-MAX 400",
    "Kodak Double-X 5222",
    "Fujifilm Acros 100 II",
    "Ilford HP5 Plus",
    "Ilford FP4 Plus",
    "Ilford Delta 3200",
    "Ilford XP2 Super",
    "Kodak T-MAX P3200",
    "Fujifilm 400",
    "Fujicolor 100",
    "Fujifilm Superia 400",
    "Fujifilm Pro 400H",
    "Kodak Vision3 50D / CineStill 50D",
    "Kodak Vision3 250D",
    "Kodak Vision3 200T",
    "CineStill 800T / Vision3 500T",
    nullptr,
    "Kodak Tri-X 400",
    "Kodak T-MAX 100",
    nullptr,
    "Fujifilm Velvia 50",
    "Fujifilm Velvia 100",
    "Fujifilm Provia 100F",
    "Kodak Ektachrome E100",
};
}  // namespace

bool is_generic(ScanFilm film) {
  return film == ScanFilm::GenericColor || film == ScanFilm::GenericBw || film == ScanFilm::GenericSlide;
}

ScanFilm generic_film(ScanMedium medium) {
  switch (medium) {
    case ScanMedium::Bw: return ScanFilm::GenericBw;
    case ScanMedium::Slide: return ScanFilm::GenericSlide;
    case ScanMedium::Color: break;
  }
  return ScanFilm::GenericColor;
}

std::string film_label(ScanFilm film, std::string_view generic_text) {
  const unsigned i = static_cast<unsigned>(film);
  // A value beyond the table takes the generic text too, instead of reading past the end.
  if (i >= 36 || NAMES[i] == nullptr) return std::string(generic_text);
  return NAMES[i];
}

// The span views a constant of static lifetime, so callers may keep it.
std::span<const ScanFilm> film_order() { return ORDER; }

std::vector<ScanFilm> films_of(ScanMedium medium) {
  std::vector<ScanFilm> out;
  for (ScanFilm f : ORDER)
    if (scan_medium(f) == medium) out.push_back(f);
  return out;
}

}  // namespace scan
