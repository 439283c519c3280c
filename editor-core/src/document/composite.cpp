// Composites the document operations ask for, through the compositor they are given.
#include "document/composite.h"

#include <string>

#include "base/core_log.h"
#include "adjust/pick.h"
#include "document/adjust_pick.h"

CompositeOrBlank composite_or_blank(const Document& document, size_t first, size_t end,
                                    const DocumentCompositor& composite) {
  // No region is passed, so the whole document has to be correct. The image alone is passed on; a
  // K lane is dropped.
  gpu::Result<DocumentComposite> made = composite(document, first, end, std::nullopt);
  if (made) return {std::move(made->image), std::nullopt};
  core_log(std::string("GPU: a composite failed (") + std::string(gpu::to_string(made.error())) + ")");
  return {RasterRgbaF32::filled_rgba_f32(document.width, document.height, RgbaF32{}), made.error()};
}

std::optional<ReducedComposite> reduced_composite(const Document& document, size_t layer, uint64_t step,
                                                  const DocumentCompositor& composite) {
  std::optional<Prepared> prepared = adjust::prepare_pick_adjustment(document, layer);
  // Settled before compositing, so a layer that isn't an adjustment layer costs no composite.
  if (!prepared) return std::nullopt;
  // The end is exclusive, so the adjustment layer itself stays out; its settings are applied per
  // sample below.
  gpu::Result<DocumentComposite> made = composite(document, 0, layer, std::nullopt);
  if (!made) return std::nullopt;
  const RasterRgbaF32& below = made->image;
  if (below.width != document.width || below.height != document.height) return std::nullopt;
  step = std::max<uint64_t>(step, 1);
  ReducedComposite out;
  // Rounded up so the last partial step gets a sample: width 10 at step 4 gives 3, read at columns
  // 0, 4 and 8, all inside the image.
  out.width = (document.width + step - 1) / step;
  out.height = (document.height + step - 1) / step;
  // Each row gathers its colours in its own list, so parallel rows never append to a shared one.
  std::vector<std::vector<std::array<float, 4>>> rows(static_cast<size_t>(out.height));
  out.present.assign(static_cast<size_t>(out.width * out.height), 0);
  pool::parallel_for(rows.size(), [&](size_t j) {
    for (uint64_t i = 0; i < out.width; ++i) {
      const RgbaF32& p = below.pixel_at(i * step, j * step);
      std::optional<std::array<float, 3>> c =
          adjust::pick_pixel_in_mode(document.space, document.mode, *prepared, {p.r, p.g, p.b, p.a});
      // A sample without a colour keeps its 0 in present and adds nothing to the list.
      if (!c) continue;
      rows[j].push_back({(*c)[0], (*c)[1], (*c)[2], p.a});
      out.present[j * out.width + i] = 1;
    }
  });
  // Joined in row order after the parallel part, so the nth colour belongs to the nth 1 in
  // present.
  for (auto& row : rows) out.colours.insert(out.colours.end(), row.begin(), row.end());
  return out;
}
