// What the raw panels and commands ask of the development (feature::DevelopService), and whether the jobs may
// still develop a layer: each reads or starts work of the jobs the service keeps.
#include <optional>
#include <utility>
#include <vector>

#include "host/services/develop/development.h"
#include "host/app.h"
#include "host/app_store.h"
#include "composite/develop_now.h"
#include "composite/develop_start.h"
#include "develop/raw_job.h"
#include "document/develop_jobs.h"
#include "shell/repaint.h"

namespace {

// The key of the development a raw layer holding pixels should show now; none for other layers.
std::optional<uint64_t> wanted_key(const Document& d, const Layer& l) {
  const RasterRgba16* px = l.pixels();
  if (!l.raw || !px) return std::nullopt;
  return develop_key(*l.raw, d.mode, d.space, px->width, px->height);
}

}  // namespace

bool Development::may_run(const OpenDocument& doc, size_t layer_index) const {
  const Document& d = doc.session.document;
  if (!jobs || layer_index >= d.layers.size()) return false;
  const std::optional<uint64_t> key = wanted_key(d, d.layers[layer_index]);
  return key && jobs->may_develop(d.layers, layer_index, *key);
}

bool Development::due(const OpenDocument& doc) const {
  const Document& d = doc.session.document;
  for (size_t i = 0; i < d.layers.size(); ++i) {
    const std::optional<uint64_t> key = wanted_key(d, d.layers[i]);
    if (!key || *key == d.layers[i].raw->developed_key) continue;
    if (may_run(doc, i)) return true;
  }
  // A development that waits for the open's decode of its photo is still to come.
  return jobs && raw_layers_await_decode(jobs->requested, d);
}

bool Development::active_layer_is_raw() {
  const Layer* l = app_.documents.active_tab ? app_.documents.active_tab->session.document.active_layer() : nullptr;
  return l && l->raw && l->is_pixels();
}

std::shared_ptr<const DecodedRaw> Development::decoded_photo(const RawLayer& raw) {
  if (!jobs || !raw.source) return nullptr;
  if (std::shared_ptr<const DecodedRaw> held = held_decode(*jobs, raw)) return held;
  if (!jobs->decode_steps) return nullptr;
  std::shared_ptr<const DecodedRaw> decoded =
      raw_decode_job_body(*raw.source, decode_kind_for(raw.develop), *jobs->decode_steps);
  jobs->adopt_decode(raw, decoded);
  return decoded;
}

std::vector<InFlightDecode> Development::held_decodes() {
  return jobs ? jobs->decoded_images() : std::vector<InFlightDecode>{};
}

std::shared_ptr<const DecodedRaw> Development::raw_decode(const RawLayer& raw) {
  return jobs ? ::held_decode(*jobs, raw) : nullptr;
}

bool Development::raw_source_read(const RawLayer& raw) {
  if (!jobs || !raw.source) return false;
  if (jobs->find_decoded(raw)) return true;
  const DecodeKind kind = decode_kind_for(raw.develop);
  for (const DecodeRequest& e : jobs->undecodable)
    if (decode_request_matches(e, raw.source, kind)) return true;
  return false;
}

bool Development::development_busy() {
  const bool decoding = jobs && (jobs->decode || !jobs->waiting.empty() || jobs->white_balance.pending);
  const bool developing = slots && (slots->develop || slots->detached);
  return decoding || developing;
}

void Development::request_develop(const RawLayer& raw) {
  // The job wakes the window from its own thread when it has answered.
  if (jobs) jobs->start_raw_job(raw, JobNotify{[] { post_repaint(); }});
}

bool Development::develop_active_raw_now() {
  OpenDocument* d = app_.documents.active_tab ? &*app_.documents.active_tab : nullptr;
  if (!jobs || !d) return false;
  const Layer* l = d->session.reduced.document.active_layer();
  return l && develop_reduced_now(*jobs, d->session, l->id);
}

std::optional<std::pair<float, float>> Development::auto_white(const RawLayer& raw) {
  if (!jobs || !raw.source) return std::nullopt;
  const AnalysisSource source = AnalysisSource::of(raw);
  for (const WbRemembered& r : jobs->white_balance.remembered)
    if (r.source.matches(source) && r.answer.failed == 0) return std::make_pair(r.answer.x, r.answer.y);
  return std::nullopt;
}

