#pragma once
// What Transform Perspective decides, apart from its window: where a session starts from the document's last
// correction, the upright solve of a mode, Reset, the live preview picture and whether Apply has anything to do.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "document/document.h"
#include "perspective/detect_lines.h"
#include "perspective/settings.h"

namespace perspui {

// One open Transform Perspective: the settings it edits (angles, sliders, guides, mode), the switches of the
// panel and the picture it shows, the document as it looks before any correction.
struct PerspectiveState {
  PerspectiveSettings settings;
  bool grid = true;
  bool no_lines = false;
  // The lines found in the source, searched once per session (absent: not searched yet).
  std::optional<std::vector<perspective::LineSegment>> segments;
  uint64_t doc_width = 0, doc_height = 0;
  // RGBA bytes (straight alpha), source_width x source_height: the reduced copy's composite before the
  // remembered correction.
  std::vector<uint8_t> source;
  uint64_t source_width = 0, source_height = 0;
};

// Neutral settings, no guides, mode Off.
PerspectiveSettings neutral_settings();

// The document's remembered correction, when it was made for the document's present size.
const PerspectiveSettings* remembered_correction(const Document& document);

// The part of the canvas the photo covers, as fractions (x0, y0, x1, y1) of the width and height: the bounds of
// what the visible pixel layers cover, leaving out the one-colour margin layers Canvas Size lays under the
// photo. A side with a margin is brought in by a pixel, so that sampling at the photo's edge never reaches the
// margin. The whole canvas when nothing narrower is found.
std::array<double, 4> photo_area(const Document& document);

// A session on the document showing `source` (RGBA bytes, w x h: the reduced copy in its geometry before the
// remembered correction, see source_picture). After an earlier correction of this size the session starts
// from it, so that the preview of the remembered settings shows the document as it is; otherwise "Fill the
// frame" fills it from the photo's area.
PerspectiveState open_state(const Document& document, std::vector<uint8_t> source, uint64_t w, uint64_t h);

// The upright angles for the mode: none for Off, the guides for Guided, else the source's lines (searched on
// first need). Only the three angles and the no-lines flag change.
void solve(PerspectiveState& state);

// The panel's Reset: neutral settings with fill on, Off, no guides, no hint; the lines found and the photo's
// area stay.
void reset(PerspectiveState& state);

// The settings Apply hands to the document, or none when they would leave it as it is: the same correction
// it already carries, or no correction where none was made.
std::optional<PerspectiveSettings> settings_to_apply(const Document& document, const PerspectiveSettings& settings);

// The source seen through the correction (same size, RGBA bytes); the source itself when the settings change
// nothing or cannot be inverted.
std::vector<uint8_t> preview_image(std::span<const uint8_t> source, uint64_t w, uint64_t h,
                                   const PerspectiveParams& params);

// RGBA bytes as a float raster (0..1 per channel) for the line search.
RasterRgbaF32 raster_from_rgba8(std::span<const uint8_t> rgba, uint64_t w, uint64_t h);

}  // namespace perspui
