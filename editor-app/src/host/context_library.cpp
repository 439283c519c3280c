// The library's service over the App (its fields, and what the library's panel and commands ask of the App) and
// the context's way to it.
#include <algorithm>
#include <utility>

#include "host/app.h"
#include "host/app_commands_view.h"
#include "host/app_store.h"
#include "host/feature.h"
#include "host/library_service.h"

void LibraryService::start_from_settings(float cell, uint8_t sort) {
  cell_ = std::clamp(cell, 120.0f, 340.0f);
  const uint8_t s = sort <= 2 ? sort : 0;
  if (s != sort_) sort_changed_ = true;
  sort_ = s;
  shown_ = true;
}

LibraryBrowser& LibraryService::browser() { return ::library_browser(app_); }
bool LibraryService::job_running() const { return cmdview::library_job_running(app_); }

void LibraryService::add_waiting_folders(WindowContext& window) {
  if (!app_.folders_to_add.empty()) app_.add_library_folders(window, std::exchange(app_.folders_to_add, {}));
}

void LibraryService::pick_folder(WindowContext& window) { app_.pick_library_folder(window); }
void LibraryService::settle_picker(WindowContext& window) { ::settle_library_picker(app_, window); }
bool LibraryService::file_picker_open() const { return app_.pending_picker != nullptr; }
void LibraryService::open_file_browser() { app_.open_file_picker(OpenKind::Open); }

void LibraryService::select(bool all) { cmdview::library_select(app_, all); }
bool LibraryService::has_current() const { return cmdview::library_has_current(app_); }

void LibraryService::set_marks(WindowContext& window, bool set_rating, uint8_t rating,
                               std::optional<std::string> label) {
  app_.set_library_marks(window, set_rating, rating, std::move(label));
}

void LibraryService::open_photo(WindowContext& window, int64_t id) { app_.open_library_photo(window, id); }
void LibraryService::forget_selected_photos() { app_.forget_selected_photos(); }

OpenDocument* LibraryService::open_document_of_path(const std::filesystem::path& path) {
  const std::optional<size_t> tab = find_open_document_by_path(app_, path);
  if (!tab) return nullptr;
  if (*tab == app_.active_tab_index && app_.active_tab) return &*app_.active_tab;
  return *tab < app_.tabs.size() && app_.tabs[*tab] ? &*app_.tabs[*tab] : nullptr;
}

void LibraryService::refresh_open_thumbnails_when_idle(WindowContext& window) {
  ::refresh_open_thumbnails_when_idle(app_, window);
}

void LibraryService::copy_develop(WindowContext& window) { app_.copy_develop_from_library(window); }
void LibraryService::paste_develop(WindowContext& window) { app_.paste_develop_to_library(window); }
bool LibraryService::paste_possible() const { return cmdview::library_paste_possible(app_); }

namespace feature {

LibraryService& Context::library() const { return app_.library_service; }

}  // namespace feature
