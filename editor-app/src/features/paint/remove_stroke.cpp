/*
 * Closes the painted hole with a content-aware fill that runs as a background operation. The hole,
 * the sampling band and a clone of the document are prepared up front and packed into one input.
 * The work computes the filled pixels from that input alone and returns a second function, which
 * finds the session and layer again by id and stores the result. The undo step is pushed before
 * the work starts, so a failed fill has to take it away again.
 */
#include "features/paint/remove_stroke.h"

#include <memory>

#include "composite/gpu_composite.h"
#include "fill/content_fill.h"
#include "fill/remove_plane.h"
#include "fill/sampling.h"
#include "host/background_op.h"
#include "host/open_document.h"
#include "host/services/background/background_service.h"
#include "host/services/documents/document_ops.h"
#include "host/services/commands/commands_service.h"
#include "kit/i18n.h"
#include "features/paint/channel_keep.h"

void remove_path(feature::Context& cx, OpenDocument& od, const std::vector<Point2>& points) {
  Session& s = od.session;
  const Document& d = s.document;
  // Checked before anything is pushed, so a path turned down here leaves no undo step.
  if (!d.has_active() || cx.background().operation_running()) return;
  const RasterU16* selection = s.selection && s.selection_mask ? &*s.selection_mask : nullptr;
  std::optional<fill::RemovePlane> hole = fill::remove_stroke_plane(points, cx.settings().brush[0], d.width, d.height,
                                                                    selection);
  if (!hole || !fill::mask_bounds(hole->plane)) return;
  std::optional<RasterU16> band = fill::auto_sampling_area(hole->plane, 1.0f);
  if (!band) return;
  // 255 stands for no single channel; the view is read now, so switching it while the fill runs
  // doesn't change the result.
  uint8_t channel = 255;
  if (od.channel_view.kind == ChannelView::Kind::Colour && od.channel_view.index <= 3) channel = od.channel_view.index;

  struct Input {
    Document document;
    RasterU16 hole, band;
    bool all_layers = false;
  };
  auto input = std::make_shared<Input>(Input{d.clone(), std::move(hole->plane), std::move(*band),
                                             cx.settings().clone_all_layers});
  const uint64_t id = s.id;
  const uint64_t layer_id = d.active_layer()->id;
  auto work = [input, id, layer_id, channel]() -> std::function<void(OpHost&)> {
    const DocumentCompositor composite = [](const Document& doc, size_t a, size_t b,
                                            std::optional<PixelRect>) -> gpu::Result<DocumentComposite> {
      auto c = gpu::composite_or_cpu(doc, a, b);
      if (!c) return fail(gpu::GpuDevelopError::Failed);
      return std::move(*c);
    };
    // Held by shared pointer because std::function needs a copyable callable, and copying it then
    // doesn't copy the pixels.
    auto filled = std::make_shared<Result<RasterRgba16, fill::FillError>>(
        fill::content_aware_fill(input->document, input->hole, input->band, input->all_layers, false, composite));
    return [filled, id, layer_id, channel](OpHost& host) {
      // Looked up by id because the document may have been closed while the fill ran.
      Session* s = host.find_session(id);
      if (!s) return;
      Layer* layer = s->document.layer_by_id(layer_id);
      if (!filled->ok() || !layer || !layer->is_pixels()) {
        s->history.discard_last();
        host.pending_toasts().emplace_back(std::string(i18n::tr(host.language(), "op.failed")), true);
        return;
      }
      RasterRgba16 pixels = std::move(**filled);
      // This refers into the layer, so the channels must be given back before the layer's pixels
      // are replaced.
      const RasterRgba16& before = *layer->pixels();
      if (channel <= 3) give_back_channels(pixels, before, {0, 0, pixels.width, pixels.height}, channel);
      layer->kind = std::move(pixels);
      s->sync_reduced();
      s->view_changed = true;
      s->panels_changed = true;
      host.reset_after_resize(id);
    };
  };
  cx.commands().push_history("h.remove");
  cx.background().start_operation(std::string(i18n::tr(cx.lang(), "h.remove")), std::move(work), discard_op_undo_step(id));
}
