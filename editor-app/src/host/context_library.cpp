// The library's service over the App (its fields, and what the library's panel and commands ask of the App) and
// the context's way to it.
#include <algorithm>
#include <utility>

#include "host/app.h"
#include "host/app_store.h"
#include "host/develop_copies.h"
#include "host/feature.h"
#include "host/library_service.h"

void LibraryService::start_from_settings(float cell, uint8_t sort) {
  cell_ = std::clamp(cell, 120.0f, 340.0f);
  const uint8_t s = sort <= 2 ? sort : 0;
  if (s != sort_) sort_changed_ = true;
  sort_ = s;
  shown_ = true;
}

void LibraryService::show_and_list() {
  if (shown_) return;
  shown_ = true;
  list_at_once();
}

void LibraryService::add_waiting_folders(WindowContext&) {
  if (!app_.folders_to_add.empty()) start_adding_folders(app_.lang(), std::exchange(app_.folders_to_add, {}));
}

bool LibraryService::file_picker_open() const { return app_.pending_picker != nullptr; }
void LibraryService::open_file_browser() { app_.open_file_picker(OpenKind::Open); }

void LibraryService::refresh_open_thumbnails_when_idle(WindowContext& window) {
  ::refresh_open_thumbnails_when_idle(app_, window);
}

bool LibraryService::paste_possible() const {
  if (!has_paste_target() || job_running()) return false;
  const feature::DevelopCopies* copies = app_.registry.find_state<feature::DevelopCopies>();
  return copies && copies->develop_clipboard;
}

namespace feature {

LibraryService& Context::library() const { return app_.library_service; }

}  // namespace feature
