#pragma once
// The membrane: the free cells of a grid of colour differences solved for the smoothest surface meeting the
// fixed cells (the discrete Laplace equation), by over-relaxation started from a coarser solve.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"
#include "heal/refusal.h"

using Cell3 = std::array<float, 3>;

// The sweeps each level of a solve ran, finest first.
using MembraneSweeps = std::vector<uint32_t>;

// Flags: 1 fixed, 0 free. Both arrays must hold at least w * h cells; shorter ones are refused untouched.
Result<MembraneSweeps, Refusal> solve_membrane(std::span<Cell3> values, std::span<const uint8_t> flags, uint64_t w, uint64_t h);

// At most max_sweeps Gauss-Seidel sweeps with factor 1.7 over the free cells; returns the sweeps run (0 without
// a free cell). The arrays must hold w * h cells (checked by solve_membrane).
uint32_t relax_membrane(std::span<Cell3> values, std::span<const uint8_t> flags, uint64_t w, uint64_t h,
                        uint32_t max_sweeps);
