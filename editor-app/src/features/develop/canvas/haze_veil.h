#pragma once
// The haze view: a blue veil over the photo wherever the development's dehaze at full strength takes light away
// (the model's shown haze), the more it takes the more opaque. On screen only; made again only when the model, the
// geometry or the size changes.
#include <imgui.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "develop/analysis_jobs.h"
#include "develop/rawlayer.h"
#include "host/feature.h"
#include "kit/view_mapping.h"

class UiRenderer;

// The veil's size for a document: at most 768 pixels on the longer side, never larger than the document.
std::pair<uint64_t, uint64_t> haze_veil_size(uint64_t doc_width, uint64_t doc_height);

// What the veil is made from: the haze model's identity, the layer's geometry edits and the veil's size.
uint64_t haze_veil_key(const HazeView& haze, const RawLayer& raw, uint64_t width, uint64_t height);

// The veil, RGBA premultiplied, rows top first: blue (70, 150, 255) at up to 190/255 opacity by the haze at
// each pixel's place in the developed frame; transparent where the frame does not cover the document.
struct HazeVeil {
  uint64_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};
HazeVeil make_haze_veil(const HazeView& haze, const RawLayer& raw, uint64_t doc_width, uint64_t doc_height);

// The veil's texture and its key, kept between frames.
struct HazeVeilCache {
  uint64_t key = 0;
  ImTextureID texture = nullptr;
  UiRenderer* renderer = nullptr;
  uint64_t builds = 0;  // how many veils were made, for the tests
  void drop();
};

// Each frame of the canvas: paints the veil over the photo's rectangle while the haze view is on for the active
// raw layer; otherwise lets the cached texture go.
void draw_haze_veil(feature::Context& cx, UiRenderer& renderer, ImDrawList* dl, RectF image);

// The veil's row among the canvas's claims, at the first place: drawn over the view before every other claim's
// drawing, and taking no pointer.
void install_haze_veil(feature::Registry& registry);
