// A raw photo's open handed over to the development jobs: the whole decode the open made, or the wait for the
// one its raw load job is making, which joins the photo's developments when it arrives.
#include "host/app.h"
#include "host/app_internal.h"
#include "document/develop_jobs.h"
#include "shell/window.h"

namespace {

// The raw layer of the document whose source is this one, if the document still holds it.
const RawLayer* layer_of_source(const Document& d, const std::shared_ptr<const RawSource>& source) {
  for (const Layer& l : d.layers)
    if (l.raw && l.raw->source == source) return l.raw.get();
  return nullptr;
}

}  // namespace

void adopt_raw_open(App& app, OpenDocument& tab, OpenedDocument::Raw raw) {
  if (!app.develop_jobs) return;
  const Document& d = tab.session.document;
  const RawLayer* layer = nullptr;
  for (const Layer& l : d.layers)
    if (l.raw) layer = l.raw.get();
  if (!layer) return;
  if (raw.source) app.develop_jobs->adopt_decode(*layer, std::move(raw.source));
  if (raw.whole) {
    // The developments wait for the whole decode instead of decoding the file a second time meanwhile.
    app.develop_jobs->await_decode(*layer);
    app.raw_loads.push_back(RawLoadWait{tab.id(), layer->source, std::move(raw.whole), std::move(raw.job)});
  }
}

void App::poll_raw_loads(WindowContext& window) {
  std::erase_if(raw_loads, [&](RawLoadWait& w) {
    std::shared_ptr<const RawSource> source = w.source.lock();
    OpenDocument* tab = find_document(w.document_id);
    const RawLayer* layer = tab && source ? layer_of_source(tab->session.document, source) : nullptr;
    if (!layer) {
      // The photo is gone: its whole decode is no longer wanted.
      if (w.job) w.job->cancel();
      return true;
    }
    std::optional<std::shared_ptr<const DecodedRaw>> whole = w.whole->try_recv();
    if (!whole && !w.whole->closed()) return false;
    // An empty message or none at all: the whole decode failed; the development decodes the file itself.
    if (develop_jobs) {
      if (whole && *whole) develop_jobs->adopt_decode(*layer, std::move(*whole));
      else develop_jobs->forget_awaited(*layer);
    }
    window.request_repaint();
    return true;
  });
}
