#pragma once
// What the raw panel keeps between frames (as a feature state): the lens chooser's search and the clipping
// view it last asked of each document.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>


namespace rawui {

struct RawPanelState {
  std::string lens_search;
  // The clipping view (a ClipView value) by document id.
  std::unordered_map<uint64_t, std::optional<uint8_t>> clip_asked;
};

}  // namespace rawui
