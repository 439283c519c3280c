// The App's step for files dropped on the window (the plan is drops.h's).
#include "host/app.h"
#include "host/app_store.h"
#include "kit/i18n.h"
#include "services/drops.h"
#include "shell/window.h"

namespace fs = std::filesystem;

void App::handle_dropped_files(WindowContext& window) {
  FrameInput& input = window.input();
  files_hovering = input.files_hovering;
  // The hover flag is copied before this return, so it also follows the input in frames without a
  // drop.
  if (input.dropped.empty()) return;
  // Leaves the input's list empty, so a second call on the same input does not repeat the drop.
  std::vector<std::string> dropped = std::exchange(input.dropped, {});
  DropPlan plan = plan_drop(dropped, feature::Context(*this).library().shown(),
                            documents.active_tab ? std::optional<uint64_t>(documents.active_tab->id()) : std::nullopt);
  // The toast does not end the step: the plan's folders, opens and queued requests are still
  // carried out.
  if (plan.unsupported) push_toast(window, std::string(i18n::tr(lang(), "unsupported.drop")), true);
  if (!plan.folders.empty()) feature::Context(*this).library().add_folders(std::move(plan.folders));
  for (fs::path& p : plan.opens) open_path(std::move(p));
  for (OpenRequest& r : plan.queued) store_->open_queue.push_back(std::move(r));
}
