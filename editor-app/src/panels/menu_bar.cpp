#include "panels/menu_bar.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "kit/i18n.h"
#include "kit/widgets.h"
#include "shell/logfile.h"

namespace menus {

std::optional<Command> command_for_key(std::string_view key) {
  static const std::map<std::string_view, Command> table = [] {
    std::map<std::string_view, Command> t;
    for (size_t v = 0; v < command::VALUE_COUNT; ++v)
      if (auto c = command::from_value(static_cast<uint8_t>(v))) t.emplace(command::label_key(*c), *c);
    return t;
  }();
  auto it = table.find(key);
  if (it != table.end()) return it->second;
  // A slip in the menu table: the row is left out rather than running some other command. Said once a key.
  static std::mutex mutex;
  static std::set<std::string, std::less<>> told;
  std::lock_guard lock(mutex);
  if (told.insert(std::string(key)).second)
    logfile::log("menu: no command has the key \"" + std::string(key) + "\"; its row is left out");
  return std::nullopt;
}

namespace {
// A row whose key names no command; dropped from the menus once they are built.
constexpr uint8_t NO_COMMAND = 255;

MenuEntry command_row(uint8_t kind, std::string_view key) {
  const std::optional<Command> c = command_for_key(key);
  return c ? MenuEntry{kind, *c, {}} : MenuEntry{NO_COMMAND, Command::Quit, key};
}

MenuEntry cmd(std::string_view key) { return command_row(0, key); }
MenuEntry check(std::string_view key) { return command_row(1, key); }
MenuEntry heading(std::string_view key) { return {2, Command::Quit, key}; }
MenuEntry sep() { return {3, Command::Quit, {}}; }
MenuEntry recent() { return {4, Command::Quit, "menu.recent"}; }
}  // namespace

const std::vector<Menu>& all() {
  static const std::vector<Menu> menus = [] {
    std::vector<Menu> built = {
      {"menu.file",
       {cmd("open.photo"), recent(), cmd("cmd.lib.folder"), cmd("place.image"), cmd("cmd.merge"), cmd("cmd.sample"),
        sep(), cmd("tab.close"), sep(), cmd("save"), cmd("save.as"), cmd("psd.depth.to8"), sep(), cmd("export.as"),
        cmd("cmd.raw.export.negative"), sep(), cmd("quit")}},
      {"menu.edit",
       {cmd("undo"), cmd("redo"), sep(), cmd("cmd.cut"), cmd("cmd.copy"), cmd("cmd.copy.merged"), cmd("cmd.paste"),
        sep(), cmd("cmd.develop.copy"), cmd("cmd.develop.paste"), cmd("cmd.develop.paste.all"), sep(),
        cmd("cmd.transform"), cmd("cmd.flip.layer.h"), cmd("cmd.flip.layer.v"), cmd("cmd.content.fill"), sep(),
        cmd("cmd.swap.colors"), cmd("cmd.default.colors"), cmd("cmd.reset.adjust"), sep(), cmd("cmd.settings")}},
      {"menu.image",
       {heading("menu.mode"), check("cmd.mode.gray"), check("cmd.mode.rgb"), check("cmd.mode.cmyk"),
        check("cmd.mode.lab"), sep(), check("cmd.mode.8"), check("cmd.mode.16"), heading("menu.profile"),
        cmd("cmd.profile.convert"), cmd("cmd.profile.assign"), check("cmd.gamut.warning"), sep(),
        heading("menu.grade"), cmd("cmd.grade"), cmd("cmd.grade.node"), cmd("cmd.grade.lut"),
        check("cmd.grade.qualifier"), check("cmd.grade.matte"), heading("menu.levels"), check("cmd.levels.black"),
        check("cmd.levels.gray"), check("cmd.levels.white"), cmd("cmd.levels.auto"), check("cmd.curves.point"),
        heading("menu.develop.masks"), check("cmd.mask.linear"), check("cmd.mask.radial"), check("cmd.mask.brush"),
        check("cmd.mask.overlay"), sep(), cmd("cmd.invert"), cmd("cmd.scan.convert"), cmd("cmd.apply.image"), sep(),
        cmd("cmd.image.size"), cmd("cmd.canvas.size"), heading("menu.rotation"), cmd("cmd.rotate.cw"),
        cmd("cmd.rotate.ccw"), cmd("cmd.rotate.180"), cmd("cmd.flip.image.h"), cmd("cmd.flip.image.v"), sep(),
        cmd("cmd.crop.selection"), cmd("cmd.perspective"), cmd("cmd.refine")}},
      {"menu.layer",
       {heading("menu.layer.new"), cmd("layer.new.dialog"), cmd("layer.new"), cmd("layer.new.adjustment"),
        cmd("cmd.radial"), cmd("cmd.linear"), cmd("cmd.group.new"), heading("menu.windows"),
        cmd("cmd.window.circle"), cmd("cmd.window.rect"), cmd("cmd.window.linear"), check("cmd.window.polygon"),
        cmd("cmd.window.selection"), sep(), cmd("layer.duplicate"), cmd("layer.dup.new.doc.cmd"),
        cmd("cmd.raw.image.layer"), cmd("cmd.raw.duplicate.bw"), cmd("cmd.group"), cmd("cmd.ungroup"),
        cmd("layer.delete"), sep(), cmd("layer.add.mask"), cmd("layer.toggle.mask"), cmd("cmd.clip"), sep(),
        cmd("layer.up"), cmd("layer.down"), sep(), cmd("cmd.scan.convert"), cmd("cmd.scan.bake"),
        cmd("cmd.scan.remove"), sep(), cmd("cmd.flatten")}},
      {"menu.select",
       {cmd("cmd.select.all"), cmd("cmd.deselect"), cmd("cmd.select.invert"), sep(), cmd("cmd.select.feather"),
        cmd("cmd.refine"), cmd("tool.quick"), cmd("tool.wand"), sep(), cmd("cmd.path.select"),
        cmd("cmd.channel.save"), cmd("cmd.channel.load"), cmd("cmd.select.delete")}},
      {"menu.filter",
       {cmd("cmd.filter.repeat"), sep(), heading("menu.blur"), cmd("cmd.filter.gaussian"), cmd("cmd.filter.motion"),
        heading("menu.sharpen"), cmd("cmd.filter.unsharp"), cmd("cmd.filter.highpass"), heading("menu.noise"),
        cmd("cmd.filter.noise"), cmd("cmd.filter.median"), cmd("cmd.filter.defringe"), heading("menu.other"),
        cmd("cmd.filter.minimum"), cmd("cmd.filter.maximum"), sep(), cmd("tool.liquify")}},
      {"menu.view",
       {cmd("cmd.lib.toggle"), sep(), cmd("cmd.zoom.in"), cmd("cmd.zoom.out"), cmd("cmd.zoom.fit"),
        cmd("cmd.zoom.100"), sep(), check("cmd.rulers"), check("cmd.guides"), cmd("cmd.guides.clear"),
        heading("menu.ruler.units"), check("cmd.ruler.px"), check("cmd.ruler.cm"), check("cmd.ruler.in"), sep(),
        check("cmd.gamut.warning"), check("cmd.layers.panel"), cmd("cmd.side.hide"), cmd("cmd.fullscreen"), sep(),
        heading("menu.channels"), check("cmd.channel.rgb"), check("cmd.channel.red"), check("cmd.channel.green"),
        check("cmd.channel.blue"), check("cmd.channel.4")}},
      {"menu.window", {cmd("tab.next"), cmd("tab.prev"), sep(), cmd("cmd.grade"), cmd("cmd.language")}},
      {"menu.help", {cmd("search.actions"), sep(), cmd("cmd.updates.check"), sep(), cmd("cmd.about")}},
    };
    for (Menu& m : built) std::erase_if(m.entries, [](const MenuEntry& e) { return e.kind == NO_COMMAND; });
    return built;
  }();
  return menus;
}

bool exclusive(Command c) {
  switch (c) {
    case Command::ModeRgb: case Command::ModeGray: case Command::ModeLab: case Command::ModeCmyk:
    case Command::Mode8: case Command::Mode16: case Command::ChannelRgb: case Command::ChannelRed:
    case Command::ChannelGreen: case Command::ChannelBlue: case Command::Channel4: return true;
    default: return false;
  }
}

std::string check_row_text(bool checked, std::string_view label) {
  return (checked ? widgets::utf8(0xE182) : std::string("    ")) + "  " + std::string(label);
}

std::string unavailable_why(const MenuHost& host, Command c) {
  return host.unavailable_why ? host.unavailable_why(c) : std::string();
}

namespace {
// A greyed-out row says why when pointed at, so that it does not look broken.
void why_tooltip(const MenuHost& host, Command c) {
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  const std::string why = unavailable_why(host, c);
  if (!why.empty()) widgets::set_tooltip("%s", why.c_str());
}
}  // namespace

void entries_ui(const MenuHost& host, const std::vector<MenuEntry>& entries) {
  ImGui::Dummy(ImVec2(260, 0));
  int row = 0;
  for (const MenuEntry& e : entries) {
    ImGui::PushID(row++);
    switch (e.kind) {
      case 0: {
        const std::string text = std::string(command::icon(e.command)) + "  " + host.label(e.command);
        const std::string keys = widgets::command_shortcut_text(e.command);
        const bool available = host.available(e.command);
        if (ImGui::MenuItem(text.c_str(), keys.empty() ? nullptr : keys.c_str(), false, available))
          host.run(e.command);  // the menu closes as the item is chosen
        if (!available) why_tooltip(host, e.command);
        break;
      }
      case 1: {
        const bool checked = host.checked && host.checked(e.command);
        const std::string text = check_row_text(checked, host.label(e.command));
        const bool available = host.available(e.command);
        if (ImGui::MenuItem(text.c_str(), nullptr, false, check_row_enabled(e.command, checked, available)))
          host.run(e.command);
        if (!available) why_tooltip(host, e.command);
        break;
      }
      case 2:
        ImGui::Dummy(ImVec2(0, 2));
        widgets::text(i18n::tr(host.language, e.heading), 11.0f, widgets::DIM);
        break;
      case 3: ImGui::Separator(); break;
      case 4:
        if (ImGui::BeginMenu(i18n::tr(host.language, "menu.recent").data())) {
          if (host.recent_files) host.recent_files();
          ImGui::Separator();
          const Command clear = Command::RecentClear;
          const std::string text = std::string(command::icon(clear)) + "  " + host.label(clear);
          if (ImGui::MenuItem(text.c_str(), nullptr, false, host.available(clear))) host.run(clear);
          ImGui::EndMenu();
        }
        break;
      default: break;
    }
    ImGui::PopID();
  }
  // Room under the last row: the popup's fitted height left its lower part cut off in long menus.
  ImGui::Dummy(ImVec2(0, 6));
}

}  // namespace menus

