/*
 * Keeps a vectorscope image in step with the view. Each frame refresh compares the current
 * counters with those of the displayed image and, when they differ, reads back a small copy of the
 * view and starts a worker to measure it; poll then collects the result and puts it in a texture.
 * At most one measurement is under way, held in GradeScope::pending, and the worker touches
 * nothing of the scope but its own channel. Outside access goes through the hooks, which are
 * filled in on the first step unless already set.
 */
#include "features/grade/panel/grade_scope.h"

#include <cmath>
#include <string>

#include "adjust/grade.h"
#include "adjust/grade_maps.h"
#include "adjust/vectorscope.h"
#include "color/mode_display.h"
#include "host/open_document.h"
#include "kit/i18n.h"
#include "kit/widgets.h"
#include "features/grade/panel/grade_worker.h"
#include "shell/repaint.h"
#include "shell/ui_renderer.h"
#include "shell/window.h"
#include "host/services/documents/document_ops.h"

namespace {

// Seconds between the starts of two measurements while a pointer button is held.
constexpr double DRAG_INTERVAL = 0.2;

std::vector<uint8_t> display_bytes(const feature::ViewPixels& px, Space space) {
  // Repacks the flat floats into a raster, four per pixel and row by row, because the display
  // conversion takes that type.
  RasterRgbaF32 r = RasterRgbaF32::zeroed(px.width, px.height);
  for (uint64_t y = 0; y < px.height; ++y)
    for (uint64_t x = 0; x < px.width; ++x) {
      const float* p = &px.rgba[(y * px.width + x) * 4];
      r.pixel_mut(x, y) = RgbaF32{p[0], p[1], p[2], p[3]};
    }
  return mode::display_rgba8_with(r, nullptr, Mode::Rgb, space, false);
}

GradeScopeHooks program_hooks(feature::Context& cx) {
  GradeScopeHooks h;
  // The hooks stay in GradeScope after this call returns, so they capture a copy of the context
  // and not the reference.
  feature::Context c = cx;
  h.counters = [c]() -> std::optional<std::array<uint64_t, 2>> {
    const OpenDocument* doc = c.ops().active_document();
    const std::optional<uint64_t> gen = c.view().view_generation();
    if (!doc || !gen) return std::nullopt;
    // The document's id is part of the pair, so going from {1, 5} to {2, 5} counts as a change
    // although the generation is equal.
    return std::array<uint64_t, 2>{doc->id(), *gen};
  };
  h.read_back = [c](uint64_t w, uint64_t hh) { return c.view().view_pixels(w, hh); };
  h.to_display = [c](const feature::ViewPixels& px) {
    const OpenDocument* doc = c.ops().active_document();
    return display_bytes(px, doc ? doc->session.document.space : Space::Srgb);
  };
  // A bare pointer: the window has to outlive the stored hooks.
  WindowContext* w = &cx.window();
  h.create = [w](int width, int height, const uint8_t* rgba) { return w->renderer().create_texture(width, height, rgba); };
  h.update = [w](ImTextureID t, int width, int height, const uint8_t* rgba) {
    w->renderer().update_texture(t, 0, 0, width, height, rgba);
  };
  h.now = [w] { return w->time(); };
  return h;
}

void poll(feature::Context& cx, GradeScope& scope, const GradeScopeHooks& h) {
  if (!scope.pending) return;
  if (std::optional<std::vector<uint8_t>> img = scope.pending->receiver.try_recv()) {
    // These are the counters from when the measurement was asked for. If the view moved on
    // meanwhile they differ from the current ones, and refresh starts another.
    scope.shown_counters = scope.pending->counters;
    scope.shown_time = scope.pending->time;
    scope.pending.reset();
    scope.image = std::move(*img);
    // The image size is fixed, so one texture is made for the first result and refilled
    // afterwards.
    if (scope.texture) h.update(scope.texture, SCOPE_BINS, SCOPE_BINS, scope.image.data());
    else scope.texture = h.create(SCOPE_BINS, SCOPE_BINS, scope.image.data());
    return;
  }
  // The worker ended without a result. shown_counters stays as it was, so a later refresh tries
  // again.
  if (scope.pending->receiver.closed()) {
    scope.pending.reset();
    return;
  }
  // Asks for another frame while waiting, so the result is collected even when there is no input.
  cx.window().request_repaint_after(0.016);
}

void refresh(feature::Context& cx, GradeScope& scope, const GradeScopeHooks& h, bool pointer_held) {
  const OpenDocument* doc = cx.ops().active_document();
  if (!doc) return;
  const std::optional<std::array<uint64_t, 2>> counters = h.counters();
  if (!counters) return;
  const bool displayed = scope.shown_counters.has_value();
  if (displayed && *scope.shown_counters == *counters) return;
  const double now = h.now();
  // Counted from the request, not the arrival: asked at 10.00 and shown at 10.05, the next may
  // start at 10.20. The first image is not held back, and after the release the final state is
  // measured without waiting.
  if (displayed && pointer_held && now - scope.shown_time < DRAG_INTERVAL) return;
  if (scope.pending) return;
  const auto [mw, mh] = scope_measure_size(doc->session.document.width, doc->session.document.height);
  std::optional<feature::ViewPixels> px = h.read_back(mw, mh);
  // Leaves the counters untouched, so a read-back that is missing or too small is simply asked for
  // again in a later step.
  if (!px || px->width < mw || px->height < mh) return;
  auto image = std::make_shared<std::vector<uint8_t>>(h.to_display(*px));
  // The measurement is given only a pointer and the two sizes, so the buffer must really hold four
  // bytes for each pixel.
  if (image->size() < px->width * px->height * 4) return;
  auto [tx, rx] = io::OneShot<std::vector<uint8_t>>::make();
  // The worker's body is a std::function, which must be copyable; sharing the sender allows that
  // although it was moved in here.
  auto sender = std::make_shared<io::OneShot<std::vector<uint8_t>>::Sender>(std::move(tx));
  const uint64_t w = px->width, hh = px->height;
  scope.pending = GradeScope::Pending{*counters, now, std::move(rx)};
  ++scope.started;
  // A start refused drops the body and its sender: the next poll finds the channel closed.
  start_grade_worker(
      cx, "vectorscope",
      [sender, image, w, hh] {
        sender->send(measure_vectorscope(image->data(), w, hh));
        post_repaint();
      },
      scope.failure_logged);
}

// Turns a hue angle into a unit vector on screen. The sine is negated because y grows downwards: 0
// points right and 90 points up.
ImVec2 direction(float degrees) {
  const float r = degrees * 3.14159265f / 180.0f;
  return ImVec2(std::cos(r), -std::sin(r));
}

void draw_overlay(ImDrawList* dl, ImVec2 c, float radius, const Grade& g, ImTextureID texture) {
  // Rings at a quarter, half, three quarters and the whole of the radius.
  for (int k = 1; k <= 4; ++k) dl->AddCircle(c, radius * k / 4.0f, IM_COL32(18, 18, 18, 18), 64, 1.0f);
  const float skin = grade::srgb_to_oklch({0.85f, 0.63f, 0.52f})[2];
  const ImVec2 sd = direction(skin);
  dl->AddLine(c, ImVec2(c.x + radius * sd.x, c.y + radius * sd.y), IM_COL32(113, 89, 71, 120), 1.0f);
  for (float off : grade::harmony_offsets(g.harmony)) {
    const ImVec2 d = direction(g.harmony_hue + off);
    dl->AddLine(c, ImVec2(c.x + radius * d.x, c.y + radius * d.y), IM_COL32(90, 71, 28, 90), 1.0f);
  }
  struct Target {
    const char* letter;
    std::array<float, 3> rgb;
  };
  static const Target TARGETS[] = {{"R", {0.75f, 0, 0}},     {"Y", {0.75f, 0.75f, 0}}, {"G", {0, 0.75f, 0}},
                                   {"C", {0, 0.75f, 0.75f}}, {"B", {0, 0, 0.75f}},     {"M", {0.75f, 0, 0.75f}}};
  ImFont* font = ImGui::GetFont();
  for (const Target& t : TARGETS) {
    const std::array<float, 3> lch = grade::srgb_to_oklch(t.rgb);
    const ImVec2 d = direction(lch[2]);
    // Distance grows with chroma: 0.1 lands at 40 percent of the radius, and 0.25 or more sits on
    // the rim.
    const float r = std::min(radius, 4.0f * lch[1] * radius);
    const ImVec2 p(c.x + r * d.x, c.y + r * d.y);
    dl->AddRect(ImVec2(p.x - 4, p.y - 4), ImVec2(p.x + 4, p.y + 4), IM_COL32(60, 60, 60, 60), 1.0f, 0, 1.0f);
    // Moves the letter 9 pixels further out along the same hue, clear of its box.
    const ImVec2 lp(p.x + 9 * d.x, p.y + 9 * d.y);
    const ImVec2 size = font->CalcTextSizeA(9.0f, FLT_MAX, 0.0f, t.letter);
    dl->AddText(font, 9.0f, ImVec2(lp.x - size.x * 0.5f, lp.y - size.y * 0.5f), IM_COL32(90, 90, 90, 90), t.letter);
  }
  // Drawn last, so the graticule shows only where the image lets it through. There is no texture
  // until the first result arrives.
  if (texture)
    dl->AddImage(texture, ImVec2(c.x - radius, c.y - radius), ImVec2(c.x + radius, c.y + radius), ImVec2(0, 0),
                 ImVec2(1, 1), IM_COL32_WHITE);
}

}  // namespace

