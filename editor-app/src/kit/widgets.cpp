/*
 * Draws the interface's shared small parts, such as styled text, buttons, tooltips and progress
 * marks, and builds the shortcut texts and icon list that go with them. The drawing functions need
 * a current ImGui frame; they pick a baked theme font, push their style, submit an item and pop
 * the style again, so nothing leaks into what follows. The tooltip functions share one wrap width.
 * The options bar's language and the brand mark's texture live in a memory per interface context,
 * created on first write and erased by a hook when that context shuts down.
 */
#include "kit/widgets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <span>
#include <unordered_map>

#include "shell/embedded_assets.h"
#include "shell/icon.h"
#include "kit/i18n.h"
#include "shell/ui_renderer.h"
#include "kit/theme.h"

namespace widgets {

namespace {
ImVec4 v4(ImU32 c) { return ImGui::ColorConvertU32ToFloat4(c); }

// Word names of the punctuation keys in a shortcut; the symbols stand for the same keys pressed alone.
std::string_view shortcut_key_name(Key k) {
  switch (k) {
    case Key::LeftBracket: return "OpenBracket";
    case Key::RightBracket: return "CloseBracket";
    case Key::LeftBrace: return "OpenCurlyBracket";
    case Key::RightBrace: return "CloseCurlyBracket";
    case Key::Backslash: return "Backslash";
    case Key::Semicolon: return "Semicolon";
    case Key::Comma: return ",";
    case Key::Equals: return "Equals";
    case Key::Minus: return "Minus";
    default: return command::key_name(k);
  }
}

std::string_view alone_key_symbol(Key k) {
  switch (k) {
    case Key::LeftBracket: return "[";
    case Key::RightBracket: return "]";
    case Key::LeftBrace: return "{";
    case Key::RightBrace: return "}";
    case Key::Backslash: return "\\";
    case Key::Semicolon: return ";";
    case Key::Comma: return ",";
    case Key::Equals: return "=";
    case Key::Minus: return "\xe2\x88\x92";  // U+2212
    default: return command::key_name(k);
  }
}
}  // namespace

// A regular size only chooses between two baked fonts: below 12 the small one, otherwise the body
// one. Semibold goes by the size itself. Text submitted through ImGui is therefore drawn at the
// baked size, not exactly at the one asked for.
ImFont* font(float size, bool semibold) {
  if (semibold) return theme::semibold(size);
  return theme::font(size < 12.0f ? theme::TextStyle::Small : theme::TextStyle::Body);
}

void text(std::string_view s, float size, ImU32 colour, bool semibold, bool wrapped) {
  ImGui::PushFont(font(size, semibold));
  ImGui::PushStyleColor(ImGuiCol_Text, v4(colour));
  // Inside a dialog that sets its own wrapping width (a window that sizes itself to its content) that width
  // holds; elsewhere the text wraps at the end of the area.
  const bool own_wrap = wrapped && ImGui::GetCurrentWindow()->DC.TextWrapPos < 0.0f;
  if (own_wrap) ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(s.data(), s.data() + s.size());
  if (own_wrap) ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

void panel_heading(std::string_view s) {
  ImGui::Dummy(ImVec2(0, 4));
  text(s, 13.5f, LIGHT, true);
}

void hint_label(std::string_view s) { text(s, 11.5f, HINT, false, true); }

bool primary_button(std::string_view s) {
  ImGui::PushFont(font(13.0f, true));
  ImGui::PushStyleColor(ImGuiCol_Text, v4(DARK));
  ImGui::PushStyleColor(ImGuiCol_Button, v4(ACCENT));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, v4(IM_COL32(247, 187, 94, 255)));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, v4(IM_COL32(214, 142, 40, 255)));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 6.0f);
  // ImGui needs a zero-terminated label, which a string_view does not promise, hence the copy.
  const std::string label(s);
  const bool clicked = ImGui::Button(label.c_str());
  ImGui::PopStyleVar();
  // The count must match the four colours pushed above, or the style stack goes out of balance.
  ImGui::PopStyleColor(4);
  ImGui::PopFont();
  return clicked;
}

