#include "host/sidecar_pass.h"

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "catalog/database.h"
#include "catalog/files.h"
#include "catalog/jobs.h"
#include "document/session.h"
#include "host/feature.h"
#include "host/services/window/window_service.h"
#include "host/services/documents/document_ops.h"
#include "host/open_document.h"
#include "kit/i18n.h"
#include "shell/logfile.h"
#include "shell/repaint.h"
#include "shell/window.h"

namespace {

constexpr double PASS_SECONDS = 1.0;

// Failed writes since the last frame: the document stops being written next to its photo, and the user is told
// (also when the document has closed meanwhile).
void take_reports(feature::Context& cx, SidecarPass& pass) {
  while (std::optional<SidecarFailure> report = pass.report_rx.try_recv()) {
    if (OpenDocument* doc = cx.ops().find_document(report->document_id)) doc->session.save.sidecar_failed = true;
    cx.main_window().toast(i18n::tr_args(cx.lang(), "sidecar.failed", {report->file_name}), true);
  }
}

// Hands one document's changed development to the writer; marked as kept first, so a failed write is not retried.
void send_pending(OpenDocument& doc, SidecarPass& pass) {
  std::optional<PendingDevelopment> pending = doc.session.pending_raw_develop();
  if (!pending) return;
  doc.session.mark_developed(pending->record);
  library::DevelopmentsSave save;
  save.path = pending->source_path.path;
  save.develop = std::move(pending->record.develop);
  save.geometry = std::move(pending->record.geometry);
  save.width = pending->record.width;
  save.height = pending->record.height;
  save.done = [reply = pass.report_tx, id = doc.id(), name = catalog::path_text_lossy(save.path.filename()),
               shown = catalog::path_text_lossy(save.path)](Result<void, IoError> sidecar,
                                                            Result<void, catalog::CatalogError> stored) {
    if (!stored && !stored.error().is_closed())
      logfile::log("development not stored: " + shown + ": " + catalog::to_string(stored.error()));
    if (sidecar) return;
    logfile::log("development not kept next to the photo: " + shown + ": " + sidecar.error().message);
    (void)reply.send(SidecarFailure{name, id});
    post_repaint();
  };
  library::send_development(std::move(save));
  ++pass.sent;
}

}  // namespace

void sidecar_pass_step(feature::Context& cx) {
  SidecarPass& pass = cx.state<SidecarPass>();
  take_reports(cx, pass);
  WindowContext& window = cx.window();
  const double now = window.time();
  if (std::isnan(pass.pass_at)) pass.pass_at = now;
  // A clock that went back counts as due, so a reset clock never holds the pass off.
  const double since = now - pass.pass_at;
  if (since < PASS_SECONDS && since >= 0.0) {
    // A change made in this second still needs a frame to reach the disk once the second is over, also when
    // no input comes to draw one.
    bool waiting = false;
    cx.ops().for_each_document([&](OpenDocument& d) {
      waiting = waiting || (!d.session.save.sidecar_failed && d.session.pending_raw_develop().has_value());
    });
    if (waiting) window.request_repaint_after(PASS_SECONDS - since + 0.01);
    return;
  }
  pass.pass_at = now;
  std::vector<uint64_t> ids;
  cx.ops().for_each_document([&](OpenDocument& d) {
    if (!d.session.save.sidecar_failed) ids.push_back(d.id());
  });
  for (uint64_t id : ids)
    if (OpenDocument* doc = cx.ops().find_document(id)) send_pending(*doc, pass);
}

void install_sidecar_pass(feature::Registry& registry) { registry.add_frame_step(sidecar_pass_step); }
