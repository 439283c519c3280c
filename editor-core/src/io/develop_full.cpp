/*
 * Compares each raw layer's stored development key with one computed for the document as it
 * stands, and replaces the pixels of those that differ. A decode comes from the caller's list or
 * from decode_raw_source, becomes a LinearImage with the layer's dust, and goes to
 * develop_gpu::develop_raw. The key is written last, so a layer that was skipped or failed still
 * counts as out of date on the next call.
 */
#include "io/develop_full.h"

#include <memory>

#include "base/core_log.h"
#include "develop/raw_budget.h"
#include "develop_gpu/develop_raw.h"
#include "gpu/error.h"

namespace io {

namespace {

std::shared_ptr<const DecodedRaw> held_for(std::span<const InFlightDecode> held, const RawLayer& raw, DecodeKind kind) {
  // An entry without a result yet is passed over, not waited for, so the layer may be decoded a
  // second time.
  for (const InFlightDecode& e : held)
    if (e.decoded && decode_request_matches(e.request, raw.source, kind)) return e.decoded;
  return nullptr;
}

// Failures of reading the photo rather than of decoding it: the layer is left as it is.
bool photo_unreadable(FileErrorKind kind) {
  return kind == FileErrorKind::NotFound || kind == FileErrorKind::Unsupported || kind == FileErrorKind::TooLarge;
}

}  // namespace

Result<std::vector<std::string>> develop_raw_layers_full(Document& document, std::span<const InFlightDecode> held,
                                                         const RawJobSteps& decoders,
                                                         const std::atomic<uint32_t>* cancel) {
  std::vector<std::string> skipped;
  for (Layer& layer : document.layers) {
    if (!layer.raw || !layer.pixels()) continue;
    RawLayer& raw = *layer.raw;
    const RasterRgba16& now = *layer.pixels();
    // Mode, space and pixel size go into the key beside the raw settings, because the development
    // below depends on them too.
    const uint64_t key = develop_key(raw, document.mode, document.space, now.width, now.height);
    // A layer whose key was never set is left alone as well, and is not reported among the skipped
    // names.
    if (raw.developed_key == key || raw.developed_key == DEVELOPED_KEY_UNSET) continue;
    if (!raw.source_can_decode()) {
      skipped.push_back(layer.name);
      core_log("raw layer \"" + layer.name + "\" kept its pixels: its photo is not at hand");
      continue;
    }
    const DecodeKind kind = decode_kind_for(raw.develop);
    std::shared_ptr<const DecodedRaw> decoded = held_for(held, raw, kind);
    if (!decoded) {
      auto made = decode_raw_source(*raw.source, kind, decoders, cancel);
      if (!made) {
        if (!photo_unreadable(made.error().kind)) {
          // The decoder broke on the photo: the document being written is not at fault, and saying the file is
          // damaged would point at it. A stop stays a stop.
          FileError e = std::move(made).error();
          if (e.kind != FileErrorKind::Cancelled) e.kind = FileErrorKind::RawDevelop;
          return fail(std::move(e));
        }
        skipped.push_back(layer.name);
        core_log("raw layer \"" + layer.name + "\" kept its pixels: " + made.error().message);
        continue;
      }
      decoded = std::move(*made);
    }
    const LinearImage image = LinearImage::of(*decoded, raw.develop.dust);
    auto developed = develop_gpu::develop_raw(raw, image, *decoded, 1.0f, document.mode, document.space, now.width,
                                              now.height);
    if (!developed) return fail(gpu::file_error_from_gpu(developed.error()));
    // `now` was taken from the layer's old pixels, so its width and height have to be read before
    // this assignment replaces them.
    layer.kind = std::move(developed->pixels);
    if (developed->k_plane) layer.k_plane = std::move(developed->k_plane);
    raw.developed_key = key;
  }
  return skipped;
}

}  // namespace io