bool toggle_button(std::string_view s, bool selected, float min_width) {
  ImGui::PushFont(font(12.0f, selected));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 6.0f);
  // Counts the colours pushed, because the two states push different numbers and the pop must
  // match.
  int colours = 0;
  if (selected) {
    ImGui::PushStyleColor(ImGuiCol_Text, v4(DARK));
    ImGui::PushStyleColor(ImGuiCol_Button, v4(ACCENT));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, v4(ACCENT));
    colours = 3;
  } else {
    ImGui::PushStyleColor(ImGuiCol_Text, v4(LIGHT));
    colours = 1;
  }
  const std::string label(s);
  // A width of 0 fits the button to its label; a positive one is taken as the exact width.
  const bool clicked = ImGui::Button(label.c_str(), ImVec2(min_width, 0));
  ImGui::PopStyleColor(colours);
  ImGui::PopStyleVar();
  ImGui::PopFont();
  return clicked;
}

// Predicts the width toggle_button takes when it fits its label, so it must use the same font,
// including the semibold one when selected, and the same padding. The true argument leaves out any
// part of the label after "##", which the button does not draw either.
float toggle_button_width(std::string_view s, bool selected) {
  ImGui::PushFont(font(12.0f, selected));
  const std::string label(s);
  const float w = ImGui::CalcTextSize(label.c_str(), nullptr, true).x + 2 * ImGui::GetStyle().FramePadding.x;
  ImGui::PopFont();
  return w;
}

// Call this between two items: it measures from the right edge of the last one and stays on its
// line only if the next, of the given width, still fits. Otherwise the layout goes on to a new
// line. The half point absorbs rounding.
void same_line_if_fits(float width) {
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  const float next = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x;
  if (next + width <= right + 0.5f) ImGui::SameLine();
}

bool icon_button(const char* id, std::string_view glyph, std::string_view tooltip, bool selected, bool enabled,
                 float size) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::PushID(id);
  bool clicked = false;
  // A disabled button takes the same room but cannot be pressed. Its placeholder still reports
  // hovering, so its tooltip appears as well.
  if (enabled) clicked = ImGui::InvisibleButton("##icon", ImVec2(size, size));
  else ImGui::Dummy(ImVec2(size, size));
  ImGui::PopID();
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 q(p.x + size, p.y + size);
  if (enabled && selected) dl->AddRectFilled(p, q, IM_COL32(240, 166, 58, 46), 6.0f);
  else if (enabled && hovered) dl->AddRectFilled(p, q, HOVER, 6.0f);
  const ImU32 colour = !enabled ? DIM : selected ? ACCENT : hovered ? IM_COL32(255, 255, 255, 255) : LIGHT;
  ImFont* f = font(size * 0.56f);
  // The glyph is measured and drawn at this size whatever size the chosen font was baked at: a
  // 25-point button gets a 14-point glyph, centred by its measured extent.
  const float fs = size * 0.56f;
  const ImVec2 ts = f->CalcTextSizeA(fs, FLT_MAX, 0.0f, glyph.data(), glyph.data() + glyph.size());
  dl->AddText(f, fs, ImVec2(p.x + (size - ts.x) * 0.5f, p.y + (size - ts.y) * 0.5f), colour, glyph.data(),
              glyph.data() + glyph.size());
  if (hovered && !tooltip.empty()) tooltip_below(tooltip);
  return clicked && enabled;
}

// At a font size of 13 the width is 13 * 28 = 364, less if the display has no room for that inside
// its margins, but never under 40, so that a tiny display cannot give a zero or negative width.
float tooltip_wrap_width() {
  const ImGuiStyle& st = ImGui::GetStyle();
  const float room = ImGui::GetIO().DisplaySize.x - 2.0f * (st.DisplaySafeAreaPadding.x + st.WindowPadding.x +
                                                            st.PopupBorderSize);
  return std::max(std::min(ImGui::GetFontSize() * 28.0f, room), 40.0f);
}

namespace {

void wrapped_text(std::string_view text) {
  // The wrap position is measured in the window's own coordinates, so the cursor's position is
  // added to the width.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + tooltip_wrap_width());
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
}

}  // namespace

void tooltip(std::string_view text) {
  // The flag replaces a tooltip already submitted in this frame instead of adding lines to it.
  ImGui::BeginTooltipEx(ImGuiTooltipFlags_OverridePreviousTooltip, ImGuiWindowFlags_None);
  wrapped_text(text);
  ImGui::EndTooltip();
}

