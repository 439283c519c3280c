#pragma once
// An App with one open document for the free transform, move and crop tools, and canvas frames made in code:
// the view maps image pixels 1:1 onto screen points unless a test zooms it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "app_test_support.h"
#include "host/canvas_input.h"
#include "host/feature.h"
#include "host/open_document.h"
#include "host/tab_mode.h"

// Two rasters of one size with equal pixels.
inline bool same_pixels(const RasterRgba16& a, const RasterRgba16& b) {
  if (!a.same_size(b)) return false;
  for (uint64_t y = 0; y < a.height; ++y)
    for (uint64_t x = 0; x < a.width; ++x)
      if (!(a.pixel_at(x, y) == b.pixel_at(x, y))) return false;
  return true;
}

struct GeometryToolsTest : ::testing::Test, TestHost {
  Vec2f origin{0, 0};
  float zoom = 1.0f;

  void SetUp() override {
    // Full-resolution previews render on the calling thread, so a test sees them at once.
    app->background.spawner = [](const std::string&, std::function<void()> body) {
      body();
      return true;
    };
  }

  // A document whose one layer is transparent but for an opaque block [x0, x1) x [y0, y1) whose colour varies
  // with the position.
  OpenDocument& open_block(uint64_t w, uint64_t h, uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1) {
    RasterRgba16 px = from_fn<Rgba16>(w, h, Rgba16{}, [&](uint64_t x, uint64_t y) {
      return x >= x0 && x < x1 && y >= y0 && y < y1 ? Rgba16{uint16_t(x * 97), uint16_t(y * 89), 4000, 65535} : Rgba16{};
    });
    app->documents.add_document(Session(Document::new_with_layer(std::move(px), "block"), "block"));
    return *app->documents.active_tab;
  }
  OpenDocument& tab() { return *app->documents.active_tab; }
  Session& session() { return app->documents.active_tab->session; }

  CanvasInput base() const {
    CanvasInput in;
    in.hovered = true;
    in.origin = origin;
    in.zoom = zoom;
    return in;
  }
  Vec2f screen(Vec2f image) const { return {origin.x + zoom * image.x, origin.y + zoom * image.y}; }

  // A drag as the canvas reports it: the start frame, moves through the points, the frame it ends in.
  std::vector<CanvasInput> drag(Vec2f from, std::vector<Vec2f> through, bool shift = false, bool alt = false,
                                bool ctrl = false) {
    std::vector<CanvasInput> frames;
    CanvasInput in = base();
    in.shift = shift, in.alt = alt, in.ctrl = ctrl, in.held = true;
    in.press_origin = screen(from);
    in.pointer = screen(from);
    in.drag_started = true;
    in.dragged = true;
    frames.push_back(in);
    in.drag_started = false;
    for (Vec2f p : through) {
      in.pointer = screen(p);
      frames.push_back(in);
    }
    in.dragged = false;
    in.held = false;
    in.drag_stopped = true;
    frames.push_back(in);
    return frames;
  }
  CanvasInput double_click(Vec2f at) const {
    CanvasInput in = base();
    in.clicked = true;
    in.click_count = 2;
    in.pointer = in.press_origin = screen(at);
    return in;
  }

  // Plays frames to the tool as the canvas routes them: to the tab's sessions first, else to the tool.
  void play(ToolId tool, const std::vector<CanvasInput>& frames) {
    app->tools.set_tool(tool);
    for (const CanvasInput& in : frames) {
      feature::Context c = cx();
      feature::settle_gestures(c, tool);
      bool taken = false;
      if (OpenDocument* od = app->documents.active_tab ? &*app->documents.active_tab : nullptr)
        for (auto& s : od->sessions)
          if (s->canvas_input(c, in)) {
            taken = true;
            break;
          }
      if (!taken && !(app->documents.active_tab && app->documents.active_tab->has(TabMode::Transform)))
        feature::route_gesture(c, tool, in);
    }
  }
  void run(Command c) {
    if (app->commands.available(c)) app->commands.execute(w, c);
  }
  // A key pressed in one frame of the frame logic (its shortcut step).
  void press(KeyEvent e) {
    w.frame.events = {e};
    w.frame.any_event = true;
    app->logic(w);
    w.frame.events.clear();
  }
  std::vector<std::string> undo_labels() {
    std::vector<std::string> out;
    for (const auto& e : session().history.undo) out.push_back(e.label);
    return out;
  }
};
