// The library view and its folder.
#include "features/library/library_commands.h"

#include "features/library/library_service.h"
#include "host/feature.h"
#include "host/services/commands/commands_service.h"

using feature::Context;
using C = Command;

namespace {

// One test for both places the folder command asks, .available and .in_library; a running library
// job turns both false.
bool no_library_job(const Context& cx) { return !library_service(cx).job_running(); }

}  // namespace

void install_library_commands(feature::Registry& r) {
  r.add_command({.command = C::LibToggle,
                 .run =
                     [](Context& cx) {
                       // The wanted state is read once, so the commit and the show call below act
                       // on the same decision.
                       const bool show = !library_service(cx).shown();
                       // Pending edits are committed before the view switches, and only on the way
                       // into the library.
                       if (show) cx.commands().commit_pending_edits();
                       library_service(cx).show(show);
                     },
                 .in_library = feature::always,
                 .decides_first = true});
  r.add_command({.command = C::LibFolder,
                 .available = no_library_job,
                 .run = [](Context& cx) { library_service(cx).pick_folder(cx); },
                 .in_library = no_library_job,
                 .decides_first = true});
}
