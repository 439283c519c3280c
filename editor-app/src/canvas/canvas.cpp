/*
 * Draws the canvas in the editing layout and in full screen, and decides in each frame who gets
 * the pointer. The editing panel offers it to the rulers, guides, brush sizing and compare
 * divider, and if none takes it to the registered claims. Only then is the picture drawn, with its
 * origin and zoom read again, because a claim may have panned or zoomed. canvas_image picks the
 * source to show, a plane, the reduced view or the full composite, and presents it through texture
 * slots kept per tab. State that outlives a frame, such as the cursor, the drag and the
 * checkerboard texture, is in CanvasState.
 */
#include "canvas/canvas.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "host/services/view/view_service.h"
#include "host/services/tools/tools_service.h"
#include "shell/window.h"
#include "io/open_facts.h"
#include "canvas/canvas_view.h"
#include "canvas/first_view_cpu.h"
#include "kit/i18n.h"
#include "kit/panel_area.h"
#include "shell/logfile.h"
#include "shell/prof.h"
#include "parts/brush_sizing.h"
#include "parts/overlays.h"
#include "canvas/part_overlay.h"
#include "parts/brush_override.h"
#include "canvas/rulers.h"
#include "canvas/view_switches.h"
#include "kit/theme.h"
#include "kit/widgets.h"
#include "shell/ui_renderer.h"
#include "host/services/background/background_service.h"
#include "host/services/documents/document_ops.h"
#include "host/services/window/window_service.h"

// Space lends the Hand without changing the chosen tool. With text focus the key belongs to the
// text, so the tool stays.
ToolId effective_tool(ToolId tool, bool space_held, bool text_focus) {
  return space_held && !text_focus ? ToolId::Hand : tool;
}

// wait_since is the caller's clock, kept between frames: started by the first call with parts
// remaining and cleared when none remain. Started at 10.0, it gives no text until 10.9, so that
// short waits don't flash a badge.
std::optional<std::string> full_res_badge_text(std::optional<double>& wait_since, double now, bool waits,
                                               DocRect visible, uint64_t composite_width,
                                               uint64_t composite_height, uint64_t part_size, uint64_t remaining,
                                               uint8_t language) {
  if (remaining == 0) {
    wait_since.reset();
    return std::nullopt;
  }
  if (!wait_since) wait_since = now;
  if (now - *wait_since < 0.9) return std::nullopt;
  if (waits) return std::string(i18n::tr(language, "view.full.waits"));
  const uint64_t p = refine_progress(visible, composite_width, composite_height, part_size, remaining);
  return i18n::tr_args(language, "view.full.working", {static_cast<int64_t>(p)});
}

// Leaves 24 points free on each side. A 2000 x 1000 picture on a 1048 x 848 canvas gives the
// smaller of 0.5 and 0.8, so 0.5. The lower limit keeps the scale positive on a canvas narrower
// than the margins.
float opening_preview_scale(float canvas_width, float canvas_height, float width, float height) {
  return std::max(std::min((canvas_width - 48.0f) / width, (canvas_height - 48.0f) / height), 0.01f);
}

// Fits without a margin and may enlarge: 1000 x 500 on a 2000 x 1500 canvas gives the smaller of 2
// and 3, so 2. The lower limit keeps the zoom above zero, as positions are divided by it.
float full_screen_zoom(float canvas_width, float canvas_height, uint64_t width, uint64_t height) {
  return std::max(std::min(canvas_width / static_cast<float>(width), canvas_height / static_cast<float>(height)),
                  0.0001f);
}

// Fully opaque for 2 seconds, then faded out over half a second: at 2.25 it is 0.25 * 2 = 0.5. The
// negated comparison also sends a NaN to 0.
float full_screen_hint_alpha(double seconds_since_start) {
  if (!(seconds_since_start < 2.5)) return 0.0f;
  return std::clamp(static_cast<float>((2.5 - seconds_since_start) * 2.0), 0.0f, 1.0f);
}

// covered is the part that an opaque image will hide, or null when the pattern is needed
// everywhere. Leaving that part out saves fill, so it is done only where the cut can follow whole
// pixels.
void paint_checkerboard(CanvasState& st, UiRenderer& renderer, ImDrawList* dl, RectF rect, const RectF* covered) {
  // One block of 32 x 32 squares of 8 points, drawn one to one so that the renderers' smooth sampling stays
  // exact; the pattern starts at the image's corner. A large block keeps the quads of a canvas few.
  constexpr int BLOCK = CHECKER_BLOCK;
  // A texture belongs to the renderer that made it, so another renderer needs its own.
  if (!st.checker || st.checker_owner != &renderer) {
    std::vector<uint8_t> px(BLOCK * BLOCK * 4);
    for (int y = 0; y < BLOCK; ++y)
      for (int x = 0; x < BLOCK; ++x) {
        // The squares alternate with the parity of their column plus row: pixel (8, 0) is in
        // column 1, row 0, an odd sum, and gets 242.
        const uint8_t g = ((x / 8 + y / 8) % 2 == 0) ? 204 : 242;
        uint8_t* p = &px[static_cast<size_t>(y * BLOCK + x) * 4];
        p[0] = p[1] = p[2] = g;
        p[3] = 255;
      }
    st.checker = renderer.create_texture(BLOCK, BLOCK, px.data());
    st.checker_owner = &renderer;
  }
  // Without a texture a flat grey stands in: 223 is the mean of 204 and 242.
  if (!st.checker) {
    dl->AddRectFilled({rect.x0, rect.y0}, {rect.x1, rect.y1}, IM_COL32(223, 223, 223, 255));
    return;
  }
  // A draw list without a usable clip falls back to the whole rectangle.
  const ImVec4 clip = dl->GetClipRectMax().x > 0 ? ImVec4(dl->GetClipRectMin().x, dl->GetClipRectMin().y,
                                                          dl->GetClipRectMax().x, dl->GetClipRectMax().y)
                                                 : ImVec4(rect.x0, rect.y0, rect.x1, rect.y1);
  const float b = static_cast<float>(BLOCK);
  // Starts at the block that holds the clip's edge, still counted from the image's corner so that
  // the pattern moves with the image. With blocks of 256, an image at -600 and a clip at 0, two
  // blocks are skipped and drawing starts at -88.
  const float x_from = rect.x0 + std::floor(std::max(0.0f, clip.x - rect.x0) / b) * b;
  const float y_from = rect.y0 + std::floor(std::max(0.0f, clip.y - rect.y0) / b) * b;
  const float x_to = std::min(rect.x1, clip.z), y_to = std::min(rect.y1, clip.w);
  auto blocks = [&](const RectF& within) {
    for (float y = y_from; y < y_to; y += b)
      for (float x = x_from; x < x_to; x += b) {
        // A block at the far edge is cut and its texture range shortened alike, so its squares
        // keep their size: 100 points of a 256 block use 100/256 of the texture.
        const float x1 = std::min(x + b, rect.x1), y1 = std::min(y + b, rect.y1);
        // Blocks that don't touch the band are skipped. One that crosses several bands is drawn
        // for each of them and cut by that band's clip.
        if (x1 <= within.x0 || x >= within.x1 || y1 <= within.y0 || y >= within.y1) continue;
        dl->AddImage(st.checker, {x, y}, {x1, y1}, {0, 0}, {(x1 - x) / b, (y1 - y) / b});
      }
  };
  const RectF everywhere{-FLT_MAX, -FLT_MAX, FLT_MAX, FLT_MAX};
  const ImGuiIO& io = ImGui::GetIO();
  auto whole = [](float v) { return std::floor(v) == v; };
  // The cut needs clip edges in whole points and one pixel per point; otherwise neighbouring bands
  // could meet inside a pixel and leave a seam.
  const bool exact = covered && dl->GetClipRectMax().x > 0 && whole(clip.x) && whole(clip.y) && whole(clip.z) &&
                     whole(clip.w) && io.DisplayFramebufferScale.x == 1.0f && io.DisplayFramebufferScale.y == 1.0f;
  // The pixels surely under the image: a pixel in from each side, as a renderer's scissor of a clip that is
  // not in whole pixels may leave out the one at its far edge.
  const RectF in = exact ? RectF{std::ceil(covered->x0) + 1, std::ceil(covered->y0) + 1, std::floor(covered->x1) - 1,
                                 std::floor(covered->y1) - 1}
                         : RectF{};
  // The blocks share one draw command per clip: the texture is bound once, not once per block.
  dl->PushTextureID(st.checker);
  // With no exact cut, or a covered part too small to leave a hole, the pattern is drawn whole.
  if (!exact || !(in.x0 < in.x1 && in.y0 < in.y1)) {
    blocks(everywhere);
  } else {
    // Clamped to the clip, so that a covered part reaching beyond it can't give bands outside it.
    const float cy0 = std::clamp(in.y0, clip.y, clip.w), cy1 = std::clamp(in.y1, clip.y, clip.w);
    const float cx0 = std::clamp(in.x0, clip.x, clip.z), cx1 = std::clamp(in.x1, clip.x, clip.z);
    // The top and bottom bands take the full width and the side bands the height between them, so
    // none overlap. For a clip of 800 x 600 and an image from (100.5, 50) to (700.5, 550) the hole
    // runs from (102, 51) to (699, 549).
    const RectF bands[4] = {{clip.x, clip.y, clip.z, cy0},
                            {clip.x, cy1, clip.z, clip.w},
                            {clip.x, cy0, cx0, cy1},
                            {cx1, cy0, clip.z, cy1}};
    for (const RectF& band : bands) {
      if (!(band.x0 < band.x1 && band.y0 < band.y1)) continue;
      dl->PushClipRect({band.x0, band.y0}, {band.x1, band.y1}, true);
      blocks(band);
      dl->PopClipRect();
    }
  }
  dl->PopTextureID();
}

