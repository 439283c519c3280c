// Tabs: adding, activating and closing them, the pending work that makes closing or quitting ask first, and the
// save-everything-then-quit sequence.
#include <algorithm>

#include "dialogs/close_question.h"
#include "host/app_internal.h"
#include "host/file_tasks.h"
#include "host/recovery.h"

namespace fs = std::filesystem;

OpenDocument* App::tab_by_identity(uint64_t id) { return find_document(id); }

std::optional<size_t> App::tab_index_by_identity(uint64_t id) const {
  if (active_tab && active_tab->id() == id) return active_tab_index;
  for (size_t i = 0; i < tabs.size(); ++i)
    if (tabs[i] && tabs[i]->id() == id) return i;
  return std::nullopt;
}

bool App::has_pending_work(const OpenDocument& doc) {
  return doc.session.has_unsaved_changes() || doc.edit_in_progress();
}

std::vector<std::string> App::unsaved_document_names() const {
  // Every kind of pending work counts, so that quitting never drops an open tool session unasked.
  std::vector<std::string> names;
  for (size_t i = 0; i < tabs.size(); ++i) {
    const OpenDocument* d = i == active_tab_index && active_tab ? &*active_tab : tabs[i] ? &*tabs[i] : nullptr;
    if (d && has_pending_work(*d)) names.push_back(d->name());
  }
  return names;
}

void App::reset_transient_state() {
  // The gestures and pickers of the tools live with the tools; what the App itself holds is the gesture mark.
  gesture_step_pushed = false;
}

void App::stash_active_tab() {
  if (!active_tab) return;
  active_tab->view_dirty[0] = true;
  active_tab->drop_view_composites();
  const uint64_t id = active_tab->id();
  auto it = std::find_if(tab_views.begin(), tab_views.end(), [&](const auto& e) { return e.first == id; });
  const std::array<float, 3> view{view_zoom, view_pan[0], view_pan[1]};
  if (it != tab_views.end()) it->second = view;
  else tab_views.emplace_back(id, view);
  if (active_tab_index < tabs.size()) tabs[active_tab_index] = std::move(active_tab);
  active_tab.reset();
}

namespace {

// Takes the tab at the index out of its slot as the active one, with its remembered view.
void take_tab(App& app, size_t index) {
  app.active_tab = std::move(app.tabs[index]);
  app.tabs[index].reset();
  app.active_tab_index = index;
  if (!app.active_tab) return;
  const uint64_t id = app.active_tab->id();
  auto it = std::find_if(app.tab_views.begin(), app.tab_views.end(), [&](const auto& e) { return e.first == id; });
  if (it != app.tab_views.end()) {
    app.view_zoom = it->second[0];
    app.view_pan[0] = it->second[1];
    app.view_pan[1] = it->second[2];
  }
  app.fit_requested = false;
}

}  // namespace

void App::activate_tab(size_t index) {
  feature::Context(*this).library().show(false);
  if (index == active_tab_index || index >= tabs.size()) return;
  commit_pending_edits();
  stash_active_tab();
  take_tab(*this, index);
  reset_transient_state();
}

uint64_t App::add_document_tab(Document document, std::string name, std::optional<fs::path> file) {
  return add_document_tab(std::move(document), std::move(name), std::move(file), std::nullopt);
}

uint64_t App::add_document_tab(Document document, std::string name, std::optional<fs::path> file,
                               std::optional<std::pair<Document, float>> reduced) {
  feature::Context(*this).library().show(false);
  commit_pending_edits();
  stash_active_tab();
  Session session(std::move(document), std::move(name), std::move(reduced));
  session.save.path = std::move(file);
  const uint64_t id = add_document(std::move(session));
  fit_requested = true;
  reset_transient_state();
  return id;
}

void App::close_tab(size_t i, bool force) {
  OpenDocument* doc = i == active_tab_index && active_tab ? &*active_tab
                      : i < tabs.size() && tabs[i]     ? &*tabs[i]
                                                       : nullptr;
  if (!doc) return;
  const uint64_t id = doc->id();
  if (!force && has_pending_work(*doc)) {
    // One question at a time: a later request replaces the one still open.
    dialogs.close_all_of<CloseQuestion>();
    dialogs.open(std::make_unique<CloseQuestion>(id));
    return;
  }
  if (CloseQuestion* q = dialogs.find<CloseQuestion>(); q && q->document_id() == id) dialogs.close(*q);
  flush_pending_develop(id);
  feature::Context(*this).library().document_closing(id);
  if (doc->session.save.recovery_path) recovery::remove_copy(*doc->session.save.recovery_path);
  std::erase_if(tab_views, [&](const auto& e) { return e.first == id; });
  const bool was_active = i == active_tab_index && active_tab;
  tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(i));
  if (was_active) {
    active_tab.reset();
    if (!tabs.empty()) take_tab(*this, std::min(i, tabs.size() - 1));
    else active_tab_index = 0;
    reset_transient_state();
  } else if (i < active_tab_index) {
    --active_tab_index;
  }
}

void App::save_modified_then_quit(WindowContext& window) {
  if (!saving_before_quit) return;
  if (tasks.running(file_tasks::FILE_WRITE) || pending_picker) return;  // the next frame tries again
  for (size_t i = 0; i < tabs.size(); ++i) {
    const OpenDocument* d = i == active_tab_index && active_tab ? &*active_tab : tabs[i] ? &*tabs[i] : nullptr;
    if (!d || !has_pending_work(*d)) continue;
    activate_tab(i);
    // A save picker left open answers in a later frame; its cancel ends the flow.
    if (!save_document(window, false) && !pending_picker) saving_before_quit = false;
    return;
  }
  saving_before_quit = false;
  request_quit(window);
}
