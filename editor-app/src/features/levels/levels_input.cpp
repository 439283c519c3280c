/*
 * Measures the tones that reach the active layer's levels and publishes them as an immutable
 * shared record. A key hashed from the document state decides whether the published record is
 * still current. The frame path, refresh_levels_input, hands a copy of the document to a worker
 * and picks up the answer in a later frame, while current_levels_input measures on the spot. Both
 * end in measure_levels_input and store into the same LevelsInputState.
 */
#include "features/levels/levels_input.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "adjust/adjust_fields.h"
#include "composite/gpu_composite.h"
#include "host/services/background/background_service.h"
#include "host/services/documents/document_ops.h"
#include "parts/preview_request.h"
#include "document/composite.h"
#include "host/feature.h"
#include "host/open_document.h"
#include "raster/raster_hash.h"
#include "shell/window.h"

namespace {

// The request in flight, by its key; its answer is none when the composite could not be made.
using Request = preview::Request<uint64_t, std::optional<LevelsInput>>;
struct LevelsRequest {
  Request request;
};

bool pointer_held() {
  const ImGuiIO& io = ImGui::GetIO();
  return std::any_of(std::begin(io.MouseDown), std::end(io.MouseDown), [](bool d) { return d; });
}

void append_u64(std::string& s, uint64_t v) {
  s += std::to_string(v);
  // The separator keeps neighbouring numbers apart: 12 then 3 gives "12;3;", while 1 then 23 gives
  // "1;23;".
  s += ';';
}

std::optional<uint64_t> active_key(const feature::Context& cx) {
  const OpenDocument* od = cx.ops().active_document();
  if (!od) return std::nullopt;
  const Document& d = od->session.document;
  return levels_input_key(d, od->id(), d.active);
}

void publish(LevelsInputState& st, std::optional<LevelsInput> answer, uint64_t key) {
  if (!answer) {
    // A failure only records its key. The last good record stays published, and readers compare
    // keys to tell whether it still applies.
    st.failed_key = key;
    return;
  }
  st.published = std::make_shared<const LevelsInput>(std::move(*answer));
}

}  // namespace

uint64_t levels_input_step(uint64_t width, uint64_t height) {
  const uint64_t side = std::max(width, height);
  // This is the longer side divided by 900, rounded up: 900 gives 1, 901 gives 2 and 6000 gives 7.
  // The outer maximum keeps the step at 1 for an empty document.
  return std::max<uint64_t>(1, (side + 899) / 900);
}

