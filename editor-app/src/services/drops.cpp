/*
 * Sorts dropped paths into a plan and carries out nothing itself: with the library shown they
 * become folders to add and images to open, otherwise requests for the open queue. Unusable paths
 * only set one flag, so the rest of a mixed drop still goes through.
 */
#include "services/drops.h"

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
    // Without an active document, a.png, a folder and b.png give Open for a.png and
    // PlaceIntoNewest for b.png; skipped entries leave `first` untouched.
    if (active) plan.queued.push_back({p, OpenKind::PlaceInto, *active});
    else plan.queued.push_back({p, first ? OpenKind::Open : OpenKind::PlaceIntoNewest, 0});
    first = false;
  }
  return plan;
}
