// What the library service asks of the App itself (the folders given on the command line, the program's file
// browser, the thumbnails' idle step), and the context's way to the service.
#include <utility>

#include "host/app.h"
#include "host/app_store.h"
#include "host/feature.h"
#include "host/library_service.h"

void LibraryService::add_waiting_folders(WindowContext&) {
  if (!app_.folders_to_add.empty()) start_adding_folders(app_.lang(), std::exchange(app_.folders_to_add, {}));
}

bool LibraryService::file_picker_open() const { return app_.pending_picker != nullptr; }
void LibraryService::open_file_browser() { app_.open_file_picker(OpenKind::Open); }

void LibraryService::refresh_open_thumbnails_when_idle(WindowContext& window) {
  ::refresh_open_thumbnails_when_idle(app_, window);
}

namespace feature {

LibraryService& Context::library() const { return app_.library_service; }

}  // namespace feature
