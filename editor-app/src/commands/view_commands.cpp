// Rulers, guides, comparison, panels, full screen and zoom.
#include "commands/view_commands.h"

#include "commands/command_state.h"
#include "host/services/view/view_service.h"
#include "settings/settings.h"
#include "host/services/window/window_service.h"

using commands::tab_state;
using feature::Context;
using C = Command;

// Fills the registry with one row for each command. The callbacks run later, long after this call
// returns, so they capture the command or the function pointer by value; only settings_switch,
// used within this call, holds the registry by reference.
void install_view_commands(feature::Registry& r) {
  // The rulers and guides stay at hand whatever edit is pending on the tab.
  const auto settings_switch = [&r](C c, void (*flip)(Settings&)) {
    // flip is a plain function pointer, so the lambdas handed to settings_switch cannot capture
    // anything and must reach their state through the Settings argument.
    r.add_command(
        {.command = c, .needs_document = true, .run = [flip](Context& cx) { flip(cx.settings()); }, .decides_first = true});
  };
  settings_switch(C::Rulers, [](Settings& s) { s.rulers = !s.rulers; });
  settings_switch(C::Guides, [](Settings& s) { s.guides_hidden = !s.guides_hidden; });
  // The three unit rows assign instead of toggling, so running one twice leaves the same unit set.
  settings_switch(C::RulerPx, [](Settings& s) { s.ruler_unit = RulerUnit::Px; });
  settings_switch(C::RulerCm, [](Settings& s) { s.ruler_unit = RulerUnit::Cm; });
  settings_switch(C::RulerIn, [](Settings& s) { s.ruler_unit = RulerUnit::In; });
  r.add_command({.command = C::GuidesClear,
                 .needs_document = true,
                 .available = [](const Context& cx) { return cx.view().guide_count() > 0; },
                 .run = [](Context& cx) { cx.view().clear_guides(); },
                 .decides_first = true});

  for (const C c : {C::CompareBefore, C::CompareSplit})
    r.add_command({.command = c,
                   .needs_document = true,
                   .available =
                       [](const Context& cx) {
                         // Comparison is offered only for an active entry with raw set while no
                         // mask is the target. t.active is tested before raw is read through it,
                         // so a tab with nothing active gives false.
                         const auto t = tab_state(cx);
                         return !t.mask_target && t.active && t.active->raw;
                       },
                   .run = [c](Context& cx) { cx.view().toggle_compare(c); }});
  r.add_command({.command = C::LayersPanel,
                 .needs_document = true,
                 .run = [](Context& cx) { cx.settings().layers_folded = !cx.settings().layers_folded; }});
  r.add_command({.command = C::SideHide, .needs_document = true, .run = [](Context& cx) {
                   cx.settings().side_hidden = !cx.settings().side_hidden;
                 }});
  // This row only enters full screen; unlike the two panel rows above, running it again does not
  // switch back.
  r.add_command({.command = C::Fullscreen, .needs_document = true, .run = [](Context& cx) {
                   cx.main_window().enter_full_screen();
                 }});

  r.add_command({.command = C::ZoomIn, .needs_document = true, .run = [](Context& cx) { cx.view().zoom_step(true); }});
  r.add_command({.command = C::ZoomOut, .needs_document = true, .run = [](Context& cx) { cx.view().zoom_step(false); }});
  r.add_command({.command = C::ZoomFit, .needs_document = true, .run = [](Context& cx) { cx.view().request_fit(); }});
  r.add_command({.command = C::Zoom100, .needs_document = true, .run = [](Context& cx) { cx.view().zoom_actual_size(); }});
}
