#pragma once
// The development panel of the active raw layer, drawn in the side column every frame: the title row, the
// photo's information, and every development control from the white balance down to the lens and fringes.
// Controls edit a working copy of the layer's development; after the last one a changed copy is written back
// as one undo step per gesture, and the scheduler develops the photo again.
#include <cstdint>

#include "develop/develop.h"
#include "develop/rawlayer.h"

struct DecodedRaw;
namespace feature {
class Context;
class Registry;
}

namespace rawui {

// Where the canvas shows clipping while Alt is held on a light slider.
enum class ClipView : uint8_t { Highlights = 0, Shadows = 1, None = 2 };

// Which light sliders the pointer drags or holds this frame.
struct LightSliders {
  bool exposure = false, highlights = false, shadows = false, whites = false, blacks = false;
};
ClipView clip_view(bool alt, const LightSliders& active);

// The temperature the slider shows: the setting, or for "as shot" (0) the shot's temperature rounded.
float temperature_shown(float temperature, float shot_temperature);
// The slider's value written back: moves of 0.5 K or less are none; a value within 1 K of the shot's own
// temperature means "as shot".
void take_temperature(Develop& d, float slider, float shown, float shot_temperature);
// Manual capture radii start at 0.4 px: below 0.2 is automatic (0), up to 0.4 becomes 0.4.
float snap_capture_radius(float radius);
// The exposure slider's reach: 10 stops when the decode holds light above white in every channel, else 5.
float exposure_range(const DecodedRaw* decoded);
// The raw file cannot be read again: no bytes held and not marked present.
bool raw_file_missing(const RawLayer& raw);

// Draws the panel; the clipping view it asks for.
ClipView raw_panel(feature::Context& cx);

void install_raw_panel(feature::Registry& registry);

}  // namespace rawui