BarPlan plan_bar(const std::vector<float>& titles, float save_text, float export_text, bool library_shown,
                 float avail) {
  float all = 0;
  for (float t : titles) all += t;
  const float side = library_shown ? 0.0f : 42.0f;
  const float save_label = save_text + 34.0f, export_label = export_text + 26.0f;
  const float fixed = 36.0f + side + 76.0f + 64.0f;
  struct Level {
    BarPlan plan;
    float total;
  } levels[] = {
      {{true, true, true, true, 9}, all + fixed + save_label + export_label + 76.0f + 224.0f},
      {{false, true, true, true, 9}, all + fixed + 42.0f + export_label + 76.0f + 224.0f},
      {{false, true, true, false, 9}, all + fixed + 42.0f + export_label + 76.0f + 42.0f + 12.0f},
      {{false, true, false, false, 9}, all + fixed + 42.0f + export_label + 42.0f + 12.0f},
      {{false, false, false, false, 9}, all + fixed + 42.0f + 38.0f + 42.0f + 12.0f},
  };
  for (const Level& l : levels)
    if (l.total <= avail) return l.plan;
  BarPlan p{false, false, false, false, 0};
  for (int k = std::min<int>(8, static_cast<int>(titles.size())); k >= 0; --k) {
    float sum = 0;
    for (int i = 0; i < k; ++i) sum += titles[static_cast<size_t>(i)];
    if (sum + 36.0f + 34.0f + 38.0f + side + 42.0f + 76.0f + 64.0f + 42.0f + 12.0f <= avail) {
      p.shown_titles = k;
      break;
    }
  }
  return p;
}

