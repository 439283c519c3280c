#pragma once
// What the document operations need of a compositor: the layers [first, end) of a document composited into
// an RGBA float raster of the document's size (straight alpha) and, in CMYK documents, the K lane raster whose
// first float is the black light value. The GPU composite serves it in the program; the operations take it as
// an argument so that they do not depend on a device.
#include <cstddef>
#include <functional>
#include <optional>

#include "document/document.h"
#include "gpu/error.h"
#include "raster/raster.h"

// A flattened document: straight-alpha RGBA floats of the document's size in its mode encoding, and for CMYK
// documents the composite of the K lane (the stored K values, 1 - K, in the colour channels).
struct DocumentComposite {
  RasterRgbaF32 image;
  std::optional<RasterRgbaF32> k;
};

// region: only that rectangle needs to be correct; none for the whole document.
using DocumentCompositor = std::function<gpu::Result<DocumentComposite>(
    const Document& document, size_t first, size_t end, std::optional<PixelRect> region)>;

// A composite that may have failed: the image is transparent then, and `failure` says why. Callers that make
// document pixels from the image must look at `failure`; views may show the blank image.
struct CompositeOrBlank {
  RasterRgbaF32 image;
  std::optional<gpu::GpuDevelopError> failure;
};

// The composite of layers [first, end); on failure logs "GPU: a composite failed (<kind>)" and gives a
// transparent image of the document's size with the failure beside it.
CompositeOrBlank composite_or_blank(const Document& document, size_t first, size_t end,
                                    const DocumentCompositor& composite);

// Reduced composite under the adjustment layer at `layer`, with that layer applied: one sample per `step`
// pixels (step 0 counts as 1), mostly transparent samples left out. None when the layer is not an adjustment
// layer or the composite failed.
struct ReducedComposite {
  uint64_t width = 0, height = 0;
  std::vector<std::array<float, 4>> colours;
  // width x height, row-major: 1 where the sample was kept; the kept ones are `colours`, in the same order.
  std::vector<uint8_t> present;
};
std::optional<ReducedComposite> reduced_composite(const Document& document, size_t layer, uint64_t step,
                                                  const DocumentCompositor& composite);
