/*
 * Turns the App's listed tasks into rows for the status line and opens the file chosen in the Open
 * Recent submenu.
 */
#include "host/window_services.h"

#include "host/app.h"
#include "host/app_store.h"
#include "parts/tasks.h"
#include "panels/recent_files.h"
#include "raster/job.h"

std::vector<BusyTask> busy_tasks(const App& app) {
  std::vector<BusyTask> rows;
  // A task without a progress function reports NO_PROGRESS; the last field says only whether a
  // stop exists.
  for (const tasks::Task* t : app.tasks.rows())
    rows.push_back({t->id, t->label, t->progress ? t->progress() : job::NO_PROGRESS,
                    static_cast<bool>(t->stop)});
  return rows;
}

void recent_files_menu_body(App& app) {
  const auto chosen = recent_files::menu_body(app.settings.recent, recent_files::existence_cache(),
                                              recent_files::ExistenceCache::Clock::now());
  if (chosen) app.files.open_path(*chosen);
}
