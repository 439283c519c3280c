#pragma once
// Finding a text the last frame drew, for tests that click on what they read: the last (top-most) drawing
// of it, compared without spaces (small fonts draw them too narrow to be read back).
#include <imgui.h>

#include <algorithm>
#include <optional>
#include <string>

#include "tools/tool_ui_fixture.h"

inline std::optional<ImVec2> top_text_at(const std::string& s) {
  const auto bare = [](std::string t) {
    t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
    return t;
  };
  std::optional<ImVec2> found;
  ImDrawData* dd = ImGui::GetDrawData();
  for (int i = 0; dd && i < dd->CmdListsCount; ++i)
    for (const DrawnText& t : drawn_texts(dd->CmdLists[i]))
      if (bare(t.text) == bare(s)) found = ImVec2((t.x0 + t.x1) / 2, (t.y0 + t.y1) / 2);
  return found;
}
