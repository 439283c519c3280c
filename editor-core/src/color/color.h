#pragma once
// Everything of colour at once: spaces and curves, ICC profiles, gamut fitting, display and whole-raster
// conversion. Files that need one part include its own header (color/space.h is the light one).
#include "color/convert.h"
#include "color/display.h"
#include "color/gamut.h"
#include "color/icc.h"
#include "color/space.h"
