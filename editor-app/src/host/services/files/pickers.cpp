// The files service's pickers: the system's when one is installed, else the program's own, which stays open
// across frames.
#include "host/services/files/files.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "host/app.h"
#include "host/app_pickers.h"
#include "host/app_store.h"
#include "kit/i18n.h"
#include "kit/save_names.h"
#include "shell/window.h"

namespace fs = std::filesystem;

// The system's picker answers within this call, so its paths are queued at once. The program's own
// is only opened here, and picker_ui queues its answer in a later frame.
void Files::pick_files_to_open(bool place_into_active) {
  const OpenKind kind = place_into_active ? OpenKind::PlaceInto : OpenKind::Open;
  const std::optional<OpenDocument>& active = app_.documents.active_tab;
  if (place_into_active && !active) return;
  if (!app_.pickers.open_files) {
    open_file_picker(kind);
    return;
  }
  // Read before the picker runs, so the files go to the tab that was active when they were asked
  // for; 0 goes with OpenKind::Open, which has no target.
  const uint64_t target = place_into_active ? active->id() : 0;
  const auto options = image_picker_options(place_into_active ? "place.image" : "open.photo", app_.lang());
  if (auto paths = app_.pickers.open_files(options))
    for (fs::path& p : *paths) open_queue.push_back({std::move(p), kind, target});
}

void Files::open_file_picker(OpenKind kind) {
  const Documents& documents = app_.documents;
  // One picker at a time: a request made while another is pending, a save's included, is ignored.
  if (pending_picker) return;
  const bool place = kind != OpenKind::Open;
  if (place && !documents.active_tab) return;
  FileBrowserOptions options = image_picker_options(place ? "place.image" : "open.photo", app_.lang());
  // Beside the photo in front, else where the last file was chosen.
  std::optional<fs::path> doc;
  if (documents.active_tab)
    doc = document_folder(documents.active_tab->session.save.path, documents.active_tab->session.source_path);
  options.folder = existing_folder({doc, app_.registry.state<PickerFolders>().last});
  pending_picker = std::make_shared<PendingPicker>(place ? PendingPicker::Kind::Place : PendingPicker::Kind::Open,
                                                   std::move(options));
  // Kept by id because the active tab can change or close while the picker stays open; picker_ui
  // looks the document up again.
  if (place) pending_picker->document_id = documents.active_tab->id();
}

void Files::open_file_browser() { open_file_picker(OpenKind::Open); }
bool Files::file_browser_open() const { return pending_picker != nullptr; }

void Files::open_save_picker(bool save_as) {
  const Documents& documents = app_.documents;
  if (pending_picker || !documents.active_tab) return;
  const Session& s = documents.active_tab->session;
  SaveDialogRequest request = first_save_request(s.name, s.save.path, app_.lang());
  request.folder = existing_folder({request.folder, document_folder(std::nullopt, s.source_path),
                                    app_.registry.state<PickerFolders>().last});
  pending_picker = std::make_shared<PendingPicker>(PendingPicker::Kind::Save, save_picker_options(request));
  pending_picker->document_id = documents.active_tab->id();
  pending_picker->save_as = save_as;
  // Moved last, since save_picker_options above still reads it. picker_ui judges the chosen path
  // against this request.
  pending_picker->request = std::move(request);
}

void Files::picker_ui(WindowContext& window) {
  if (!pending_picker) return;
  Documents& documents = app_.documents;
  std::shared_ptr<PendingPicker> p = pending_picker;
  file_browser_ui(p->browser, app_.lang());
  if (p->browser.state() == FileBrowser::State::Open) return;
  // Cleared before the answer is acted on, because a save may need to open another picker and
  // open_save_picker refuses while one is pending. The local copy keeps this one alive until the
  // end.
  pending_picker.reset();
  const bool chosen = p->browser.state() == FileBrowser::State::Chosen && !p->browser.chosen().empty();
  if (chosen) app_.registry.state<PickerFolders>().last = p->browser.chosen().front().parent_path();
  switch (p->kind) {
    case PendingPicker::Kind::Open:
      if (chosen)
        for (const fs::path& path : p->browser.chosen()) open_queue.push_back({path, OpenKind::Open, 0});
      return;
    case PendingPicker::Kind::Place:
      // The target only has to be open still, not in front: files chosen for a tab that is now
      // inactive are placed there all the same.
      if (chosen && documents.find_document(p->document_id))
        for (const fs::path& path : p->browser.chosen())
          open_queue.push_back({path, OpenKind::PlaceInto, p->document_id});
      return;
    case PendingPicker::Kind::Save: {
      // A save for a document closed or left meanwhile is dropped.
      const bool same_tab = documents.active_tab && documents.active_tab->id() == p->document_id;
      if (!chosen || !same_tab) {
        // A cancelled save also ends the close or quit it was part of. Otherwise a later save of
        // this document would close its tab, and save_modified_then_quit would go on with the
        // quit.
        if (close_after_save == p->document_id) close_after_save.reset();
        saving_before_quit = false;
        return;
      }
      auto judged = judge_save_choice(p->request, p->browser.chosen().front());
      // The choice led to another question instead of a path, so a new picker takes over the
      // document and the request. The close and quit marks stay set, and the flow goes on once
      // that picker is answered.
      if (auto* again = std::get_if<SaveDialogRequest>(&judged)) {
        pending_picker = std::make_shared<PendingPicker>(PendingPicker::Kind::Save, save_picker_options(*again));
        pending_picker->document_id = p->document_id;
        pending_picker->save_as = p->save_as;
        pending_picker->request = std::move(*again);
        return;
      }
      // save_document takes this path ahead of the document's own and asks no picker. It is set
      // for that one call only: left behind, it would send the next save, perhaps of another
      // document, to the same file.
      chosen_save_path = std::get<fs::path>(std::move(judged));
      in_frame(&window).save_document(true);
      chosen_save_path.reset();
      return;
    }
  }
}
