#pragma once
// The text names of modes and spaces ("Rgb", "AdobeRgb"), as the development and film-scan measurement keys
// spell them.
#include "color/mode.h"

namespace mode {

const char* name(Mode m);
const char* space_name(Space s);

}  // namespace mode
