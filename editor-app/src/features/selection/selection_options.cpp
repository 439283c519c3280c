// The option groups of the selection tools: Marquee and the lassos share one, Quick selection and Magic wand
// another; both end with the selection commands and Refine Edge.
#include <imgui.h>

#include <string>

#include "kit/bar_field.h"
#include "kit/compact_fraction_field.h"
#include "kit/i18n.h"
#include "kit/widgets.h"
#include "settings/settings.h"
#include "settings/tool_option_ranges.h"
#include "parts/option_parts.h"
#include "host/services/tools/tools_service.h"
#include "host/services/commands/commands_service.h"

namespace {

// One button of the mode row: the mode it sets, the code point of its icon and the translation key
// of its hover text.
struct ModeButton {
  SelMode mode;
  uint32_t glyph;
  const char* tip_key;
};
constexpr ModeButton MODES[] = {{SelMode::New, 0xE69A, "sel.mode.new"},
                                {SelMode::Add, 0xE878, "sel.mode.add"},
                                {SelMode::Subtract, 0xEBD4, "sel.mode.subtract"},
                                {SelMode::Intersect, 0xE87A, "sel.mode.intersect"}};

void mode_buttons(feature::Context& cx) {
  Settings& s = cx.settings();
  // A click stores the mode after its button has been drawn, so the highlight reaches the new
  // button in the next frame.
  for (const ModeButton& m : MODES) {
    // The id comes from the enum value, so it stays the same in every language.
    const std::string id = "sel-mode-" + std::to_string(static_cast<int>(m.mode));
    if (widgets::icon_button(id.c_str(), widgets::utf8(m.glyph), i18n::tr(cx.lang(), m.tip_key), s.sel_mode == m.mode,
                             true, 28.0f))
      s.sel_mode = m.mode;
    options::next();
  }
}

// A bar field inside a scope whose hover text covers the caption, the bar and the value.
void scoped_field(const char* caption_key, const char* tip_key, float& value, const widgets::BarFieldSpec& spec,
                  uint8_t lang) {
  // EndGroup turns everything drawn from here on into one item, and that item is what
  // IsItemHovered tests afterwards. Tested inside the group, the hover would cover just the last
  // item.
  ImGui::BeginGroup();
  const std::string_view text = i18n::tr(lang, caption_key);
  options::caption(text);
  widgets::bar_field(text, value, spec);
  options::next(10.0f);
  ImGui::Dummy(ImVec2(0.0f, 0.0f));
  ImGui::EndGroup();
  // The text goes through "%s" so that a percent sign in a translation is not read as a format.
  if (ImGui::IsItemHovered()) widgets::set_tooltip("%s", std::string(i18n::tr(lang, tip_key)).c_str());
  options::next(0.0f);
}

// The fields get references into the settings, so a change is stored at once and needs no apply
// step.
void magnetic_fields(feature::Context& cx) {
  Settings& s = cx.settings();
  const uint8_t lang = cx.lang();
  scoped_field("mag.width", "mag.width.tip", s.mag_width,
               {MAG_WIDTH_RANGE.min, MAG_WIDTH_RANGE.max, false, false, 64.0f, widgets::size_text,
                widgets::slider_tip()},
               lang);
  widgets::compact_fraction_field(i18n::tr(lang, "mag.contrast"), i18n::tr(lang, "mag.contrast.tip"),
                                  s.mag_contrast);
  options::next(0.0f);
  scoped_field("mag.frequency", "mag.frequency.tip", s.mag_frequency,
               {MAG_FREQUENCY_RANGE.min, MAG_FREQUENCY_RANGE.max, false, false, 64.0f, widgets::plain_text,
                widgets::slider_tip()},
               lang);
}

// The lasso family's buttons, read from the Lasso's row: each member's icon and name, selected while it is on.
void lasso_choice(feature::Context& cx) {
  // The cycle list in the Lasso's row decides which buttons appear and in what order. Without that
  // row nothing is drawn, and a listed tool with no row of its own is skipped.
  const feature::ToolRow* head = cx.registry().tool(ToolId::Lasso);
  if (!head) return;
  for (const ToolId t : head->cycle) {
    const feature::ToolRow* l = cx.registry().tool(t);
    if (!l) continue;
    const bool selected = cx.tools().tool() == t;
    const std::string id = "lasso-" + std::to_string(static_cast<int>(t));
    // The button call stands first in the condition, so it is drawn whether selected or not; the
    // test after it keeps a click on the current tool from running its command again.
    if (widgets::icon_button(id.c_str(), command::icon(l->command), i18n::tr(cx.lang(), l->label_key), selected, true,
                             28.0f) &&
        !selected)
      cx.commands().execute(cx.window(), l->command);
    options::next();
  }
}

// Each Selectable gets the size of its own text, because with a width of zero ImGui would stretch
// the first one over the rest of the row.
void shape_choice(feature::Context& cx) {
  Settings& s = cx.settings();
  const uint8_t lang = cx.lang();
  const std::string rect = widgets::utf8(0xE69A) + "  " + std::string(i18n::tr(lang, "opt.rect"));
  const std::string ellipse = widgets::utf8(0xE602) + "  " + std::string(i18n::tr(lang, "opt.ellipse"));
  if (ImGui::Selectable(rect.c_str(), !s.marquee_ellipse, 0, ImGui::CalcTextSize(rect.c_str())))
    s.marquee_ellipse = false;
  options::next();
  if (ImGui::Selectable(ellipse.c_str(), s.marquee_ellipse, 0, ImGui::CalcTextSize(ellipse.c_str())))
    s.marquee_ellipse = true;
  options::next();
}

}  // namespace

// Mode buttons come first, then the part that depends on the tool, then the commands. The last
// branch takes whatever is not Marquee, Lasso or PolyLasso, so another tool given this group would
// show the magnetic fields until it has a branch of its own.
void selection_group(feature::Context& cx) {
  const ToolId tool = cx.tools().tool();
  const uint8_t lang = cx.lang();
  mode_buttons(cx);
  options::separator();
  if (tool == ToolId::Marquee) {
    shape_choice(cx);
    options::separator();
    options::hint(i18n::tr(lang, "opt.marquee.hint"));
  } else {
    lasso_choice(cx);
    options::separator();
    if (tool == ToolId::Lasso) {
      options::hint(i18n::tr(lang, "opt.lasso.hint"));
    } else if (tool == ToolId::PolyLasso) {
      options::hint(i18n::tr(lang, "opt.polylasso.hint"), i18n::tr(lang, "opt.polylasso.more"));
    } else {
      magnetic_fields(cx);
      options::separator();
      options::hint(i18n::tr(lang, "opt.maglasso.hint"), i18n::tr(lang, "opt.maglasso.more"));
    }
  }
  options::separator();
  // The list order is the order on the bar.
  for (Command c : {Command::SelectAll, Command::Deselect, Command::SelectInvert, Command::SelectFeather,
                    Command::CropSelection})
    options::command_button(cx, c);
  options::refine_edge_button(cx);
}

// Nothing here asks for the current tool, so the tools that use this group show the same fields
// and hint. Unlike selection_group it has no mode buttons and offers neither Select All nor Crop.
void quick_group(feature::Context& cx) {
  options::size_field(cx);
  options::separator();
  options::hint(i18n::tr(cx.lang(), "opt.quick.hint"));
  options::separator();
  for (Command c : {Command::Deselect, Command::SelectInvert, Command::SelectFeather}) options::command_button(cx, c);
  options::refine_edge_button(cx);
}
