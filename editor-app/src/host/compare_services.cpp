/*
 * Ties the before/after comparison to the application's raw development through a set of
 * callbacks. The callbacks keep a reference to the App, so the App must outlive the services built
 * here. A frame that finds no decoded photo can ask for one and look again after the repaint
 * posted by the job; the development itself needs both the raw data and that decoded photo.
 */
#include "host/compare_services.h"

#include <string>

#include "composite/develop_start.h"
#include "document/develop_jobs.h"
#include "host/app.h"
#include "host/app_store.h"
#include "shell/repaint.h"

Result<DevelopedLayer> develop_for_compare(const CompareDevelopRequest& r) {
  if (!r.raw || !r.decoded) return fail(FileError{"no decoded photo", FileErrorKind::RawDevelop});
  DevelopJobMessage m = develop_at_scale(*r.raw, *r.decoded, r.scale, r.mode, r.space, r.width, r.height);
  if (!m) {
    // Cancellation keeps a kind of its own, so a caller can tell a stopped job from a development
    // that failed.
    const FileErrorKind kind =
        m.error() == gpu::GpuDevelopError::Cancelled ? FileErrorKind::Cancelled : FileErrorKind::RawDevelop;
    return fail(FileError{std::string(gpu::to_string(m.error())), kind});
  }
  return DevelopedLayer{std::move(m->pixels), std::move(m->k_plane)};
}

CompareServices program_compare_services(App& app) {
  CompareServices s;
  // The photos are the ones the development jobs decoded for the layers' own developments; the comparison never
  // decodes on the UI thread, it asks for the decode and tries again in a later frame.
  s.find_developed_raw = [&app](const Document& d, size_t index) -> std::shared_ptr<const DecodedRaw> {
    if (!app.development.jobs || index >= d.layers.size() || !d.layers[index].raw) return nullptr;
    return held_decode(*app.development.jobs, *d.layers[index].raw);
  };
  s.request_develop = [&app](uint64_t tab_id, size_t index) {
    OpenDocument* od = app.documents.find_document(tab_id);
    if (!app.development.jobs || !od || index >= od->session.document.layers.size()) return;
    const Layer& layer = od->session.document.layers[index];
    if (layer.raw) app.development.jobs->start_raw_job(*layer.raw, JobNotify{[] { post_repaint(); }});
  };
  s.cannot_decode = [&app](const Document& d, size_t index) {
    // Without jobs, or for an index past the layers or a layer with no raw data, the answer is
    // true, so a caller does not wait for a decode that request_develop would not start.
    if (!app.development.jobs || index >= d.layers.size() || !d.layers[index].raw) return true;
    return app.development.jobs->decode_never_comes(*d.layers[index].raw);
  };
  s.develop = develop_for_compare;
  return s;
}