void grade_scope_step(feature::Context& cx, bool pointer_held) {
  GradeScope& scope = cx.state<GradeScope>();
  if (!scope.hooks) scope.hooks = program_hooks(cx);
  // Refresh goes first, so a worker refused in this step is already noticed by the poll below.
  refresh(cx, scope, *scope.hooks, pointer_held);
  poll(cx, scope, *scope.hooks);
}

void grade_scope_ui(feature::Context& cx, const Grade& g, float side) {
  // Read before the Dummy, which moves the cursor on.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Hover only: a press on the scope is no gesture of the panel.
  ImGui::Dummy(ImVec2(side, side));
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(at, ImVec2(at.x + side, at.y + side), IM_COL32(21, 21, 21, 255), 6.0f);
  const ImGuiIO& io = ImGui::GetIO();
  // Counts every mouse button, wherever it was pressed, so drags outside the panel slow the
  // measuring too.
  bool held = false;
  for (bool down : io.MouseDown) held = held || down;
  grade_scope_step(cx, held);
  const ImVec2 c(at.x + side * 0.5f, at.y + side * 0.5f);
  draw_overlay(dl, c, side * 0.5f - 8.0f, g, cx.state<GradeScope>().texture);
  if (hovered) widgets::set_tooltip("%s", std::string(i18n::tr(cx.lang(), "grade.scope.tip")).c_str());
}
