#pragma once
// Modal windows of the main window: a backdrop over everything that takes the pointer, the dialog framed with
// the theme's window colours above it, and the user's request to close (a click on the backdrop, or Escape
// while the dialog is the top-most one and no pop-up is open; that Escape is consumed).
#include <functional>
#include <string>

#include "kit/frame_input.h"

struct ModalStyle {
  int backdrop_alpha = 100;  // of 255
  float margin = 22.0f;
  float radius = 12.0f;
  float width = 420.0f;      // content width
  bool top_anchored = false;  // top centre, `top_offset` below the window's top edge; else centred
  float top_offset = 90.0f;
  bool framed = true;         // false: no fill, outline or margin (a window that is not shown yet)
  bool escape_closes = true;  // false: Escape is left to the dialog's own buttons and not consumed here
};

// Per frame: which modal is the top-most one this frame (decided before the blocks draw, from the open
// dialogs) and whether an Escape went to one already.
struct ModalFrame {
  std::string top;
  bool escape_taken = false;
  bool repaint = false;  // a modal appeared this frame: it is measured now and shown in the next frame
};

struct ModalResponse {
  bool backdrop_clicked = false;
  bool escape = false;  // Escape without modifiers reached this dialog (consumed)
};

// True when the backdrop was clicked or Escape reached the dialog.
inline bool modal_should_close(const ModalResponse& r) { return r.backdrop_clicked || r.escape; }

// Whether the frame's input holds an unconsumed Escape press without modifiers; consumes it when `take`.
bool escape_pressed(FrameInput& input, bool take);
// Whether the frame's input holds a press of Enter (with or without modifiers, not consumed).
bool enter_pressed(const FrameInput& input);

// Shows a modal window with the id over its backdrop and runs the content inside it. Interface thread, inside
// a frame of the interface toolkit.
ModalResponse show_modal(const char* id, const ModalStyle& style, ModalFrame& frame, FrameInput& input,
                         const std::function<void()>& content);
