#pragma once
// Evenly spaced samples of the cells of a byte map that hold one value: every s-th such cell in index order,
// s = max(1, count / limit), given as (index mod w, index / w).
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

using CellXY = std::pair<uint64_t, uint64_t>;

std::vector<CellXY> sample_cells(std::span<const uint8_t> flags, uint64_t w, uint8_t value, uint64_t count,
                                 uint64_t limit);
