#include "services/drops.h"
#include "shell/window.h"

#include "host/app.h"
#include "kit/i18n.h"
#include "io/image_open.h"

namespace fs = std::filesystem;

namespace {
// A real folder: not a symbolic link to one.
bool is_plain_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(p, ec));
}
bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}
}  // namespace

DropPlan plan_drop(const std::vector<std::string>& given, bool library_shown, std::optional<uint64_t> active) {
  DropPlan plan;
  std::vector<fs::path> paths;
  for (const std::string& s : given)
    if (!s.empty()) paths.emplace_back(s);
  if (library_shown) {
    for (const fs::path& p : paths) {
      if (is_plain_folder(p)) plan.folders.push_back(p);
      else if (io::is_openable_file_name(p)) plan.opens.push_back(p);
      else plan.unsupported = true;
    }
    return plan;
  }
  bool first = true;
  for (const fs::path& p : paths) {
    if (is_folder(p) || !io::is_openable_file_name(p)) {
      plan.unsupported = true;
      continue;
    }
    if (active) plan.queued.push_back({p, OpenKind::PlaceInto, *active});
    else plan.queued.push_back({p, first ? OpenKind::Open : OpenKind::PlaceIntoNewest, 0});
    first = false;
  }
  return plan;
}

void App::handle_dropped_files(WindowContext& window) {
  FrameInput& input = window.input();
  files_hovering = input.files_hovering;
  if (input.dropped.empty()) return;
  std::vector<std::string> dropped = std::exchange(input.dropped, {});
  DropPlan plan = plan_drop(dropped, library_shown,
                            active_tab ? std::optional<uint64_t>(active_tab->id()) : std::nullopt);
  if (plan.unsupported) push_toast(window, std::string(i18n::tr(lang(), "unsupported.drop")), true);
  if (!plan.folders.empty()) add_library_folders(window, std::move(plan.folders));
  for (fs::path& p : plan.opens) open_path(std::move(p));
  for (OpenRequest& r : plan.queued) open_queue.push_back(std::move(r));
}
