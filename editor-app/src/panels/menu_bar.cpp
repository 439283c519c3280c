/*
 * Builds the menus from the defined commands and draws the title bar that holds them. build_menus
 * sorts the command rows into the fixed sections of shapes, all keeps the result until
 * command::generation changes, and entries_ui draws one menu's rows and hands a chosen command to
 * host.run. menu_bar measures its texts, lets plan_bar decide what fits, then places the menus
 * from the left, the window buttons and command buttons from the right, the search field between
 * them and the drag area last. The widths in plan_bar mirror the steps menu_bar takes, so the two
 * have to change together.
 */
#include "panels/menu_bar.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>

#include "kit/i18n.h"
#include "kit/widgets.h"
#include "shell/logfile.h"

namespace menus {

// Looks a command up by its label key in a table that is rebuilt when the command generation
// changes. If two commands share a key, emplace keeps the one defined first. The table stores
// views, so the label keys must outlive it.
std::optional<Command> command_for_key(std::string_view key) {
  static size_t made_at = SIZE_MAX;
  static std::map<std::string_view, Command> table;
  if (made_at != command::generation()) {
    made_at = command::generation();
    table.clear();
    for (Command c : command::defined()) table.emplace(command::label_key(c), c);
  }
  auto it = table.find(key);
  if (it != table.end()) return it->second;
  // A slip in a caller's key: nothing runs rather than some other command. Said once a key.
  static std::mutex mutex;
  // Remembers the keys already reported, so that a caller asking every frame does not fill the
  // log.
  static std::set<std::string, std::less<>> told;
  std::lock_guard lock(mutex);
  if (told.insert(std::string(key)).second) logfile::log("menu: no command has the key \"" + std::string(key) + "\"");
  return std::nullopt;
}

namespace {

// A menu's sections, top to bottom: a command row names the section it goes in (command::MenuPlace). A section
// starts with a rule or its heading (or both); "Open Recent" is a section of its own.
struct Section {
  // Has to match the section name in a command's MenuPlace exactly; rows whose name matches no
  // section end up in the log instead of a menu.
  std::string_view key;
  // A translation key; when empty, no heading row is made.
  std::string_view heading;
  bool rule = false;
  // Puts the recent files submenu at the start of the section, ahead of command rows placed there.
  bool recent = false;
};

// The title is a translation key, and menu_bar also builds the popup's ID from it, so titles must
// differ between menus.
struct MenuShape {
  std::string_view title;
  std::vector<Section> sections;
};

// The order here is the order on screen. The bar counts on nine menus: plan_bar and the test for
// the "More" button use the number 9, so adding or removing a menu means changing them too.
const std::vector<MenuShape>& shapes() {
  static const std::vector<MenuShape> s = {
      {"menu.file",
       {{"file/open", "", false},
        {"file/recent", "", false, true},
        {"file/lib", "", false},
        {"file/tab", "", true},
        {"file/save", "", true},
        {"file/export", "", true},
        {"file/quit", "", true}}},
      {"menu.edit",
       {{"edit/undo", "", false},
        {"edit/cut", "", true},
        {"edit/develop", "", true},
        {"edit/transform", "", true},
        {"edit/colours", "", true},
        {"edit/settings", "", true}}},
      {"menu.image",
       {{"image/mode", "menu.mode", false},
        {"image/depth", "", true},
        {"image/profile", "menu.profile", false},
        {"image/grade", "menu.grade", true},
        {"image/levels", "menu.levels", false},
        {"image/develop.masks", "menu.develop.masks", false},
        {"image/invert", "", true},
        {"image/size", "", true},
        {"image/rotation", "menu.rotation", false},
        {"image/crop", "", true}}},
      {"menu.layer",
       {{"layer/layer.new", "menu.layer.new", false},
        {"layer/windows", "menu.windows", false},
        {"layer/duplicate", "", true},
        {"layer/mask", "", true},
        {"layer/order", "", true},
        {"layer/scan", "", true},
        {"layer/flatten", "", true}}},
      {"menu.select", {{"select/all", "", false}, {"select/refine", "", true}, {"select/path", "", true}}},
      {"menu.filter",
       {{"filter/repeat", "", false},
        {"filter/blur", "menu.blur", true},
        {"filter/sharpen", "menu.sharpen", false},
        {"filter/noise", "menu.noise", false},
        {"filter/other", "menu.other", false},
        {"filter/liquify", "", true}}},
      {"menu.view",
       {{"view/lib", "", false},
        {"view/zoom", "", true},
        {"view/rulers", "", true},
        {"view/ruler.units", "menu.ruler.units", false},
        {"view/gamut", "", true},
        {"view/channels", "menu.channels", true}}},
      {"menu.window", {{"window/tab", "", false}, {"window/grade", "", true}}},
      {"menu.help", {{"help/search", "", false}, {"help/updates", "", true}, {"help/about", "", true}}},
  };
  return s;
}

// The menus as the command rows fill the sections: in each section the rows placed there, by their order and
// then the order they were defined in. A row placed in a section no menu has is left out, said once.
std::vector<Menu> build_menus() {
  struct Placed {
    int order;
    size_t defined_at;
    MenuEntry entry;
  };
  // Rows are gathered by section name first, because one command may name several places and gets
  // a row in each of them.
  std::map<std::string_view, std::vector<Placed>> by_section;
  const std::vector<Command> cmds = command::defined();
  // Commands are visited in definition order, which the stable sort below relies on. A place with
  // an empty section name is passed over without a log line. The entry kind becomes 0 for a plain
  // command and 1 for one with a check or choice mark.
  for (size_t i = 0; i < cmds.size(); ++i)
    for (const command::MenuPlace& p : command::menu_places(cmds[i]))
      if (!p.section.empty())
        by_section[p.section].push_back(
            {p.order, i, {uint8_t(command::check(cmds[i]) == command::Check::None ? 0 : 1), cmds[i], {}}});
  std::vector<Menu> built;
  for (const MenuShape& shape : shapes()) {
    // The reference is good only until the next emplace_back, which may move the menus; it is not
    // used beyond this round of the loop.
    Menu& m = built.emplace_back(Menu{shape.title, {}});
    for (const Section& s : shape.sections) {
      // Rules, headings and the recent submenu (kinds 3, 2 and 4) carry Command::Quit only to fill
      // the field; entries_ui does not read the command for these kinds. They are added before the
      // rows are looked up, so they do not depend on the section having any.
      if (s.rule) m.entries.push_back({3, Command::Quit, {}});
      if (!s.heading.empty()) m.entries.push_back({2, Command::Quit, s.heading});
      if (s.recent) m.entries.push_back({4, Command::Quit, "menu.recent"});
      auto it = by_section.find(s.key);
      if (it == by_section.end()) continue;
      // Equal orders keep their definition order: rows defined with orders 20, 10, 10 come out as
      // second, third, first.
      std::stable_sort(it->second.begin(), it->second.end(),
                       [](const Placed& a, const Placed& b) { return a.order < b.order; });
      for (const Placed& p : it->second) m.entries.push_back(p.entry);
      // Removing the used section leaves in the map just the names that no menu claimed, which the
      // loop after this one reports. It also means a section key can serve one menu only.
      by_section.erase(it);
    }
  }
  for (const auto& [section, rows] : by_section)
    for (const Placed& p : rows)
      logfile::log("menu: \"" + std::string(command::label_key(p.entry.command)) + "\" names the section \"" +
                   std::string(section) + "\", which no menu has; its row is left out");
  return built;
}

}  // namespace

// The reference stays good, but the list behind it is replaced when the generation changes, so
// references to single menus or entries must not be kept across the definition of a command.
const std::vector<Menu>& all() {
  // Made again once a feature defines another command row (every row is defined at start-up).
  static size_t made_at = SIZE_MAX;
  static std::vector<Menu> menus;
  if (made_at != command::generation()) {
    made_at = command::generation();
    menus = build_menus();
  }
  return menus;
}

// True for a command that is one of a set of choices, as opposed to a plain command or another
// kind of check.
bool exclusive(Command c) { return command::check(c) == command::Check::Choice; }

// The mark is part of the label text, and four spaces take its place when unchecked, so that the
// labels start at about the same column. That is why the rows pass false as the toolkit's own
// selected flag.
std::string check_row_text(bool checked, std::string_view label) {
  return (checked ? widgets::utf8(0xE182) : std::string("    ")) + "  " + std::string(label);
}

// The callback is optional; without it the reason is empty and the callers add no explanation.
std::string unavailable_why(const MenuHost& host, Command c) {
  return host.unavailable_why ? host.unavailable_why(c) : std::string();
}

namespace {
// A greyed-out row says why when pointed at, so that it does not look broken.
void why_tooltip(const MenuHost& host, Command c) {
  // Must follow directly after the row it explains, since it asks about the last item. The flag is
  // needed because a disabled item otherwise does not count as hovered.
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  const std::string why = unavailable_why(host, c);
  if (!why.empty()) widgets::set_tooltip("%s", why.c_str());
}
}  // namespace

// Draws the rows into the popup or submenu that is currently open, so the caller must be between
// its begin and end calls. Kinds are 0 command, 1 checkable command, 2 heading, 3 rule and 4
// recent files; others draw nothing.
void entries_ui(const MenuHost& host, const std::vector<MenuEntry>& entries) {
  // An empty item with a width of 260 keeps menus with short labels from becoming narrower than
  // that.
  ImGui::Dummy(ImVec2(260, 0));
  int row = 0;
  for (const MenuEntry& e : entries) {
    // The row number in the ID keeps rows apart that show the same text, such as a command placed
    // twice in one menu.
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
        // The checked callback may be unset, and the row then shows as unchecked; label, available
        // and run are used without such a test.
        const bool checked = host.checked && host.checked(e.command);
        const std::string text = check_row_text(checked, host.label(e.command));
        const bool available = host.available(e.command);
        // Whether the row can be clicked depends on the checked state as well as on availability,
        // while the reason below is shown for unavailable commands only.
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
        // The translated text is passed on as a C string, so it has to end in a null character.
        // The same holds for the other places that use .data() on a translation.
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

// Picks the roomiest arrangement that fits into avail. The levels go from widest to narrowest and
// give up, in turn, the Save label, the search field, the rotate buttons and the Export label.
// With titles of 600 in all, save_text 60, export_text 70 and no library, they need 1308, 1256,
// 1086, 1010 and 952, so an avail of 1100 gives the third.
BarPlan plan_bar(const std::vector<float>& titles, float save_text, float export_text, bool library_shown,
                 float avail) {
  float all = 0;
  for (float t : titles) all += t;
  // The side panel button takes 30 plus gaps of 4 and 8 in menu_bar, and is not drawn in the
  // library.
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
  // Even with icons alone the nine titles do not fit, so titles move under "More" from the right
  // end. If not even zero titles fit, the plan keeps 0 and all menus are found there.
  BarPlan p{false, false, false, false, 0};
  // Starts at 8, since with all nine shown there would be no "More" button. With nine titles of
  // 60, no library and avail 700, the fixed parts take 386, so k = 6 needs 746 and k = 5 fits with
  // 686.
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
  // Acts on the popup being built, so it must be called between BeginPopup and EndPopup. The false
  // ignores key repeat, so holding Escape counts once.
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) ImGui::CloseCurrentPopup();
}

}  // namespace

// Takes its position and size from the current toolkit window, so it must be called while the
// bar's own window is being built. The order of the parts matters: the search field needs the ends
// of both groups, and the drag area must come after every control.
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
  // The two style variables and two colours pushed here stay in force until the menus are done and
  // are popped together there; pushes in between have to be balanced.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(1, 6));
  ImGui::PushStyleColor(ImGuiCol_HeaderHovered, ImGui::ColorConvertU32ToFloat4(widgets::HOVER));
  ImGui::PushStyleColor(ImGuiCol_Header, ImGui::ColorConvertU32ToFloat4(IM_COL32(58, 58, 58, 255)));
  // Measuring and compaction.
  std::vector<float> widths;
  // The same text width plus 18 is worked out again when the titles are drawn; if the two differ,
  // the plan no longer matches the bar.
  for (const Menu& m : menus::all()) widths.push_back(ImGui::CalcTextSize(i18n::tr(lang, m.title).data()).x + 18.0f);
  const std::string save_text = std::string(command::icon(Command::Save)) + "  " + std::string(i18n::tr(lang, "save"));
  const std::string export_text =
      std::string(command::icon(Command::ExportAs)) + "  " + std::string(i18n::tr(lang, "export"));
  // Measured in the font the labelled Export button is sized with further down, as another font
  // would give the plan a wrong width.
  ImGui::PushFont(widgets::font(13.0f, true));
  const float export_text_w = ImGui::CalcTextSize(export_text.c_str()).x;
  ImGui::PopFont();
  // Ends 4 px left of right - 136, where the right group begins, so the space of the window
  // buttons is not counted as free.
  const float limit = right - 140.0f;
  const BarPlan plan = plan_bar(widths, ImGui::CalcTextSize(save_text.c_str()).x, export_text_w, host.library_shown,
                                limit - left);
  float x = left + 36.0f;
  const float title_h = ImGui::GetTextLineHeight() + 8.0f;
  int index = 0;
  for (const Menu& m : menus::all()) {
    if (index++ >= plan.shown_titles) break;
    ImGui::SetCursorScreenPos(ImVec2(x, wmin.y + (bar_h - title_h) * 0.5f));
    // The part after ## is not displayed but counts for the ID, which keeps two titles apart even
    // if a language translates them alike.
    const std::string title = std::string(i18n::tr(lang, m.title)) + "##" + std::string(m.title);
    const float w = ImGui::CalcTextSize(i18n::tr(lang, m.title).data()).x + 18.0f;
    // A popup under a selectable: the menu opens on a click, and pointing at another title while one is open
    // opens that one instead.
    const std::string popup = std::string("menu-") + std::string(m.title);
    // Read before the title is drawn, both to keep it highlighted while its menu is down and to
    // avoid opening that menu again on hover.
    const bool open = ImGui::IsPopupOpen(popup.c_str());
    // Hovering needs the extra flag because an open popup blocks the bar beneath it. The empty
    // name with AnyPopupId asks whether any popup is open at this level, which includes "More",
    // and the active item test keeps a held press from switching menus.
    if (ImGui::Selectable(title.c_str(), open, ImGuiSelectableFlags_None, ImVec2(w - 16.0f, 0)))
      ImGui::OpenPopup(popup.c_str());
    else if (!open && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup) && ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId) &&
             !ImGui::IsAnyItemActive())
      ImGui::OpenPopup(popup.c_str());
    // Taken right after the title, while it is still the last item; the menu then hangs from the
    // bar's lower edge.
    const ImVec2 below(ImGui::GetItemRectMin().x, wmin.y + bar_h);
    ImGui::SetNextWindowPos(below);
    // Rows in the menu need wider spacing than the titles in the bar. It is popped after the if,
    // so the stack stays balanced whether or not the popup is open.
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
      // Continues where the title loop stopped: with 5 titles shown, the submenus run from index
      // 5, the filter menu, to index 8.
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
    // The same 34 stands in the fallback sum of plan_bar for this button.
    x += 34.0f;
  }
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(2);
  const float menus_end = x;
  // The window buttons against the window's right edge.
  const float wb = 46.0f;
  // The action is a pointer to the host's callback, which avoids copying it; the host outlives the
  // array.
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
    // Adding 10 undoes the inset of right, so the last button touches the window's edge: with wb
    // 46 they start 138, 92 and 46 px before it.
    const float bx = right + 10.0f - static_cast<float>(3 - i) * wb;
    ImGui::SetCursorScreenPos(ImVec2(bx, wmin.y));
    ImGui::PushID("window-button");
    ImGui::PushID(i);
    // The button only takes the input; its background and glyph are drawn by hand below, over the
    // bar's full height.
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
    // Tests the callback itself, not the pointer, so a button whose action the host left unset
    // does nothing when clicked.
    if (clicked && *buttons[i].action) (*buttons[i].action)();
  }
  // The right group, leftwards from the window buttons.
  float rx = right + 10.0f - 3 * wb - 8.0f;
  // Places a button to the left of the previous one and moves rx on, so calls run from right to
  // left and a size of 30 uses up 34. The tip is taken by value because the reason for a disabled
  // command is added to it.
  auto icon_cmd = [&](Command c, float size, std::string tip, bool enabled) {
    if (!enabled)
      if (const std::string why = menus::unavailable_why(host.rows, c); !why.empty()) tip += "\n" + why;
    rx -= size;
    ImGui::SetCursorScreenPos(ImVec2(rx, wmin.y + (bar_h - size) * 0.5f));
    // The ID comes from the command's number, so a command may appear only once in this group per
    // frame.
    const std::string id = "cmd" + std::to_string(static_cast<int>(c));
    if (widgets::icon_button(id.c_str(), command::icon(c), tip, false, enabled, size)) host.rows.run(c);
    rx -= 4.0f;
  };
  auto tip_of = [&](Command c) { return widgets::label_with_shortcut(host.rows.label(c), c); };
  // The comma keeps the extra gap inside the if. Together they use 42, the side term of plan_bar.
  if (!host.library_shown)
    icon_cmd(Command::SideHide, 30, tip_of(Command::SideHide), host.rows.available(Command::SideHide)), rx -= 8.0f;
  // Export, the accent button, with its text or its icon alone.
  {
    const std::string label = plan.export_label ? export_text : std::string(command::icon(Command::ExportAs));
    // Text width and frame height both depend on the current font, so they are read before it is
    // popped.
    ImGui::PushFont(widgets::font(plan.export_label ? 13.0f : 15.0f, true));
    const float w = ImGui::CalcTextSize(label.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
    const float h = ImGui::GetFrameHeight();
    ImGui::PopFont();
    rx -= w;
    ImGui::SetCursorScreenPos(ImVec2(rx, wmin.y + (bar_h - h) * 0.5f));
    // Export and Save are both held back while a file is being written, even if the command itself
    // is available.
    const bool enabled = !host.file_write_running && host.rows.available(Command::ExportAs);
    ImGui::BeginDisabled(!enabled);
    if (widgets::primary_button(label)) host.rows.run(Command::ExportAs);
    ImGui::EndDisabled();
    // Still refers to the button, as EndDisabled adds no item; the flag lets the tip appear when
    // it is greyed out.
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
  // Settings is passed as enabled without asking the host, as is the search button below.
  icon_cmd(Command::Settings, 30, tip_of(Command::Settings), true);
  icon_cmd(Command::OpenPhoto, 30, tip_of(Command::OpenPhoto), host.rows.available(Command::OpenPhoto));
  rx -= 8.0f;
  // Redo comes first because the group grows leftwards, which puts Undo on its left.
  icon_cmd(Command::Redo, 30, host.redo_tip, host.rows.available(Command::Redo));
  icon_cmd(Command::Undo, 30, host.undo_tip, host.rows.available(Command::Undo));
  // The gap of 8 and two buttons of 34 make the 76 that plan_bar drops together with these
  // buttons.
  if (plan.rotate_buttons) {
    rx -= 8.0f;
    const bool doc = host.document_open;
    icon_cmd(Command::RotateCw, 30, tip_of(Command::RotateCw), doc && host.rows.available(Command::RotateCw));
    icon_cmd(Command::RotateCcw, 30, tip_of(Command::RotateCcw), doc && host.rows.available(Command::RotateCcw));
  }
  // The icon stands in for the field when the plan has no room for it, so searching stays within
  // reach in every arrangement.
  if (!plan.search_field) {
    rx -= 8.0f;
    icon_cmd(Command::SearchActions, 30, tip_of(Command::SearchActions), true);
  }
  // The search field between the groups.
  const float span0 = menus_end + 12.0f, span1 = rx - 12.0f;
  // Can be negative when the two groups meet; the test below then leaves the field out.
  const float w = std::min(span1 - span0, 360.0f);
  if (plan.search_field && w > 60.0f) {
    // Aims for the middle between the bar's left end and the right group, and falls back to the
    // middle of the gap if the field would overlap a group. With left 10, span 612 to 1100 and w
    // 360, the first centre 555 would start at 375, so 856 is used.
    float cx = (left + span1) * 0.5f;
    if (cx - w * 0.5f < span0 || cx + w * 0.5f > span1) cx = (span0 + span1) * 0.5f;
    const ImVec2 p(cx - w * 0.5f, wmin.y + (bar_h - 28.0f) * 0.5f);
    ImGui::SetCursorScreenPos(p);
    const bool clicked = ImGui::InvisibleButton("search-field", ImVec2(w, 28));
    const bool hovered = ImGui::IsItemHovered();
    dl->AddRectFilled(p, ImVec2(p.x + w, p.y + 28), hovered ? widgets::HOVER : IM_COL32(58, 58, 58, 255), 7.0f);
    ImFont* f14 = widgets::font(14.0f);
    const std::string_view g = command::icon(Command::SearchActions);
    // Both ends of the view are passed because a string view need not end in a null character.
    dl->AddText(f14, 14.0f, ImVec2(p.x + 12, p.y + 7), widgets::HINT, g.data(), g.data() + g.size());
    const std::string hint(i18n::tr(lang, "search.actions"));
    ImFont* f13 = widgets::font(13.0f);
    const ImVec2 hs = f13->CalcTextSizeA(13.0f, FLT_MAX, 0, hint.c_str());
    dl->AddText(f13, 13.0f, ImVec2(p.x + 32, p.y + (28 - hs.y) * 0.5f), widgets::HINT, hint.c_str());
    const std::string keys = widgets::command_shortcut_text(Command::SearchActions);
    ImFont* f12 = widgets::font(12.0f);
    const ImVec2 ss = f12->CalcTextSizeA(12.0f, FLT_MAX, 0, keys.c_str());
    // The shortcut is drawn only if it clears the hint: a hint of 100 and keys of 40 need 32 + 100
    // + 16 + 40 + 10 = 198.
    if (!keys.empty() && w >= 32 + hs.x + 16 + ss.x + 10)
      dl->AddText(f12, 12.0f, ImVec2(p.x + w - 10 - ss.x, p.y + (28 - ss.y) * 0.5f), widgets::DIM, keys.c_str());
    if (hovered) widgets::set_tooltip("%s", tip_of(Command::SearchActions).c_str());
    if (clicked) host.rows.run(Command::SearchActions);
  }
  // The free area of the bar moves the window and a double click maximizes or restores it. It is claimed last so
  // that it reacts only where no control of the bar lies.
  ImGui::SetCursorScreenPos(wmin);
  ImGui::InvisibleButton("##bar-drag", ImVec2(wsize.x, bar_h));
  // The second press of a double click activates the item too, so this test comes first; otherwise
  // that press would start a move instead of changing the window's size.
  if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    if (host.toggle_maximize) host.toggle_maximize();
  } else if (ImGui::IsItemActivated() && host.start_move) {
    host.start_move();
  }
}
