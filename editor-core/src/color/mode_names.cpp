/*
 * Gives each mode and space its fixed text; a value that matches no case leaves the switch and
 * reads as "Rgb" or "Srgb".
 */
#include "color/mode_names.h"

namespace mode {

const char* name(Mode m) {
  switch (m) {
    case Mode::Rgb: return "Rgb";
    case Mode::Gray: return "Gray";
    case Mode::Lab: return "Lab";
    case Mode::Cmyk: return "Cmyk";
  }
  return "Rgb";
}

const char* space_name(Space s) {
  switch (s) {
    case Space::Srgb: return "Srgb";
    case Space::AdobeRgb: return "AdobeRgb";
    case Space::ProPhoto: return "ProPhoto";
    case Space::DisplayP3: return "DisplayP3";
  }
  return "Srgb";
}

}  // namespace mode
