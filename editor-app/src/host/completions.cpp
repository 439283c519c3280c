// What the background operations run on the App when they end.
#include "host/app.h"
#include "host/app_store.h"
#include "kit/i18n.h"

void App::report_gpu_failure(bool gpu_failed, uint64_t document_id) {
  if (!gpu_failed) return;
  if (OpenDocument* d = find_document(document_id); d && !d->session.history.undo.empty()) {
    Session& s = d->session;
    Snapshot before = s.history.undo.back().snapshot;
    s.history.discard_last();
    s.restore(std::move(before));
  }
  pending_toasts.emplace_back(std::string(i18n::tr(lang(), "op.gpu.failed")), true);
}
