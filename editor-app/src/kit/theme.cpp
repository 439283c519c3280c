#include "kit/theme.h"

#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <vector>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "shell/embedded_assets.h"

namespace theme {

namespace {
// Latin, Greek, punctuation, currency, letter-like symbols, arrows, mathematical and technical symbols and
// shapes: whatever the text fonts hold of these is taken, the rest falls through to the next font.
const ImWchar TEXT_RANGES[] = {0x0020, 0x024F, 0x0370, 0x03FF, 0x2000, 0x206F, 0x20A0, 0x20CF, 0x2100, 0x214F,
                               0x2190, 0x23FF, 0x2500, 0x25FF, 0x2600, 0x26FF, 0xFFFD, 0xFFFD, 0};
// Icon glyphs are baked only for the icons the interface uses: the whole icon font at every size costs about
// 170 ms at start.
// Key symbols, and the line break mark of one-line labels (U+23CE).
const ImWchar KEY_RANGES[] = {0x21E5, 0x21E5, 0x21E7, 0x21E7, 0x2303, 0x2303, 0x2318, 0x2318, 0x2325, 0x2325,
                              0x232B, 0x232B, 0x238B, 0x238B, 0x23CE, 0x23CE, 0x2605, 0x2605, 0};
// Code points of other scripts asked for by the texts shown; the text font bakes what it holds of them and the
// fallback font (Chinese, Japanese, Korean, Cyrillic, ...) the rest. The replacement mark is always there.
std::set<ImWchar> g_wanted;
bool g_outdated = false;

bool in_ranges(const ImWchar* r, uint32_t cp) {
  for (; r[0] != 0; r += 2)
    if (cp >= r[0] && cp <= r[1]) return true;
  return false;
}

struct Baked {
  std::map<int, ImFont*> proportional;
  std::map<int, ImFont*> semibold;
  ImFont* monospace = nullptr;
};
Baked g_baked;

// The glyph ranges an atlas was baked with: its font configurations point into them, so they live as long as
// the atlas does (moving a vector keeps its buffer).
struct Ranges {
  std::vector<ImWchar> icons;
  // The other scripts for the text fonts, and the same with the replacement mark for the fallback font, which
  // not every text font holds.
  std::vector<ImWchar> scripts;
  std::vector<ImWchar> fallback;
};
Ranges g_ranges;

void add_from(ImFontAtlas* atlas, std::span<const uint8_t> data, float size, const ImWchar* ranges, bool merge,
              const char* name) {
  if (data.empty()) return;
  ImFontConfig cfg;
  cfg.SizePixels = size;
  cfg.MergeMode = merge;
  cfg.GlyphRanges = ranges;
  std::strncpy(cfg.Name, name, sizeof cfg.Name - 1);
  add_static_font(atlas, data, cfg);
}

void add_builtin(ImFontAtlas* atlas, float size, bool merge) {
  ImFontConfig cfg;
  cfg.SizePixels = size;
  cfg.MergeMode = merge;
  atlas->AddFontDefault(&cfg);
}

// The glyphs of other scripts: from the text font where it has them, the fallback font otherwise.
void add_scripts(ImFontAtlas* atlas, const Ranges& r, float size, std::span<const uint8_t> text_font,
                 const char* name) {
  if (r.scripts.size() > 1) add_from(atlas, text_font, size, r.scripts.data(), true, name);
  add_from(atlas, assets::font_cjk(), size, r.fallback.data(), true, "fallback");
}

// proportional: "plex", "phosphor", "keys", other scripts, built-ins
ImFont* bake_proportional(ImFontAtlas* atlas, const Ranges& r, float size) {
  add_from(atlas, assets::font_plex(), size, TEXT_RANGES, false, "plex");
  ImFont* f = atlas->Fonts.back();
  add_from(atlas, assets::font_phosphor(), size, r.icons.data(), true, "phosphor");
  add_from(atlas, assets::font_keys(), size, KEY_RANGES, true, "keys");
  add_scripts(atlas, r, size, assets::font_plex(), "plex");
  add_builtin(atlas, size, true);
  return f;
}

// "semibold": "plex-semibold", "phosphor", "plex", "keys", other scripts, proportional built-ins
ImFont* bake_semibold(ImFontAtlas* atlas, const Ranges& r, float size) {
  add_from(atlas, assets::font_plex_semibold(), size, TEXT_RANGES, false, "plex-semibold");
  ImFont* f = atlas->Fonts.back();
  add_from(atlas, assets::font_phosphor(), size, r.icons.data(), true, "phosphor");
  add_from(atlas, assets::font_plex(), size, TEXT_RANGES, true, "plex");
  add_from(atlas, assets::font_keys(), size, KEY_RANGES, true, "keys");
  add_scripts(atlas, r, size, assets::font_plex_semibold(), "plex-semibold");
  add_builtin(atlas, size, true);
  return f;
}

std::vector<ImWchar> icon_ranges(std::span<const uint32_t> icons) {
  std::vector<uint32_t> wanted(std::begin(WINDOW_ICONS), std::end(WINDOW_ICONS));
  for (uint32_t cp : icons)
    if (cp >= 0xE000 && cp <= 0xF8FF) wanted.push_back(cp);  // the icon font's private-use block
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  std::vector<ImWchar> out;
  for (uint32_t cp : wanted) {
    out.push_back(static_cast<ImWchar>(cp));
    out.push_back(static_cast<ImWchar>(cp));
  }
  out.push_back(0);
  return out;
}

Ranges ranges_for(std::vector<ImWchar> icons, const std::set<ImWchar>& wanted) {
  Ranges r;
  r.icons = std::move(icons);
  for (ImWchar cp : wanted) {
    if (!r.scripts.empty() && r.scripts.back() + 1 == cp) {
      r.scripts.back() = cp;
    } else {
      r.scripts.push_back(cp);
      r.scripts.push_back(cp);
    }
  }
  r.fallback = r.scripts;
  r.fallback.insert(r.fallback.end(), {0xFFFD, 0xFFFD, 0});
  r.scripts.push_back(0);
  return r;
}

// The underscore's ink is a single row at the foot of the line: drawn at a size other than its bake it is a
// quad less than a pixel high, which can fall between two rows of pixel centres and draw nothing (file names
// lost their underscores). Its box is stretched to two pixels over the same row of the atlas, so it shows at
// every size and place.
void thicken_underscore(ImFont* f) {
  for (ImFontGlyph& g : f->Glyphs)
    if (g.Codepoint == '_' && g.Visible && g.Y1 - g.Y0 < 1.5f) g.Y0 = g.Y1 - 2.0f;
}

// Bakes every family into the atlas; touches nothing but the atlas, so it may run before the interface's context
// exists, on another thread.
Baked bake(ImFontAtlas* atlas, const Ranges& r) {
  atlas->Clear();
  atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas->FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
  Baked b;
  // Body first: the first font is the interface's default.
  for (int size : {13, 11}) b.proportional[size] = bake_proportional(atlas, r, static_cast<float>(size));
  for (int size : {14, 13, 15, 16}) b.semibold[size] = bake_semibold(atlas, r, static_cast<float>(size));
  add_builtin(atlas, 12.0f, false);
  b.monospace = atlas->Fonts.back();
  atlas->Build();
  for (ImFont* f : atlas->Fonts) thicken_underscore(f);
  return b;
}

void build_fonts() {
  g_ranges = ranges_for(std::move(g_ranges.icons), g_wanted);
  g_outdated = false;
  ImGuiIO& io = ImGui::GetIO();
  g_baked = Baked{};
  g_baked = bake(io.Fonts, g_ranges);
  io.FontDefault = g_baked.proportional[13];
}

// An atlas baked ahead on its own thread, while the window and the device start; install takes it when it was
// baked with what install would bake.
struct Prepared {
  std::thread thread;
  ImFontAtlas* atlas = nullptr;
  Ranges ranges;
  std::set<ImWchar> wanted;
  Baked baked;
  // Waits for the bake and gives its atlas up when nothing took it.
  void drop() {
    if (thread.joinable()) thread.join();
    if (atlas) IM_DELETE(atlas);
    atlas = nullptr;
  }
  ~Prepared() { drop(); }
};
Prepared g_prepared;

// Hands the prepared atlas to the current context, which then owns it as it owned its own. False when it does
// not fit: baked for other icons or glyphs, or the context uses an atlas it does not own.
bool take_prepared(const std::vector<ImWchar>& icons) {
  if (!g_prepared.atlas) return false;
  g_prepared.thread.join();
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  const bool fits = ctx && ctx->FontAtlasOwnedByContext && !ctx->IO.Fonts->Locked && !ctx->FrameCount &&
                    g_prepared.ranges.icons == icons && g_prepared.wanted == g_wanted;
  if (!fits) {
    g_prepared.drop();
    return false;
  }
  ImGuiIO& io = ctx->IO;
  IM_DELETE(io.Fonts);
  io.Fonts = g_prepared.atlas;
  g_prepared.atlas = nullptr;
  g_ranges = std::move(g_prepared.ranges);
  g_baked = g_prepared.baked;
  g_outdated = false;
  io.FontDefault = g_baked.proportional[13];
  return true;
}

ImVec4 c(ImU32 v) { return ImGui::ColorConvertU32ToFloat4(v); }

void set_colours(ImGuiStyle& s) {
  ImVec4* col = s.Colors;
  col[ImGuiCol_Text] = c(TEXT_LIGHT);
  col[ImGuiCol_TextDisabled] = c(TEXT_HINT);
  col[ImGuiCol_WindowBg] = c(grey(47));
  col[ImGuiCol_ChildBg] = c(grey(47));
  col[ImGuiCol_PopupBg] = c(grey(47));
  col[ImGuiCol_MenuBarBg] = c(grey(47));
  col[ImGuiCol_Border] = c(grey(66));
  col[ImGuiCol_BorderShadow] = c(rgb(0, 0, 0, 0));
  // inactive, hovered, active widget fills
  col[ImGuiCol_FrameBg] = c(grey(58));
  col[ImGuiCol_FrameBgHovered] = c(grey(70));
  col[ImGuiCol_FrameBgActive] = c(grey(82));
  col[ImGuiCol_Button] = c(grey(58));
  col[ImGuiCol_ButtonHovered] = c(grey(70));
  col[ImGuiCol_ButtonActive] = c(grey(82));
  // open menus and combo boxes, list selections
  col[ImGuiCol_Header] = c(grey(70));
  col[ImGuiCol_HeaderHovered] = c(grey(70));
  col[ImGuiCol_HeaderActive] = c(grey(82));
  col[ImGuiCol_TitleBg] = c(grey(47));
  col[ImGuiCol_TitleBgActive] = c(grey(47));
  col[ImGuiCol_TitleBgCollapsed] = c(grey(47));
  col[ImGuiCol_ScrollbarBg] = c(grey(34));
  col[ImGuiCol_ScrollbarGrab] = c(grey(58));
  col[ImGuiCol_ScrollbarGrabHovered] = c(grey(70));
  col[ImGuiCol_ScrollbarGrabActive] = c(grey(82));
  col[ImGuiCol_CheckMark] = c(ACCENT);
  col[ImGuiCol_SliderGrab] = c(ACCENT);
  col[ImGuiCol_SliderGrabActive] = c(ACCENT);
  col[ImGuiCol_Separator] = c(grey(66));
  col[ImGuiCol_SeparatorHovered] = c(grey(90));
  col[ImGuiCol_SeparatorActive] = c(ACCENT);
  col[ImGuiCol_ResizeGrip] = c(grey(58));
  col[ImGuiCol_ResizeGripHovered] = c(grey(70));
  col[ImGuiCol_ResizeGripActive] = c(ACCENT);
  col[ImGuiCol_Tab] = c(grey(58));
  col[ImGuiCol_TabHovered] = c(grey(70));
  col[ImGuiCol_TabActive] = c(grey(82));
  col[ImGuiCol_TabUnfocused] = c(grey(58));
  col[ImGuiCol_TabUnfocusedActive] = c(grey(70));
  col[ImGuiCol_TableRowBg] = c(rgb(0, 0, 0, 0));
  col[ImGuiCol_TableRowBgAlt] = c(grey(52));  // faint background of striped rows
  col[ImGuiCol_TableHeaderBg] = c(grey(64));
  col[ImGuiCol_TableBorderStrong] = c(grey(66));
  col[ImGuiCol_TableBorderLight] = c(grey(60));
  // Selection fill: the accent at alpha 89 (the interface blends straight alpha).
  col[ImGuiCol_TextSelectedBg] = c(rgb(240, 166, 58, 89));
  col[ImGuiCol_NavHighlight] = c(ACCENT);
  col[ImGuiCol_DragDropTarget] = c(ACCENT);
  col[ImGuiCol_ModalWindowDimBg] = c(rgb(0, 0, 0, 100));
}
}  // namespace

ImFont* add_static_font(ImFontAtlas* atlas, std::span<const uint8_t> data, const ImFontConfig& config) {
  if (data.empty()) return nullptr;
  ImFontConfig cfg = config;
  cfg.FontData = const_cast<uint8_t*>(data.data());
  cfg.FontDataSize = static_cast<int>(data.size());
  // Handed over as owned, the atlas keeps the pointer instead of copying the file: each family takes every font
  // file again, and the fallback font alone is megabytes, copied into fresh pages per family. The atlas must
  // never free it, so the ownership is taken back at once.
  cfg.FontDataOwnedByAtlas = true;
  ImFont* font = atlas->AddFont(&cfg);
  atlas->ConfigData.back().FontDataOwnedByAtlas = false;
  return font;
}

void prepare(std::span<const uint32_t> icons) {
  g_prepared.drop();
  g_prepared.ranges = ranges_for(icon_ranges(icons), g_wanted);
  g_prepared.wanted = g_wanted;
  g_prepared.atlas = IM_NEW(ImFontAtlas)();
  g_prepared.thread = std::thread([] {
    g_prepared.baked = bake(g_prepared.atlas, g_prepared.ranges);
    // The renderer uploads the atlas in this layout: converted here, it is ready when the renderer asks.
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    g_prepared.atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
  });
}

void install(std::span<const uint32_t> icons) {
  std::vector<ImWchar> wanted = icon_ranges(icons);
  if (!take_prepared(wanted)) {
    g_ranges.icons = std::move(wanted);
    build_fonts();
  }

  ImGuiStyle style;
  ImGui::StyleColorsDark(&style);
  style.ItemSpacing = ImVec2(8, 6);
  // Buttons keep 10 points at the sides; 6.5 above and below makes interactive widgets 26 points high.
  style.FramePadding = ImVec2(10, 6.5f);
  style.FrameRounding = 6;
  style.GrabRounding = 6;
  style.TabRounding = 6;
  style.ChildRounding = 6;
  style.ScrollbarRounding = 6;
  style.WindowRounding = 10;
  style.PopupRounding = 8;
  style.WindowBorderSize = 1;
  style.PopupBorderSize = 1;
  style.FrameBorderSize = 0;
  style.SelectableTextAlign = ImVec2(0, 0.5f);
  set_colours(style);
  ImGui::GetStyle() = style;
}

void want_glyphs(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size();) {
    unsigned int cp = 0;
    const int n = ImTextCharFromUtf8(&cp, utf8.data() + i, utf8.data() + utf8.size());
    i += n > 0 ? static_cast<size_t>(n) : 1;
    if (cp < 0x80 || cp > 0xFFFF || (cp >= 0xD800 && cp <= 0xDFFF) || (cp >= 0xE000 && cp <= 0xF8FF)) continue;
    if (in_ranges(TEXT_RANGES, cp) || in_ranges(KEY_RANGES, cp)) continue;
    if (g_wanted.size() >= GLYPH_LIMIT) return;
    if (g_wanted.insert(static_cast<ImWchar>(cp)).second) g_outdated = true;
  }
}

bool fonts_outdated() { return g_outdated; }

void rebuild_fonts() { build_fonts(); }

namespace {
ImFont* nearest(const std::map<int, ImFont*>& fonts, float size) {
  if (fonts.empty()) return ImGui::GetIO().Fonts->Fonts.empty() ? nullptr : ImGui::GetIO().Fonts->Fonts[0];
  ImFont* best = fonts.begin()->second;
  float best_d = 1e9f;
  for (const auto& [px, f] : fonts) {
    float d = std::fabs(static_cast<float>(px) - size);
    if (d < best_d) {
      best_d = d;
      best = f;
    }
  }
  return best;
}
}  // namespace

ImFont* font(TextStyle style) {
  switch (style) {
    case TextStyle::Small: return nearest(g_baked.proportional, 11);
    case TextStyle::Body:
    case TextStyle::Button: return nearest(g_baked.proportional, 13);
    case TextStyle::Heading: return nearest(g_baked.semibold, 14);
    case TextStyle::Monospace:
      return g_baked.monospace ? g_baked.monospace : nearest(g_baked.proportional, 12);
  }
  return nullptr;
}

ImFont* semibold(float size) { return nearest(g_baked.semibold, size); }

}  // namespace theme
