#pragma once
// What the wand's gesture makes of its picks: the preview outline over the selection at the press, and the
// selection at the release. Pure functions of the wand; the gesture itself belongs to the tool.
#include <optional>
#include <span>
#include <vector>

#include "selection/shape.h"
#include "selection/wand.h"

// The outline of the softened picks merged into the press's coverage at working size (max, or min with 1 - new
// when subtracting; empty means no selection), cut at 0.5, in document coordinates.
std::vector<Ring> wand_preview_rings(const MagicWand& wand, std::span<const float> press_coverage, bool subtract);

// The selection after the release, from the softened picks traced at 0.35: added to or subtracted from the
// current selection; without one, the new shape when adding and no change when subtracting. An empty trace
// changes nothing.
SelectionCommit wand_release(const MagicWand& wand, const std::optional<Shape>& current, bool subtract);

// Rings traced from a working-size coverage (cut at 0.5, simplified at the tolerance), divided by the scale.
std::vector<Ring> working_rings(std::span<const float> coverage, uint64_t w, uint64_t h, float tolerance,
                                float scale);

// The tools' release rule: the new rings as a shape, added to or subtracted from the current selection.
SelectionCommit release_rings(std::vector<Ring> rings, const std::optional<Shape>& current, bool subtract);
