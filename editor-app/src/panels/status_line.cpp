/*
 * Builds the line's texts and draws them in one pass: the document's facts run from the left,
 * while the update button and then the busy tasks are placed from the right edge leftwards. Clicks
 * go back to the caller through two callbacks. Drawing relies on the order in which the facts are
 * listed.
 */
#include "panels/status_line.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kit/i18n.h"
#include "kit/one_line_label.h"
#include "kit/theme.h"
#include "kit/widgets.h"

namespace status_line {

namespace {
// Null means that no profile is named, as for gray and Lab, and mode_text then leaves out the
// separator as well.
const char* profile_name(const StatusDocument& d) {
  if (d.mode == Mode::Cmyk) return "Kestrava SWOP (TR001)";
  if (d.mode != Mode::Rgb) return nullptr;
  switch (d.space) {
    case Space::Srgb: return "sRGB IEC61966-2.1";
    case Space::AdobeRgb: return "Adobe RGB (1998)";
    case Space::ProPhoto: return "ProPhoto RGB";
    case Space::DisplayP3: return "Display P3";
  }
  return nullptr;
}
}  // namespace

std::string mode_text(uint8_t lang, const StatusDocument& d) {
  std::string mode;
  switch (d.mode) {
    case Mode::Rgb: mode = "RGB"; break;
    case Mode::Gray: mode = i18n::tr(lang, "channel.gray"); break;
    case Mode::Lab: mode = "Lab"; break;
    case Mode::Cmyk: mode = "CMYK"; break;
  }
  // The document's own depth wins; the setting counts only where the document has none.
  const int bits = d.sixteen_bit.value_or(d.settings_16bit) ? 16 : 8;
  std::string out = mode + "/" + std::to_string(bits);
  if (const char* p = profile_name(d)) out += std::string(" \xc2\xb7 ") + p;
  return out;
}

// Below 10 percent one decimal is kept: 0.05 gives 5.0 and 0.667 gives 67. The test is on the
// unrounded value, so 0.0999 still prints as 10.0.
std::string zoom_text(uint8_t lang, float zoom) {
  const double percent = static_cast<double>(zoom) * 100.0;
  char buf[32];
  if (percent < 10.0) std::snprintf(buf, sizeof buf, "%.1f", percent);
  else std::snprintf(buf, sizeof buf, "%.0f", percent);
  return i18n::tr_args(lang, "status.zoom", {std::string(buf)});
}

// draw finds the mode text at index 1 and the preview note at the end, so a new fact belongs after
// the mode and before the note.
std::vector<std::string> items(uint8_t lang, const StatusDocument& d) {
  std::vector<std::string> out;
  out.push_back(std::to_string(d.width) + " \xc3\x97 " + std::to_string(d.height) + " px");
  out.push_back(mode_text(lang, d));
  out.push_back(zoom_text(lang, d.zoom));
  if (d.layer) out.push_back(i18n::tr_args(lang, "status.layer", {kit::one_line_label(*d.layer)}));
  if (d.reduced_preview) out.emplace_back(i18n::tr(lang, "preview.note"));
  return out;
}

// This value must be ruled out before bar_fraction is asked, which would show it as a full bar.
Progress progress_kind(uint32_t t) { return t == 0xFFFFFFFFu ? Progress::Spinner : Progress::Bar; }
// Progress counts in thousandths: 250 gives 0.25, and 1200 is held at 1.
float bar_fraction(uint32_t t) { return std::min(1.0f, static_cast<float>(t) / 1000.0f); }

void draw(uint8_t lang, const std::optional<StatusDocument>& doc, const std::vector<BusyTask>& tasks,
          const StatusUpdate* release, const std::function<void(const std::string&)>& stop,
          const std::function<void()>& open_update) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float height = ImGui::GetContentRegionAvail().y;
  const float left = origin.x;
  const float right = origin.x + ImGui::GetContentRegionAvail().x;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImFont* small = widgets::font(11.5f);
  const float fs = 11.5f;
  auto centre_y = [&](float h) { return origin.y + (height - h) * 0.5f; };
  // Left: the document's facts, 16 points apart.
  if (doc) {
    float x = left;
    const std::vector<std::string> its = items(lang, *doc);
    for (size_t i = 0; i < its.size(); ++i) {
      theme::want_glyphs(its[i]);
      const ImVec2 ts = small->CalcTextSizeA(fs, FLT_MAX, 0, its[i].c_str());
      const bool note = doc->reduced_preview && i + 1 == its.size();
      ImGui::SetCursorScreenPos(ImVec2(x, centre_y(ts.y)));
      ImGui::PushFont(small);
      ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(note ? widgets::DIM : widgets::HINT));
      ImGui::TextUnformatted(its[i].c_str());
      ImGui::PopStyleColor();
      ImGui::PopFont();
      // The hover test still refers to the text, as the pops before it submit no item.
      if (i == 1 && ImGui::IsItemHovered()) widgets::set_tooltip("%s", i18n::tr(lang, "status.mode.tip").data());
      x += ts.x + 16.0f;
    }
  }
  // Right, leftwards: the update button, then the busy tasks.
  float x = right;
  if (release) {
    const std::string label = widgets::utf8(0xE20C) + "  " + i18n::tr_args(lang, "update.bar", {release->version});
    ImFont* sb = widgets::font(11.5f, true);
    const ImVec2 ts = sb->CalcTextSizeA(11.5f, FLT_MAX, 0, label.c_str());
    const ImVec2 size(ts.x + 20.0f, ts.y + 6.0f);
    x -= size.x;
    ImGui::SetCursorScreenPos(ImVec2(x, centre_y(size.y)));
    const bool clicked = ImGui::InvisibleButton("update-button", size);
    const bool hovered = ImGui::IsItemHovered(), held = ImGui::IsItemActive();
    const ImVec2 p = ImGui::GetItemRectMin();
    const ImU32 fill = held ? IM_COL32(214, 142, 40, 255) : hovered ? IM_COL32(247, 187, 94, 255) : widgets::ACCENT;
    dl->AddRectFilled(p, ImVec2(p.x + size.x, p.y + size.y), fill, std::min(size.y * 0.5f, 255.0f));
    dl->AddText(sb, 11.5f, ImVec2(p.x + 10.0f, p.y + 3.0f), widgets::DARK, label.c_str());
    if (hovered) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      widgets::set_tooltip("%s", release->tooltip.c_str());
    }
    if (clicked && open_update) open_update();
    x -= 8.0f;
  }
  // Stop requests are gathered and passed on only after the loop, so a callback that changes the
  // task list cannot disturb the iteration.
  std::vector<std::string> stops;
  for (const BusyTask& t : tasks) {
    // The stop buttons share one name, so the task's id tells them apart.
    ImGui::PushID(t.id.c_str());
    if (t.stoppable) {
      x -= 18.0f;
      ImGui::SetCursorScreenPos(ImVec2(x, centre_y(18.0f)));
      if (widgets::icon_button("stop", widgets::utf8(0xE4F6), i18n::tr(lang, "busy.cancel"), false, true, 18.0f))
        stops.push_back(t.id);
      x -= 4.0f;
    }
    if (progress_kind(t.progress) == Progress::Spinner) {
      x -= 12.0f;
      ImGui::SetCursorScreenPos(ImVec2(x, centre_y(12.0f)));
      widgets::spinner(12.0f, widgets::ACCENT);
    } else {
      x -= 70.0f;
      ImGui::SetCursorScreenPos(ImVec2(x, centre_y(6.0f)));
      widgets::progress_bar(bar_fraction(t.progress), 70.0f, 6.0f, widgets::ACCENT);
    }
    const std::string label = kit::one_line_label(t.label);
    theme::want_glyphs(label);
    const ImVec2 ts = small->CalcTextSizeA(fs, FLT_MAX, 0, label.c_str());
    x -= 6.0f + ts.x;
    dl->AddText(small, fs, ImVec2(x, centre_y(ts.y)), widgets::ACCENT, label.c_str());
    // A stoppable task with a spinner takes 18 + 4 + 12 + 6 + 8 = 48 points plus its label, one
    // with a bar 106.
    x -= 8.0f;
    ImGui::PopID();
  }
  if (stop)
    for (const std::string& s : stops) stop(s);
  (void)left;
}

}  // namespace status_line