void paint_image_rim(ImDrawList* dl, RectF image) {
  // Four strips, not one rectangle under the whole image: the image or the checkerboard covers its inside, and a
  // software renderer pays for every pixel filled.
  const ImU32 c = IM_COL32(0, 0, 0, 90);
  // The rim is one point wide and lies outside the image. The top and bottom strips take the
  // corners and the side strips stop at the image's height: an overlap of these translucent fills
  // would show darker.
  const float x0 = image.x0 - 1, y0 = image.y0 - 1, x1 = image.x1 + 1, y1 = image.y1 + 1;
  dl->AddRectFilled({x0, y0}, {x1, image.y0}, c);
  dl->AddRectFilled({x0, image.y1}, {x1, y1}, c);
  dl->AddRectFilled({x0, image.y0}, {image.x0, image.y1}, c);
  dl->AddRectFilled({image.x1, image.y0}, {x1, image.y1}, c);
}

namespace {

// The slot is a reference into the view service, so the state made on first use is stored there
// and found again in the next frame.
CanvasState& state_of(feature::Context& cx) {
  std::shared_ptr<CanvasState>& slot = cx.view().canvas_state();
  if (!slot) slot = std::make_shared<CanvasState>();
  return *slot;
}

// Rectangles that don't meet give a far edge before the near one, so width and height must be
// tested before the result is taken as an area.
RectF intersect(RectF a, RectF b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

bool any_down(const ImGuiIO& io) {
  for (bool b : io.MouseDown)
    if (b) return true;
  return false;
}

// The program's own artwork comes first; the toolkit's shapes serve the cursors without any, and a
// cursor with no case here becomes the arrow.
void set_cursor(WindowContext& window, CanvasCursor c) {
  if (const CursorArt* art = own_cursor_art(c)) {
    window.set_custom_cursor(art->width, art->height, art->hot_x, art->hot_y, art->rgba.data());
    return;
  }
  switch (c) {
    case CanvasCursor::ResizeNS: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS); break;
    case CanvasCursor::ResizeEW: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW); break;
    case CanvasCursor::Move: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll); break;
    case CanvasCursor::NotAllowed: ImGui::SetMouseCursor(ImGuiMouseCursor_NotAllowed); break;
    case CanvasCursor::Hidden: ImGui::SetMouseCursor(ImGuiMouseCursor_None); break;
    default: ImGui::SetMouseCursor(ImGuiMouseCursor_Arrow); break;
  }
}

}  // namespace

// Draws the two switches and gives the command of the one clicked in this frame, if any; carrying
// it out is left to the caller. A click on the switch already on gives its command too.
std::optional<Command> compare_switches(uint8_t lang, CompareMode mode, RectF canvas) {
  // The pivot (1, 1) pins the window's bottom right corner 12 points inside the canvas's, so it
  // grows up and to the left when the texts are longer.
  ImGui::SetNextWindowPos({canvas.x1 - 12.0f, canvas.y1 - 12.0f}, ImGuiCond_Always, {1.0f, 1.0f});
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 190));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 16.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {6.0f, 4.0f});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  std::optional<Command> out;
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                 ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove;
  if (ImGui::Begin("compare-switches", nullptr, flags)) {
    struct Switch {
      const char* icon;
      const char* text;
      const char* tip;
      CompareMode mode;
      Command command;
    };
    const Switch switches[2] = {
        {"\xEE\x86\x8C", "compare.before", "compare.before.tip", CompareMode::Before, Command::CompareBefore},
        {"\xEE\xA1\xB0", "compare.split", "compare.split.tip", CompareMode::Split, Command::CompareSplit}};
    for (int i = 0; i < 2; ++i) {
      const Switch& sw = switches[i];
      if (i) ImGui::SameLine();
      // What follows ## isn't displayed but is part of the item's id.
      const std::string label = std::string(sw.icon) + " " + std::string(i18n::tr(lang, sw.text)) + "##" + sw.text;
      // Measured without the part after ##, which would otherwise widen the switch.
      const ImVec2 size = ImGui::CalcTextSize(label.c_str(), nullptr, true);
      if (ImGui::Selectable(label.c_str(), mode == sw.mode, 0, size)) out = sw.command;
      if (ImGui::IsItemHovered()) widgets::set_tooltip("%s", std::string(i18n::tr(lang, sw.tip)).c_str());
    }
  }
  // End is due whatever Begin returned, and the pops match the three style variables and one
  // colour pushed above.
  ImGui::End();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor();
  return out;
}

// Turns the toolkit's state into one frame of tool input. Starts and stops are found by comparing
// with the last frame's drag flag in the state, so it must be called once per frame: a second call
// would miss the start and measure no time. pressed and path are filled in by the caller.
CanvasInput canvas_input(CanvasState& st, bool hovered, bool item_active, bool item_deactivated, double now,
                         Vec2f origin, float zoom) {
  const ImGuiIO& io = ImGui::GetIO();
  CanvasInput in;
  const ImVec2 mouse = io.MousePos;
  const bool known = ImGui::IsMousePosValid(&mouse);
  // A drag counts from the moment the left button has moved past the toolkit's threshold, not from
  // the press.
  const bool dragging = item_active && io.MouseDown[0] && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
  in.hovered = hovered;
  in.drag_started = dragging && !st.tool_dragging;
  in.dragged = dragging;
  in.drag_stopped = st.tool_dragging && !dragging;
  // A click is reported at the release. tool_dragging still holds the last frame's value here, so
  // the release that ends a drag gives drag_stopped and no click; the flag must not be updated
  // before this.
  in.clicked = item_deactivated && !st.tool_dragging && ImGui::IsMouseReleased(ImGuiMouseButton_Left) && hovered;
  st.tool_dragging = dragging;
  in.held = item_active && any_down(io);
  // Held with a button other than the left one.
  in.secondary = in.held && !io.MouseDown[0];
  // pointer is also given outside the canvas, so that a drag can go on there; hover needs the
  // canvas under the pointer.
  if (known) in.pointer = Vec2f{mouse.x, mouse.y};
  if (known && hovered) in.hover = Vec2f{mouse.x, mouse.y};
  // Still given in the frame of the release, when a click needs to know where it began.
  if (item_active || item_deactivated) in.press_origin = Vec2f{io.MouseClickedPos[0].x, io.MouseClickedPos[0].y};
  // Limited to 255 so that the count fits its byte.
  in.click_count = in.clicked ? static_cast<uint8_t>(std::min<int>(io.MouseClickedLastCount[0], 255)) : 0;
  in.shift = io.KeyShift;
  in.alt = io.KeyAlt;
  in.ctrl = io.KeyCtrl;
  in.time = now;
  in.dt = now - st.last_time;
  st.last_time = now;
  in.origin = origin;
  in.zoom = zoom;
  return in;
}

