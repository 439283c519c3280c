// The library view, its folder and the development settings it copies and pastes.
#include "commands/library_commands.h"

#include "commands/command_state.h"

using feature::Context;
using C = Command;

namespace {

// Serves as both the canvas and the library condition of LibFolder, which keeps the folder from
// being switched in either view while a library job runs.
bool no_library_job(const Context& cx) { return !cx.library_job_running(); }
bool never(const Context&) { return false; }

}  // namespace

void install_library_commands(feature::Registry& r) {
  r.add_command({.command = C::LibToggle,
                 .run =
                     [](Context& cx) {
                       // Read once, before anything changes: with the library hidden, show is
                       // true, pending edits are committed and the view opens; with it shown, show
                       // is false and it closes with no commit.
                       const bool show = !cx.library_shown();
                       if (show) cx.commit_pending_edits();
                       cx.show_library(show);
                     },
                 .in_library = feature::always,
                 .decides_first = true});
  r.add_command({.command = C::LibFolder,
                 .available = no_library_job,
                 .run = [](Context& cx) { cx.pick_library_folder(); },
                 .in_library = no_library_job,
                 .decides_first = true});
  // The canvas view's copy and paste of development settings are not built: in the canvas they stay off.
  r.add_command({.command = C::DevelopCopy,
                 .needs_document = true,
                 .available = never,
                 .run =
                     [](Context& cx) {
                       // The canvas and library conditions of a row are separate, so the view is
                       // checked again here: run from the canvas, this does nothing.
                       if (cx.library_shown()) cx.copy_develop_from_library();
                     },
                 .in_library = [](const Context& cx) { return cx.library_has_current(); }});
  r.add_command({.command = C::DevelopPaste,
                 .needs_document = true,
                 .available = never,
                 .run =
                     [](Context& cx) {
                       // Same view check as for copying; the library condition below asks whether
                       // a paste is possible, not whether a photo is current.
                       if (cx.library_shown()) cx.paste_develop_to_library();
                     },
                 .in_library = [](const Context& cx) { return cx.library_paste_possible(); }});
}
