// Whether a command may run now. Only reads state. The steps that hold for every command are here; each
// command's own test is its row (see the install_*_commands files). A command without a row is not part of the
// program yet and is never available, so that no menu item or shortcut pretends to do something.
#include <algorithm>
#include <initializer_list>
#include <optional>

#include "host/app.h"

namespace {

using C = Command;

// Zoom tools and commands, language: what every tool mode keeps.
bool navigation(Command c, bool with_tools) {
  switch (c) {
    case C::ToolHand: case C::ToolZoom: return with_tools;
    case C::ZoomIn: case C::ZoomOut: case C::ZoomFit: case C::Zoom100: case C::Language: return true;
    default: return false;
  }
}

bool one_of(Command c, std::initializer_list<Command> list) {
  return std::find(list.begin(), list.end(), c) != list.end();
}

// While a free transform waits: saving, its own Apply and Cancel, the side panel, navigation and search.
bool transform_allows(Command c) {
  return one_of(c, {C::Save, C::SaveAs, C::TransformApply, C::TransformCancel, C::SideHide, C::SearchActions}) ||
         navigation(c, true);
}

// The first open mode of the tab decides: only its own commands, navigation and language; none open: no answer.
std::optional<bool> tab_mode_allows(const OpenDocument& tab, Command c) {
  if (tab.liquify)
    return one_of(c, {C::Save, C::SaveAs, C::ExportAs, C::TabClose, C::SideHide, C::LiquifyApply,
                      C::LiquifyCancel, C::LiquifyReset, C::SearchActions}) ||
           navigation(c, true);
  if (tab.perspective_dialog) return one_of(c, {C::PerspApply, C::PerspectiveCancel}) || navigation(c, true);
  if (tab.feather_dialog) return one_of(c, {C::FeatherApply, C::FeatherCancel}) || navigation(c, true);
  if (tab.refine_dialog) return one_of(c, {C::RefineApply, C::RefineCancel, C::Undo}) || navigation(c, true);
  if (tab.content_fill_dialog)
    return one_of(c, {C::ContentFillApply, C::ContentFillCancel, C::Undo, C::BrushSmaller, C::BrushBigger}) ||
           navigation(c, true);
  if (tab.filter_dialog) return one_of(c, {C::FilterApply, C::FilterCancel}) || navigation(c, false);
  return std::nullopt;
}

}  // namespace

bool App::command_available(Command c) const {
  if (c == C::Quit) return true;
  if (is_busy()) return false;
  const feature::CommandRow* row = registry.command(c);
  if (!row) return false;
  const feature::Context cx(*this);
  if (library_shown) return row->in_library && row->in_library(cx);
  const OpenDocument* tab = active_tab ? &*active_tab : nullptr;
  const auto own_test = [&] { return !row->available || row->available(cx); };
  if (row->decides_first) return (tab || !row->needs_document) && own_test();
  if (tab && tab->transform) return transform_allows(c);
  if (tab)
    if (const auto mode = tab_mode_allows(*tab, c)) return *mode;
  if (!tab && row->needs_document) return false;
  return own_test();
}
