#pragma once
// The work of the thread "compare": every RAW layer redeveloped with neutral settings, adjustment layers
// hidden, the document composited on the GPU and shown as RGB of its space.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/file_error.h"
#include "base/result.h"
#include "canvas/compare.h"
#include "develop/decoded_raw.h"
#include "develop/develop.h"
#include "document/document.h"

struct Job;

// The development every RAW layer gets for "before": the layer's own, with the tone, colour, detail and lens
// corrections set to what a newly opened photo gets and its masks, fringe removal and black and white off;
// scan, dust and process are kept.
Develop comparison_develop(const Develop& layer);

// One RAW layer of the document and the decoded photo its developments start from.
struct CompareSource {
  size_t layer = 0;
  std::shared_ptr<const DecodedRaw> raw;
};

// What one development of the comparison is asked for: the layer's RAW state with the comparison development
// in place (its geometry edits and source kept), the decoded photo it starts from, the scale relative to the
// full-size development and the layer's size at that scale, in the document's mode and space. The development
// brings the photo to that scale itself and repairs dust when the layer's dust switch is on.
struct CompareDevelopRequest {
  const RawLayer* raw = nullptr;
  const DecodedRaw* decoded = nullptr;
  float scale = 1.0f;
  uint64_t width = 0, height = 0;
  Mode mode = Mode::Rgb;
  Space space = Space::Srgb;
};
struct DevelopedLayer {
  RasterRgba16 pixels;
  std::optional<RasterRgba16> k_plane;  // a CMYK document's black
};
// The development itself belongs to the development jobs; a cancelled one fails with the cancelled kind.
using CompareDeveloper = std::function<Result<DevelopedLayer>(const CompareDevelopRequest&)>;

struct CompareJobInput {
  Document document;
  std::vector<CompareSource> sources;
  bool full = false;
  CompareDeveloper develop;
  // The longer side of a reduced run's copy; read when the job makes its copy.
  std::function<uint64_t()> reduced_max_side;
};

// The job body. Nothing when a development or the composite fails, or when the job was stopped.
std::optional<BeforeImage> compare_job(const CompareJobInput& input, const Job& job);

// Indices of the layers of a document that have RAW state, bottom first.
std::vector<size_t> collect_raw_layers(const Document& document);
