/*
 * Produces the full-size planes of a liquify and puts them into the layer. The apply job first
 * waits for a preview that is still running and takes its output, and otherwise renders its own
 * input; rendering warps each plane through the mesh, then limits it against the unwarped one.
 */
#include "features/liquify/liquify_render.h"

#include <chrono>
#include <thread>
#include <utility>

#include "liquify/limit.h"
#include "liquify/warp.h"

RasterRgba16 liquify_merge_plane(const RasterRgba16& unwarped, RasterRgba16 warped, const RasterU16* coverage,
                                 std::array<bool, 3> channels) {
  if (coverage && !coverage->same_size(warped)) coverage = nullptr;
  // Both inputs come from the same layer, so sizes match and the limit cannot refuse them.
  (void)liquify::liquify_limit(unwarped, warped, {0, 0, warped.width, warped.height}, coverage, channels);
  return warped;
}

// A failed warp of either plane gives up the whole result, so colour is never returned warped
// beside a K plane left as it was.
std::optional<LiquifyPlanes> liquify_render_layer(LiquifyRenderInput input) {
  if (!input.pixels) return std::nullopt;
  const RasterU16* coverage = input.selection ? &*input.selection : nullptr;
  auto warped = liquify::liquify_warp_plane(input.mesh, *input.pixels);
  if (!warped) return std::nullopt;
  LiquifyPlanes out{liquify_merge_plane(*input.pixels, std::move(*warped), coverage, input.channels), std::nullopt};
  if (input.k_plane) {
    auto k = liquify::liquify_warp_plane(input.mesh, *input.k_plane);
    if (!k) return std::nullopt;
    // The K raster is limited with every channel enabled, because the input carries a K plane only
    // when black is edited.
    out.k_plane = liquify_merge_plane(*input.k_plane, std::move(*k), coverage, {true, true, true});
  }
  return out;
}

std::optional<LiquifyPlanes> liquify_apply_job(LiquifyApplyRequest request) {
  if (request.preview) {
    std::optional<LiquifyPreviewSlot::Message> m;
    LiquifyPreviewSlot::Channel::Receiver& rx = *request.preview;
    // The preview thread sends once or goes away; either ends the wait.
    while (!(m = rx.try_recv()) && !rx.closed()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The receiver is spent once the wait ends; without an output the code falls through to the
    // render.
    request.preview.reset();
    if (m && m->output) return std::move(m->output);
  }
  return liquify_render_layer(std::move(request.input));
}

bool install_liquify_planes(std::vector<Layer>& layers, uint64_t layer_id, LiquifyPlanes planes) {
  return install_layer_planes(layers, layer_id, std::move(planes.pixels), std::move(planes.k_plane), std::nullopt);
}
