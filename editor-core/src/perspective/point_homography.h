#pragma once
// The homography that carries four points onto four others.
#include <array>
#include <optional>

#include "perspective/settings.h"

namespace perspective {

using PointPair = std::array<double, 2>;

// h0..h8 (h8 = 1) with ((h0 x + h1 y + h2) / w, (h3 x + h4 y + h5) / w), w = h6 x + h7 y + 1, taking each
// `from` point onto its `to` point; none for a degenerate set (three points in a line, repeated points).
std::optional<Homography> homography_from_points(const std::array<PointPair, 4>& from,
                                                 const std::array<PointPair, 4>& to);

}  // namespace perspective

using perspective::homography_from_points;