void set_tooltip(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up args, so the copy for a possible second pass must be made before
  // it.
  va_copy(again, args);
  char small[512];
  const int n = std::vsnprintf(small, sizeof small, format, args);
  std::string text;
  // The returned length leaves out the terminator, so a text of exactly 512 characters no longer
  // fits the buffer. A 600-character text is resized to 600 and formatted again, with size + 1
  // making room for the terminator. A formatting error gives an empty text.
  if (n >= static_cast<int>(sizeof small)) {
    text.resize(static_cast<size_t>(n));
    std::vsnprintf(text.data(), text.size() + 1, format, again);
  } else if (n > 0) {
    text.assign(small, static_cast<size_t>(n));
  }
  va_end(again);
  va_end(args);
  tooltip(text);
}

// Pushes the wrap position inside the tooltip window, so each call must be paired with
// end_tooltip, which pops it before the window closes.
void begin_tooltip() {
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + tooltip_wrap_width());
}

void end_tooltip() {
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

void tooltip_below(std::string_view text) {
  // Read before the tooltip begins, since these refer to the last submitted item and the tooltip
  // submits its own.
  const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
  const ImGuiStyle& st = ImGui::GetStyle();
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // The size it will take: the wrapped text inside the window's padding and border.
  const ImVec2 ts = ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, tooltip_wrap_width());
  const float w = ts.x + 2.0f * (st.WindowPadding.x + st.PopupBorderSize);
  const float margin = st.DisplaySafeAreaPadding.x;
  // The left margin is applied last, so it wins when the tooltip is wider than the display: the
  // text then starts at the left and runs over on the right.
  const float x = std::max(std::min(ImGui::GetIO().MousePos.x, display.x - margin - w), margin);
  // With at least about 80 points free underneath, the tooltip goes 4 points below the item.
  // Otherwise the pivot (0, 1) puts its bottom edge 4 points above the item, whatever its height.
  if (hi.y + 80.0f < display.y)
    ImGui::SetNextWindowPos(ImVec2(x, hi.y + 4.0f));
  else
    ImGui::SetNextWindowPos(ImVec2(x, lo.y - 4.0f), 0, ImVec2(0.0f, 1.0f));
  ImGui::BeginTooltip();
  wrapped_text(text);
  ImGui::EndTooltip();
}

void spinner(float size, ImU32 colour) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(size, size));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The angle grows by 6 radians per second, about one turn a second. It is reduced in double
  // before the cast, so a long running time does not make the motion coarse. The arc covers 4.5 of
  // the circle's 6.28 radians.
  const float a0 = static_cast<float>(std::fmod(ImGui::GetTime() * 6.0, 2.0 * M_PI));
  dl->PathArcTo(ImVec2(p.x + size * 0.5f, p.y + size * 0.5f), size * 0.5f - 1.0f, a0, a0 + 4.5f, 24);
  dl->PathStroke(colour, 0, std::max(1.5f, size / 8.0f));
}

void progress_bar(float fraction, float width, float height, ImU32 colour) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(width, height));
  // NaN is replaced first because clamp would let it through; it shows as an empty bar.
  const float f = std::clamp(std::isnan(fraction) ? 0.0f : fraction, 0.0f, 1.0f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p, ImVec2(p.x + width, p.y + height), IM_COL32(58, 58, 58, 255), height * 0.5f);
  if (f > 0.0f) dl->AddRectFilled(p, ImVec2(p.x + width * f, p.y + height), colour, height * 0.5f);
}

// Splits UTF-8 by the lead byte: 0xC3 shifted right by 5 is 6, so it starts a two-byte character.
// A stray continuation byte or an invalid lead stands alone, and a sequence cut off at the end is
// shortened to what is there, so the loop always advances. The views point into s and must not
// outlive its data.
std::vector<std::string_view> characters(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    n = std::min(n, s.size() - i);
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

// Widths are measured at the font's own size, so the result fits only if it is drawn at that size.
std::string elide_text(std::string_view s, ImFont* f, float max_width) {
  return elide(s, max_width, [f](std::string_view t) {
    return f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, t.data(), t.data() + t.size()).x;
  });
}

