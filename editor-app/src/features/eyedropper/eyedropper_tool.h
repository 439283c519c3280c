#pragma once
// The Eyedropper: a click on the photo, and every frame of a drag over it, makes the colour of the document's
// composite under the pointer the main colour.
#include "host/feature.h"

// The composite colour of the pixel at the image point becomes the main colour (as display sRGB). Points
// outside the document, and a pixel the composite cannot give, leave the main colour as it is.
void eyedropper_sample(feature::Context& cx, float x, float y);

// Its group in the options bar.
void eyedropper_group(feature::Context& cx);

void install_eyedropper_tool(feature::Registry& registry);
