#pragma once
// The canvas panel: lays out the canvas area, maps between image pixels and screen points, applies zoom and
// pan, routes the pointer to one consumer, draws the document and the overlays. The main window calls it for
// its central area once per frame after the view service's view step.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <optional>
#include <string>

#include "host/canvas_input.h"
#include "host/feature.h"
#include "host/tool_id.h"
#include "kit/commands.h"
#include "canvas/compare.h"
#include "kit/view_mapping.h"

class WindowContext;
struct CanvasState;

// Points of scroll that one wheel notch stands for.
inline constexpr float WHEEL_POINTS_PER_NOTCH = 50.0f;

// The canvas's rows: the view step, the canvas panel and the full-screen canvas.
void install_canvas(feature::Registry& registry);

void draw_canvas_panel(feature::Context& cx, ImRect area);
// The canvas of full screen: the photo fitted to the whole area, no tools, and the hint for the first 2.5 s.
void draw_full_screen_canvas(feature::Context& cx, ImRect area, double seconds_since_start);

// The tools' record of this frame from the toolkit (the canvas item's states read right after it was made).
CanvasInput canvas_input(CanvasState& st, bool hovered, bool item_active, bool item_deactivated, double now,
                         Vec2f origin, float zoom);

// The tool of the frame: Hand while Space is held and no widget has the keyboard.
ToolId effective_tool(ToolId tool, bool space_held, bool text_focus);

// The badge's text while visible parts of a streamed composite are missing; nothing for the first 0.9 s
// (`wait_since` keeps when they began to be missing) and once none is.
std::optional<std::string> full_res_badge_text(std::optional<double>& wait_since, double now, bool waits,
                                               DocRect visible, uint64_t composite_width,
                                               uint64_t composite_height, uint64_t part_size, uint64_t remaining,
                                               uint8_t language);
// The size factor of the opening preview: fitted with 24 points of margin, enlarged without limit.
float opening_preview_scale(float canvas_width, float canvas_height, float width, float height);
// Full screen: the photo fits the whole screen without margin.
float full_screen_zoom(float canvas_width, float canvas_height, uint64_t width, uint64_t height);
// The strength of the full-screen hint: whole for 2 s, fading over the next half second.
float full_screen_hint_alpha(double seconds_since_start);

// The checkerboard under the image: 8 x 8 point squares, light and dark, from the image's corner, drawn from a
// texture of CHECKER_BLOCK x CHECKER_BLOCK pixels repeated.
constexpr int CHECKER_BLOCK = 256;
// With `covered`, where an opaque image is drawn over it next (its quad, clip included), the whole pixels under
// that are left out: the canvas's clip becomes bands around it, each drawing the same quads. Only when the clip
// and the framebuffer scale are whole pixels, so that each band's scissor is exact; else all of it is drawn.
void paint_checkerboard(CanvasState& state, class UiRenderer& renderer, ImDrawList* dl, RectF rect,
                        const RectF* covered = nullptr);

// The thin frame around the image on the canvas, one point wide, outside `image`.
void paint_image_rim(ImDrawList* dl, RectF image);

// The two floating switches of the before/after comparison at the canvas's bottom-right corner; the command
// of the one clicked.
std::optional<Command> compare_switches(uint8_t lang, CompareMode mode, RectF canvas);
