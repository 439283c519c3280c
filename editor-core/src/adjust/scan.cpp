#include "adjust/scan.h"

#include "base/fmt_float.h"

using fmt_float::append_debug;

const char* scan_film_name(ScanFilm f) {
  static const char* const names[] = {
      "GenericColor", "Portra160",    "Portra400",     "Portra800",    "Ektar100",      "Gold200",
      "UltraMax400",  "ProImage100",  "Fujifilm200",   "FujicolorC200", "SuperiaXtra400", "Pro160NS",
      "TMax400",      "DoubleX",      "Acros100II",    "HP5Plus",      "FP4Plus",       "Delta3200",
      "XP2Super",     "TMaxP3200",    "Fujifilm400",   "Fujicolor100", "Superia400",    "Pro400H",
      "Vision3_50D",  "Vision3_250D", "Vision3_200T",  "CineStill800T", "GenericBw",    "TriX400",
      "TMax100",      "GenericSlide", "Velvia50",      "Velvia100",    "Provia100F",    "EktachromeE100"};
  unsigned i = static_cast<unsigned>(f);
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
  if ((v >= 12 && v <= 19) || (v >= 28 && v <= 30)) return ScanMedium::Bw;
  if (v >= 31 && v <= 35) return ScanMedium::Slide;
  return ScanMedium::Color;
}

namespace {
void append3(std::string& s, const std::array<float, 3>& v) {
  s += '[';
  for (int i = 0; i < 3; ++i) {
    if (i) s += ", ";
    append_debug(s, v[i]);
  }
  s += ']';
}
}  // namespace

void Scan::append_text(std::string& s) const {
  s += "Scan { film: ";
  s += scan_film_name(film);
  s += ", lab: ";
  s += scan_lab_name(lab);
  s += ", linear: ";
  s += linear ? "true" : "false";
  s += ", base: ";
  append3(s, base);
  s += ", reads: ";
  append3(s, reads);
  s += ", gain: ";
  append3(s, gain);
  s += ", offset: ";
  append3(s, offset);
  const std::pair<const char*, float> rest[] = {{"anchor", anchor}, {"brightness", brightness},
                                                 {"contrast", contrast}, {"warmth", warmth},
                                                 {"tint", tint},     {"dark", dark},
                                                 {"bright", bright}, {"blacks", blacks},
                                                 {"whites", whites}};
  for (const auto& [name, v] : rest) {
    s += ", ";
    s += name;
    s += ": ";
    append_debug(s, v);
  }
  s += " }";
}
