// A raw photo's open handed over to the development jobs: the whole decode the open made, or the wait for the
// one its raw load job is making, which joins the photo's developments when it arrives.
#include <string>

#include "host/services/develop/development.h"
#include "host/app.h"
#include "host/app_store.h"
#include "document/develop_jobs.h"
#include "shell/window.h"

namespace {

// A raw photo opened reduced: the document and its source, waiting for the whole decode.
struct RawLoadWait {
  uint64_t document_id = 0;
  std::weak_ptr<const RawSource> source;
  std::shared_ptr<io::OneShot<std::shared_ptr<const DecodedRaw>>::Receiver> whole;
  std::shared_ptr<Job> job;  // cancelled when the document goes
};

// The raw layer of the document whose source is this one, if the document still holds it.
const RawLayer* layer_of_source(const Document& d, const std::shared_ptr<const RawSource>& source) {
  for (const Layer& l : d.layers)
    if (l.raw && l.raw->source == source) return l.raw.get();
  return nullptr;
}

// A whole decode that has arrived joins its photo's developments; the wait of a closed photo ends.
void poll_raw_load(App& app, WindowContext& window, const std::string& id, RawLoadWait& w) {
  std::shared_ptr<const RawSource> source = w.source.lock();
  OpenDocument* tab = app.documents.find_document(w.document_id);
  const RawLayer* layer = tab && source ? layer_of_source(tab->session.document, source) : nullptr;
  if (!layer) {
    // The photo is gone: its whole decode is no longer wanted.
    if (w.job) w.job->cancel();
    app.tasks.finish(id);
    return;
  }
  std::optional<std::shared_ptr<const DecodedRaw>> whole = w.whole->try_recv();
  if (!whole && !w.whole->closed()) return;
  app.tasks.finish(id);
  // An empty message or none at all: the whole decode failed; the development decodes the file itself.
  if (DevelopJobs* jobs = app.development.jobs.get()) {
    if (whole && *whole) jobs->adopt_decode(*layer, std::move(*whole));
    else jobs->forget_awaited(*layer);
  }
  window.request_repaint();
}

}  // namespace

void Development::adopt_open(OpenDocument& tab, OpenedDocument::Raw raw) {
  if (!jobs) return;
  const Document& d = tab.session.document;
  const RawLayer* layer = nullptr;
  for (const Layer& l : d.layers)
    if (l.raw) layer = l.raw.get();
  if (!layer) return;
  if (raw.source) jobs->adopt_decode(*layer, std::move(raw.source));
  if (raw.whole) {
    // The developments wait for the whole decode instead of decoding the file a second time meanwhile.
    jobs->await_decode(*layer);
    // A task the busy line does not show (the photo is on the canvas already) and a quit does not wait for;
    // one a photo, named by its document and source.
    auto wait = std::make_shared<RawLoadWait>(RawLoadWait{tab.id(), layer->source, std::move(raw.whole), std::move(raw.job)});
    tasks::Task t{.id = "raw.load/" + std::to_string(tab.id()) + "/" +
                        std::to_string(reinterpret_cast<uintptr_t>(layer->source.get())),
                  .shown = false};
    t.poll = [&app = app_, wait, id = t.id](feature::Context& cx) { poll_raw_load(app, cx.window(), id, *wait); };
    t.record = std::move(wait);
    app_.tasks.start(std::move(t));
  }
}
