#pragma once
// The colour grading panel's state that the window, the commands and the panel share: whether it is open, the
// tab it shows and the choices of its tabs that outlive one frame. Kept in the registry.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace feature {

enum class GradeTab : uint8_t { Wheels, Zones, Curves, Warper, Harmony, Moods, Lut, Qualifier, Windows };
inline constexpr size_t GRADE_TAB_COUNT = 9;

struct GradePanel {
  bool open = false;
  GradeTab tab = GradeTab::Wheels;
  size_t curve = 0;  // the curve the Curves tab edits (0..4)
  // The warper's selected mesh point: sector 0..11, ring 0..2.
  std::optional<std::pair<uint8_t, uint8_t>> warper_point;
};

}  // namespace feature
