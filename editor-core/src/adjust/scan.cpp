/*
 * Maps the film and lab enums to names and to a film medium, and compares scan settings through
 * the shared field list. Names and media both depend on the numeric order of ScanFilm, so
 * inserting a film in the middle shifts them.
 */
#include "adjust/scan.h"

#include "adjust/adjust_fields.h"

const char* scan_film_name(ScanFilm f) {
  static const char* const names[] = {
      "GenericColor", "Portra160",    "Portra400",     "Portra800",    "Ektar100",      "Gold200",
      "UltraMax400",  "ProImage100",  "Fujifilm200",   "FujicolorC200", "SuperiaXtra400", "Pro160NS",
      "TMax400",      "DoubleX",      "Acros100II",    "HP5Plus",      "FP4Plus",       "Delta3200",
      "XP2Super",     "TMaxP3200",    "Fujifilm400",   "Fujicolor100", "Superia400",    "Pro400H",
      "Vision3_50D",  "Vision3_250D", "Vision3_200T",  "CineStill800T", "GenericBw",    "TriX400",
      "TMax100",      "GenericSlide", "Velvia50",      "Velvia100",    "Provia100F",    "EktachromeE100"};
  unsigned i = static_cast<unsigned>(f);
  // A value outside the enum falls back to the generic name instead of reading past the table.
  return i < 36 ? names[i] : "GenericColor";
}

const char* scan_lab_name(ScanLab l) {
  switch (l) {
    case ScanLab::Frontier: return "Frontier";
    case ScanLab::Noritsu: return "Noritsu";
    case ScanLab::Neutral: return "Neutral";
  }
  return "Frontier";
}

ScanMedium scan_medium(ScanFilm f) {
  unsigned v = static_cast<unsigned>(f);
  // Values 12..19 run from TMax400 to TMaxP3200 and 28..30 from GenericBw to TMax100.
  if ((v >= 12 && v <= 19) || (v >= 28 && v <= 30)) return ScanMedium::Bw;
  if (v >= 31 && v <= 35) return ScanMedium::Slide;
  return ScanMedium::Color;
}

bool Scan::operator==(const Scan& o) const { return fields::equal(*this, o); }
