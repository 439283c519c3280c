#pragma once
// The ready-made moods on a node: applying one (the node keeps its table, qualifier and intensity, and the larger
// skin protection), which one the node's grade currently is, and the small previews of each graded through a
// 17-point grid.
#include <atomic>
#include <cstdint>
#include <optional>
#include <utility>

#include "adjust/grade.h"
#include "raster/raster.h"

// The node's grade after a mood is applied to it.
Grade apply_mood(const Grade& node, const Grade& mood);
// The mood is the node's current look: equal once both carry the node's table and qualifier, skin 0, mix 1.
bool mood_is_current(const Grade& node, const Grade& mood);
// The index in the mood table of the node's current look, if any.
std::optional<size_t> current_mood(const Grade& node);

inline constexpr uint32_t MOOD_GRID_POINTS = 17;

// A preview's size: the picture scaled down until it just covers 264 x 172, never enlarged.
std::pair<uint64_t, uint64_t> mood_thumbnail_size(uint64_t width, uint64_t height);

// `src` graded through a baked 17-point grid (trilinear, colours clamped to 0..1, alpha kept), tile by tile on
// the pool; none when `cancelled` is raised meanwhile.
std::optional<RasterRgbaF32> apply_mood_grid(const RasterRgbaF32& src, const GradeGrid& grid,
                                             const std::atomic<bool>* cancelled = nullptr);