std::optional<uint64_t> levels_input_key(const Document& d, uint64_t document_id, size_t index) {
  if (index >= d.layers.size()) return std::nullopt;
  const Layer& layer = d.layers[index];
  const Adjustments* a = layer.adjustments();
  if (!a) return std::nullopt;
  // The layer's settings with its levels and curves neutral: their edits never ask for a new measurement.
  Adjustments neutral = *a;
  neutral.levels = Levels{};
  neutral.curves = Curves{};
  std::string s = neutral.key_text();
  append_u64(s, document_id);
  append_u64(s, layer.id);
  append_u64(s, d.width);
  append_u64(s, d.height);
  s += std::string(color::space_name(d.space)) + '/' + std::to_string(int(d.mode)) + ';';
  append_u64(s, index);
  // Only layers below the index feed this layer, so edits above it never move the key. Whatever
  // alters how a lower layer composites must be written here; a property left out would let an old
  // measurement pass as current.
  for (size_t i = 0; i < index; ++i) {
    const Layer& l = d.layers[i];
    s += l.parent ? std::to_string(*l.parent) : "-";
    s += ',';
    append_u64(s, l.id);
    fields::append_key_text(s, l.opacity);
    s += ',' + std::to_string(int(l.blend)) + (l.visible ? "v" : "h") + (l.mask_enabled ? "m" : "-") +
         (l.clipped ? "c" : "-") + (l.scan_shown ? "s" : "-") + ';';
    append_u64(s, Layer::content_key(l));
    if (l.scan) fields::append_key_text(s, *l.scan);
    if (l.raw) s += l.raw->develop.to_text();
    if (const Adjustments* la = l.adjustments()) s += la->key_text();
    if (const Group* g = l.group()) s += group_text(*g);
    s += '\n';
  }
  return raster_detail::siphash13(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

std::optional<LevelsInput> measure_levels_input(const Document& d, size_t index, uint64_t key) {
  // The adapter turns a missing composite into an error result, which makes reduced_composite
  // return none. The region argument is not used.
  const DocumentCompositor composite = [](const Document& doc, size_t a, size_t b,
                                          std::optional<PixelRect>) -> gpu::Result<DocumentComposite> {
    std::optional<DocumentComposite> c = gpu::composite_or_cpu(doc, a, b);
    if (!c) return fail(gpu::GpuDevelopError::Failed);
    return std::move(*c);
  };
  std::optional<ReducedComposite> reduced =
      reduced_composite(d, index, levels_input_step(d.width, d.height), composite);
  if (!reduced) return std::nullopt;
  LevelsInput in;
  in.samples.reserve(reduced->colours.size());
  for (const auto& c : reduced->colours) in.samples.push_back({c[0], c[1], c[2]});
  in.grid_w = reduced->width;
  in.grid_h = reduced->height;
  in.present = std::move(reduced->present);
  in.count = in.samples.size();
  // The key is stored as given, not computed again, so the caller must pass the one belonging to
  // this very document state.
  in.key = key;
  in.mode = d.mode;
  return in;
}

void refresh_levels_input(feature::Context& cx) {
  LevelsInputState& st = cx.state<LevelsInputState>();
  auto& slot = cx.state<LevelsRequest>().request;
  std::optional<std::optional<LevelsInput>> answer;
  uint64_t asked = 0;
  switch (slot.poll(answer, asked)) {
    case Request::Poll::Waiting:
      cx.window().request_repaint_after(0.03);
      // Returning here keeps a single request in flight. A key that moves meanwhile is noticed
      // once this answer has been taken.
      return;
    case Request::Poll::Answered:
      // The answer is filed under the key it was asked for, which may be out of date by now. The
      // comparison below then starts the next measurement in the same frame.
      publish(st, std::move(*answer), asked);
      cx.window().request_repaint();
      break;
    case Request::Poll::Ended:  // the worker never started or ended without a word: asked again below
    case Request::Poll::Idle: break;
  }
  const std::optional<uint64_t> key = active_key(cx);
  if (!key) return;
  // A composite that failed for this key would otherwise be started again every frame.
  if (st.failed_key == key) return;
  if (st.published) {
    if (st.published->key == *key) return;
    // During a drag the key can move every frame, so the old record stays until the button is
    // released, checked every 0.1 s. With nothing published yet, the first measurement starts even
    // while a button is held.
    if (pointer_held()) {
      cx.window().request_repaint_after(0.1);
      return;
    }
  }
  const OpenDocument* od = cx.ops().active_document();
  // The worker gets its own copy, so the live document can be edited while it measures. The index
  // and the key are taken along with it and describe the same state.
  auto copy = std::make_shared<const Document>(od->session.document);
  const size_t index = copy->active;
  const uint64_t k = *key;
  slot.start("levels input", k,
             [copy, index, k]() -> std::optional<std::optional<LevelsInput>> {
               // The outer optional always holds a value, so a failed composite arrives as an
               // answer of none and sets failed_key. An empty outer optional would not count as an
               // answer.
               return measure_levels_input(*copy, index, k);
             },
             cx.background().thread_spawner());
  cx.window().request_repaint_after(0.03);
}

std::shared_ptr<const LevelsInput> current_levels_input(feature::Context& cx) {
  const std::optional<uint64_t> key = active_key(cx);
  if (!key) return nullptr;
  LevelsInputState& st = cx.state<LevelsInputState>();
  if (st.published && st.published->key == *key) return st.published;
  const Document& d = cx.ops().active_document()->session.document;
  // This composites on the calling thread, so the caller waits for it. It does not look at
  // failed_key, so an explicit request tries again after an earlier failure.
  std::optional<LevelsInput> measured = measure_levels_input(d, d.active, *key);
  if (!measured) return nullptr;
  st.published = std::make_shared<const LevelsInput>(std::move(*measured));
  return st.published;
}
