#pragma once
// What Refine Edge computes apart from its window: the inputs a preview answers for, the matting's settings and
// strokes at the working image's scale, the image the preview analyses, the overlay of each view, and the
// window's value texts and reset.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "document/document.h"
#include "selection/refine_edge.h"
#include "settings/settings.h"

namespace refineui {

// What a preview answers for: the settings that change the matting, the stroke generation and count.
struct Inputs {
  float radius = 0, smooth = 0, feather = 0, contrast = 0, shift = 0, amount = 0;
  bool smart = false, decontaminate = false, all_layers = false;
  uint64_t generation = 0;
  size_t strokes = 0;
  bool operator==(const Inputs&) const = default;
};
Inputs inputs_of(const RefinePrefs& prefs, uint64_t generation, size_t strokes);

// The matting's settings for a working image at `scale` of the document (1 at full size): radius and feather
// scaled, the decontamination amount only while it is on.
RefineSettings matting_settings(const RefinePrefs& prefs, float scale);
// Strokes in document pixels taken to the working image's pixels.
std::vector<RefineStroke> scaled_strokes(std::span<const RefineStroke> strokes, float scale);

// Where Apply puts the result: always a new layer with a mask while decontamination is on.
RefineOutput effective_output(const RefinePrefs& prefs);
// The undo label of an output.
const char* undo_label(RefineOutput output);

// The image a preview analyses, taken from the reduced document: the active pixel layer's pixels as floats, or
// the composite of every layer when `all_layers` is on or the active layer holds no pixels; with its display
// bytes (8-bit RGBA of the document's mode and space). None when no composite can be made.
struct Source {
  RasterRgbaF32 image;
  std::vector<uint8_t> display;
};
std::optional<Source> take_source(const Document& reduced, bool all_layers);

// The display bytes of `display` with the result's decontaminated colours shown inside its rectangle; the
// colours are those of the working image, converted with the document's mode and space. Empty when the
// result has no colours.
std::vector<uint8_t> decontaminated_display(const RasterRgbaF32& source, const RefineResult& result, Mode mode,
                                            Space space);

// The overlay of a view, 8-bit RGBA at the mask's size: the coverage a is the mask's, with the result's
// rectangle written over it; the colours are `display`'s, or `colours`' inside the rectangle for On black and
// On white when given. Empty when the display bytes do not cover the mask.
std::vector<uint8_t> overlay_rgba(const RasterU16& mask, const RefineResult* result, std::span<const uint8_t> display,
                                  std::span<const uint8_t> colours, RefineView view);

// Reset: the numbers and switches back to their start, the view, output and decontamination kept.
void reset_prefs(RefinePrefs& prefs);

// The window's value texts: whole pixels, a whole percentage of 0..1, pixels with one decimal (a comma in
// Spanish, language 0); negative values with the minus sign U+2212.
std::string format_px0(float v);
std::string format_percent0(float v);
std::string format_px1(float v, uint8_t language);

}  // namespace refineui
