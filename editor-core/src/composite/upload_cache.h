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
// Uploads the pixels of a document of one layer (an opened photo's reduced copy) on the calling thread and keeps
// them for the view that shows it, so that its first view does not upload them on the interface thread. Only on
// a context that is up already (the interface decides which one that is); false when nothing was kept.
bool upload_ahead(const Document& document);
// Releases everything (program exit, tests).
void clear();

}  // namespace gpu::upload_cache
