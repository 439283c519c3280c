#pragma once
// The side column drawn alone in a window of its own over an App with English texts: frames with a pointer,
// modifiers, typed text and keys set by hand, thumbnails made by counting textures, and the rows' records.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "counting_textures.h"
#include "layer_stacks.h"
#include "panels/layers_state.h"
#include "panels/side_column.h"
#include "kit/widgets.h"
#include "tools/tool_ui_fixture.h"

struct Input {
  std::optional<ImVec2> at;
  bool left = false, right = false;
  bool shift = false, ctrl = false, alt = false;
  bool enter = false, escape = false;
  std::string typed{};
};

class SideColumnTest : public ToolUiTest {
 protected:
  static constexpr int ENTER_KEY = 302;
  static constexpr float WIDTH = 320, HEIGHT = 900;

  void SetUp() override {
    ToolUiTest::SetUp();
    ImGui::GetIO().KeyMap[ImGuiKey_Enter] = ENTER_KEY;
    st().hooks = textures.hooks();
  }

  LayersPanelState& st() { return feature::Context(*app).state<LayersPanelState>(); }
  OpenDocument& open(Document d, const std::string& name = "doc") {
    app->documents.add_document(Session(std::move(d), name));
    return *app->documents.active_tab;
  }
  Session& session() { return app->documents.active_tab->session; }
  Document& doc() { return app->documents.active_tab->session.document; }

  // One frame of the column; the frame logic's end of a gesture follows when no button is held.
  void column(const Input& in = {}) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = in.ctrl;
    io.KeyAlt = in.alt;
    io.KeysDown[ENTER_KEY] = in.enter;
    if (!in.typed.empty()) io.AddInputCharactersUTF8(in.typed.c_str());
    Pointer p;
    p.at = in.at;
    p.down[0] = in.left;
    p.down[1] = in.right;
    p.escape = in.escape;
    p.shift = in.shift;
    frame([](feature::Context& cx) { side_column::side_panel_column(cx); }, ImVec2(WIDTH, height), p, "##side");
    if (!in.left && !in.right) app->tools.end_gesture_step();
  }
  // A click: pressed in one frame, let go in the next.
  // The pointer comes to the place in a frame of its own first, as a real one does.
  void click(ImVec2 at, Input mods = {}) {
    mods.at = at;
    column(mods);
    mods.left = true;
    column(mods);
    mods.left = false;
    column(mods);
  }
  void right_click(ImVec2 at) {
    column({.at = at});
    column({.at = at, .right = true});
    column({.at = at});
  }
  // A drag from one point to another over several frames, let go at the end.
  void drag(ImVec2 from, ImVec2 to, int steps = 8) {
    column({.at = from});
    column({.at = from, .left = true});
    for (int i = 1; i <= steps; ++i) {
      const float t = float(i) / float(steps);
      column({.at = ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t), .left = true});
    }
    column({.at = to});
  }

  // The record of a layer's row in the last frame.
  const layers::LayerDropTarget* row(uint64_t id) {
    for (const auto& r : st().rows)
      if (r.layer_id == id) return &r;
    return nullptr;
  }
  ImVec2 row_point(uint64_t id, float fx, float fy) {
    const auto* r = row(id);
    EXPECT_TRUE(r) << "no row for layer " << id;
    if (!r) return ImVec2(-100, -100);
    return ImVec2(r->x0 + (r->x1 - r->x0) * fx, r->y0 + (r->y1 - r->y0) * fy);
  }
  ImVec2 row_at(uint64_t id, float dx, float fy) {
    const auto* r = row(id);
    EXPECT_TRUE(r) << "no row for layer " << id;
    if (!r) return ImVec2(-100, -100);
    return ImVec2(r->x0 + dx, r->y0 + (r->y1 - r->y0) * fy);
  }
  // Where a text was drawn in the last frame (its centre), if it was.
  static std::optional<ImVec2> text_at(const std::string& text) {
    for (const DrawnText& t : all_texts())
      if (unspaced(t.text) == unspaced(text)) return ImVec2((t.x0 + t.x1) * 0.5f, (t.y0 + t.y1) * 0.5f);
    return std::nullopt;
  }
  // The smallest x of the vertices of a colour between two heights, over every list of the last frame.
  static std::optional<float> min_x(ImU32 colour, float y0, float y1) {
    std::optional<float> out;
    for (const ImDrawList* dl : all_lists())
      for (const ImDrawVert& v : dl->VtxBuffer)
        if (v.col == colour && v.pos.y >= y0 && v.pos.y <= y1) out = std::min(out.value_or(v.pos.x), v.pos.x);
    return out;
  }
  static bool vertex_in(ImU32 colour, ImVec2 a, ImVec2 b) {
    for (const ImDrawList* dl : all_lists())
      for (const ImDrawVert& v : dl->VtxBuffer)
        if (v.col == colour && v.pos.x >= a.x && v.pos.x <= b.x && v.pos.y >= a.y && v.pos.y <= b.y) return true;
    return false;
  }
  // The centre of a glyph or text drawn in the last frame, by its exact text.
  static std::optional<ImVec2> glyph_at(const std::string& text) {
    for (const DrawnText& t : all_texts())
      if (t.text == text) return ImVec2((t.x0 + t.x1) * 0.5f, (t.y0 + t.y1) * 0.5f);
    return std::nullopt;
  }
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const HistoryEntry& e : app->documents.active_tab->session.history.undo) out.push_back(e.label);
    return out;
  }

  CountingTextures textures;
  // The column's height; a test of sections low in the column may give it more room.
  float height = HEIGHT;
};
