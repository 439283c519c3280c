#pragma once
// The main window's frame: the panels along the edges with their sizes, the central area, the choice between
// the normal and the full-screen layout and the resize handles of the undecorated window; the features fill
// the panels through their registered rows. Geometry is in interface points.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/tool_id.h"
#include "kit/modal_host.h"

class WindowContext;
struct Release;

struct Rect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float width() const { return x1 - x0; }
  float height() const { return y1 - y0; }
  bool contains(float x, float y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
  bool operator==(const Rect&) const = default;
};

namespace main_window {

inline constexpr float MENU_BAR_HEIGHT = 46.0f;
inline constexpr float OPTIONS_BAR_HEIGHT = 38.0f;
inline constexpr float BOTTOM_BAR_HEIGHT = 26.0f;
inline constexpr float TOOLBAR_WIDTH = 52.0f;
inline constexpr float SIDE_PANEL_WIDTH = 312.0f;
inline constexpr float TAB_STRIP_HEIGHT = 34.0f;
inline constexpr float GRADE_MIN = 220.0f, GRADE_MAX = 640.0f, GRADE_START = 312.0f;

// What decides the layout of one frame.
struct LayoutInput {
  Rect window;
  bool full_screen = false;   // the full-screen state is on
  bool active_document = false;
  bool library_shown = true;
  size_t tab_count = 0;
  bool side_hidden = false;
  bool grade_shown = false;   // the grading panel is open and the document can show it
  float grade_height = GRADE_START;
};

struct Layout {
  bool full_screen = false;
  bool library = true;  // the library flag of this frame
  Rect menu_bar, options_bar, bottom_bar, tab_strip, central;
  std::optional<Rect> toolbar, side_panel, grade_panel;
};

// The panels, each taking its room from what the earlier ones left.
Layout plan(const LayoutInput& in);

// The eight resize handles over the window's inner rectangle, in the order top-left, top-right, bottom-left,
// bottom-right, top, bottom, left, right.
std::array<Rect, 8> resize_handles(const Rect& window);
// Which handle the point is on, if any.
std::optional<int> handle_at(const Rect& window, float x, float y);
// The window's outer rectangle (x, y, width, height) after a drag of handle `index` by (dx, dy) from `start`,
// keeping the opposite edges and the minimum size.
std::array<int, 4> resized(const std::array<int, 4>& start, int index, float dx, float dy, int min_width = 960,
                           int min_height = 600);

// The strip the tool options bar shows: nothing without a document or in the library, the free-transform strip
// while a transform runs, else by the tool (Crop, Liquify or a liquify edit in progress) the tool's own
// strip, else the general options.
enum class OptionsStrip : uint8_t { None, Transform, Crop, Liquify, General };
OptionsStrip options_strip(bool active_document, bool library_shown, bool transform_live, ToolId tool,
                           bool liquify_live);

}  // namespace main_window

// One busy task of the status line (a file write or export, an opening, a merge).
struct BusyTask {
  std::string id;  // the task's name, what its Stop names
  std::string label;
  uint32_t progress = 0xFFFFFFFFu;  // thousandths; all ones when unknown
  bool stoppable = false;
};

// What the window keeps between frames for itself: the grading panel's height, a resize or move in progress and
// the modal frame of this frame.
struct WindowShell {
  float grade_height = main_window::GRADE_START;
  std::optional<int> resizing;  // the handle being dragged
  bool moving = false;
  std::array<int, 4> drag_start_rect{};
  float drag_start_mouse[2] = {0, 0};  // on the screen
  ModalFrame modal;
  uint64_t frames = 0;
};
