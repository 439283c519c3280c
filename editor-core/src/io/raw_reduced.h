#pragma once
// A raw photo opened as a pair of documents: the full-size document the user edits and saves, and its reduced
// copy for views and tools. A photo longer than the limit is developed only reduced now, from a reduced linear
// image; its full document holds a mid-grey placeholder whose raw layer waits for its full-size development.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "develop/decoded_raw.h"
#include "develop/rawlayer.h"
#include "document/document.h"
#include "gpu/error.h"

namespace io {

// The placeholder's pixel: mid grey, opaque.
inline constexpr Rgba16 RAW_PLACEHOLDER{32768, 32768, 32768, 65535};

// The reduced linear image a placeholder document was developed from.
struct ReducedLinear {
  std::shared_ptr<const std::vector<Rgb>> pixels;
  uint64_t width = 0, height = 0;
  bool dust = false;
};

struct OpenedRawPair {
  Document full;
  Document reduced;  // longer side at most the limit
  float scale = 1.0f;  // reduced relative to full
  std::shared_ptr<const DecodedRaw> source;
  std::optional<ReducedLinear> reduced_input;  // present only while `full` is a placeholder
};

// `layer` is built (settings and source by path) and develops to width x height; `source` is its decode (whole,
// or at half the size for a placeholder). Fails with the development's failure; nothing of the pair survives.
gpu::Result<OpenedRawPair> open_raw_document_reduced(RawLayer layer, std::shared_ptr<const DecodedRaw> source,
                                                     uint64_t width, uint64_t height, const std::string& layer_name,
                                                     uint64_t limit);

struct RawDocuments {
  Document full;
  Document reduced;
  float scale = 1.0f;
};
// The reduced document developed from the reduced linear image (rw x rh), and the full one as a placeholder of
// width x height whose layer has no development yet.
gpu::Result<RawDocuments> build_raw_document_limited(RawLayer layer, const DecodedRaw& source,
                                                     const std::vector<Rgb>& reduced_pixels, uint64_t rw, uint64_t rh,
                                                     uint64_t width, uint64_t height, const std::string& layer_name,
                                                     uint64_t limit);

}  // namespace io
