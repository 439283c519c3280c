#pragma once
// The black-and-white panel of a raw layer: the type with its previews, the response and filter, the mixer
// curve and families, the paper grade, the free points, paper tone, zones and toning. It edits the raw panel's
// working copy of the development in place; the raw panel commits it after its controls.
#include <imgui.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "develop/develop.h"

struct RawLayer;
namespace feature {
class Context;
}  // namespace feature

namespace bwui {

inline constexpr std::array<std::string_view, 11> KIND_NAMES = {
    "classic", "rich", "hard", "sky", "landscape", "portrait", "ortho", "infrared", "high_key", "low_key", "sensor"};
inline constexpr std::array<std::string_view, 8> FAMILY_NAMES = {"red",  "orange", "yellow", "green",
                                                                 "aqua", "blue",   "purple", "magenta"};
inline constexpr std::array<std::string_view, 11> ZONE_NAMES = {"0",  "I",   "II",   "III", "IV", "V",
                                                                "VI", "VII", "VIII", "IX",  "X"};

// The previews' textures and how they are made; the maker and the remover are the window's renderer unless a
// test hands its own.
struct BwPreviewTextures {
  uint64_t key = 0;
  std::vector<ImTextureID> textures;  // one per type, in type order; empty until made
  uint64_t builds = 0;
  std::function<ImTextureID(int width, int height, const uint8_t* rgba)> make{};
  std::function<void(ImTextureID)> remove{};
};

// Draws the panel for one frame over the working copy of the active raw layer's development.
void bw_panel(feature::Context& cx, const RawLayer& raw, Develop& work);

// ---- The pieces the panel is made of, open for the tests.
// The display name of a response: the film's own name for the films, else the translated general response.
std::string bw_film_name(uint8_t lang, Emulsion emulsion);
// A preview cell's size for the available width, the item spacing and the thumbnails' aspect (none: 2/3).
std::pair<float, float> preview_cell(float available, float spacing, std::optional<float> aspect);
// The opaque gray byte of a lightness L* (CIE), sRGB encoded.
uint8_t lightness_gray(float lightness);
// The value text of a plain percentage: no decimals, a space and "%".
std::string plain_percent_text(float v);

// The mixer curve's plot in screen points.
struct CurvePlot {
  float x0 = 0, x1 = 1, y0 = 0, y1 = 1;
  float cy() const { return (y0 + y1) / 2; }
  float amplitude() const { return (y1 - y0) / 2 - 7; }
  float x_of(float hue) const { return x0 + (x1 - x0) * hue / 360.0f; }
  float y_of(float value) const { return cy() - amplitude() * value / 100.0f; }
  float hue_at(float x) const;
  float value_at(float y) const;  // clamped to -100..100, rounded halves away from zero
};
CurvePlot curve_plot(ImVec2 area_min, ImVec2 area_max);
struct CurveHit {
  bool free = false;
  uint64_t index = 0;
  bool operator==(const CurveHit&) const = default;
};
// The curve's point nearest the position within 9 points (the first on a tie).
std::optional<CurveHit> bw_curve_point_at(const CurvePlot& plot, const Bw& bw, ImVec2 pos);
// Whether a free point may stand at the hue: no point of the curve (but `except`) within 1 degree.
bool hue_is_free(const Bw& bw, float hue, std::optional<CurveHit> except = std::nullopt);
inline constexpr size_t MOST_FREE_POINTS = 16;

// A zone's new value after a drag: the start value moved by `delta` zone steps, clamped into the zone's limits
// and rounded to two decimals; none when the limits are empty (the zone is left as it is).
std::optional<float> zone_drag_value(float start, float delta, std::optional<std::pair<float, float>> limits);

// The sections, each drawn in the panel's order.
void emulsion_filter_rows(uint8_t lang, Bw& bw, const Bw& preset);
void mixer_block(feature::Context& cx, Bw& bw, const Bw& preset);
void paper_group(uint8_t lang, Bw& bw);
void bw_points_row(uint8_t lang, Bw& bw);
void bw_paper_tone_slider(uint8_t lang, Bw& bw);
void bw_zones_section(feature::Context& cx, Bw& bw);
void bw_toning_section(uint8_t lang, Bw& bw);

// Small shared pieces of the sections.
void section_caption(uint8_t lang, std::string_view key);
void labelled(uint8_t lang, std::string_view key, std::string_view tip);
struct SliderText {
  std::string_view label, tip;
  float min, max, def;
  int decimals;
  std::function<std::string(float)> format;
};
bool bw_slider(uint8_t lang, float& value, const SliderText& s, bool* hovered_or_active = nullptr);
// The phases of a press on the last item: a drag once the pointer moved, or a click without one.
struct DragPhase {
  bool started = false, dragging = false, stopped = false, clicked = false;
};
DragPhase drag_phase();

}  // namespace bwui
