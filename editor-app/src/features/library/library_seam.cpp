// What the host and the other features ask of the library (host/library_seam.h), over the library's state.
#include "host/library_seam.h"

#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "features/library/library_browser.h"
#include "features/library/library_service.h"
#include "features/library/library_thumbnails.h"
#include "host/feature.h"
#include "host/services/window/window_service.h"

namespace feature {

// Each call fetches the service from the registry through `cx_`, so the seam holds no library
// state of its own.
bool Library::shown() const { return library_service(cx_).shown(); }
void Library::show(bool shown) const { library_service(cx_).show(shown); }
void Library::show_and_list() const { library_service(cx_).show_and_list(); }
void Library::start_from_settings(float cell, uint8_t sort) const {
  library_service(cx_).start_from_settings(cell, sort);
}
// Starts at once or not at all: an empty list or a running library job makes the service return
// without keeping the folders. `add_folders_later` keeps them instead.
void Library::add_folders(std::vector<std::filesystem::path> folders) const {
  library_service(cx_).start_adding_folders(cx_, std::move(folders));
}
void Library::add_folders_later(std::vector<std::filesystem::path> folders) const {
  library_service(cx_).add_later(std::move(folders));
}

bool Library::has_current() const { return library_service(cx_).has_current(); }
void Library::select(bool all) const { library_service(cx_).select(all); }
void Library::copy_develop() const { library_service(cx_).copy_develop(cx_); }
void Library::paste_develop() const { library_service(cx_).paste_develop(cx_); }
bool Library::paste_possible() const { return library_service(cx_).paste_possible(cx_); }

// Both a missing registry entry and an entry whose pointer is empty mean that no dialog is open.
bool Library::export_dialog_open(const Registry& registry) {
  const auto* dialog = registry.find_state<std::shared_ptr<LibraryExportDialog>>();
  return dialog && *dialog;
}

// Forced, so the gap between two redraws does not hold it back; unsaved edits or content already
// drawn still do. The time of the last input stands in for the present moment.
void Library::document_closing(uint64_t document_id) const {
  refresh_library_thumbnail(cx_, document_id, true, cx_.main_window().last_input_at());
}

}  // namespace feature
