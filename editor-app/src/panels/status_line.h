#pragma once
// The one line of the bottom bar: facts about the active document on the left, the busy tasks and the update
// button on the right, laid out right to left.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "color/mode.h"
#include "color/space.h"
#include "panels/main_window.h"

// The update button's facts, when an update is offered.
struct StatusUpdate {
  std::string version;
  std::string tooltip;
};

struct StatusDocument {
  uint64_t width = 0, height = 0;
  Mode mode = Mode::Rgb;
  Space space = Space::Srgb;
  std::optional<bool> sixteen_bit;  // the document's own depth; absent: the settings decide
  bool settings_16bit = true;
  float zoom = 1.0f;
  std::optional<std::string> layer;  // the active layer's name when the index is in range
  bool reduced_preview = false;
};

namespace status_line {

// The left items, in order: size, mode, zoom, layer (when known) and the preview note (when due).
std::vector<std::string> items(uint8_t language, const StatusDocument& doc);
std::string mode_text(uint8_t language, const StatusDocument& doc);
std::string zoom_text(uint8_t language, float zoom);

// The busy area: how each task shows its progress.
enum class Progress { Spinner, Bar };
Progress progress_kind(uint32_t thousandths);
float bar_fraction(uint32_t thousandths);

// Draws the line in the current area. Stop clicks are reported through `stop` after every row was drawn; a
// click on the update button through `open_update`.
void draw(uint8_t language, const std::optional<StatusDocument>& doc, const std::vector<BusyTask>& tasks,
          const StatusUpdate* update, const std::function<void(const std::string& id)>& stop,
          const std::function<void()>& open_update);

}  // namespace status_line
