#pragma once
// The raw panel's eyedroppers armed for a click on the photo: each empty or the document and layer it was armed
// for. Shared by the panel that arms them and the host, which arms the white balance again after a failed pick.
#include <cstdint>
#include <optional>

namespace feature {

struct PickTarget {
  uint64_t document = 0;
  uint64_t layer = 0;
  bool operator==(const PickTarget&) const = default;
};

struct RawPicks {
  std::optional<PickTarget> wb_pick;
  std::optional<PickTarget> fringe_pick;
};

}  // namespace feature
