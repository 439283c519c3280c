// The files service's step for files dropped on the window (the plan is drops.h's).
#include "host/services/files/files.h"

#include "host/app.h"
#include "host/app_store.h"
#include "host/library_seam.h"
#include "kit/i18n.h"
#include "services/drops.h"
#include "shell/window.h"

namespace fs = std::filesystem;

void Files::handle_dropped_files(WindowContext& window) {
  FrameInput& input = window.input();
  app_.main_window.set_files_hovering(input.files_hovering);
  if (input.dropped.empty()) return;
  // Taking the list empties the input, so the same drop is not handled twice.
  std::vector<std::string> dropped = std::exchange(input.dropped, {});
  const std::optional<OpenDocument>& active = app_.documents.active_tab;
  // The active document's id is copied into the plan's input before open_path below can switch
  // tabs.
  DropPlan plan = plan_drop(dropped, feature::Context(app_).library().shown(),
                            active ? std::optional<uint64_t>(active->id()) : std::nullopt);
  if (plan.unsupported)
    app_.main_window.push_toast(window, std::string(i18n::tr(app_.lang(), "unsupported.drop")), true);
  if (!plan.folders.empty()) feature::Context(app_).library().add_folders(std::move(plan.folders));
  // open_path may activate a tab that already holds the file, or hold the path back while the app
  // is busy; the planned requests below skip both checks and join the queue directly.
  for (const fs::path& p : plan.opens) open_path(p);
  for (OpenRequest& r : plan.queued) open_queue.push_back(std::move(r));
}
