/*
 * Builds the preview's colour and opacity stops from either the stored custom lists or the two
 * given colours.
 */
#include "settings/settings.h"
#include "tools/gradient_preview.h"

PreviewStops preview_stops(const GradientSettings& g, const float main[3], const float secondary[3]) {
  PreviewStops out;
  // Limited before narrowing, since a plain cast would wrap 256 to 0.
  out.interp = static_cast<uint8_t>(std::min<uint64_t>(g.interp, 255));
  switch (g.source) {
    case GradientSource::Custom:
      out.colors = g.colors;
      out.alphas = g.alphas;
      break;
    case GradientSource::SwatchToClear:
      // Both ends keep the same colour, so only the opacity stops make the fade.
      out.colors = {{0.0f, main[0], main[1], main[2], 0.5f}, {1.0f, main[0], main[1], main[2], 0.5f}};
      out.alphas = {{0.0f, 1.0f, 0.5f}, {1.0f, 0.0f, 0.5f}};
      break;
    case GradientSource::Swatches:
    default:
      out.colors = {{0.0f, main[0], main[1], main[2], 0.5f},
                    {1.0f, secondary[0], secondary[1], secondary[2], 0.5f}};
      out.alphas = {{0.0f, 1.0f, 0.5f}, {1.0f, 1.0f, 0.5f}};
      break;
  }
  return out;
}
