// The open photos' library thumbnails, over the documents the frame's context lists. What they do with the
// browser's state is the library service's.
#include "features/library/library_thumbnails.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "develop/rawlayer.h"
#include "features/library/library_service.h"
#include "host/feature.h"
#include "host/services/window/window_service.h"
#include "host/services/documents/document_ops.h"
#include "host/open_document.h"
#include "host/services/view/view_service.h"
#include "shell/window.h"

namespace fs = std::filesystem;

namespace {

constexpr double THUMBNAIL_IDLE_SECONDS = 1.2;
constexpr double THUMBNAIL_VIEW_RETRY_SECONDS = 0.5;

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

// What a thumbnail of an open document would be drawn from: the photo it is the thumbnail of and the content it
// would show. None when there is nothing to draw: no photo file of its own, a raw layer still developing, unsaved
// edits (not the file's content) or a tool session (a preview, not the document).
struct ThumbnailAsk {
  OpenDocument* doc = nullptr;
  std::filesystem::path photo;
  uint64_t content = 0;
};
std::optional<ThumbnailAsk> thumbnail_ask(const feature::Context& cx, uint64_t document_id) {
  OpenDocument* doc = cx.ops().find_document(document_id);
  if (!doc) return std::nullopt;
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
  if (!photo) return std::nullopt;
  const std::optional<uint64_t> content = thumbnail_content(s);
  if (!content) return std::nullopt;
  if (doc->edit_in_progress() || s.has_unsaved_changes()) return std::nullopt;
  return ThumbnailAsk{doc, *photo, *content};
}

}  // namespace

void refresh_library_thumbnail(const feature::Context& cx, uint64_t document_id, bool forced, double now) {
  const std::optional<ThumbnailAsk> ask = thumbnail_ask(cx, document_id);
  if (!ask) return;
  const std::optional<double> wait = library_service(cx).thumbnail_wait(document_id, ask->content, now);
  if (!wait || (!forced && *wait > 0.0)) return;
  library_service(cx).redraw_thumbnail(document_id, ask->content, now, ask->doc->session.document, ask->photo);
}

void refresh_open_thumbnails_when_idle(const feature::Context& cx) {
  WindowContext& window = cx.window();
  // Letting the button go is input: the frames after it come by themselves.
  if (window.input().pointer_held) return;
  const double now = window.time();
  // A last input later than now counts as input just now.
  const double idle = std::max(0.0, now - cx.main_window().last_input_at());
  std::vector<uint64_t> ids;
  cx.ops().for_each_document([&](OpenDocument& d) { ids.push_back(d.id()); });
  // The window sleeps while nothing happens: a thumbnail that is to be drawn once the user has been idle long
  // enough, or once its last one is old enough, asks for the frame in which it can be.
  std::optional<double> wake;
  for (uint64_t id : ids) {
    const std::optional<ThumbnailAsk> ask = thumbnail_ask(cx, id);
    if (!ask) continue;
    const std::optional<double> wait = library_service(cx).thumbnail_wait(id, ask->content, now);
    if (!wait) continue;
    double after = std::max(*wait, THUMBNAIL_IDLE_SECONDS - idle);
    // The frame asked for comes at the moment or a little after; a clock a hair short of it counts as there.
    if (after < 0.001) after = 0.0;
    // A view still being composited is not idle: the thumbnail's copy of every layer and its composite on the
    // same device would slow the view's frames. It is asked again shortly after.
    if (after <= 0.0 && cx.view().in_progress(id)) after = THUMBNAIL_VIEW_RETRY_SECONDS;
    if (after <= 0.0) {
      library_service(cx).redraw_thumbnail(id, ask->content, now, ask->doc->session.document, ask->photo);
      continue;
    }
    wake = std::min(wake.value_or(after), after);
  }
  if (wake) window.request_repaint_after(*wake);
  // What closed documents left behind.
  library_service(cx).forget_closed_thumbnails([&](uint64_t id) { return cx.ops().find_document(id) != nullptr; });
}


