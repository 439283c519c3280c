/*
 * Draws the settings window: a page list at the left, the chosen page at the right and a Done
 * button below it. window_body handles the frame and the page number and calls back for the
 * content, which page() sends to the function of that page. The pages write straight into the
 * Settings they are given; effects beyond that, such as the clipboard, links and the history size,
 * go through the optional callbacks in PageActions.
 */
#include "dialogs/settings_window.h"

#include <imgui.h>

#include "base/version.h"
#include "kit/i18n.h"
#include "dialogs/settings_window_legal.h"
#include "kit/widgets.h"

namespace settings_window {

namespace {
constexpr const char* SITE = "https://www.kestrava.app/";
// Both tables are indexed by page number, so an added or moved page must change in the two at the
// same place.
constexpr uint32_t PAGE_ICONS[PAGE_COUNT] = {0xE272, 0xE230, 0xE628, 0xE2CE, 0xE750};
constexpr const char* PAGE_KEYS[PAGE_COUNT] = {"settings.general", "settings.files", "settings.performance",
                                               "settings.about", "settings.legal"};
constexpr const char* CMYK_PROFILE = "Kestrava SWOP (TR001)";

void section_title(std::string_view s) {
  widgets::text(s, 15.0f, widgets::LIGHT, true);
  ImGui::Dummy(ImVec2(0, 8));
}

void group_label(std::string_view s) {
  ImGui::Dummy(ImVec2(0, 6));
  widgets::text(s, 13.0f, widgets::HINT);
}

// A toolkit button drawn in its selected state while its value is the current one.
bool choice(const std::string& label, bool selected) {
  // The same unchanged parameter guards push and pop, so the style stack stays balanced even when
  // the click makes the caller change the value.
  if (selected) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
  const bool clicked = ImGui::Button(label.c_str());
  if (selected) ImGui::PopStyleColor();
  return clicked;
}

void general(Settings& s) {
  const uint8_t lang = static_cast<uint8_t>(s.lang);
  section_title(i18n::tr(lang, "settings.general"));
  group_label(i18n::tr(lang, "settings.language"));
  // Each language is named in itself rather than translated, so a reader can find it whatever
  // language is on.
  if (choice("Espa\xc3\xb1ol", s.lang == Lang::Es)) s.lang = Lang::Es;
  ImGui::SameLine();
  if (choice("English", s.lang == Lang::En)) s.lang = Lang::En;
  // The texts below already follow a language chosen above.
  const uint8_t now = static_cast<uint8_t>(s.lang);
  group_label(i18n::tr(now, "settings.updates"));
  ImGui::Checkbox(i18n::tr(now, "settings.updates.check").data(), &s.check_updates);
  widgets::hint_label(i18n::tr(now, "settings.updates.tip"));
}

void files(Settings& s) {
  const uint8_t lang = static_cast<uint8_t>(s.lang);
  section_title(i18n::tr(lang, "settings.files"));
  group_label(i18n::tr(lang, "settings.psd.depth"));
  // The two buttons are the two sides of one flag; clicking the selected one changes nothing.
  if (choice(std::string(i18n::tr(lang, "settings.bits8")), !s.psd_16bit)) s.psd_16bit = false;
  ImGui::SameLine();
  if (choice(std::string(i18n::tr(lang, "settings.bits16")), s.psd_16bit)) s.psd_16bit = true;
  widgets::hint_label(i18n::tr(lang, "settings.psd.depth.tip"));
  ImGui::Dummy(ImVec2(0, 10));
  group_label(i18n::tr(lang, "settings.autosave"));
  const float right = ImGui::GetWindowContentRegionMax().x;
  bool first = true;
  // Zero means that autosave is off and gets its own label.
  for (uint32_t minutes : {0u, 1u, 2u, 5u, 10u}) {
    const std::string label = minutes == 0 ? std::string(i18n::tr(lang, "settings.autosave.off"))
                                           : i18n::tr_args(lang, "settings.autosave.every", {minutes});
    // The row wraps onto a further line when the next button would not fit.
    if (!first) {
      const float w = ImGui::CalcTextSize(label.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
      // GetItemRectMax is in screen coordinates while right is relative to the window, so the
      // window's x is taken off. With the last button ending at 500, spacing 8, width 90 and the
      // window at 200, the next would end at 398 and stays on the row if right is 480.
      if (ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + w - ImGui::GetWindowPos().x < right)
        ImGui::SameLine();
    }
    first = false;
    // The number makes the ID, so the buttons stay distinct even if two labels read alike.
    ImGui::PushID(static_cast<int>(minutes));
    if (choice(label, s.autosave_minutes == minutes)) s.autosave_minutes = minutes;
    ImGui::PopID();
  }
  widgets::hint_label(i18n::tr(lang, "settings.autosave.tip"));
  ImGui::Dummy(ImVec2(0, 10));
  // Replaces only the export settings; the other settings keep their values.
  if (ImGui::Button(i18n::tr(lang, "settings.export.reset").data())) s.export_ = Settings::defaults().export_;
  if (ImGui::IsItemHovered()) widgets::set_tooltip("%s", i18n::tr(lang, "settings.export.reset.tip").data());
}

void performance(Settings& s, const PageActions& actions) {
  const uint8_t lang = static_cast<uint8_t>(s.lang);
  section_title(i18n::tr(lang, "settings.performance"));
  group_label(i18n::tr(lang, "settings.history"));
  // Collected first and stored after the loop, so all buttons of this frame are compared with the
  // same old value.
  uint32_t chosen = s.history_gb;
  bool first = true;
  for (uint32_t gb : {1u, 2u, 3u, 4u, 8u}) {
    if (!first) ImGui::SameLine();
    first = false;
    if (choice(std::to_string(gb) + " GB", s.history_gb == gb)) chosen = gb;
  }
  widgets::hint_label(i18n::tr(lang, "settings.history.tip"));
  // Choosing the current size again does not call back. On a real change the setting is stored
  // before the callback runs.
  if (chosen != s.history_gb) {
    s.history_gb = chosen;
    if (actions.history_changed) actions.history_changed(chosen);
  }
}

void about(Settings& s, const PageActions& actions) {
  const uint8_t lang = static_cast<uint8_t>(s.lang);
  // The product mark: the accent square with the initial.
  const ImVec2 p = ImGui::GetCursorScreenPos();
  // Reserves the mark's space in the layout, since drawing through the draw list takes up none;
  // SameLine then puts the name to its right.
  ImGui::Dummy(ImVec2(38, 38));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p, ImVec2(p.x + 38, p.y + 38), widgets::ACCENT, 9.0f);
  ImFont* f = widgets::font(20.0f, true);
  const ImVec2 ks = f->CalcTextSizeA(22.0f, FLT_MAX, 0, "K");
  // Centres the letter by its measured size: one 14 wide starts (38 - 14) * 0.5 = 12 from the
  // square's left edge.
  dl->AddText(f, 22.0f, ImVec2(p.x + (38 - ks.x) * 0.5f, p.y + (38 - ks.y) * 0.5f), widgets::DARK, "K");
  ImGui::SameLine();
  // The group makes name and version one item, so the second line starts under the name and not
  // under the mark.
  ImGui::BeginGroup();
  widgets::text(i18n::tr(lang, "app.name"), 20.0f, widgets::LIGHT, true);
  widgets::text(i18n::tr_args(lang, "settings.version", {version_text()}), 13.0f, widgets::HINT);
  ImGui::EndGroup();
  ImGui::Dummy(ImVec2(0, 12));
  widgets::hint_label(i18n::tr(lang, "settings.about.body"));
  ImGui::Dummy(ImVec2(0, 10));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(14, 6));
  // EndTable may be called only when BeginTable returned true, while the spacing pushed above is
  // popped in either case.
  if (ImGui::BeginTable("about-facts", 2, ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    widgets::text(i18n::tr(lang, "settings.system"), 13.0f, widgets::HINT);
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(system_text().c_str());
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    widgets::text(i18n::tr(lang, "settings.cmyk.profile"), 13.0f, widgets::HINT);
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(CMYK_PROFILE);
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
  ImGui::Dummy(ImVec2(0, 12));
  const std::string copy = widgets::utf8(0xE1CA) + "  " + std::string(i18n::tr(lang, "settings.copy.info"));
  // The click counts only when a clipboard callback was given; the button is drawn regardless.
  if (ImGui::Button(copy.c_str()) && actions.copy_to_clipboard) actions.copy_to_clipboard(copy_info_text(lang));
  if (ImGui::IsItemHovered()) widgets::set_tooltip("%s", i18n::tr(lang, "settings.copy.info.tip").data());
  ImGui::Dummy(ImVec2(0, 14));
  widgets::text(i18n::tr(lang, "settings.copyright"), 12.0f, widgets::DIM);
}

void licence_text(std::string_view text) {
  ImGui::PushFont(widgets::font(10.5f));
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(widgets::HINT));
  // Position 0 wraps at the right edge of the content region.
  ImGui::PushTextWrapPos(0.0f);
  // Long texts go line by line so that no single label grows past the toolkit's vertex limits.
  size_t start = 0;
  // "a\n\nb" gives "a", an empty line and "b"; the last step sets start to 5, past the size of 4,
  // and ends the loop. A text ending in a line break yields one more empty line, drawn as a small
  // gap.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (line.empty()) ImGui::Dummy(ImVec2(0, 4));
    else ImGui::TextUnformatted(line.data(), line.data() + line.size());
    start = end + 1;
  }
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

void legal_page(Settings& s, const PageActions& actions) {
  const uint8_t lang = static_cast<uint8_t>(s.lang);
  section_title(i18n::tr(lang, "settings.legal"));
  auto subtitle = [](std::string_view t) { widgets::text(t, 13.5f, widgets::LIGHT, true); };
  // Plain text made to act as a link. The hover and click tests refer to the last item, so nothing
  // may be drawn between the text and them.
  auto link = [&](const char* key, bool privacy) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(widgets::ACCENT));
    ImGui::TextUnformatted(i18n::tr(lang, key).data());
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (ImGui::IsItemClicked() && actions.open_link) actions.open_link(legal_link(lang, privacy));
  };
  subtitle(i18n::tr(lang, "settings.legal.terms.title"));
  widgets::hint_label(i18n::tr(lang, "settings.legal.terms"));
  link("settings.legal.terms.full", false);
  ImGui::Dummy(ImVec2(0, 12));
  subtitle(i18n::tr(lang, "settings.legal.privacy.title"));
  widgets::hint_label(i18n::tr(lang, "settings.legal.privacy"));
  link("settings.legal.privacy.full", true);
  ImGui::Dummy(ImVec2(0, 12));
  subtitle(i18n::tr(lang, "settings.legal.credits"));
  for (const char* k : {"settings.legal.font", "settings.legal.icons", "settings.legal.film", "settings.legal.swop",
                        "settings.legal.libraw", "settings.legal.lensfun"})
    widgets::hint_label(i18n::tr(lang, k));
  ImGui::Dummy(ImVec2(0, 8));
  // The licence texts are laid out only while their header is open, which spares the frame the
  // long ones.
  if (ImGui::CollapsingHeader(i18n::tr(lang, "settings.legal.font.text").data())) {
    licence_text(legal::font_licence());
    ImGui::Dummy(ImVec2(0, 8));
    licence_text(legal::keys_font_licence());
  }
  if (ImGui::CollapsingHeader(i18n::tr(lang, "settings.legal.libraw.text").data()))
    licence_text(legal::libraw_licence());
  if (ImGui::CollapsingHeader(i18n::tr(lang, "settings.legal.lensfun.text").data()))
    licence_text(legal::lensfun_licence());
  // ImGui takes the ID from "###packages" alone, so the header stays open or closed when the
  // language or the count changes its visible label.
  const std::string packages =
      i18n::tr_args(lang, "settings.legal.packages", {legal::line_count(legal::package_list())}) + "###packages";
  if (ImGui::CollapsingHeader(packages.c_str())) {
    widgets::hint_label(i18n::tr(lang, "settings.legal.packages.tip"));
    licence_text(legal::package_list());
  }
}
}  // namespace

