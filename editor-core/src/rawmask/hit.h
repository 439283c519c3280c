#pragma once
// Which handle of the development masks lies under a screen point: every handle of the selected mask's current
// part, the centre of its other parts and the first part's centre of every other mask.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "develop/develop.h"

namespace rawmask {

inline constexpr float HIT_RADIUS = 10.0f;
inline constexpr float CURRENT_PART_BONUS = 2.0f;

struct HandleHit {
  size_t mask = 0, part = 0;
  uint8_t handle = 0;
  bool operator==(const HandleHit&) const = default;
};

// A mask point on the screen; none where it does not map.
using ToScreen = std::function<std::optional<Point>(Point)>;

// The nearest candidate within HIT_RADIUS screen points (the current part's handles counted CURRENT_PART_BONUS
// nearer), the first found on a tie; handles that are not finite are skipped.
std::optional<HandleHit> hit_handle(const std::vector<Mask>& masks, std::optional<size_t> selected,
                                    size_t part_selected, Point screen, const ToScreen& to_screen);

}  // namespace rawmask
