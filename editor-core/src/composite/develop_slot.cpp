/*
 * Records what a development was made for and compares two such records, to tell whether a result
 * still fits its layer.
 */
#include "composite/develop_slot.h"

#include <utility>

#include "document/document.h"

std::optional<DevelopTarget> develop_target_of(const Layer& layer, Mode mode, Space space) {
  if (!layer.raw || !layer.raw->source) return std::nullopt;
  const RasterRgba16* px = layer.pixels();
  if (!px) return std::nullopt;
  const auto& source = layer.raw->source;
  return DevelopTarget{source, reinterpret_cast<uint64_t>(source.get()), decode_kind_for(layer.raw->develop),
                       px->width, px->height, mode, space};
}

bool same_target(const DevelopTarget& a, const DevelopTarget& b) {
  // Without the check on live, two expired sources would compare equal as null, so a freed source
  // matches nothing.
  const auto live = a.source.lock();
  if (!live || live != b.source.lock() || a.identity != b.identity) return false;
  return decode_kinds_match(a.kind, b.kind) && a.width == b.width && a.height == b.height && a.mode == b.mode &&
         a.space == b.space;
}

