#include "io/develop_full.h"

#include "base/core_log.h"
#include "develop/raw_budget.h"
#include "develop_gpu/develop_raw.h"
#include "gpu/error.h"

namespace io {

Result<void> develop_raw_layers_full(Document& document, const RawJobSteps& decoders) {
  for (Layer& layer : document.layers) {
    if (!layer.raw || layer.raw->in_scan_mode() || !layer.pixels()) continue;
    RawLayer& raw = *layer.raw;
    const RasterRgba16& now = *layer.pixels();
    const uint64_t key = develop_key(raw, document.mode, document.space, now.width, now.height);
    if (raw.developed_key == key || !raw.source) continue;
    std::shared_ptr<const DecodedRaw> decoded =
        raw_decode_job_body(*raw.source, decode_kind_for(raw.develop), decoders);
    if (!decoded) {
      core_log("raw layer \"" + raw.name + "\" kept its pixels: its photo could not be decoded");
      continue;
    }
    const LinearImage image = LinearImage::of(*decoded, raw.develop.dust);
    auto developed = develop_gpu::develop_raw(raw, image, *decoded, 1.0f, document.mode, document.space, now.width,
                                              now.height);
    if (!developed) return fail(gpu::file_error_from_gpu(developed.error()));
    layer.kind = std::move(developed->pixels);
    if (developed->k_plane) layer.k_plane = std::move(developed->k_plane);
    raw.developed_key = key;
  }
  return {};
}

}  // namespace io
