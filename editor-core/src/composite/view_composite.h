#pragma once
// View composites: the document composited on the GPU at its own resolution over a window around the screen,
// in square parts that the window runs a few at a time between frames, kept in the caller's cache so that an
// edit, a pan or a zoom recomposites only the parts it touches. Layers below the split n form a kept base
// image; the layers from n up are composited over it into the top image the screen shows (Gray, Lab and CMYK
// documents also as RGB in a display image).
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "composite/composite_tiles.h"
#include "composite/layer_images.h"
#include "gpu/submit.h"

namespace gpu {

// A finished view composite as the canvas draws it.
struct ViewOutput {
  SharedTexture top;      // the composite in the document's mode
  SharedTexture display;  // the top window as RGB (the top image itself for RGB documents)
  SharedTexture top_k;    // CMYK documents only
  ContextRef context;
  uint64_t x0 = 0, y0 = 0;  // the top window's origin in the document
  uint64_t width = 0, height = 0;  // the document's size
};

struct ViewComposite {
  Document document;                // what the runs composite; later edits of the live document do not reach it
  std::vector<LayerGpu> tables;     // per layer: prepared adjustment and scan tables
  std::vector<LayerSummary> base_summaries, top_summaries;
  CompositeTiles tiles;             // the queue and its geometry
  std::weak_ptr<GpuContext> context;
  uint64_t generation = 0;
  bool small_change = false;
  // Layers whose images are still to be sent (indices into `document`): runs send them within the cache's
  // upload step before they composite any part.
  std::vector<size_t> pending_uploads;
  // A part whose layer walk spans several steps: the first entry of its next step and what the walk has made.
  struct Walking {
    ViewPart part;
    size_t next = 0;
    std::optional<GpuTexture> colour, k_lane;
  };
  std::optional<Walking> walking;

  // Prepares a request of the document split at n (n below 2 means no base) and queues the parts to redo.
  static Result<ViewComposite> begin(LayerTextureCache& cache, const Document& document, uint64_t n);
  // Composites up to `budget` steps of queued parts (0 counts as 1, the largest value means all): a step is a
  // whole part, or a slice of its layer walk when the cache limits the layers of a step. A call that still has
  // layer images to send sends them (within the cache's upload step) and composites nothing. The output once
  // the queue is exhausted with nothing deferred; nothing while work remains or parts were set aside.
  Result<std::optional<ViewOutput>> run(LayerTextureCache& cache, uint64_t budget);
};

// The part size for a document: an explicit size or the largest within the margins and the texture limit,
// rounded down to the alignment and at least the alignment.
uint64_t view_part_size(std::optional<uint64_t> explicit_size, uint64_t margin, uint64_t alignment,
                        uint64_t max_dimension);

// The canvas's record of a submission: whether the GPU has finished it.
struct ViewSubmission {
  std::shared_ptr<std::atomic<bool>> done;
  std::weak_ptr<GpuContext> context;
};
bool view_gpu_done(const ViewSubmission& submission);
// The recorded finish instant minus start, or now minus start while none is recorded; never negative.
std::chrono::steady_clock::duration gpu_elapsed_since(const std::shared_ptr<FinishedAt>& slot,
                                                      std::chrono::steady_clock::time_point start);

}  // namespace gpu
