#pragma once
// The command palette: a search box over the window that lists every command with its label, icon and keys,
// keeps those whose label holds every typed word (accents and capitals aside), puts the ones that can run now
// first, and hands the chosen one back to the frame.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/commands.h"
#include "kit/frame_input.h"

struct PaletteEntry {
  std::string label;
  std::string key;  // the label's search form
  Command command = Command::Quit;
  std::string shortcut;
};

struct PaletteRow {
  std::string label;
  bool available = false;
  Command command = Command::Quit;
  std::string shortcut;
  std::string key;  // the label's search form; made from the label when empty
};

// The inputs of the context-dependent labels, in order: language (2 = not built), selection, clipped layer,
// PSD depth, colour mode, last filter, side panel hidden.
using PaletteCacheKey = std::array<uint8_t, 7>;

struct PaletteState {
  std::string query;
  std::vector<PaletteEntry> entries;
  uint64_t selected = 0;
  bool focus_request = true;
  PaletteCacheKey cache_key{2, 0, 0, 0, 0, 0, 0};
};

namespace palette {

// Lower case (full Unicode) with à á â ä è é ê ë ì í î ï ñ ò ó ô ö ù ú û ü folded to their base letters.
std::string search_key(std::string_view text);
// The query's words: its search form split at runs of Unicode white space.
std::vector<std::string> words(std::string_view query);
bool matches(std::string_view label_key, const std::vector<std::string>& words);

// Whether the entries must be built again for the current key.
bool needs_rebuild(const PaletteState& state, const PaletteCacheKey& current);

// The rows whose label matches the query: the available ones first, then the labels the query answers best
// (the whole label, its beginning, a word's beginning, anywhere), otherwise in their order.
std::vector<PaletteRow> filter(const std::vector<PaletteRow>& rows, std::string_view query);

// The keys of a frame on n kept rows: Down, then Up, then the limit to n - 1. Unchanged when n is 0.
uint64_t move_selection(uint64_t selected, size_t n, bool down, bool up);

// The body of the palette window, 520 points wide. Edits the query (the selection goes back to 0 when it
// changes), moves the selection with the arrow keys of the frame, and sets `chosen` on Enter or a click.
void body(PaletteState& state, const std::vector<PaletteRow>& rows, uint8_t language, const FrameInput& input,
          std::optional<Command>& chosen);

}  // namespace palette
