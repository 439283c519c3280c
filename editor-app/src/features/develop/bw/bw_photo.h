#pragma once
// Black and white on the photo: the zones and the mixer dragged on the canvas, their samplers, and the zone map
// and colour families laid over the photo with the readout next to the pointer.
#include <imgui.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "develop/bw_frame.h"
#include "color/space.h"
#include "develop/develop.h"
#include "raster/raster.h"
#include "host/canvas_input.h"
#include "features/develop/shared/raw_view_state.h"
#include "host/tool_id.h"

struct Layer;
struct OpenDocument;
struct RawLayer;
namespace feature {
class Context;
}  // namespace feature

namespace bwui {

// The active layer when the photo modes and maps work on it: an open document that is free, its active raw
// layer showing a black-and-white development of a photo that can be decoded.
struct BwTarget {
  OpenDocument* doc = nullptr;
  Layer* layer = nullptr;
  const RawLayer* raw = nullptr;
};
std::optional<BwTarget> bw_target(const feature::Context& cx);

// The print's L* around a document point, from the reduced copy's active layer (3 x 3 pixels); none outside.
std::optional<float> bw_pointer_test(const OpenDocument& doc, float x, float y);
// The relative chroma and hue (degrees) of a linear ProPhoto colour, by Oklab.
struct ChromaHue {
  float chroma = 0, hue = 0;
};
ChromaHue chroma_hue(std::array<float, 3> rgb);
// The same, averaged over 3 x 3 cells of the model's map at a document point; none outside the frame or map.
std::optional<ChromaHue> bw_map_sample_at(const RawLayer& raw, const BwFrameResult& map, float x, float y);

// A zones drag on the photo at the pointer's y: the zones the drag makes from the ones at its press.
std::array<float, 11> zones_dragged(const Bw& bw, const feature::BwZoneDrag& drag, float pointer_y);
// What a mixer drag at hue h grabs: the nearest hue point within 8 degrees (any distance with 16 free points),
// else a new point.
feature::BwMixDrag mix_grab(const Bw& bw, float hue, float press_y);
// Moves the grabbed control to the pointer's y; a new point joins once its value moves.
void mix_dragged(Bw& bw, feature::BwMixDrag& drag, float pointer_y);
// The readout of a mixer drag: the family's name or the point's hue, and its value with its sign.
std::string mix_readout(uint8_t lang, const Bw& bw, const feature::BwMixDrag& drag);

// The canvas's offer of the frame's pointer; true when a photo mode took it.
bool bw_photo_frame(feature::Context& cx, const CanvasInput& in, ToolId tool, std::optional<CanvasCursor>& cursor);

// ---- The maps over the photo.
// What each texel of the families image shows of the model, whatever the mixer's settings: the relative chroma
// and the half-degree hue (0 ... 719) of its cell, or no hue where the texel lies outside the frame or map.
struct FamiliesPlane {
  static constexpr uint16_t NONE = 0xFFFF;
  uint64_t width = 0, height = 0;
  std::vector<float> chroma;
  std::vector<uint16_t> hue;
};
// The textures of the zone map and the colour families, with their keys and builds; made and removed through the
// window's renderer unless a test hands its own.
struct BwMapCache {
  // Zone map: the lightness grid of the reduced layer, the view grid of the visible part, the texture.
  uint64_t grid_key = 0, grid_w = 0, grid_h = 0;
  std::vector<float> grid;
  uint64_t view_key = 0, view_w = 0, view_h = 0;
  std::vector<float> view;
  uint64_t zones_key = 0, zones_w = 0, zones_h = 0;
  ImTextureID zones = nullptr;
  // Colour families: the chroma and hue of the model's cells, the texels' places in them, and the texture.
  uint64_t chroma_key = 0;
  std::shared_ptr<const std::vector<ChromaHue>> chroma;
  uint64_t plane_key = 0;
  FamiliesPlane plane;
  uint64_t families_key = 0;
  ImTextureID families = nullptr;
  uint64_t families_w = 0, families_h = 0;
  uint64_t grid_builds = 0, view_builds = 0, zones_builds = 0, plane_builds = 0, families_builds = 0;
  std::function<ImTextureID(int width, int height, const uint8_t* rgba, bool nearest)> make{};
  std::function<void(ImTextureID)> remove{};
  std::function<void(ImTextureID, int width, int height, const uint8_t* rgba)> update{};
  void drop_zones();
  void drop_families();
};

// The zone map's lightness grid of a raster (16-bit RGB in the space), at most 1024 cells a side, smoothed.
std::vector<float> zone_lightness_grid(const RasterRgba16& raster, Space space, uint64_t grid_w, uint64_t grid_h);
// The families image (premultiplied RGBA, w x h) for a document of doc_w x doc_h: each place tinted with the
// colour of the family that moves it, or, with a control alone, only by that control.
struct FamiliesImage {
  uint64_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};
std::pair<uint64_t, uint64_t> families_size(uint64_t doc_w, uint64_t doc_h);
FamiliesPlane families_plane(const RawLayer& raw, const BwFrameResult& map, const std::vector<ChromaHue>& chroma,
                             uint64_t doc_w, uint64_t doc_h);
// The image over the plane for the mixer's reach and hue points: the toolkit's texture takes it with straight
// alpha, the image record keeps it premultiplied.
enum class FamiliesAlpha { Premultiplied, Straight };
FamiliesImage families_image(const FamiliesPlane& plane, const Bw& bw, std::optional<std::pair<bool, uint64_t>> alone,
                             FamiliesAlpha alpha = FamiliesAlpha::Premultiplied);
FamiliesImage families_image(const RawLayer& raw, const Bw& bw, const BwFrameResult& map,
                             const std::vector<ChromaHue>& chroma, uint64_t doc_w, uint64_t doc_h,
                             std::optional<std::pair<bool, uint64_t>> alone);
// The key of everything in the Bw that the families image shows: the reach and the places of the hue points
// (their values move the print, not the image).
uint64_t families_settings_key(const Bw& bw);
// The colour of a zone: its nominal gray, or the accent when it is the lit one.
std::array<uint8_t, 4> zone_texel(float lightness, std::optional<uint32_t> lit);

// Draws the maps and the readout over the photo (the canvas's frame mapping).
void bw_photo_overlay(feature::Context& cx, const CanvasInput& in);

}  // namespace bwui