namespace {

// Escape closes the open menu, as in every desktop menu bar; the toolkit does it only with keyboard navigation.
void close_on_escape() {
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) ImGui::CloseCurrentPopup();
}

}  // namespace

void menu_bar(const MenuBarHost& host) {
  const uint8_t lang = host.rows.language;
  const ImVec2 wmin = ImGui::GetWindowPos();
  const ImVec2 wsize = ImGui::GetWindowSize();
  const float bar_h = wsize.y;
  const float left = wmin.x + 10.0f, right = wmin.x + wsize.x - 10.0f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The product mark.
  ImGui::SetCursorScreenPos(ImVec2(left, wmin.y + (bar_h - 20.0f) * 0.5f));
  widgets::draw_brand_mark(20.0f, host.renderer);
  // The nine menus.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, 4));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(1, 6));
  ImGui::PushStyleColor(ImGuiCol_HeaderHovered, ImGui::ColorConvertU32ToFloat4(widgets::HOVER));
  ImGui::PushStyleColor(ImGuiCol_Header, ImGui::ColorConvertU32ToFloat4(IM_COL32(58, 58, 58, 255)));
  // Measuring and compaction.
  std::vector<float> widths;
  for (const Menu& m : menus::all()) widths.push_back(ImGui::CalcTextSize(i18n::tr(lang, m.title).data()).x + 18.0f);
  const std::string save_text = std::string(command::icon(Command::Save)) + "  " + std::string(i18n::tr(lang, "save"));
  const std::string export_text =
      std::string(command::icon(Command::ExportAs)) + "  " + std::string(i18n::tr(lang, "export"));
  ImGui::PushFont(widgets::font(13.0f, true));
  const float export_text_w = ImGui::CalcTextSize(export_text.c_str()).x;
  ImGui::PopFont();
  const float limit = right - 140.0f;
  const BarPlan plan = plan_bar(widths, ImGui::CalcTextSize(save_text.c_str()).x, export_text_w, host.library_shown,
                                limit - left);
  float x = left + 36.0f;
  const float title_h = ImGui::GetTextLineHeight() + 8.0f;
  int index = 0;
  for (const Menu& m : menus::all()) {
    if (index++ >= plan.shown_titles) break;
    ImGui::SetCursorScreenPos(ImVec2(x, wmin.y + (bar_h - title_h) * 0.5f));
    const std::string title = std::string(i18n::tr(lang, m.title)) + "##" + std::string(m.title);
    const float w = ImGui::CalcTextSize(i18n::tr(lang, m.title).data()).x + 18.0f;
    // A popup under a selectable: the menu opens on a click, and pointing at another title while one is open
    // opens that one instead.
    const std::string popup = std::string("menu-") + std::string(m.title);
    const bool open = ImGui::IsPopupOpen(popup.c_str());
    if (ImGui::Selectable(title.c_str(), open, ImGuiSelectableFlags_None, ImVec2(w - 16.0f, 0)))
      ImGui::OpenPopup(popup.c_str());
    else if (!open && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup) && ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId) &&
             !ImGui::IsAnyItemActive())
      ImGui::OpenPopup(popup.c_str());
    const ImVec2 below(ImGui::GetItemRectMin().x, wmin.y + bar_h);
    ImGui::SetNextWindowPos(below);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 4));
    if (ImGui::BeginPopup(popup.c_str())) {
      close_on_escape();
      menus::entries_ui(host.rows, m.entries);
      ImGui::EndPopup();
    }
    ImGui::PopStyleVar();
    x += w + 1.0f;
  }
  if (plan.shown_titles < 9) {
    // "More": the remaining menus as submenus.
    const std::string more = widgets::utf8(0xE1FE) + "##more-menus";
    ImGui::SetCursorScreenPos(ImVec2(x, wmin.y + (bar_h - title_h) * 0.5f));
    if (ImGui::Selectable(more.c_str(), ImGui::IsPopupOpen("menu-more"), 0, ImVec2(18, 0))) ImGui::OpenPopup("menu-more");
    if (ImGui::IsItemHovered()) widgets::set_tooltip("%s", i18n::tr(lang, "menu.more").data());
    ImGui::SetNextWindowPos(ImVec2(x, wmin.y + bar_h));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 4));
    if (ImGui::BeginPopup("menu-more")) {
      close_on_escape();
      for (size_t i = static_cast<size_t>(plan.shown_titles); i < menus::all().size(); ++i) {
        const Menu& m = menus::all()[i];
        if (ImGui::BeginMenu(i18n::tr(lang, m.title).data())) {
          menus::entries_ui(host.rows, m.entries);
          ImGui::EndMenu();
        }
      }
      ImGui::EndPopup();
    }
    ImGui::PopStyleVar();
    x += 34.0f;
  }
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(2);
  const float menus_end = x;
  // The window buttons against the window's right edge.
  const float wb = 46.0f;
  struct WindowButton {
    uint32_t glyph;
    const char* tip;
    const std::function<void()>* action;
    bool close;
  };
  const WindowButton buttons[3] = {
      {0xE32A, "window.minimize", &host.minimize, false},
      {host.maximized ? 0xE1CAu : 0xE45Eu, host.maximized ? "window.restore" : "window.maximize",
       &host.toggle_maximize, false},
      {0xE4F6, "window.close", &host.close, true},
  };
  for (int i = 0; i < 3; ++i) {
    const float bx = right + 10.0f - static_cast<float>(3 - i) * wb;
    ImGui::SetCursorScreenPos(ImVec2(bx, wmin.y));
    ImGui::PushID("window-button");
    ImGui::PushID(i);
    const bool clicked = ImGui::InvisibleButton("b", ImVec2(wb, bar_h));
    ImGui::PopID();
    ImGui::PopID();
    const bool hovered = ImGui::IsItemHovered();
    if (hovered)
      dl->AddRectFilled(ImVec2(bx, wmin.y), ImVec2(bx + wb, wmin.y + bar_h),
                        buttons[i].close ? IM_COL32(196, 43, 28, 255) : widgets::HOVER);
    const std::string g = widgets::utf8(buttons[i].glyph);
    ImFont* f = widgets::font(14.0f);
    const ImVec2 gs = f->CalcTextSizeA(14.0f, FLT_MAX, 0, g.c_str());
    dl->AddText(f, 14.0f, ImVec2(bx + (wb - gs.x) * 0.5f, wmin.y + (bar_h - gs.y) * 0.5f),
                hovered ? IM_COL32(255, 255, 255, 255) : widgets::LIGHT, g.c_str());
    if (hovered) widgets::set_tooltip("%s", i18n::tr(lang, buttons[i].tip).data());
    if (clicked && *buttons[i].action) (*buttons[i].action)();
  }
  // The right group, leftwards from the window buttons.
  float rx = right + 10.0f - 3 * wb - 8.0f;
  auto icon_cmd = [&](Command c, float size, std::string tip, bool enabled) {
    if (!enabled)
      if (const std::string why = menus::unavailable_why(host.rows, c); !why.empty()) tip += "\n" + why;
    rx -= size;
    ImGui::SetCursorScreenPos(ImVec2(rx, wmin.y + (bar_h - size) * 0.5f));
    const std::string id = "cmd" + std::to_string(static_cast<int>(c));
    if (widgets::icon_button(id.c_str(), command::icon(c), tip, false, enabled, size)) host.rows.run(c);
    rx -= 4.0f;
  };
  auto tip_of = [&](Command c) { return widgets::label_with_shortcut(host.rows.label(c), c); };
  if (!host.library_shown)
    icon_cmd(Command::SideHide, 30, tip_of(Command::SideHide), host.rows.available(Command::SideHide)), rx -= 8.0f;
  // Export, the accent button, with its text or its icon alone.
  {
    const std::string label = plan.export_label ? export_text : std::string(command::icon(Command::ExportAs));
    ImGui::PushFont(widgets::font(plan.export_label ? 13.0f : 15.0f, true));
    const float w = ImGui::CalcTextSize(label.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
    const float h = ImGui::GetFrameHeight();
    ImGui::PopFont();
    rx -= w;
    ImGui::SetCursorScreenPos(ImVec2(rx, wmin.y + (bar_h - h) * 0.5f));
    const bool enabled = !host.file_write_running && host.rows.available(Command::ExportAs);
    ImGui::BeginDisabled(!enabled);
    if (widgets::primary_button(label)) host.rows.run(Command::ExportAs);
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) widgets::set_tooltip("%s", tip_of(Command::ExportAs).c_str());
    rx -= 4.0f;
  }
  const bool save_enabled = !host.file_write_running && host.rows.available(Command::Save);
  if (plan.save_label) {
    const float w = ImGui::CalcTextSize(save_text.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
    rx -= w;
    ImGui::SetCursorScreenPos(ImVec2(rx, wmin.y + (bar_h - ImGui::GetFrameHeight()) * 0.5f));
    ImGui::BeginDisabled(!save_enabled);
    if (ImGui::Button(save_text.c_str())) host.rows.run(Command::Save);
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) widgets::set_tooltip("%s", tip_of(Command::Save).c_str());
    rx -= 4.0f;
  } else {
    icon_cmd(Command::Save, 30, tip_of(Command::Save), save_enabled);
  }
  rx -= 8.0f;
  icon_cmd(Command::Settings, 30, tip_of(Command::Settings), true);
  icon_cmd(Command::OpenPhoto, 30, tip_of(Command::OpenPhoto), host.rows.available(Command::OpenPhoto));
  rx -= 8.0f;
  icon_cmd(Command::Redo, 30, host.redo_tip, host.rows.available(Command::Redo));
  icon_cmd(Command::Undo, 30, host.undo_tip, host.rows.available(Command::Undo));
  if (plan.rotate_buttons) {
    rx -= 8.0f;
    const bool doc = host.document_open;
    icon_cmd(Command::RotateCw, 30, tip_of(Command::RotateCw), doc && host.rows.available(Command::RotateCw));
    icon_cmd(Command::RotateCcw, 30, tip_of(Command::RotateCcw), doc && host.rows.available(Command::RotateCcw));
  }
  if (!plan.search_field) {
    rx -= 8.0f;
    icon_cmd(Command::SearchActions, 30, tip_of(Command::SearchActions), true);
  }
  // The search field between the groups.
  const float span0 = menus_end + 12.0f, span1 = rx - 12.0f;
  const float w = std::min(span1 - span0, 360.0f);
  if (plan.search_field && w > 60.0f) {
    float cx = (left + span1) * 0.5f;
    if (cx - w * 0.5f < span0 || cx + w * 0.5f > span1) cx = (span0 + span1) * 0.5f;
    const ImVec2 p(cx - w * 0.5f, wmin.y + (bar_h - 28.0f) * 0.5f);
    ImGui::SetCursorScreenPos(p);
    const bool clicked = ImGui::InvisibleButton("search-field", ImVec2(w, 28));
    const bool hovered = ImGui::IsItemHovered();
    dl->AddRectFilled(p, ImVec2(p.x + w, p.y + 28), hovered ? widgets::HOVER : IM_COL32(58, 58, 58, 255), 7.0f);
    ImFont* f14 = widgets::font(14.0f);
    const std::string_view g = command::icon(Command::SearchActions);
    dl->AddText(f14, 14.0f, ImVec2(p.x + 12, p.y + 7), widgets::HINT, g.data(), g.data() + g.size());
    const std::string hint(i18n::tr(lang, "search.actions"));
    ImFont* f13 = widgets::font(13.0f);
    const ImVec2 hs = f13->CalcTextSizeA(13.0f, FLT_MAX, 0, hint.c_str());
    dl->AddText(f13, 13.0f, ImVec2(p.x + 32, p.y + (28 - hs.y) * 0.5f), widgets::HINT, hint.c_str());
    const std::string keys = widgets::command_shortcut_text(Command::SearchActions);
    ImFont* f12 = widgets::font(12.0f);
    const ImVec2 ss = f12->CalcTextSizeA(12.0f, FLT_MAX, 0, keys.c_str());
    if (!keys.empty() && w >= 32 + hs.x + 16 + ss.x + 10)
      dl->AddText(f12, 12.0f, ImVec2(p.x + w - 10 - ss.x, p.y + (28 - ss.y) * 0.5f), widgets::DIM, keys.c_str());
    if (hovered) widgets::set_tooltip("%s", tip_of(Command::SearchActions).c_str());
    if (clicked) host.rows.run(Command::SearchActions);
  }
  // The free area of the bar moves the window and a double click maximizes or restores it. It is claimed last so
  // that it reacts only where no control of the bar lies.
  ImGui::SetCursorScreenPos(wmin);
  ImGui::InvisibleButton("##bar-drag", ImVec2(wsize.x, bar_h));
  if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    if (host.toggle_maximize) host.toggle_maximize();
  } else if (ImGui::IsItemActivated() && host.start_move) {
    host.start_move();
  }
}
