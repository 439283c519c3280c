// The view service's before/after comparison: its scheduling in the frame logic, which starts the comparison's
// job once the raw layers it needs are developed, and the commands that turn Before and Split on and off.
#include <atomic>
#include <memory>

#include "canvas/canvas_view.h"
#include "host/app.h"
#include "host/app_store.h"
#include "host/compare_services.h"
#include "host/services/view/view.h"
#include "io/open_facts.h"
#include "io/opened_image.h"
#include "shell/window.h"

void View::schedule_compare(WindowContext& window) {
  Documents& documents = app_.documents;
  if (!documents.active_tab) return;
  OpenDocument& od = *documents.active_tab;
  CanvasTab& t = state().tab(od.id());
  const Document& d = od.session.document;
  CompareFrame f;
  f.session_open = od.any_mode(&TabModeTraits::holds_canvas);
  const Layer* active = d.active_layer();
  f.comparable = active && active->raw && od.session.paint_target == 0;
  // The key walks every layer: only a comparison that is on and may run needs it.
  if (t.compare.mode != CompareMode::Off && f.comparable && !f.session_open) f.key = compare_key(od.id(), d);
  f.seconds_since_input = window.time() - app_.main_window.last_input_at();
  f.reduced_scale = od.session.reduced.scale;
  f.zoom = zoom_;
  f.pixels_per_point = pixels_per_point_;
  const CompareDecision decision = ::schedule_compare(t.compare, f);
  if (decision.repaint_ms) window.request_repaint_after(*decision.repaint_ms / 1000.0);
  if (t.compare.mode == CompareMode::Off) t.compare_texture.drop();
  if (decision.action == CompareAction::None) return;
  if (t.compare.undecodable_key == f.key) return;
  // The "current" document is the filter dialog's preview or the transform's document while one of them
  // shows an edit the document does not hold yet; neither session keeps such a document so far.
  const Document& current = od.session.document;
  CompareServices& services = state().compare_services;
  if (!services.find_developed_raw || !services.develop) services = program_compare_services(app_);
  CompareJobInput input;
  for (size_t i : collect_raw_layers(current)) {
    std::shared_ptr<const DecodedRaw> raw = services.find_developed_raw(current, i);
    if (!raw) {
      // A photo that can never be decoded is not asked for every frame: only once the document changes.
      if (services.cannot_decode && services.cannot_decode(current, i)) {
        t.compare.undecodable_key = f.key;
        return;
      }
      if (services.request_develop) services.request_develop(od.id(), i);
      window.request_repaint_after(0.08);
      return;
    }
    input.sources.push_back(CompareSource{i, std::move(raw)});
  }
  input.document = current;
  input.full = decision.action == CompareAction::StartFull;
  input.develop = services.develop;
  input.reduced_max_side = [] { return io::preview_target.load(std::memory_order_relaxed); };
  auto shared = std::make_shared<CompareJobInput>(std::move(input));
  // A thread that cannot start is logged by the spawner; the slot stays empty and the next frame tries again.
  start_compare_job(t.compare, f.key, shared->full, [shared](const Job& job) { return compare_job(*shared, job); });
}

void View::toggle_compare(Command c) {
  Documents& documents = app_.documents;
  if (!documents.active_tab) return;
  CompareState& cs = state().tab(documents.active_tab->id()).compare;
  if (c == Command::CompareBefore) cs.mode = toggle_compare_before(cs.mode);
  if (c == Command::CompareSplit) cs.mode = toggle_compare_split(cs.mode);
  documents.active_tab->view_dirty[0] = true;
}
