#pragma once
// The tool column and the tool options bar drawn alone in an interface context without a window, over an App
// with English texts: frames with a pointer, buttons, press times and keys set by hand, and what the frame drew
// read back from its draw lists (texts with their places, filled shapes by colour).
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "host/library_seam.h"

struct DrawnText {
  std::string text;
  float x0, y0, x1, y1;
  ImU32 colour = 0;  // of its first glyph
};

// The texts a draw list holds, in drawing order: glyph quads are matched to the atlas's glyphs by their texture
// corner; neighbouring glyphs on one line make one text.
inline std::vector<DrawnText> drawn_texts(const ImDrawList* dl) {
  std::map<std::pair<float, float>, uint32_t> by_uv;
  for (ImFont* f : ImGui::GetIO().Fonts->Fonts)
    for (const ImFontGlyph& g : f->Glyphs) by_uv.emplace(std::make_pair(g.U0, g.V0), g.Codepoint);
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  std::vector<DrawnText> out;
  const ImDrawVert* v = dl->VtxBuffer.Data;
  const int n = dl->VtxBuffer.Size;
  for (int i = 0; i + 3 < n;) {
    const bool glyph_quad = (v[i].uv.x != white.x || v[i].uv.y != white.y) && v[i].pos.y == v[i + 1].pos.y &&
                            v[i].uv.y == v[i + 1].uv.y && v[i + 2].pos.x == v[i + 1].pos.x;
    auto it = glyph_quad ? by_uv.find({v[i].uv.x, v[i].uv.y}) : by_uv.end();
    if (it == by_uv.end()) {
      ++i;
      continue;
    }
    const uint32_t cp = it->second;
    std::string bytes;
    if (cp < 0x80) bytes += char(cp);
    else if (cp < 0x800) bytes += {char(0xC0 | (cp >> 6)), char(0x80 | (cp & 0x3F))};
    else bytes += {char(0xE0 | (cp >> 12)), char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F))};
    const float x0 = v[i].pos.x, y0 = v[i].pos.y, x1 = v[i + 2].pos.x, y1 = v[i + 2].pos.y;
    DrawnText* last = out.empty() ? nullptr : &out.back();
    // A gap of up to a few spaces still belongs to the same text (spaces draw no quad).
    // Glyph boxes differ in height; one line's boxes overlap vertically.
    const bool same_line = last && y0 < last->y1 && y1 > last->y0;
    // Blanks inside a text leave gaps of a few pixels; separate items stand 8 px apart.
    // Scaled glyphs (11.5 px from a larger bake) overlap their neighbours by a little over a pixel.
    if (same_line && x0 >= last->x1 - 1.5f && x0 - last->x1 < 6.5f) {
      if (x0 - last->x1 > 2.0f) last->text += ' ';
      last->text += bytes;
      last->x1 = x1;
      last->y1 = std::max(last->y1, y1);
    } else {
      out.push_back({bytes, x0, y0, x1, y1, v[i].col});
    }
    i += 4;
  }
  return out;
}

// Horizontal runs of vertices of one colour, split where they are more than `gap` apart: the shapes filled in
// that colour, as (left, right) pairs in x order.
inline std::vector<std::pair<float, float>> colour_runs(const ImDrawList* dl, ImU32 colour, float gap = 3.0f) {
  std::vector<float> xs;
  for (const ImDrawVert& v : dl->VtxBuffer)
    if (v.col == colour) xs.push_back(v.pos.x);
  std::sort(xs.begin(), xs.end());
  std::vector<std::pair<float, float>> runs;
  for (float x : xs) {
    if (runs.empty() || x - runs.back().second > gap) runs.push_back({x, x});
    else runs.back().second = x;
  }
  return runs;
}

// Whether a vertex of that colour lies within `tolerance` of the point.
inline bool vertex_near(const ImDrawList* dl, ImVec2 p, ImU32 colour, float tolerance = 1.0f) {
  for (const ImDrawVert& v : dl->VtxBuffer)
    if (v.col == colour && std::abs(v.pos.x - p.x) <= tolerance && std::abs(v.pos.y - p.y) <= tolerance) return true;
  return false;
}

struct Pointer {
  std::optional<ImVec2> at;  // none: outside the window
  bool down[3] = {false, false, false};
  float seconds = 1.0f / 60.0f;  // the frame's length
  bool escape = false;
  bool shift = false;
};

class ToolUiTest : public ::testing::Test, public TestHost {
 protected:
  // English, and the library as the program starts, until a document opens.
  static TestAppOptions options() { return {.lang = Lang::En}; }
  ToolUiTest() : TestHost(options()) {}
  static constexpr int ESCAPE_KEY = 301;

  void SetUp() override {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.KeyMap[ImGuiKey_Escape] = ESCAPE_KEY;
  }

  // A fresh App for the next case of a table, set up as the first one was.
  void restart() {
    TestHost::restart();
    SetUp();
  }

  void open_document(const std::string& name = "photo") {
    app->documents.add_document(small_session(name));
    feature::Context(*app).library().show(false);
  }

  // One frame in which `draw` runs in a window at (0, 0) of the given size; returns that window's draw list
  // (valid until the next frame).
  const ImDrawList* frame(const std::function<void(feature::Context&)>& draw, ImVec2 size, Pointer p = {},
                          const char* name = "##tool-ui") {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(std::max(size.x, 1600.0f), std::max(size.y, 1000.0f));
    io.DeltaTime = p.seconds;
    io.MousePos = p.at.value_or(ImVec2(-FLT_MAX, -FLT_MAX));
    for (int b = 0; b < 3; ++b) io.MouseDown[b] = p.down[b];
    io.KeysDown[ESCAPE_KEY] = p.escape;
    w.frame.events.clear();
    if (p.escape) w.frame.events.push_back(KeyEvent::press(SpecialKey::Escape));
    io.KeyShift = p.shift;
    w.now += p.seconds;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(size);
    ImGui::Begin(name, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    feature::Context cx(*app, w);
    draw(cx);
    const ImDrawList* dl = ImGui::GetWindowDrawList();
    ImGui::End();
    ImGui::Render();
    return dl;
  }

  // Every draw list of the last frame, in drawing order (pop-ups and tooltips after the window).
  static std::vector<const ImDrawList*> all_lists() {
    std::vector<const ImDrawList*> out;
    ImDrawData* d = ImGui::GetDrawData();
    for (int i = 0; d && i < d->CmdListsCount; ++i) out.push_back(d->CmdLists[i]);
    return out;
  }
  static std::vector<DrawnText> all_texts() {
    std::vector<DrawnText> out;
    for (const ImDrawList* dl : all_lists())
      for (DrawnText& t : drawn_texts(dl)) out.push_back(std::move(t));
    return out;
  }
  // Spaces draw nothing, so texts are compared without them.
  static std::string unspaced(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
  }
  static bool shows(const std::string& text) {
    for (const DrawnText& t : all_texts())
      if (unspaced(t.text).find(unspaced(text)) != std::string::npos) return true;
    return false;
  }

};
