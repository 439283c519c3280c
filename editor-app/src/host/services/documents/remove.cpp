// The Remove tool's stroke end: the hole made from the stroke, its sampling band, and the content-aware fill run
// as the background operation, its result put in place like the fill command's.
#include "host/services/documents/documents.h"

#include "host/app_internal.h"
#include "composite/gpu_composite.h"
#include "fill/content_fill.h"
#include "fill/remove_plane.h"
#include "fill/sampling.h"
#include "kit/i18n.h"

// A returned key covers only what can be refused at once. The fill runs later as an operation, and
// its pixels or its error arrive through finish_content_fill.
std::optional<std::string> Documents::remove_stroke(const std::vector<std::array<float, 2>>& points, float brush_size) {
  if (!active_tab) return std::nullopt;
  Session& s = active_tab->session;
  const Layer* a = s.document.active_layer();
  if (!a || !a->is_pixels() || s.paint_target != 0) return std::string("fill.pixels.only");
  if (a->raw) return std::string("raw.locked");
  // Null means there is no selection to limit the hole.
  const RasterU16* sel = s.selection_mask ? &*s.selection_mask : nullptr;
  std::optional<fill::RemovePlane> hole =
      fill::remove_stroke_plane(points, brush_size, s.document.width, s.document.height, sel);
  if (!hole) return std::nullopt;  // nothing painted inside the document or the selection: no step
  // The band is checked before the history push as well, so a stroke with nothing to sample from
  // leaves no step.
  std::optional<RasterU16> band = fill::auto_sampling_area(hole->plane, 1.0f);
  if (!band) return std::nullopt;
  const uint64_t id = s.id;
  // Read once and captured by value, so a change of the setting during the fill has no effect on
  // it.
  const bool all_layers = app_.settings.clone_all_layers;
  app_.commands.push_history("h.remove");
  // The work owns a clone of the document, the hole and the band, since it can outlive this call
  // while the user goes on editing.
  OpWork work = [doc = s.document.clone(), plane = std::move(hole->plane), band = std::move(*band), all_layers,
                 id]() -> ResultCallback {
    const DocumentCompositor composite = [](const Document& d, size_t first, size_t end,
                                            std::optional<PixelRect>) -> gpu::Result<DocumentComposite> {
      auto c = gpu::composite_or_cpu(d, first, end);
      if (!c) return fail(gpu::GpuDevelopError::Failed);
      return std::move(*c);
    };
    auto filled = fill::content_aware_fill(doc, plane, band, all_layers, false, composite);
    // Held by a shared pointer so that copies of the callback refer to one result. The callback
    // moves the content out, so it can deliver it only once.
    auto result = std::make_shared<ContentFillResult>(
        filled ? ContentFillResult(std::move(*filled)) : ContentFillResult(static_cast<FillError>(filled.error())));
    // Only the id is kept, not a pointer to the document, whose tab may move or close before the
    // fill ends. A host other than AppOpHost drops the result.
    return [result, id](OpHost& host) {
      if (auto* app_host = dynamic_cast<AppOpHost*>(&host))
        app_host->app().documents.finish_content_fill(id, std::move(*result), std::nullopt, ChannelFlags{});
    };
  };
  // The undo step already exists when the work starts, so the slot is also given
  // discard_op_undo_step for this session's id.
  app_.background.operation_slot().start(std::string(i18n::tr(app_.lang(), "h.remove")), std::move(work), discard_op_undo_step(id),
                             app_.background.spawner);
  return std::nullopt;
}
