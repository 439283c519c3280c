#pragma once
// The process-wide upload cache: layer images already on the device (made, say, while a document was read),
// found again by a view composite whose layer has exactly those tiles, so that showing a document does not
// upload its layers a second time.
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "document/document.h"
#include "gpu/context.h"

namespace gpu::upload_cache {

struct Entry {
  std::vector<Tile<Rgba16>> tiles;  // what the main image was uploaded from, shared
  std::weak_ptr<const GpuContext> context;
  SharedTexture image;
  std::array<SharedTexture, 2> extra;
};

// Keeps an entry for a later view composite.
void put(Entry entry);
// Takes out the entry made on this context from exactly these tiles (same length, same shared tiles in order).
std::optional<Entry> take(const GpuContext& ctx, const std::vector<Tile<Rgba16>>& tiles);
// Releases entries whose tiles nothing else holds; with on_demand, also every entry that is not the tile list of
// one of the document's pixel layers.
void trim(const Document& document, bool on_demand);
size_t size();
// Releases everything (program exit, tests).
void clear();

}  // namespace gpu::upload_cache
