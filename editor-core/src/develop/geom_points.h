#pragma once
// Points through a raw layer's geometry edits: from the developed photo onto the layer and back.
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "develop/rawlayer.h"

// The frame sizes: the developed size first, then the size after each edit.
std::vector<std::pair<uint64_t, uint64_t>> geometry_step_sizes(const std::vector<GeomOp>& ops, uint64_t width,
                                                               uint64_t height);
// A layer point mapped back through the edits, last to first; none when a warp sends it to the horizon.
std::optional<std::array<double, 2>> point_to_source_steps(const std::vector<GeomOp>& ops,
                                                           const std::vector<std::pair<uint64_t, uint64_t>>& sizes,
                                                           double x, double y);
std::optional<std::array<float, 2>> point_to_final(const RawLayer& raw, float x, float y);
std::optional<std::array<float, 2>> point_to_source(const RawLayer& raw, float x, float y);
// Nearest integer, halves away from zero, as an unsigned size (negative or NaN give 0).
uint64_t nearest_size(double v);
