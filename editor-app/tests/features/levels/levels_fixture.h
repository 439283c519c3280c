#pragma once
// The adjustment column drawn alone over an App with English texts, an adjustment layer active over a photo
// layer, a levels input published by hand (no worker), and the places of the levels editor's parts read back
// from what the frame drew.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <memory>
#include <vector>

#include "features/levels/levels_input.h"
#include "features/levels/adjustments_panel.h"
#include "tools/tool_ui_fixture.h"

class LevelsTest : public ToolUiTest {
 protected:
  static constexpr float WIDTH = 340, HEIGHT = 1800;
  static constexpr int ENTER_KEY = 302;
  static constexpr ImU32 BLACK_FILL = IM_COL32(16, 16, 16, 255);
  static constexpr ImU32 MID_FILL = IM_COL32(128, 128, 128, 255);
  static constexpr ImU32 VEIL = IM_COL32(0, 0, 0, 110);

  void SetUp() override {
    ToolUiTest::SetUp();
    ImGui::GetIO().KeyMap[ImGuiKey_Enter] = ENTER_KEY;
    // Workers are held, never run: the tests publish what the levels receive themselves.
    app->background.spawner = [this](const std::string& name, std::function<void()> body) {
      started.emplace_back(name, std::move(body));
      return true;
    };
  }

  void open_adjustment(Mode mode = Mode::Rgb) {
    open_document();
    doc().mode = mode;
    doc().add_adjustment_layer("Adjust 1");
    tab().session.sync_reduced();
  }
  OpenDocument& tab() { return *app->documents.active_tab; }
  Document& doc() { return tab().session.document; }
  Adjustments& settings() { return *doc().active_layer()->adjustments(); }
  Level& master() { return settings().levels.levels[0]; }
  size_t steps() { return tab().session.history.undo.size(); }
  LevelsInputState& input_state() { return feature::Context(*app).state<LevelsInputState>(); }

  // Publishes samples as what the active layer's levels receive now.
  void publish(std::vector<Vec3> samples) {
    auto in = std::make_shared<LevelsInput>();
    in->count = samples.size();
    in->samples = std::move(samples);
    in->key = *levels_input_key(doc(), tab().id(), doc().active);
    in->mode = doc().mode;
    input_state().published = std::move(in);
  }

  const ImDrawList* column(Pointer p = {}, bool alt = false) {
    ImGui::GetIO().KeyAlt = alt;
    const ImDrawList* dl =
        frame([](feature::Context& cx) { adjustment_column(cx); }, ImVec2(WIDTH, HEIGHT), p, "##side");
    if (!p.down[0]) app->tools.end_gesture_step();
    return dl;
  }
  // Two frames: the box takes its height from the frame before.
  const ImDrawList* settle() {
    column();
    return column();
  }

  // The apex of a triangle: the topmost vertex of its fill, the input strip's before the output strip's.
  // (The editors draw in the adjustment box, a child window with a draw list of its own: every list is read.)
  static std::vector<ImVec2> apexes(const ImDrawList*, ImU32 fill) {
    std::vector<ImVec2> tops;
    std::vector<ImDrawVert> verts;
    for (const ImDrawList* l : all_lists()) verts.insert(verts.end(), l->VtxBuffer.begin(), l->VtxBuffer.end());
    for (const ImDrawVert& v : verts) {
      if (v.col != fill) continue;
      bool merged = false;
      for (ImVec2& t : tops)
        if (std::abs(t.x - v.pos.x) < 7.0f && std::abs(t.y - v.pos.y) < 12.0f) {
          if (v.pos.y < t.y) t = v.pos;
          merged = true;
        }
      if (!merged) tops.push_back(v.pos);
    }
    std::sort(tops.begin(), tops.end(), [](ImVec2 a, ImVec2 b) { return a.y < b.y; });
    return tops;
  }
  ImVec2 input_apex(ImU32 fill) {
    const std::vector<ImVec2> a = apexes(settle(), fill);
    EXPECT_FALSE(a.empty());
    return a.empty() ? ImVec2() : ImVec2(a.front().x, a.front().y + 5.0f);
  }

  void drag(ImVec2 from, ImVec2 to, bool alt = false) {
    column(Pointer{from}, alt);
    column(Pointer{from, {true, false, false}}, alt);
    for (int i = 1; i <= 6; ++i) {
      const float t = float(i) / 6.0f;
      column(Pointer{ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t), {true, false, false}}, alt);
    }
    column(Pointer{to}, alt);
  }
  void click(ImVec2 at) {
    column(Pointer{at});
    column(Pointer{at, {true, false, false}});
    column(Pointer{at});
  }
  void double_click(ImVec2 at) {
    column(Pointer{at});
    column(Pointer{at, {true, false, false}});
    column(Pointer{at});
    column(Pointer{at, {true, false, false}});
    column(Pointer{at});
  }
  static std::optional<DrawnText> text_at_line_of(const std::string& text, const std::string& beside) {
    const std::vector<DrawnText> all = all_texts();
    for (const DrawnText& b : all)
      if (unspaced(b.text) == unspaced(beside))
        for (const DrawnText& t : all)
          if (unspaced(t.text) == unspaced(text) && std::abs(t.y0 - b.y0) < 4.0f && t.x0 > b.x0) return t;
    return std::nullopt;
  }
  // A text on the line of a text that ends with `beside` (a button after its icon glyph).
  static std::optional<DrawnText> text_beside_ending(const std::string& text, const std::string& beside) {
    const std::optional<DrawnText> b = find_ending(beside);
    if (!b) return std::nullopt;
    for (const DrawnText& t : all_texts())
      if (unspaced(t.text) == unspaced(text) && std::abs((t.y0 + t.y1) - (b->y0 + b->y1)) < 12.0f && t.x0 > b->x0)
        return t;
    return std::nullopt;
  }
  static std::optional<DrawnText> find_text(const std::string& s) {
    for (const DrawnText& t : all_texts())
      if (unspaced(t.text) == unspaced(s)) return t;
    return std::nullopt;
  }
  // A text that ends with `s` (a button label after its icon glyph).
  static std::optional<DrawnText> find_ending(const std::string& s) {
    const std::string want = unspaced(s);
    for (const DrawnText& t : all_texts()) {
      const std::string u = unspaced(t.text);
      if (u.size() >= want.size() && u.compare(u.size() - want.size(), want.size(), want) == 0) return t;
    }
    return std::nullopt;
  }
  // Horizontal runs of a colour over every list of the last frame.
  static std::vector<std::pair<float, float>> runs(ImU32 colour) {
    ImDrawList merged(ImGui::GetDrawListSharedData());
    for (const ImDrawList* l : all_lists()) merged.VtxBuffer.reserve(merged.VtxBuffer.Size + l->VtxBuffer.Size);
    for (const ImDrawList* l : all_lists())
      for (const ImDrawVert& v : l->VtxBuffer) merged.VtxBuffer.push_back(v);
    return colour_runs(&merged, colour);
  }
  static ImVec2 centre(const DrawnText& t) { return ImVec2((t.x0 + t.x1) / 2, (t.y0 + t.y1) / 2); }

  std::vector<std::pair<std::string, std::function<void()>>> started;
};