// A combination wins over a key pressed alone, and a command with neither gives an empty text.
// Control and the command key both read as "Ctrl+", written once even if both are set.
std::string command_shortcut_text(Command c) {
  if (auto sc = command::shortcut(c)) {
    std::string out;
    if (sc->ctrl || sc->command_key) out += "Ctrl+";
    if (sc->alt) out += "Alt+";
    if (sc->shift) out += "Shift+";
    out += shortcut_key_name(sc->key);
    return out;
  }
  if (auto k = command::key_alone(c)) return std::string(alone_key_symbol(*k));
  return {};
}

std::string label_with_shortcut(std::string_view label, Command c) {
  const std::string keys = command_shortcut_text(c);
  if (keys.empty()) return std::string(label);
  return std::string(label) + "  (" + keys + ")";
}

// Splits the code point into groups of six bits behind a lead byte that tells the length: U+E32A
// becomes EE 8C AA.
std::string utf8(uint32_t cp) {
  std::string out;
  if (cp < 0x80) out += static_cast<char>(cp);
  else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Returns true only when another entry is picked. A value of 5 shows the last label but marks no
// entry, and stays 5 until the user chooses. The labels go to ImGui through data(), so the
// translated texts must be zero-terminated.
bool tone_range_choice(uint8_t lang, uint64_t& tone_range) {
  static constexpr const char* KEYS[3] = {"tone.shadows", "tone.midtones", "tone.highlights"};
  text(i18n::tr(lang, "tone.range"), 13.0f, HINT);
  ImGui::SameLine();
  bool changed = false;
  ImGui::SetNextItemWidth(120.0f);
  // A hand-written value past the list reads as the last range, as the stroke tools read it.
  const char* shown = i18n::tr(lang, KEYS[std::min<uint64_t>(tone_range, 2)]).data();
  if (ImGui::BeginCombo("##tone-range", shown)) {
    for (uint64_t i = 0; i < 3; ++i)
      if (ImGui::Selectable(i18n::tr(lang, KEYS[i]).data(), tone_range == i) && tone_range != i) {
        tone_range = i;
        changed = true;
      }
    ImGui::EndCombo();
  }
  return changed;
}

// Gives the index, 0 to 3, of the entry clicked in this frame, otherwise nothing. It submits only
// the entries; the caller must have the menu or popup open.
std::optional<int> mixer_presets_menu(uint8_t lang) {
  static constexpr const char* KEYS[4] = {"mixer.dry", "mixer.moist", "mixer.wet", "mixer.very.wet"};
  std::optional<int> chosen;
  for (int i = 0; i < 4; ++i)
    if (ImGui::MenuItem(i18n::tr(lang, KEYS[i]).data())) chosen = i;
  return chosen;
}

// Collects the icons of the commands and then those that widgets use directly. A new icon needs
// its code point here if no command carries it, so that it is in the list for baking. Some code
// points, such as 0xE4F6, come up in two groups, so the result holds duplicates.
std::vector<uint32_t> interface_icon_code_points() {
  std::vector<uint32_t> cps;
  for (size_t v = 0; v < command::VALUE_COUNT; ++v)
    if (auto c = command::from_value(static_cast<uint8_t>(v))) cps.push_back(command::icon_code_point(*c));
  // Window buttons, settings pages, the check mark, "more", the library tab, download and copy.
  for (uint32_t cp : {0xE32Au, 0xE45Eu, 0xE1CAu, 0xE4F6u, 0xE272u, 0xE230u, 0xE628u, 0xE2CEu, 0xE750u, 0xE182u,
                      0xE1FEu, 0xE464u, 0xE20Cu, 0xE030u, 0xE30Cu})
    cps.push_back(cp);
  // The tool column and the tool options: the ellipse marquee, the brush and bucket switches, the selection
  // modes, the painting target, the mixer presets, the colour buttons and the gradient's Apply and Cancel.
  for (uint32_t cp : {0xE602u, 0xE6F0u, 0xE6F2u, 0xE392u, 0xEB42u, 0xE69Au, 0xE878u, 0xEBD4u, 0xE87Au, 0xE18Cu,
                      0xE2CAu, 0xE432u, 0xE83Cu, 0xE462u, 0xE4F6u})
    cps.push_back(cp);
  // The side column and its layers panel: eyes, carets, badges, folders, menu entries and the fold button.
  for (uint32_t cp : {0xE220u, 0xE224u, 0xE13Au, 0xE136u, 0xE13Cu, 0xE04Au, 0xE25Au, 0xE256u, 0xE00Au, 0xE434u,
                      0xE1CCu, 0xE18Eu, 0xE236u, 0xE4A6u, 0xE25Eu})
    cps.push_back(cp);
  // The crop and free transform strips: the ratio swap, the flips, the quarter turn and straightening.
  for (uint32_t cp : {0xE0A0u, 0xED6Au, 0xED6Cu, 0xE038u, 0xE6B8u}) cps.push_back(cp);
  // The side column: the add-adjustment card and the channel actions (load, save, delete).
  for (uint32_t cp : {0xE3D4u, 0xE69Cu, 0xEAF8u, 0xE4A6u}) cps.push_back(cp);
  // The liquify modes.
  for (uint32_t cp : {0xEC92u, 0xE0A2u, 0xE09Au, 0xE094u, 0xE096u, 0xE08Au}) cps.push_back(cp);
  // Canvas Size's anchor: the photo's place and the arrows around it.
  for (uint32_t cp : {0xE18Au, 0xE03Eu, 0xE08Eu, 0xE042u, 0xE06Cu, 0xE092u, 0xE040u, 0xE058u, 0xE090u})
    cps.push_back(cp);
  // The raw panel: paste, presets menu and the eyedroppers.
  for (uint32_t cp : {0xE198u, 0xE5F0u, 0xE568u}) cps.push_back(cp);
  // The colour grading panel: its title and the LUT export button.
  for (uint32_t cp : {0xE8C2u, 0xEAF0u}) cps.push_back(cp);
  // The film conversion row of the layers panel.
  cps.push_back(0xE046u);
  return cps;
}

namespace {

// What the widgets keep in an interface context, dropped with its context (a later context may reuse the
// address).
struct ContextMemory {
  std::optional<uint8_t> bar_language;
  const UiRenderer* mark_renderer = nullptr;  // the renderer the mark's texture was made with
  ImTextureID mark = nullptr;
};

std::unordered_map<const ImGuiContext*, ContextMemory>& memories() {
  static std::unordered_map<const ImGuiContext*, ContextMemory> by_context;
  return by_context;
}

// Returns null without a current context, or when nothing is stored and create is false, so
// reading never creates an entry. The hook is added only together with a new entry, hence once per
// context. The pointer stays valid while other contexts are added, as unordered_map does not move
// its elements.
ContextMemory* memory(bool create) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  if (!ctx) return nullptr;
  auto& all = memories();
  auto it = all.find(ctx);
  if (it != all.end()) return &it->second;
  if (!create) return nullptr;
  ImGuiContextHook hook;  // the context keeps a copy
  hook.Type = ImGuiContextHookType_Shutdown;
  hook.Callback = [](ImGuiContext* c, ImGuiContextHook*) { memories().erase(c); };
  ImGui::AddContextHook(ctx, &hook);
  return &all[ctx];
}

}  // namespace

