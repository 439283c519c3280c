// The library view and its folder.
#include "features/library/library_commands.h"

#include "host/feature.h"

using feature::Context;
using C = Command;

namespace {

bool no_library_job(const Context& cx) { return !cx.library().job_running(); }

}  // namespace

void install_library_commands(feature::Registry& r) {
  r.add_command({.command = C::LibToggle,
                 .run =
                     [](Context& cx) {
                       const bool show = !cx.library().shown();
                       if (show) cx.commit_pending_edits();
                       cx.library().show(show);
                     },
                 .in_library = feature::always,
                 .decides_first = true});
  r.add_command({.command = C::LibFolder,
                 .available = no_library_job,
                 .run = [](Context& cx) { cx.library().pick_folder(cx); },
                 .in_library = no_library_job,
                 .decides_first = true});
}
