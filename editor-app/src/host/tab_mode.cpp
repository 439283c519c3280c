/*
 * Decides which commands still run while a tab's edit session limits them, and gives the text key
 * that names the session. mode_allows looks a command up in the mode's own list and then asks
 * navigation; a command found in neither is refused. Nothing here keeps state, so the answer
 * depends on the arguments alone.
 */
#include "host/tab_mode.h"

#include <algorithm>
#include <initializer_list>

namespace {

using C = Command;

// Zoom tools and commands, language: what every tool mode keeps.
bool navigation(Command c, bool with_tools) {
  // with_tools decides about the hand and zoom tools only; the zoom commands and the language pass
  // either way.
  switch (c) {
    case C::ToolHand: case C::ToolZoom: return with_tools;
    case C::ZoomIn: case C::ZoomOut: case C::ZoomFit: case C::Zoom100: case C::Language: return true;
    default: return false;
  }
}

bool one_of(Command c, std::initializer_list<Command> list) {
  return std::find(list.begin(), list.end(), c) != list.end();
}

}  // namespace

bool mode_allows(TabMode mode, Command c) {
  switch (mode) {
    // While a free transform waits: saving, its own Apply and Cancel, the side panel, navigation and search.
    case TabMode::Transform:
      return one_of(c, {C::Save, C::SaveAs, C::TransformApply, C::TransformCancel, C::SideHide, C::SearchActions}) ||
             navigation(c, true);
    case TabMode::Liquify:
      return one_of(c, {C::Save, C::SaveAs, C::ExportAs, C::TabClose, C::SideHide, C::LiquifyApply,
                        C::LiquifyCancel, C::LiquifyReset, C::SearchActions}) ||
             navigation(c, true);
    // Saving and closing the tab are not listed, so both are refused while this mode decides.
    case TabMode::Perspective: return one_of(c, {C::PerspApply, C::PerspectiveCancel}) || navigation(c, true);
    case TabMode::Feather: return one_of(c, {C::FeatherApply, C::FeatherCancel}) || navigation(c, true);
    // Undo and the brush sizes pass here, unlike in Transform or Liquify.
    case TabMode::Refine:
      return one_of(c, {C::RefineApply, C::RefineCancel, C::Undo, C::BrushSmaller, C::BrushBigger}) ||
             navigation(c, true);
    case TabMode::ContentFill:
      return one_of(c, {C::ContentFillApply, C::ContentFillCancel, C::Undo, C::BrushSmaller, C::BrushBigger}) ||
             navigation(c, true);
    // Passing false refuses ToolHand and ToolZoom, while ZoomIn or ZoomFit still runs.
    case TabMode::Filter: return one_of(c, {C::FilterApply, C::FilterCancel}) || navigation(c, false);
  }
  // Reached only by a value outside the enum, which allows nothing.
  return false;
}

const char* mode_name_key(TabMode mode) {
  switch (mode) {
    case TabMode::Transform: return "h.transform";
    case TabMode::Liquify: return "h.liquify";
    case TabMode::Perspective: return "h.perspective";
    case TabMode::Feather: return "feather.title";
    case TabMode::Refine: return "h.refine";
    case TabMode::ContentFill: return "h.content.fill";
    case TabMode::Filter: return "mode.filter";
  }
  return "mode.filter";
}
