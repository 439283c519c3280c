// What the library reads and does of the App through the frame's context.
#include "host/app.h"
#include "host/app_store.h"
#include "host/feature.h"
#include "panels/library_browser.h"

namespace feature {

LibraryBrowser& Context::library_browser() const { return ::library_browser(app_); }
std::shared_ptr<LibraryExportJob>& Context::library_export_job() const { return app_.library_export_job; }
std::shared_ptr<LibraryExportDialog>& Context::library_export_dialog() const {
  return feature_states().state<std::shared_ptr<LibraryExportDialog>>();
}
float& Context::library_cell() const { return app_.library_cell; }
void Context::set_library_sort(uint8_t sort) const { app_.library_sort = sort; }

void Context::add_waiting_library_folders() const {
  if (!app_.folders_to_add.empty()) app_.add_library_folders(window(), std::exchange(app_.folders_to_add, {}));
}

bool Context::file_picker_open() const { return app_.pending_picker != nullptr; }

void Context::set_library_marks(bool set_rating, uint8_t rating, std::optional<std::string> label) const {
  app_.set_library_marks(window(), set_rating, rating, std::move(label));
}

void Context::open_library_photo(int64_t id) const { app_.open_library_photo(window(), id); }
void Context::forget_selected_photos() const { app_.forget_selected_photos(); }
void Context::open_file_browser() const { app_.open_file_picker(OpenKind::Open); }

OpenDocument* Context::open_document_of_path(const std::filesystem::path& path) const {
  const std::optional<size_t> tab = find_open_document_by_path(app_, path);
  if (!tab) return nullptr;
  if (*tab == app_.active_tab_index && app_.active_tab) return &*app_.active_tab;
  return *tab < app_.tabs.size() && app_.tabs[*tab] ? &*app_.tabs[*tab] : nullptr;
}

void Context::refresh_open_thumbnails_when_idle() const { ::refresh_open_thumbnails_when_idle(app_, window()); }
void Context::settle_library_picker() const { ::settle_library_picker(app_, window()); }

}  // namespace feature
