// The documents service's edits of the active document that the features start: the selection, the clipboard,
// the operation slot and the image-wide operations.
#include "host/services/documents/documents.h"

#include <utility>

#include "commands/channel_commands.h"
#include "composite/gpu_composite.h"
#include "host/app_internal.h"
#include "kit/i18n.h"
#include "selection/shape.h"
#include "services/clipboard_feature.h"
#include "services/image_ops.h"

namespace {

// Fits gpu::composite_or_cpu to the DocumentCompositor signature. The rectangle is left unnamed
// and ignored, so callers get a composite that is not restricted to the area they asked for, and
// whatever error the composite had is reduced to GpuDevelopError::Failed.
DocumentCompositor cpu_or_gpu_compositor() {
  return [](const Document& d, size_t a, size_t b, std::optional<PixelRect>) -> gpu::Result<DocumentComposite> {
    auto c = gpu::composite_or_cpu(d, a, b);
    if (!c) return fail(gpu::GpuDevelopError::Failed);
    return std::move(*c);
  };
}

}  // namespace

// ---- The selection.

void Documents::replace_selection(std::optional<Shape> shape) {
  if (!active_tab) return;
  Session& s = active_tab->session;
  // Deselecting when nothing is selected stops before the history push, so it leaves no empty undo
  // step.
  if (!shape && !s.selection) return;
  // The step has to be pushed while the old selection is still in the session; after set_selection
  // there would be nothing left to go back to.
  app_.commands.push_history(shape ? "h.select" : "h.deselect");
  s.set_selection(std::move(shape));
}

// commit_shape only works out the combined selection and whether it differs; the session changes
// through replace_selection, which also pushes the undo step. A shape that changes nothing
// therefore leaves no step.
void Documents::commit_selection_shape(Shape shape, SelMode mode) {
  if (!active_tab) return;
  SelectionCommit c = commit_shape(active_tab->session.selection, std::move(shape), mode);
  if (c.changes) replace_selection(std::move(c.selection));
}

void Documents::load_channel_as_selection(uint8_t kind, uint8_t index, bool add, bool subtract) {
  // Without a window from in_frame the context is built from the App alone, so this also works
  // where no frame runs.
  feature::Context cx = window_ ? feature::Context(app_, *window_) : feature::Context(app_);
  ::load_channel_as_selection(cx, ChannelView{static_cast<ChannelView::Kind>(kind), index}, add, subtract);
}

// ---- The clipboard and the operation slot.

void Documents::copy_to_clipboard(bool merged, bool cut) {
  feature::Context cx = window_ ? feature::Context(app_, *window_) : feature::Context(app_);
  clipboard::copy(cx, merged, cut);
}

void Documents::paste_from_clipboard() {
  feature::Context cx = window_ ? feature::Context(app_, *window_) : feature::Context(app_);
  clipboard::paste(cx);
}

// The host lives only for this call, so body must not keep the reference. What body pasted is
// taken from the host after it returns, and only then is an operation slot without work dropped.
void Documents::with_clipboard_host(const std::function<void(ClipboardHost&)>& body) {
  AppOpHost host(app_, window_);
  body(host);
  host.take_pasted();
  app_.background.drop_empty_operation();
}

// ---- Image-wide operations, inline or in the operation slot.

void Documents::run_image_op(ImageOpSpec spec) {
  // Needs a window set through in_frame, because window() dereferences the pointer without a test.
  // Without an active tab the session pointer passed on is null.
  Background& background = app_.background;
  AppOpHost host(app_, &window());
  Session* s = active_tab ? &active_tab->session : nullptr;
  run_image_operation(host, background.operation_slot(), s, std::move(spec), background.spawner);
  background.drop_empty_operation();
  // Both view flags are set whether the operation has finished inline or is still in the slot. The
  // tab is looked up again here instead of relying on the session pointer taken before the run.
  if (active_tab) active_tab->view_dirty[0] = active_tab->view_dirty[1] = true;
}

void Documents::rotate_image(int quarter_turns) {
  if (active_tab) run_image_op(image_ops::rotate(active_tab->session.document, quarter_turns));
}

void Documents::flip_image(bool horizontal) {
  if (active_tab) run_image_op(image_ops::flip(active_tab->session.document, horizontal));
}

void Documents::crop_to_selection() {
  if (!active_tab) return;
  // The builder returns no spec when there is nothing to crop, and then no operation starts.
  if (auto spec = image_ops::crop_to_selection(active_tab->session)) run_image_op(std::move(*spec));
}

void Documents::crop_to_frame(float centre_x, float centre_y, float width, float height, float angle) {
  if (!active_tab) return;
  const GeomOp::CropRect frame{centre_x, centre_y, width, height, angle};
  if (auto spec = image_ops::crop_to_frame(active_tab->session.document, frame)) run_image_op(std::move(*spec));
}

// Needs no test for an active tab: layer_name falls back to the number 1 and run_image_op passes a
// null session on.
void Documents::flatten() { run_image_op(image_ops::flatten(layer_name("layer.background"), cpu_or_gpu_compositor())); }

void Documents::convert_mode(Mode to, std::string_view label_key) {
  if (!active_tab) return;
  const Document& d = active_tab->session.document;
  // Whether adjustments are altered is asked of the document as it is now, before the conversion,
  // and the answer travels in the spec. The label key is copied into a string of its own because
  // the caller's view may end before the operation does.
  run_image_op(image_ops::convert_mode(to, std::string(label_key), d.mode_change_alters_adjustments(to)));
}

void Documents::reduce_to_8_bits() { run_image_op(image_ops::reduce_to_8_bits()); }

void Documents::apply_perspective(PerspectiveSettings settings) {
  if (!active_tab) return;
  if (auto spec = image_ops::perspective(active_tab->session.document, std::move(settings)))
    run_image_op(std::move(*spec));
}

void Documents::resize_image(uint64_t width, uint64_t height, std::optional<float> resolution) {
  if (active_tab) run_image_op(image_ops::resize_image(active_tab->session.document, width, height, resolution));
}

void Documents::resize_canvas(uint64_t width, uint64_t height, int64_t x, int64_t y, const CanvasFill& fill,
                              std::string fill_name) {
  if (active_tab) run_image_op(image_ops::resize_canvas(width, height, x, y, fill, std::move(fill_name)));
}

void Documents::convert_profile(Space to, uint8_t intent) {
  if (active_tab) run_image_op(image_ops::convert_profile(to, intent));
}
