#pragma once
// The development masks' interface state: which mask and part are chosen, what a press on the photo draws, the
// mask brush, the red overlay switch, and the gesture in progress on the photo. Shared by the masks list, the
// photo's gestures, the mask commands and the host's shortcut step, so it sits here rather than in any of them.
// Interface state only: none of it is saved.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "develop/develop.h"
#include "host/raw_picks.h"

namespace feature {

inline constexpr uint8_t MASK_NONE = 255;  // `drawing`: nothing; `drawing_mode`: a new mask

struct MaskBrush {
  float size = 0.06f;  // diameter, a share of the developed frame's longer side
  float feather = 0.7f;
  float flow = 1.0f;
  float density = 1.0f;
  bool automatic = false;
};
inline constexpr float MASK_BRUSH_MIN = 0.0005f, MASK_BRUSH_MAX = 0.6f;

struct MaskRename {
  size_t row = 0;
  std::optional<std::string> text;  // none: no name is being edited
};

struct MaskPainting {
  size_t mask = 0, part = 0, stroke = 0;
};

struct MaskDrag {
  rawmask::Shape start;  // the part's shape when the drag began (a brush shares its stroke list)
  size_t mask = 0, part = 0;
  rawmask::Point grab;
  uint8_t kind = 0;
  uint8_t handle = 0;  // 255 while a new part is stretched out
};

// A Ctrl+Alt drag on the photo that sizes the mask brush: where it began (screen points), the size and hardness
// (1 - feather) it began with, and the screen points one unit of the photo's longer side had then.
struct MaskBrushSizing {
  float start_x = 0, start_y = 0;
  float start_size = 0, start_hardness = 1;
  float scale = 1;
};

struct RawMaskState {
  std::optional<size_t> selected;
  std::optional<size_t> hovered;
  std::optional<std::vector<bool>> on_memory;
  MaskRename rename;
  bool rename_focus = false;
  uint8_t drawing = MASK_NONE;       // 0 linear, 1 radial, 2 brush
  uint8_t drawing_mode = MASK_NONE;  // 0 add, 1 subtract, 2 intersect to the selected mask
  bool brush_erase = false;
  size_t part_selected = 0;
  bool overlay = false;
  MaskBrush brush;
  std::optional<MaskPainting> painting;
  std::optional<MaskDrag> drag;
  std::optional<MaskBrushSizing> sizing;
  bool sizing_held_before = false;
  // A button was held on the canvas in the previous frame (a press is the frame it goes down).
  bool held_before = false;
  // The interface frame in which `hovered` was written; a reader uses it for two frames more.
  int hovered_frame = -100;
};

// Starts or stops drawing a new mask of the kind, as the new-mask buttons and the mask commands do: a running new
// drawing of the kind (for the brush, any brush drawing) stops; otherwise the kind starts and the raw panel's
// eyedroppers are disarmed. Erase is switched off either way.
inline void toggle_new_mask(RawMaskState& st, RawPicks& picks, uint8_t kind) {
  const bool running = kind == 2 ? st.drawing == kind : st.drawing == kind && st.drawing_mode == MASK_NONE;
  if (running) {
    st.drawing = MASK_NONE;
    st.drawing_mode = MASK_NONE;
  } else {
    st.drawing = kind;
    st.drawing_mode = MASK_NONE;
    picks.wb_pick.reset();
    picks.fringe_pick.reset();
  }
  st.brush_erase = false;
}

}  // namespace feature
