/*
 * Records what a finished save means for the recovery copy and frees recovery parts that match
 * nothing in the document. Tiles are matched by buffer identity, never by pixel values.
 */
#include "document/save_state.h"

#include <algorithm>

#include "document/document.h"

std::optional<std::filesystem::path> SaveState::mark_saved(uint64_t state_id, uint64_t current_state,
                                                           const std::filesystem::path& file) {
  saved_state = state_id;
  path = file;
  last_saved_path = FilePath{file, true};
  // With state 5 written while the history stands at 7, the file is recorded as saved but the
  // recovery copy stays, since it may hold the newer edits.
  if (state_id != current_state) return std::nullopt;
  recovery_state = state_id;
  recovery_parts.reset();
  std::optional<std::filesystem::path> out = std::move(recovery_path);
  // A moved-from optional still counts as engaged, so it has to be reset explicitly.
  recovery_path.reset();
  return out;
}

namespace {

template <class T>
bool same_tiles(const std::vector<Tile<T>>& a, const std::vector<Tile<T>>& b) {
  // The size test comes first because this form of std::equal would read past the end of a shorter
  // `b`.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](const Tile<T>& x, const Tile<T>& y) { return x.same_buffer(y); });
}

}  // namespace

uint64_t SaveState::drop_stale_recovery_parts(const Document& document) {
  if (!recovery_parts) return 0;
  std::vector<const std::vector<Tile<Rgba16>>*> pixels;
  std::vector<const std::vector<Tile<uint16_t>>*> masks;
  for (const Layer& l : document.layers) {
    if (const RasterRgba16* p = l.pixels()) pixels.push_back(&p->tiles);
    if (l.k_plane) pixels.push_back(&l.k_plane->tiles);
    if (l.mask) masks.push_back(&l.mask->tiles);
  }
  auto held = [](const auto& tiles, const auto& rasters) {
    return std::any_of(rasters.begin(), rasters.end(), [&](const auto* r) { return same_tiles(*r, tiles); });
  };
  uint64_t dropped = 0;
  std::erase_if(recovery_parts->list, [&](const PsdPart& part) {
    // K plane parts are looked up among the pixel rasters, where the loop above put those planes.
    const bool stale = part.source == PsdPart::Source::Mask ? !held(part.mask_tiles, masks) : !held(part.pixel_tiles, pixels);
    if (stale)
      dropped += part.pixel_tiles.size() * Tile<Rgba16>::size() * sizeof(Rgba16) +
                 part.mask_tiles.size() * Tile<uint16_t>::size() * sizeof(uint16_t);
    return stale;
  });
  return dropped;
}
