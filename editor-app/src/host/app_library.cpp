// The open photos' library thumbnails, over the App's tabs. What they do with the browser's state is the library
// service's, in the library feature.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host/app.h"
#include "host/app_store.h"
#include "host/feature.h"
#include "host/library_service.h"
#include "shell/window.h"
#include "develop/rawlayer.h"
#include "kit/i18n.h"
#include "kit/save_names.h"

namespace fs = std::filesystem;

namespace {

OpenDocument* tab_document(App& app, size_t tab) {
  if (tab == app.active_tab_index && app.active_tab) return &*app.active_tab;
  if (tab < app.tabs.size() && app.tabs[tab]) return &*app.tabs[tab];
  return nullptr;
}

constexpr double THUMBNAIL_IDLE_SECONDS = 1.2;

// The content a thumbnail of the document would show: its history state, and the development of each raw
// layer. None while a raw layer still shows an older development than its settings ask for.
std::optional<uint64_t> thumbnail_content(const Session& s) {
  const Document& d = s.document;
  uint64_t hash = s.history.state_id;
  for (const Layer& l : d.layers) {
    if (!l.raw) continue;
    const RasterRgba16* px = l.pixels();
    const uint64_t key = develop_key(*l.raw, d.mode, d.space, px ? px->width : d.width, px ? px->height : d.height);
    if (key != l.raw->developed_key) return std::nullopt;
    hash = ((hash << 7) | (hash >> 57)) ^ key;
  }
  return hash;
}

}  // namespace

void refresh_library_thumbnail(App& app, uint64_t document_id, bool forced, double now) {
  OpenDocument* doc = app.tab_by_identity(document_id);
  if (!doc) return;
  const Session& s = doc->session;
  // Only a document with a photo file of its own has a library thumbnail to redraw. A raw's edits are its
  // development, kept beside the photo, so they are the raw's; a plain image's saved edits went to the save
  // file, and the image it came from still holds what it held.
  const bool develops_source =
      s.source_path && std::any_of(s.document.layers.begin(), s.document.layers.end(), [&](const Layer& l) {
        return l.raw && l.raw->name == s.source_path->filename().string();
      });
  const std::optional<fs::path>& photo = develops_source && s.source_path ? s.source_path
                                         : s.save.path                    ? s.save.path
                                                                          : s.source_path;
  if (!photo) return;
  const std::optional<uint64_t> content = thumbnail_content(s);
  if (!content) return;
  if (!app.library_service.thumbnail_due(document_id, *content, forced, now)) return;
  // Unsaved edits are not the file's content, and a tool session shows a preview, not the document.
  if (doc->edit_in_progress() || s.has_unsaved_changes()) return;
  app.library_service.redraw_thumbnail(document_id, *content, now, s.document, *photo);
}

void refresh_open_thumbnails_when_idle(App& app, WindowContext& window) {
  if (window.input().pointer_held) return;
  const double now = window.time();
  // A last input later than now counts as input just now.
  if (std::max(0.0, now - app.last_input_at) < THUMBNAIL_IDLE_SECONDS) return;
  std::vector<uint64_t> ids;
  for (size_t i = 0; i < app.tabs.size(); ++i)
    if (const OpenDocument* d = tab_document(app, i)) ids.push_back(d->id());
  // A view still being composited is not idle: the thumbnail's copy of every layer and its composite on the
  // same device would slow the view's frames.
  for (uint64_t id : ids)
    if (!app.view_in_progress(id)) refresh_library_thumbnail(app, id, false, now);
  // What closed documents left behind.
  app.library_service.forget_closed_thumbnails([&](uint64_t id) { return app.tab_by_identity(id) != nullptr; });
}