namespace {

// The checkerboard under the image, painted once before the first image is; where an opaque image covers it,
// not under that.
struct Underlay {
  CanvasState& st;
  UiRenderer& renderer;
  ImDrawList* dl;
  // The whole image in screen points, not cut to the canvas: the pattern is counted from its
  // corner.
  RectF image;
  bool done = false;
  // The first call decides what is left out and later calls do nothing. A caller can therefore
  // call it once more after canvas_image to cover the paths that returned without painting.
  void paint(const RectF* covered = nullptr) {
    if (done) return;
    done = true;
    paint_checkerboard(st, renderer, dl, image, covered);
  }
};

// Paints the view of the document: the chosen source presented at screen resolution, over the checkerboard.
void canvas_image(feature::Context& cx, CanvasState& st, CanvasTab& t, UiRenderer& renderer, ImDrawList* dl, RectF image,
                  RectF clip, Vec2f origin, Underlay& under) {
  // Both callers return early when no document is active, which this dereference relies on.
  const OpenDocument& od = *cx.ops().active_document();
  const Document& d = od.session.document;
  const float z = cx.view().zoom();
  const VisibleArea va = visible_area(image, clip, origin, z, cx.view().pixels_per_point(), d.width, d.height);
  // Stored before the return for an invalid area, because the full-resolution badge reads these
  // after the drawing.
  t.view_valid = va.valid;
  t.visible_rect = va.rect;
  t.view_scale = va.scale;
  const RectF shown = intersect(image, clip);
  // A mask or an alpha channel is shown from its plane, without a composite; a colour channel from the
  // composite, in grey.
  const RasterU16* plane = shown_plane(od);
  const ChannelView cv = od.channel_view;
  const bool one_channel = !plane && cv.kind == ChannelView::Kind::Colour && channel_view_exists(d, cv);
  // 0 stands for the whole picture and index + 1 for a single channel, so channel 0 doesn't share
  // a key with the full colours.
  const uint64_t channel_key = one_channel ? cv.index + 1u : 0u;
  // A single channel is read from the output's top composite when there is one, else from its
  // display composite.
  auto screen_source = [&](const ViewImage& v) -> gpu::screen::ScreenSource {
    if (one_channel)
      return gpu::screen::GpuChannel{v.output.top ? v.output.top : v.output.display, v.output.context,
                                     v.output.top_k, cv.index};
    return gpu::screen::GpuComposite{v.output.display, v.output.context};
  };
  const ViewImage* source = nullptr;
  double scale = 1.0, ox = 0.0, oy = 0.0;
  uint64_t source_key = 0;
  // Everything visible already at full resolution: the canvas composite instead of the reduced view.
  const bool refine_taken = t.reduced_view && t.slow_view && gpu::fits(d.width, d.height) && !od.view_changing &&
                            zoomed_in(va.valid, va.scale, od.session.reduced.scale) && t.canvas_composite;
  // While visible tiles are still missing the reduced view stays the source, and the finished
  // parts are laid over it at the end.
  const bool all_refined = refine_taken && visible_tiles_to_refine(t).empty();
  // A plane wins over the composites, and the reduced view over the full one unless the visible
  // part is completely refined. If none applies, source stays null and the paths for a missing
  // view are taken.
  if (plane) {
    source_key = plane_source_key(plane->fingerprint());
  } else if (t.reduced_view && !all_refined) {
    source = &*t.reduced_view;
    scale = od.session.reduced.scale;
    source_key = reduced_source_key(t.reduced_generation, channel_key);
  } else if (t.canvas_composite) {
    source = &*t.canvas_composite;
    // The composite may begin inside the document, so its own corner goes into the mapping.
    ox = static_cast<double>(source->output.x0);
    oy = static_cast<double>(source->output.y0);
    source_key = canvas_source_key(t.canvas_generation, channel_key);
  }
  // Nothing of the image is visible. The caller's last call of paint still takes care of the
  // checkerboard.
  if (!va.valid) return;
  gpu::screen::ShowOptions options;
  options.gamut_warning = od.gamut_warning;
  options.clip_map = static_cast<uint8_t>(od.clipping_map);
  options.space = d.space;
  // The key tells one shown image from another, so it carries the display options given to the
  // slot as well as the source and the mapping filled in below.
  CanvasTexture::Key key;
  key.display[0] = od.gamut_warning ? 1 : 0;
  key.display[1] = static_cast<uint8_t>(od.clipping_map);
  key.display[2] = static_cast<uint8_t>(d.space);
  // The sharp part of a zoomed raw photo, over a coarser view (or none yet), over a full-resolution view of
  // older settings, or in place of a view that could not be shown.
  auto paint_part = [&](bool view_failed) {
    if (plane || !t.screen_part) return;
    const ViewImage* reduced = t.reduced_view ? &*t.reduced_view : nullptr;
    // Over a full-resolution source the part is drawn only when it is newer than that source or
    // the source couldn't be shown.
    if (source && source != reduced && !t.screen_part_newer && !view_failed) return;
    CanvasTexture::Key pk = key;
    // The serial and the channel share one number: serial 3 with channel index 1 gives 3 * 32 + 2
    // = 98. The values stay distinct as long as the channel key is below 32.
    pk.source = t.screen_part->serial * 32 + channel_key;
    // While the pointer is held (a slider dragged) each newer part goes ahead without the window waiting for the
    // device; a change made otherwise (a switch, a typed value) is shown at once, as it was asked.
    t.part_slot.newer_ahead = cx.window().input().pointer_held;
    paint_screen_part(t, renderer, dl, t.screen_part->part, d.width, d.height, shown, origin, z, cx.view().pixels_per_point(),
                      pk, screen_source(ViewImage{t.screen_part->part.view}), options, st.readback_failure_logged);
  };
  if (!source && !plane) {
    // The request is cleared before the attempt, so a failure isn't tried again in each frame but
    // falls through to the last image.
    if (t.first_view_cpu_wanted) {
      t.first_view_cpu_wanted = false;
      const ScreenMapping fm =
          screen_mapping(shown, origin, z, cx.view().pixels_per_point(), od.session.reduced.scale, 0.0, 0.0);
      if (show_first_view_on_cpu(t, renderer, od, fm)) {
        const RectF covered = fm.target_points;
        under.paint(t.main_slot.opaque ? &covered : nullptr);
        dl->AddImage(t.main_slot.texture, {covered.x0, covered.y0}, {covered.x1, covered.y1});
        prof::photo_drawn();
        paint_part(false);
        return;
      }
    }
    // With no source yet, the texture left from before stays at its last place over a full
    // checkerboard, so that the canvas doesn't go blank.
    under.paint();
    if (t.main_slot.texture)
      dl->AddImage(t.main_slot.texture, {t.main_slot.last_rect.x0, t.main_slot.last_rect.y0},
                   {t.main_slot.last_rect.x1, t.main_slot.last_rect.y1});
    paint_part(false);
    return;
  }
  // Relates the visible part to the source: the size in pixels to make, the offset in the source,
  // and the source step per pixel. These go into the key, so that a pan or zoom asks for a new
  // image.
  const ScreenMapping m = screen_mapping(shown, origin, z, cx.view().pixels_per_point(), scale, ox, oy);
  key.source = source_key;
  key.width = m.width;
  key.height = m.height;
  key.ox = m.source_x;
  key.oy = m.source_y;
  key.step = m.step;
  const gpu::screen::ScreenSource src =
      plane ? gpu::screen::ScreenSource{gpu::screen::PlaneTiles{plane}} : screen_source(*source);
  // Lets the slot hand back the previous image while that of a pan is being made; the shift worked
  // out below relies on it.
  t.main_slot.pan_ahead = true;
  // While the pointer is held a newer image of the same view (a slider's change re-making the view) goes ahead
  // without the window waiting for the device; a change made otherwise is shown at once.
  t.main_slot.newer_ahead = cx.window().input().pointer_held;
  gpu::Result<ImTextureID> tex = t.main_slot.show(renderer, src, key, options, st.readback_failure_logged);
  if (!tex) {
    // Logged once for the whole canvas state, since a lasting failure would come back in each
    // frame.
    if (!st.readback_failure_logged) {
      logfile::log("GPU: canvas read back to the CPU (" + std::string(gpu::to_string(tex.error())) + ")");
      st.readback_failure_logged = true;
    }
    // The source wasn't drawn, so the checkerboard is painted whole and the sharp part may stand
    // in for the view.
    under.paint();
    paint_part(true);
    return;
  }
  // While a pan's image is on its way the last one is shown at its own offset, clipped to the view.
  RectF at = m.target_points;
  // The slot's key says which image the texture holds, which may be older than the one asked for.
  // Without a key the texture is taken as current.
  const CanvasTexture::Key& shown_key = t.main_slot.key ? *t.main_slot.key : key;
  const bool behind = shown_key.ox != key.ox || shown_key.oy != key.oy;
  if (behind) {
    // Turns the difference of the source offsets into points. With 1600 pixels over 800 points, a
    // step of 0.5, the image at 100 and the view at 140, it is -40 / 0.5 = -80 pixels, so the old
    // image is drawn 40 points further left.
    const float per_point = static_cast<float>(m.width) / (m.target_points.x1 - m.target_points.x0);
    const float dx = static_cast<float>((shown_key.ox - key.ox) / key.step) / per_point;
    const float dy = static_cast<float>((shown_key.oy - key.oy) / key.step) / per_point;
    at = {at.x0 + dx, at.y0 + dy, at.x1 + dx, at.y1 + dy};
  }
  // Only the area the shifted image really covers is left out of the checkerboard; the strip a pan
  // uncovers still gets it.
  const RectF covered = intersect(at, m.target_points);
  under.paint(t.main_slot.opaque ? &covered : nullptr);
  if (behind) {
    dl->PushClipRect({m.target_points.x0, m.target_points.y0}, {m.target_points.x1, m.target_points.y1}, true);
  }
  // Kept for frames without a source, which draw the same texture again at this place.
  t.main_slot.last_rect = at;
  dl->AddImage(*tex, {at.x0, at.y0}, {at.x1, at.y1});
  if (behind) dl->PopClipRect();
  prof::photo_drawn();
  paint_part(false);
  // An overlay read-back still on its way when no overlay is drawn is never taken: dropped, so that the canvas
  // stops repainting for it.
  if (plane || !refine_taken || all_refined || !t.canvas_composite) {
    t.overlay_slot.drop_pending();
    return;
  }

  // The finished parts of a streamed composite over the reduced view, wherever they are ready.
  const ViewImage& cc = *t.canvas_composite;
  // Each piece pairs a finished rectangle on the screen with its part of the overlay texture, so
  // tiles not ready yet are left to the reduced view beneath.
  const std::vector<OverlayPiece> pieces =
      refined_overlay_pieces(refined_rects(t.visible_rect, visible_tiles_to_refine(t)), origin, z,
                             cx.view().pixels_per_point(), m.target_points);
  if (pieces.empty()) {
    t.overlay_slot.drop_pending();
    return;
  }
  // The overlay samples the full-resolution composite, so it has scale 1 and that composite's
  // corner, unlike the reduced view under it.
  const ScreenMapping mo = screen_mapping(shown, origin, z, cx.view().pixels_per_point(), 1.0,
                                          static_cast<double>(cc.output.x0), static_cast<double>(cc.output.y0));
  // Size and display options are the view's own, as both cover the same screen area; only the
  // source, offset and step differ.
  CanvasTexture::Key ok = key;
  ok.source = canvas_source_key(t.canvas_generation, channel_key);
  ok.ox = mo.source_x;
  ok.oy = mo.source_y;
  ok.step = mo.step;
  const gpu::screen::ScreenSource osrc = screen_source(cc);
  // A newer overlay always goes ahead without the window waiting for the device, which a change has just handed
  // the view's part. While the pointer is held the last overlay stays until it lands; a change made otherwise
  // shows at once in the view beneath, the older overlay left out meanwhile.
  t.overlay_slot.newer_ahead = true;
  gpu::Result<ImTextureID> otex = t.overlay_slot.show(renderer, osrc, ok, options, st.readback_failure_logged);
  if (!otex) {
    if (!st.readback_failure_logged) {
      logfile::log("GPU: canvas read back to the CPU (" + std::string(gpu::to_string(otex.error())) + ")");
      st.readback_failure_logged = true;
    }
    return;
  }
  // An image on its way and a held key other than the wanted one mean that the texture still shows
  // an earlier state.
  const bool older = t.overlay_slot.pending && !(t.overlay_slot.key && *t.overlay_slot.key == ok);
  if (older && !cx.window().input().pointer_held) return;
  for (const OverlayPiece& p : pieces)
    dl->AddImage(*otex, {p.screen.x0, p.screen.y0}, {p.screen.x1, p.screen.y1}, {p.uv.x0, p.uv.y0}, {p.uv.x1, p.uv.y1});
}

// While visible parts of a streamed composite are missing for 0.9 s: the badge in the top right corner.
void draw_full_res_badge(feature::Context& cx, WindowContext& window, CanvasTab& t, ImDrawList* dl, RectF canvas) {
  // Without a streamed composite or a visible image there is nothing to wait for, and the clock
  // starts afresh next time.
  if (!t.streamed || !t.view_valid) {
    t.full_res_wait_since.reset();
    return;
  }
  const std::vector<DocRect> left = visible_tiles_to_refine(t);
  const double now = window.time();
  const std::optional<std::string> text =
      full_res_badge_text(t.full_res_wait_since, now, t.waits_for_release, t.visible_rect, t.streamed->tiles.width,
                          t.streamed->tiles.height, t.streamed->tiles.part_size, left.size(), cx.lang());
  if (!text) {
    // The badge isn't due yet, and an idle window may draw no further frame, so one is asked for
    // at the right time: waiting since 10.0, at 10.3 it is requested in 0.6 s.
    if (t.full_res_wait_since) window.request_repaint_after(std::max(0.0, *t.full_res_wait_since + 0.9 - now));
    return;
  }
  ImFont* font = ImGui::GetFont();
  const ImVec2 ts = font->CalcTextSizeA(12.0f, FLT_MAX, 0.0f, text->c_str());
  // The 42 points are 32 before the text (the sign's centre at 17, then 7 and 8) and 10 after it.
  // The height leaves room for the sign even when the text is lower.
  const float w = ts.x + 42.0f, h = std::max(ts.y, 14.0f) + 12.0f;
  const ImVec2 tl{canvas.x1 - 12.0f - w, canvas.y0 + 12.0f};
  dl->AddRectFilled(tl, {tl.x + w, tl.y + h}, IM_COL32(0, 0, 0, 170), 8.0f);
  const ImVec2 sign{tl.x + 17.0f, tl.y + h / 2};
  if (t.waits_for_release) {
    const char* glyph = "\xEE\x8A\x9A";  // U+E29A
    const ImVec2 gs = font->CalcTextSizeA(14.0f, FLT_MAX, 0.0f, glyph);
    dl->AddText(font, 14.0f, {sign.x - gs.x / 2, sign.y - gs.y / 2}, IM_COL32(156, 156, 156, 255), glyph);
  } else {
    // The arc turns 6 radians a second, a little under one full turn, and its angle comes from the
    // clock, so the speed doesn't depend on the frame rate.
    const float a0 = static_cast<float>(now * 6.0);
    dl->PathArcTo(sign, 6.0f, a0, a0 + 4.5f, 16);
    dl->PathStroke(IM_COL32(240, 166, 58, 255), 0, 2.0f);
  }
  dl->AddText(font, 12.0f, {sign.x + 7.0f + 8.0f, tl.y + (h - ts.y) / 2}, IM_COL32(230, 230, 230, 255), text->c_str());
  // Keeps the sign turning and the percentage moving while the badge is shown.
  window.request_repaint_after(0.03);
}

// The rulers' strips and corner; true when the pointer is theirs.
bool ruler_strips(feature::Context& cx, CanvasTab& t, RectF panel, RectF canvas) {
  // The strips move the layout cursor; it is put back at the end, so that what follows isn't
  // displaced.
  const ImVec2 keep = ImGui::GetCursorScreenPos();
  bool taken = false;
  auto strip = [&](const char* id, RectF r, bool left) {
    // An invisible button must not have a zero size, so an empty strip is left out.
    if (!(r.width() > 0 && r.height() > 0)) return;
    ImGui::SetCursorScreenPos({r.x0, r.y0});
    ImGui::InvisibleButton(id, {r.width(), r.height()}, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    if (ImGui::IsItemHovered()) {
      taken = true;
      if (t.guides.drag == GuideDrag::None) ImGui::SetMouseCursor(left ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
      widgets::set_tooltip("%s", std::string(i18n::tr(cx.lang(), "ruler.tip")).c_str());
    }
    // A press on a strip begins a guide, unless the guides are hidden. The drag is then followed
    // by guides_interact, which the panel calls right after this function.
    if (ImGui::IsItemActivated() && ImGui::IsMouseDown(ImGuiMouseButton_Left) && !cx.settings().guides_hidden) {
      t.guides.begin_create(left);
      taken = true;
    }
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup("ruler-units");
  };
  // The top strip starts at the canvas's left edge and the left strip at its top, which leaves the
  // corner to its own button.
  strip("ruler-top", {canvas.x0, panel.y0, panel.x1, canvas.y0}, false);
  strip("ruler-left", {panel.x0, canvas.y0, canvas.x0, panel.y1}, true);
  const RectF corner{panel.x0, panel.y0, canvas.x0, canvas.y0};
  ImGui::SetCursorScreenPos({corner.x0, corner.y0});
  ImGui::InvisibleButton("ruler-corner", {corner.width(), corner.height()},
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  if (ImGui::IsItemHovered()) {
    taken = true;
    widgets::set_tooltip("%s", std::string(i18n::tr(cx.lang(), "ruler.corner.tip")).c_str());
  }
  // A left click steps to the next unit, while a right click opens the list that the strips share.
  if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) cx.settings().ruler_unit = next_ruler_unit(cx.settings().ruler_unit);
  if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup("ruler-units");
  // Submitted once after the three places that can open it, under the same id.
  if (ImGui::BeginPopup("ruler-units")) {
    const RulerUnit units[3] = {RulerUnit::Px, RulerUnit::Cm, RulerUnit::In};
    const char* keys[3] = {"ruler.px", "ruler.cm", "ruler.in"};
    for (int i = 0; i < 3; ++i)
      if (ImGui::Selectable(std::string(i18n::tr(cx.lang(), keys[i])).c_str(), cx.settings().ruler_unit == units[i]))
        cx.settings().ruler_unit = units[i];
    ImGui::EndPopup();
  }
  ImGui::SetCursorScreenPos(keep);
  return taken;
}

// The tab's open sessions that answer the pointer (a free transform) take it before the tool. A session may
// close while it answers, so each is looked up again before it is asked.
// The session that took the pointer names the cursor, unless it closed itself meanwhile.
bool sessions_take_pointer(feature::Context& cx, OpenDocument& od, const CanvasInput& in,
                           std::optional<CanvasCursor>& cursor) {
  // The addresses are noted first because a session's answer may change od.sessions, which would
  // invalidate an iterator over it. A noted address is only compared, and a session is called
  // through a fresh lookup.
  std::vector<const feature::TabSession*> open;
  for (const auto& s : od.sessions) open.push_back(s.get());
  const auto find = [&](const feature::TabSession* wanted) {
    return std::find_if(od.sessions.begin(), od.sessions.end(), [&](const auto& s) { return s.get() == wanted; });
  };
  for (const feature::TabSession* wanted : open) {
    auto it = find(wanted);
    // Sessions are asked in the order they are held, and the first that takes the input ends the
    // search.
    if (it == od.sessions.end() || !(*it)->canvas_input(cx, in)) continue;
    it = find(wanted);
    if (it != od.sessions.end()) cursor = (*it)->hover_cursor(in);
    return true;
  }
  return false;
}

// Registered for tools other than Hand and Zoom, so the view can still be moved while a session is
// open.
bool sessions_claim(feature::Context& cx, const CanvasInput& in, ToolId, std::optional<CanvasCursor>& cursor) {
  OpenDocument* od = cx.ops().active_document();
  if (!od) return false;
  if (!sessions_take_pointer(cx, *od, in, cursor)) return false;
  // A dialog that holds the canvas paints with the crosshair unless the toolkit shows a shape of its own.
  if (!cursor && od->any_mode(&TabModeTraits::holds_canvas) && ImGui::GetMouseCursor() == ImGuiMouseCursor_Arrow)
    cursor = CanvasCursor::Crosshair;
  return true;
}

// Hand and Zoom are the canvas's own: they pan and zoom the view, whatever the tab holds.
bool navigation_claim(feature::Context& cx, const CanvasInput& in, ToolId tool, std::optional<CanvasCursor>&) {
  const ImGuiIO& io = ImGui::GetIO();
  CanvasState& st = state_of(cx);
  // Claims the frame even without a drag, so no tool gesture can start while the Hand is in use.
  if (tool == ToolId::Hand) {
    if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f)) {
      cx.view().pan_by(io.MouseDelta.x, io.MouseDelta.y);
      st.cursor = CanvasCursor::ClosedHand;  // also while the drag leaves the canvas
    } else if (in.hovered) {
      st.cursor = CanvasCursor::OpenHand;
    }
    return true;
  }
  if (tool == ToolId::Zoom) {
    // Acts at the press and about the pointer: a zoom of 0.5 becomes 1.0, or 0.25 with Alt.
    if (in.pressed) cx.view().zoom_view_at(cx.view().zoom() * (io.KeyAlt ? 0.5f : 2.0f), io.MousePos.x, io.MousePos.y);
    if (in.hovered) st.cursor = io.KeyAlt ? CanvasCursor::ZoomOut : CanvasCursor::ZoomIn;
    return true;
  }
  return false;
}

bool gesture_claim(feature::Context& cx, const CanvasInput& in, ToolId tool, std::optional<CanvasCursor>& cursor) {
  const OpenDocument* od = cx.ops().active_document();
  // A mode that holds the canvas, or a transform, keeps the tools from starting gestures beneath
  // it.
  if (!od || od->any_mode(&TabModeTraits::holds_canvas) || od->has(TabMode::Transform)) return false;
  if (!feature::route_gesture(cx, tool, in)) return false;
  // The tool's own shape, else the crosshair, unless the tool set the toolkit's cursor itself (the move arrows).
  cursor = feature::gesture_hover_cursor(cx, tool, in);
  if (!cursor && ImGui::GetMouseCursor() == ImGuiMouseCursor_Arrow) cursor = CanvasCursor::Crosshair;
  return true;
}

}  // namespace

