#pragma once
// Guides: straight lines over the image, pulled out of the rulers, moved, turned about their point,
// straightened, removed by dragging them off the canvas. Their gesture works on plain per-frame inputs.
#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "canvas/canvas_cursor.h"
#include "settings/settings.h"
#include "kit/view_mapping.h"

struct Guide {
  float x = 0.0f, y = 0.0f;
  float angle = 0.0f;  // radians: 0 horizontal, pi/2 vertical
  bool operator==(const Guide&) const = default;

  bool steep() const;
  Guide rotate_toward(float px, float py) const;
};

enum class GuideDrag : uint8_t { None, Create, Move, Rotate };

// The guides of one tab and the gesture in progress on them.
struct GuideState {
  std::vector<Guide> guides;
  GuideDrag drag = GuideDrag::None;
  size_t drag_index = 0;
  bool from_left = false;
  Guide preview;
  bool preview_inside = false;

  // A ruler strip starts a creation.
  void begin_create(bool from_left_ruler);
};

Guide remove_guide(std::vector<Guide>& guides, size_t index);

// One frame of pointer input as the guides read it.
struct GuideInput {
  bool document = true;
  bool hidden = false;            // the guides_hidden setting
  bool transform_active = false;  // a free transform is pending
  std::optional<Vec2f> pointer;   // screen: the latest position while the primary button is held, else hover
  RectF canvas;
  Vec2f origin;
  float zoom = 1.0f;
  bool move_tool = false;
  bool crop_tool = false;
  bool ctrl = false;
  bool alt = false;
  bool double_click = false;
  bool drag_started = false;  // a drag started on the canvas in this frame
  bool button_down = false;   // any pointer button
};

struct GuideOutcome {
  bool taken = false;
  std::optional<CanvasCursor> cursor;
};

bool guides_grabbable(const GuideInput& in);
Vec2f to_screen_point(const GuideInput& in, const Guide& g);
GuideOutcome guides_interact(GuideState& state, const GuideInput& in);
// The guide the pointer hovers for the highlight (line test before point test, per guide in order).
std::optional<size_t> hovered_guide(const GuideState& state, const GuideInput& in);

// "x 120 px", "y 3.52 cm" ("y 3,52 cm" in Spanish).
std::string guide_readout(const Guide& guide, RulerUnit unit, double ppi, uint8_t language);
// The deviation from the nearest axis: "12.5°", "-3°".
std::string guide_angle_readout(const Guide& guide, uint8_t language);
// The readout shown next to the pointer this frame, if any.
std::optional<std::string> guide_pointer_readout(const GuideState& state, bool pointer_known, RulerUnit unit,
                                                 double ppi, uint8_t language);

// The part of the infinite line through p along d inside the rectangle.
std::optional<std::pair<ImVec2, ImVec2>> clip_line_to_rect(ImVec2 p, ImVec2 d, RectF r);

// Draws the guides (and the preview of a creation), the highlighted ones opaque with their point.
void draw_guides(ImDrawList* dl, const GuideState& state, const GuideInput& in);
// Draws a readout next to the pointer.
void draw_guide_readout(ImDrawList* dl, ImVec2 pointer, const std::string& text);