void set_options_bar_language(uint8_t language) {
  if (ContextMemory* m = memory(true)) m->bar_language = language;
}

uint8_t options_bar_language() {
  const ContextMemory* m = memory(false);
  // Until a language has been set in this context, the answer is 1.
  return m && m->bar_language ? *m->bar_language : uint8_t{1};
}

void draw_brand_mark(float size, UiRenderer* renderer) {
  ContextMemory* m = memory(true);
  if (m && renderer && m->mark_renderer != renderer) {
    // Made once per renderer: a window whose renderer was replaced makes it again with the new one.
    m->mark_renderer = renderer;
    // Cleared first, so if decoding fails the old renderer's texture is not used with the new one.
    // As the renderer is already recorded, a failed decode is not tried again on every frame.
    m->mark = nullptr;
    const std::span<const uint8_t> png = brand_mark_png();
    if (auto img = decode_icon(png.data(), png.size()))
      m->mark = renderer->create_texture(int(img->width), int(img->height), img->rgba.data());
  }
  // Without a texture an empty item of the same size keeps the layout unchanged.
  if (m && renderer && m->mark) ImGui::Image(m->mark, ImVec2(size, size));
  else ImGui::Dummy(ImVec2(size, size));
}

std::span<const uint8_t> brand_mark_png() { return assets::icon_png(); }

}  // namespace widgets