// Runs one frame of the editing canvas. The steps depend on their order: the fit request and the
// wheel change the view before the origin is worked out, the pointer is then given to its first
// taker, and the drawing comes last, when zoom and pan are settled for this frame.
void draw_canvas_panel(feature::Context& cx, ImRect area) {
  WindowContext& window = cx.window();
  CanvasState& st = state_of(cx);
  ImGuiIO& io = ImGui::GetIO();
  const RectF panel{area.Min.x, area.Min.y, area.Max.x, area.Max.y};
  const bool doc = (cx.ops().active_document() != nullptr);
  // The rulers take room from the panel only when a document is open.
  const RectF cr = canvas_rect_with_rulers(panel, cx.settings().rulers && doc);
  // Set before the zoom calls below, which need the current canvas to keep the point under the
  // pointer in place.
  cx.view().set_canvas_rect(cr.x0, cr.y0, cr.x1, cr.y1);
  ImGui::SetCursorScreenPos({cr.x0, cr.y0});
  // At least one point each way, as an invisible button must not have a zero size.
  ImGui::InvisibleButton("canvas", {std::max(cr.width(), 1.0f), std::max(cr.height(), 1.0f)},
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  // The canvas stays hovered while another item is held, so a drag begun elsewhere still finds it
  // under the pointer.
  const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  // This is the press itself, for guides and divider; the drag_started of the tools' input waits
  // for the toolkit's drag threshold.
  const bool drag_started = ImGui::IsItemActivated();
  const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
  const bool double_click = hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
  // Read here because the rulers submit buttons of their own, after which these calls would speak
  // of those.
  const bool item_active = ImGui::IsItemActive(), item_deactivated = ImGui::IsItemDeactivated();
  // Stored before the return for an empty canvas, so that the value is there when the first photo
  // is opened. Relaxed order is enough for a single number that announces no other data.
  io::preview_target.store(reduced_side_for_canvas(cr.width(), cr.height(), window.pixels_per_point()),
                       std::memory_order_relaxed);
  // The cursor is decided anew in each frame: what asks for one below sets it, and the last wins.
  st.cursor.reset();
  if (!doc) return;  // the opening preview waits for the open job's preview channel
  OpenDocument& od = *cx.ops().active_document();
  CanvasTab& t = st.tab(od.id());
  const Document& d = od.session.document;

  // Taking the request also clears it, so the fit is done once and later zooming isn't undone.
  if (cx.view().take_fit_request()) {
    cx.view().set_zoom(fit_zoom(cr.width(), cr.height(), d.width, d.height));
    cx.view().set_pan(0.0f, 0.0f);
  }
  const ImVec2 mouse = io.MousePos;
  const bool pointer_known = ImGui::IsMousePosValid(&mouse);
  // With Ctrl the wheel zooms about the pointer, otherwise it pans.
  if (hovered && io.MouseWheel != 0.0f) {
    if (io.KeyCtrl) {
      cx.view().zoom_view_at(cx.view().zoom() * wheel_zoom_factor(io.MouseWheel * WHEEL_POINTS_PER_NOTCH), mouse.x, mouse.y);
    } else {
      cx.view().pan_by(io.MouseWheelH * WHEEL_POINTS_PER_NOTCH, io.MouseWheel * WHEEL_POINTS_PER_NOTCH);
    }
  }
  const bool space = ImGui::IsKeyDown(ImGui::GetKeyIndex(ImGuiKey_Space));
  const ToolId tool = effective_tool(cx.tools().tool(), space, cx.main_window().text_focus());
  // May be null, so the uses below test it first.
  const feature::ToolRow* tool_row = cx.registry().tool(tool);
  // Worked out after the fit and the wheel. The input below is measured against this origin, the
  // drawing against one taken after the claims.
  const Vec2f origin = image_origin(cr, cx.view().pan(), cx.view().zoom(), d.width, d.height,
                                    cx.view().pixels_per_point());
  const float z = cx.view().zoom();
  // Given in document pixels: a pointer at 300 with the origin at 100 and a zoom of 0.5 is at 400.
  // It isn't limited to the image, so it can be negative or past its size.
  if (hovered && pointer_known)
    cx.view().set_hover_image_pos(std::make_pair((mouse.x - origin.x) / z, (mouse.y - origin.y) / z));
  else
    cx.view().set_hover_image_pos(std::nullopt);
  st.pointer = pointer_known ? std::optional<Vec2f>(Vec2f{mouse.x, mouse.y}) : std::nullopt;

  // Rulers and guides take the pointer first.
  bool taken = false;
  // Comes before the guides, so that a guide begun on a ruler is already being dragged when they
  // are asked.
  if (cx.settings().rulers) taken = ruler_strips(cx, t, panel, cr);
  GuideInput gi;
  gi.hidden = cx.settings().guides_hidden;
  gi.transform_active = od.has(TabMode::Transform);
  gi.pointer = st.pointer;
  gi.canvas = cr;
  gi.origin = origin;
  gi.zoom = z;
  gi.move_tool = tool == ToolId::Move;
  gi.crop_tool = tool == ToolId::Crop;
  gi.ctrl = io.KeyCtrl;
  gi.alt = io.KeyAlt;
  gi.double_click = double_click;
  gi.drag_started = drag_started;
  gi.button_down = any_down(io);
  // Asked even when a ruler has the pointer, because a guide pulled out of it has to follow the
  // mouse.
  const GuideOutcome go = guides_interact(t.guides, gi);
  if (go.cursor) st.cursor = *go.cursor;
  taken = taken || go.taken;

  // Brush sizing.
  // With a feature's brush on (the development masks'), a sizing drag sizes it (its claim does), not the tool's brush.
  const uint8_t kind =
      feature::brush_override_sizes(cx) ? 255 : brush_sizing_kind(tool_row ? tool_row->sizing : feature::BrushSizing::None);
  // 255 means that there is no brush to size. It can't equal the kind of a sizing under way, so a
  // change to such a tool ends the sizing, as does letting go of the buttons.
  if (st.sizing && (!any_down(io) || st.sizing->kind != kind)) st.sizing.reset();
  // Starts with Alt, Ctrl and the left button, or with Alt and the right one, when the press lies
  // on the canvas. Alt is needed only here: once begun, the sizing lasts until the buttons are up.
  if (!taken && !st.sizing && kind != 255 && io.KeyAlt &&
      ((io.KeyCtrl && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) ||
       (!io.KeyCtrl && ImGui::IsMouseClicked(ImGuiMouseButton_Right))) &&
      cr.contains({io.MouseClickedPos[io.KeyCtrl ? 0 : 1].x, io.MouseClickedPos[io.KeyCtrl ? 0 : 1].y})) {
    BrushSizing s;
    s.start = io.MouseClickedPos[io.KeyCtrl ? 0 : 1];
    s.kind = kind;
    s.scale = z;
    // Kind 2 has its size in liquify_size, the others in the brush settings; hardness is read and
    // changed for kind 0 only.
    s.start_size = kind == 2 ? cx.settings().liquify_size : cx.settings().brush[0];
    s.start_hardness = kind == 0 ? cx.settings().brush[1] : 1.0f;
    st.sizing = s;
  } else if (st.sizing && pointer_known) {
    // Worked out from the values and the place of the press, not from the last frame, so rounding
    // doesn't add up over a long drag.
    const SizingResult r = brush_sizing_change(st.sizing->kind, st.sizing->start_size, st.sizing->start_hardness,
                                               st.sizing->scale, st.sizing->start, mouse);
    // The settings hold the one brush: the size keys, the brush memory and the tools read it there.
    if (st.sizing->kind == 2) {
      cx.settings().liquify_size = r.size;
    } else {
      cx.settings().brush[0] = r.size;
      if (st.sizing->kind == 0) cx.settings().brush[1] = r.hardness;
    }
  }
  taken = taken || st.sizing.has_value();

  // Before/after divider.
  const RectF image{origin.x, origin.y, origin.x + static_cast<float>(d.width) * z,
                    origin.y + static_cast<float>(d.height) * z};
  const bool blocked = od.any_mode(&TabModeTraits::holds_canvas);
  // Left out for Hand and Zoom, which need presses anywhere on the image, and in modes that hold
  // the canvas.
  if (!taken && tool != ToolId::Hand && tool != ToolId::Zoom && t.compare.mode == CompareMode::Split && !blocked) {
    const float x = compare_divider_x(image.x0, image.x1, t.compare.split);
    // The line can be caught 9 points to either side: drawn at 200, it answers from 191 to 209.
    // The same margin applies above and below the image.
    const bool in_band = pointer_known && std::fabs(mouse.x - x) <= 9.0f && mouse.y >= image.y0 - 9.0f &&
                         mouse.y <= image.y1 + 9.0f;
    // The press must fall in the band, but after that the divider follows the pointer outside it
    // as well.
    if (drag_started && in_band) t.compare.split_dragging = true;
    if (t.compare.split_dragging) {
      if (!any_down(io)) {
        t.compare.split_dragging = false;
      } else {
        t.compare.split = compare_split_from_pointer(mouse.x, image.x0, image.width());
        st.cursor = CanvasCursor::ResizeEW;
        taken = true;
      }
    } else if (in_band && hovered) {
      st.cursor = CanvasCursor::ResizeEW;
      // A button held over the band without a divider drag is kept from the tool beneath.
      taken = taken || any_down(io);
    }
  } else if (t.compare.mode != CompareMode::Split || blocked) {
    t.compare.split_dragging = false;
  }

  // Routing: the registered claims in their order, the tool's gesture last.
  CanvasInput tool_input = canvas_input(st, hovered, item_active, item_deactivated, window.time(), origin, z);
  tool_input.pressed = clicked;
  tool_input.path = window.input().pointer_path;
  // Gets the chosen tool, not the effective one: holding Space for the Hand is no change of tool.
  feature::settle_gestures(cx, cx.tools().tool());
  if (!taken) {
    std::optional<CanvasCursor> asked;
    // A cursor asked for by a claim replaces an earlier one only while the canvas is hovered.
    if (feature::route_claims(cx, tool_input, tool, asked) && hovered && asked) st.cursor = asked;
  }

  // Drawing: rim, checkerboard, the view, then the overlays in their order.
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PushClipRect({cr.x0, cr.y0}, {cr.x1, cr.y1}, true);
  // Taken again because a claim may have panned or zoomed in this frame; with the old origin the
  // picture would lag a frame behind the pointer.
  const Vec2f origin_now = image_origin(cr, cx.view().pan(), cx.view().zoom(), d.width, d.height,
                                        cx.view().pixels_per_point());
  const float zn = cx.view().zoom();
  const RectF img{origin_now.x, origin_now.y, origin_now.x + static_cast<float>(d.width) * zn,
                  origin_now.y + static_cast<float>(d.height) * zn};
  paint_image_rim(dl, img);
  UiRenderer& renderer = window.renderer();
  Underlay under{st, renderer, dl, img};
  canvas_image(cx, st, t, renderer, dl, img, cr, origin_now, under);
  // Does nothing if canvas_image has painted the checkerboard already.
  under.paint();
  // An image still being made is picked up by a later frame, so frames are asked for until no slot
  // is waiting.
  if (t.main_slot.pending || t.part_slot.pending || t.overlay_slot.pending) window.request_repaint_after(0.004);
  {
    // The overlays get this frame's input with the origin and zoom the image was drawn with, so
    // that they lie exactly on it.
    CanvasInput shown = tool_input;
    shown.origin = origin_now;
    shown.zoom = zn;
    feature::draw_claims(cx, shown);
  }
  draw_full_res_badge(cx, window, t, dl, cr);
  if (t.compare.mode != CompareMode::Off && !blocked) {
    const RectF vis = intersect(img, cr);
    if (vis.width() > 0 && vis.height() > 0) {
      // The ellipsis stays on the label until the comparison image has arrived.
      const std::string before = std::string(i18n::tr(cx.lang(), "compare.before")) + (t.compare.result ? "" : "\u2026");
      const float split_x = compare_divider_x(img.x0, img.x1, t.compare.split);
      if (t.compare.result) {
        const BeforeImage& b = *t.compare.result;
        const BeforeMapping bm = before_mapping(vis, {img.x0, img.y0}, zn, cx.view().pixels_per_point(), b.scale);
        CanvasTexture::Key key;
        // The reduced and the full result of one key need different sources: key 7 gives 14 for
        // the reduced one and 15 for the full one.
        key.source = 2 * t.compare.result_key + t.compare.result_full;
        key.width = bm.width;
        key.height = bm.height;
        key.ox = bm.source_x;
        key.oy = bm.source_y;
        key.step = bm.step;
        key.display[0] = 0;
        key.display[1] = gpu::screen::ClipNone;
        key.display[2] = static_cast<uint8_t>(d.space);
        gpu::screen::ShowOptions options;
        options.space = d.space;
        const gpu::screen::ScreenSource src = gpu::screen::FloatTiles{&b.raster, key.source};
        gpu::Result<ImTextureID> tex = t.compare_texture.show(renderer, src, key, options, st.readback_failure_logged);
        if (!tex) {
          if (!st.readback_failure_logged) {
            logfile::log("GPU: canvas read back to the CPU (" + std::string(gpu::to_string(tex.error())) + ")");
            st.readback_failure_logged = true;
          }
        } else {
          const bool split = t.compare.mode == CompareMode::Split;
          // In split mode the earlier picture is cut at the divider, and the current view drawn
          // before shows to its right.
          if (split) dl->PushClipRect({cr.x0, cr.y0}, {std::min(cr.x1, split_x), cr.y1}, true);
          dl->AddImage(*tex, {bm.target.x0, bm.target.y0}, {bm.target.x1, bm.target.y1});
          if (split) dl->PopClipRect();
        }
      }
      if (t.compare.mode == CompareMode::Before) {
        overlay::draw_canvas_label(dl, {vis.x0 + 10, vis.y0 + 10}, 0, before);
      } else {
        const float x = split_x;
        // A wider dark line under the white one keeps the divider visible on light and dark
        // pictures.
        dl->AddLine({x, vis.y0}, {x, vis.y1}, IM_COL32(0, 0, 0, 120), 3.0f);
        dl->AddLine({x, vis.y0}, {x, vis.y1}, IM_COL32(255, 255, 255, 255), 1.5f);
        const float y = (vis.y0 + vis.y1) / 2;
        dl->AddCircleFilled({x, y}, 13.0f, IM_COL32(0, 0, 0, 150));
        dl->AddCircle({x, y}, 13.0f, IM_COL32(255, 255, 255, 255), 0, 1.0f);
        const ImU32 arrow = t.compare.split_dragging ? overlay::ACCENT : IM_COL32(255, 255, 255, 255);
        dl->AddTriangleFilled({x - 4, y - 4}, {x - 8, y}, {x - 4, y + 4}, arrow);
        dl->AddTriangleFilled({x + 4, y - 4}, {x + 8, y}, {x + 4, y + 4}, arrow);
        overlay::draw_canvas_label(dl, {x - 10, vis.y0 + 10}, 2, before);
        overlay::draw_canvas_label(dl, {x + 10, vis.y0 + 10}, 0, i18n::tr(cx.lang(), "compare.after"));
      }
    }
  }
  // Selection outline: the session's selection as marching ants, hidden while a transform or a selection
  // dialog shows its own preview.
  const bool outline_hidden = od.any_mode(&TabModeTraits::hides_outline);
  if (od.session.selection && !outline_hidden) {
    std::vector<std::vector<Vec2f>> polys;
    for (const Ring& ring : od.session.selection_outline) {
      std::vector<Vec2f> pts;
      pts.reserve(ring.size());
      for (const ShapePoint& q : ring) pts.push_back({q.x, q.y});
      polys.push_back(std::move(pts));
    }
    // An inverted selection keeps the rings of its uninverted shape, so the outline to show is
    // derived from them and the document's size.
    if (od.session.selection->invert) polys = overlay::inverted_outline(std::move(polys), d.width, d.height);
    const ImVec2 cmin = dl->GetClipRectMin(), cmax = dl->GetClipRectMax();
    // Frames for the moving dashes are requested only when some of the outline was drawn, so one
    // out of sight doesn't keep the window busy.
    if (overlay::draw_selection_outline(dl, {origin_now, zn}, polys, {cmin.x, cmin.y, cmax.x, cmax.y},
                                        overlay::ants_phase(window.time())))
      window.request_repaint_after(0.08);
  }
  {
    CanvasInput shown = tool_input;
    shown.origin = origin_now;
    shown.zoom = zn;
    if (!od.has(TabMode::Transform)) feature::draw_gesture_overlay(cx, tool, shown);
    // Sessions draw their overlays even when something else has the pointer, since their handles
    // must stay visible.
    for (const auto& session : od.sessions) session->canvas_overlay(cx, shown);
  }
  // The guides were asked with the earlier origin; they are drawn with the present one.
  GuideInput gd = gi;
  gd.origin = origin_now;
  gd.zoom = zn;
  draw_guides(dl, t.guides, gd);
  const double ppi = d.resolution();
  if (auto text = guide_pointer_readout(t.guides, pointer_known, cx.settings().ruler_unit, ppi, cx.lang()))
    draw_guide_readout(dl, mouse, *text);
  // The rulers lie outside the canvas, so its clip is lifted for them and set again afterwards.
  dl->PopClipRect();
  if (cx.settings().rulers) {
    RulerFrame rf;
    rf.panel = panel;
    rf.canvas = cr;
    rf.origin = origin_now;
    rf.zoom = zn;
    rf.unit = cx.settings().ruler_unit;
    rf.scale = ruler_scale(pixels_per_unit(rf.unit, ppi), zn);
    rf.language = cx.lang();
    rf.pointer = st.pointer;
    dl->PushClipRect({panel.x0, panel.y0}, {panel.x1, panel.y1}, true);
    draw_rulers(dl, rf);
    dl->PopClipRect();
  }
  dl->PushClipRect({cr.x0, cr.y0}, {cr.x1, cr.y1}, true);
  if (st.sizing) {
    overlay::SizingPreview p;
    p.kind = st.sizing->kind;
    p.start = st.sizing->start;
    p.scale = st.sizing->scale;
    // Read from the settings after this frame's change, so the preview shows the size the tools
    // will use.
    p.size = p.kind == 2 ? cx.settings().liquify_size : cx.settings().brush[0];
    p.hardness = p.kind == 0 ? cx.settings().brush[1] : 1.0f;
    overlay::draw_sizing_preview(dl, p, cx.lang(), cr.y1);
  } else if (hovered && pointer_known && !od.has(TabMode::Transform) && !blocked) {
    // A session that holds the canvas (the perspective guides, refine strokes) draws its own pointer: no brush ring.
    const feature::PointerRing ring = tool_row ? tool_row->ring : feature::PointerRing::None;
    const bool liquify = tool_row && tool_row->sizing == feature::BrushSizing::Liquify;
    overlay::draw_pointer_rings(
        dl, mouse, zn,
        overlay::pointer_rings_for(ring, liquify ? cx.settings().liquify_size : cx.settings().brush[0],
                                   cx.settings().brush[1], io.KeyAlt));
  }
  if (cx.main_window().files_hovering()) overlay::draw_drop_target(dl, cr, cx.lang(), nullptr, theme::semibold(18.0f));
  dl->PopClipRect();
  // Applied at the end, when everything above has had its say, and only over the canvas, so that
  // other panels keep their own cursor.
  if (hovered && st.cursor) set_cursor(window, *st.cursor);
  const Layer* al = d.active_layer();
  // The switches need a raw active layer that is itself the paint target, no mode or transform in
  // the way, and no background operation running.
  if (od.session.paint_target == 0 && al && al->raw && !blocked && !od.has(TabMode::Transform) && cx.background().is_free()) {
    if (std::optional<Command> c = compare_switches(cx.lang(), t.compare.mode, cr)) cx.view().toggle_compare(*c);
  }
}

// Shows the document fitted to the whole area, without tools. Pan and zoom are set in the shared
// view in each frame, so values given to it elsewhere don't last while this is drawn.
void draw_full_screen_canvas(feature::Context& cx, ImRect area, double seconds_since_start) {
  WindowContext& window = cx.window();
  CanvasState& st = state_of(cx);
  const RectF cr{area.Min.x, area.Min.y, area.Max.x, area.Max.y};
  cx.view().set_canvas_rect(cr.x0, cr.y0, cr.x1, cr.y1);
  ImGui::SetCursorScreenPos({cr.x0, cr.y0});
  ImGui::Dummy({std::max(cr.width(), 1.0f), std::max(cr.height(), 1.0f)});  // hover only: tools do not work here
  if (!cx.ops().active_document()) return;
  OpenDocument& od = *cx.ops().active_document();
  CanvasTab& t = st.tab(od.id());
  const Document& d = od.session.document;
  cx.view().set_pan(0.0f, 0.0f);
  // Set before the origin is worked out, as the image is centred with this zoom.
  cx.view().set_zoom(full_screen_zoom(cr.width(), cr.height(), d.width, d.height));
  const Vec2f o = image_origin(cr, {0, 0}, cx.view().zoom(), d.width, d.height, cx.view().pixels_per_point());
  const RectF img{o.x, o.y, o.x + static_cast<float>(d.width) * cx.view().zoom(),
                  o.y + static_cast<float>(d.height) * cx.view().zoom()};
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PushClipRect({cr.x0, cr.y0}, {cr.x1, cr.y1}, true);
  Underlay under{st, window.renderer(), dl, img};
  canvas_image(cx, st, t, window.renderer(), dl, img, cr, o, under);
  under.paint();
  if (t.main_slot.pending || t.part_slot.pending || t.overlay_slot.pending) window.request_repaint_after(0.004);
  const float a = full_screen_hint_alpha(seconds_since_start);
  if (a > 0.0f) {
    const std::string hint(i18n::tr(cx.lang(), "fullscreen.hint"));
    ImFont* font = ImGui::GetFont();
    const ImVec2 ts = font->CalcTextSizeA(13.0f, FLT_MAX, 0.0f, hint.c_str());
    const ImVec2 c{(cr.x0 + cr.x1) / 2, cr.y1 - 40.0f};
    const ImVec2 half{(ts.x + 28.0f) / 2, (ts.y + 14.0f) / 2};
    // Text and backdrop are scaled by the same alpha, so they fade together: at 0.5 the backdrop's
    // 170 becomes 85.
    auto r = [a](float v) { return static_cast<int>(std::lround(v * a)); };
    dl->AddRectFilled({c.x - half.x, c.y - half.y}, {c.x + half.x, c.y + half.y}, IM_COL32(0, 0, 0, r(170)), 16.0f);
    // Premultiplied (230a, 230a, 230a, 255a) is grey 230 at alpha 255a.
    dl->AddText(font, 13.0f, {c.x - ts.x / 2, c.y - ts.y / 2}, IM_COL32(230, 230, 230, r(255)), hint.c_str());
    // Drives the fade. Once the alpha is 0 the hint asks for no more frames.
    window.request_repaint_after(0.03);
  }
  dl->PopClipRect();
}

// The order of the claims matters. The tab's sessions come first, so that an open transform gets
// the pointer before the tool, and navigation precedes the gestures, which are then not reached
// with Hand or Zoom.
void install_canvas(feature::Registry& registry) {
  registry.add_claim({.place = "tab-sessions", .tools = feature::ClaimTools::NotHandOrZoom, .frame = sessions_claim});
  registry.add_claim({.place = "navigation", .tools = feature::ClaimTools::All, .frame = navigation_claim});
  registry.add_claim({.place = "tool-gesture", .tools = feature::ClaimTools::All, .frame = gesture_claim});
  // The view is brought up to date first: the rows after it read this frame's view.
  registry.add_panel({feature::PanelPlace::BeforeLayout, [](feature::Context& cx) { cx.view_step(); }, 0});
  registry.add_panel({feature::PanelPlace::EditingMain, [](feature::Context& cx) { draw_canvas_panel(cx, panel_area()); }});
  registry.add_panel({feature::PanelPlace::FullScreen, [](feature::Context& cx) {
                        draw_full_screen_canvas(cx, panel_area(), cx.main_window().full_screen_seconds());
                      }});
}
