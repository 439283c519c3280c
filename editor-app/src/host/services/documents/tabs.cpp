// The documents service's tabs: adding, finding, activating and closing them, each tab's remembered view, and the
// pending work that makes closing or quitting ask first.
#include "host/services/documents/documents.h"

#include <algorithm>

#include "dialogs/close_question.h"
#include "host/app.h"
#include "host/app_store.h"
#include "host/library_seam.h"
#include "host/recovery.h"

namespace fs = std::filesystem;

// The active document lives in active_tab while its slot in tabs stays empty. The old one goes
// back to its slot here, and the new one gets an empty slot at the end.
uint64_t Documents::add_document(Session session) {
  session.id = next_document_number++;
  session.history.budget = history_budget();
  if (active_tab) tabs[active_tab_index] = std::move(active_tab);
  tabs.emplace_back();
  active_tab_index = tabs.size() - 1;
  active_tab.emplace(std::move(session));
  feature::Context(app_).library().show(false);
  return active_tab->id();
}

// The pointer lasts only until a tab is next added, switched or closed, since that moves or
// destroys documents; hold the id instead.
OpenDocument* Documents::find_document(uint64_t id) {
  if (active_tab && active_tab->id() == id) return &*active_tab;
  for (auto& t : tabs)
    if (t && t->id() == id) return &*t;
  return nullptr;
}

// Visits in tab order, with active_tab standing in at its own index. f gets a reference into the
// tabs, so it must not add, switch or close one.
void Documents::for_each_document(const std::function<void(OpenDocument&)>& f) {
  for (size_t i = 0; i < tabs.size(); ++i) {
    if (i == active_tab_index && active_tab) f(*active_tab);
    else if (tabs[i]) f(*tabs[i]);
  }
}

std::optional<size_t> Documents::tab_index(uint64_t id) {
  if (active_tab && active_tab->id() == id) return active_tab_index;
  for (size_t i = 0; i < tabs.size(); ++i)
    if (tabs[i] && tabs[i]->id() == id) return i;
  return std::nullopt;
}

bool Documents::has_pending_work(const OpenDocument& doc) {
  return doc.session.has_unsaved_changes() || doc.edit_in_progress();
}

std::vector<std::string> Documents::unsaved_document_names() const {
  // Every kind of pending work counts, so that quitting never drops an open tool session unasked.
  std::vector<std::string> names;
  for (size_t i = 0; i < tabs.size(); ++i) {
    const OpenDocument* d = i == active_tab_index && active_tab ? &*active_tab : tabs[i] ? &*tabs[i] : nullptr;
    if (d && has_pending_work(*d)) names.push_back(d->name());
  }
  return names;
}

// Keeps zoom and pan under the document's id, as indices shift when tabs close. Leaves no active
// tab, so take_tab or add_document has to follow.
void Documents::stash_active_tab() {
  if (!active_tab) return;
  active_tab->view_dirty[0] = true;
  active_tab->drop_view_composites();
  const uint64_t id = active_tab->id();
  auto it = std::find_if(tab_views.begin(), tab_views.end(), [&](const auto& e) { return e.first == id; });
  const feature::ViewService& v = app_.view;
  const std::array<float, 3> view{v.zoom(), v.pan().x, v.pan().y};
  if (it != tab_views.end()) it->second = view;
  else tab_views.emplace_back(id, view);
  if (active_tab_index < tabs.size()) tabs[active_tab_index] = std::move(active_tab);
  // Moving from an optional leaves it engaged; without this reset, add_document would move the
  // husk over the document just stashed.
  active_tab.reset();
}

// Overwrites active_tab, so the old document must be stashed or closed first. A document with no
// remembered view keeps the current zoom and pan.
void Documents::take_tab(size_t index) {
  active_tab = std::move(tabs[index]);
  tabs[index].reset();
  active_tab_index = index;
  if (!active_tab) return;
  const uint64_t id = active_tab->id();
  feature::ViewService& view = app_.view;
  auto it = std::find_if(tab_views.begin(), tab_views.end(), [&](const auto& e) { return e.first == id; });
  if (it != tab_views.end()) {
    view.set_zoom(it->second[0]);
    view.set_pan(it->second[1], it->second[2]);
  }
  (void)view.take_fit_request();
}

void Documents::activate_tab(size_t index) {
  feature::Context(app_).library().show(false);
  if (index == active_tab_index || index >= tabs.size()) return;
  // Committed while the old document is still active; after the stash there is no active tab.
  app_.commands.commit_pending_edits();
  stash_active_tab();
  take_tab(index);
  app_.tools.end_gesture_step();
}

uint64_t Documents::add_document_tab(Document document, std::string name, std::optional<fs::path> file,
                                     std::optional<std::pair<Document, float>> reduced) {
  feature::Context(app_).library().show(false);
  app_.commands.commit_pending_edits();
  stash_active_tab();
  Session session(std::move(document), std::move(name), std::move(reduced));
  session.save.path = std::move(file);
  const uint64_t id = add_document(std::move(session));
  app_.view.request_fit();
  app_.tools.end_gesture_step();
  return id;
}

// Without force, a document with pending work only gets the question and stays open. An index past
// the end does nothing.
void Documents::close_tab(size_t i, bool force) {
  OpenDocument* doc = i == active_tab_index && active_tab ? &*active_tab
                      : i < tabs.size() && tabs[i]     ? &*tabs[i]
                                                       : nullptr;
  if (!doc) return;
  const uint64_t id = doc->id();
  if (!force && has_pending_work(*doc)) {
    // One question at a time: a later request replaces the one still open.
    app_.dialogs.close_all_of<CloseQuestion>();
    app_.dialogs.open(std::make_unique<CloseQuestion>(id));
    return;
  }
  if (CloseQuestion* q = app_.dialogs.find<CloseQuestion>(); q && q->document_id() == id) app_.dialogs.close(*q);
  app_.development.flush_pending(id);
  feature::Context(app_).library().document_closing(id);
  if (doc->session.save.recovery_path) recovery::remove_copy(*doc->session.save.recovery_path);
  std::erase_if(tab_views, [&](const auto& e) { return e.first == id; });
  // Worked out before the erase, while i still names this tab; doc is not used after it either, as
  // it may point into tabs.
  const bool was_active = i == active_tab_index && active_tab;
  tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(i));
  if (was_active) {
    active_tab.reset();
    // The right neighbour slides into slot i and becomes active. Of three tabs, closing active tab
    // 1 takes the old tab 2, now at 1; closing active tab 2 gives min(2, 1) = 1, the left
    // neighbour.
    if (!tabs.empty()) take_tab(std::min(i, tabs.size() - 1));
    else active_tab_index = 0;
    app_.tools.end_gesture_step();
  } else if (i < active_tab_index) {
    // With tab 2 active, closing tab 0 moves the active slot to 1; closing one further right
    // shifts nothing.
    --active_tab_index;
  }
}

void Documents::close_active_tab() {
  if (active_tab) close_tab(active_tab_index, false);
}