std::string version_text() { return std::string(version::TEXT) + " (build 1)"; }

std::string system_text() { return std::string("linux \xc2\xb7 ") + version::architecture(); }

// Two lines: name with version, then system, the same facts as the About page shows.
std::string copy_info_text(uint8_t lang) {
  return std::string(i18n::tr(lang, "app.name")) + " " + version_text() + "\n" + system_text();
}

std::string legal_link(uint8_t lang, bool privacy) {
  // Spanish has its own pages; any other language value gets the ones at the site's root.
  if (lang == i18n::SPANISH) return std::string(SITE) + (privacy ? "es/privacidad.html" : "es/terminos.html");
  return std::string(SITE) + (privacy ? "privacy.html" : "terms.html");
}

void page(uint8_t which, Settings& s, const PageActions& actions) {
  switch (which) {
    case GENERAL: general(s); break;
    case FILES: files(s); break;
    case PERFORMANCE: performance(s, actions); break;
    case ABOUT: about(s, actions); break;
    case LEGAL: legal_page(s, actions); break;
    // An unknown number draws an empty page.
    default: break;
  }
}

void window_body(uint8_t lang, uint8_t& current, bool& done, const std::function<void(uint8_t)>& draw_page) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ImGui::BeginChild("settings-pages", ImVec2(180, 480), false, ImGuiWindowFlags_NoScrollbar);
  // Popped as soon as the child has begun, so the entries inside use the normal spacing.
  ImGui::PopStyleVar();
  ImGui::Dummy(ImVec2(0, 20));
  ImGui::Dummy(ImVec2(18, 0));
  ImGui::SameLine(0, 0);
  widgets::text(i18n::tr(lang, "settings.title"), 16.0f, widgets::LIGHT, true);
  ImGui::Dummy(ImVec2(0, 14));
  for (uint8_t p = 0; p < PAGE_COUNT; ++p) {
    ImGui::Dummy(ImVec2(10, 0));
    ImGui::SameLine(0, 0);
    // The part from "##" on is not shown; it keeps the entries' IDs apart even if two page names
    // match.
    const std::string label = widgets::utf8(PAGE_ICONS[p]) + "  " + std::string(i18n::tr(lang, PAGE_KEYS[p])) +
                              "##page" + std::to_string(p);
    ImGui::PushFont(widgets::font(13.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(p == current ? widgets::ACCENT : widgets::LIGHT));
    // A click changes current before the page area below is drawn, so the new page appears in this
    // same frame; an entry's text colour was chosen before its click and follows in the next.
    if (ImGui::Selectable(label.c_str(), p == current, 0, ImVec2(160, 30))) current = p;
    ImGui::PopStyleColor();
    ImGui::PopFont();
  }
  ImGui::EndChild();
  ImGui::SameLine(0, 0);
  const ImVec2 a = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddLine(a, ImVec2(a.x, a.y + 480), ImGui::GetColorU32(ImGuiCol_Separator));
  // Takes up the space of the line, which the draw list paints without moving the cursor.
  ImGui::Dummy(ImVec2(1, 480));
  ImGui::SameLine(0, 0);
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(500, 20));
  // The page number in the name gives each page its own child window and so its own scroll
  // position.
  const std::string area = "settings-page-" + std::to_string(current);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(20, 0));
  if (ImGui::BeginChild(area.c_str(), ImVec2(500, 390), false, ImGuiWindowFlags_AlwaysUseWindowPadding))
    draw_page(current);
  // Called whatever BeginChild returned, as ImGui requires; only the drawing of the page depends
  // on the result.
  ImGui::EndChild();
  ImGui::PopStyleVar();
  ImGui::Dummy(ImVec2(0, 10));
  const std::string done_label(i18n::tr(lang, "settings.done"));
  ImGui::PushFont(widgets::font(13.0f, true));
  const float w = ImGui::CalcTextSize(done_label.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
  ImGui::PopFont();
  // Leaves the page's padding of 20 at the right: a button 80 wide starts 500 - 20 - 80 = 400 from
  // the group's left edge.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 500 - 20 - w);
  // Only ever set here, so the caller must start each frame with false.
  if (widgets::primary_button(done_label)) done = true;
  ImGui::EndGroup();
}

}  // namespace settings_window

namespace legal {
// Counts lines whether or not the last one ends in a line break: "a\nb" and "a\nb\n" both give 2,
// because the break at the end is taken off again. An empty text has 0 lines, which also keeps
// back() from being called on it.
size_t line_count(std::string_view text) {
  if (text.empty()) return 0;
  size_t n = 1;
  for (char c : text)
    if (c == '\n') ++n;
  if (text.back() == '\n') --n;
  return n;
}
}  // namespace legal
