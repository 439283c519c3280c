#pragma once
// The kinds of edit session a tab can hold (its modes), and what the rest of the program makes of each: which
// commands still run, whether the canvas pauses, whether a closing save drops it. A session names its mode
// (feature::TabSession::mode); the shared code asks the mode, never the session's own type.
#include <cstdint>

#include "kit/commands.h"

// In the order that decides when several are open on one tab: the first open one limits the commands.
enum class TabMode : uint8_t { Transform, Liquify, Perspective, Feather, Refine, ContentFill, Filter };

struct TabModeTraits {
  bool holds_canvas = false;   // the canvas takes no pointer and the live comparison pauses
  bool hides_outline = false;  // the selection's outline is not drawn
  bool dropped_on_save = false;  // a save that closes the tab or quits drops it unapplied
  bool restores_origin = false;  // dropping it puts back the document it began from (edit_origin)
};

constexpr TabModeTraits traits(TabMode m) {
  switch (m) {
    case TabMode::Transform: return {.hides_outline = true};
    case TabMode::Liquify: return {};  // its strokes are the canvas's pointer
    case TabMode::Perspective: return {.holds_canvas = true, .hides_outline = true, .dropped_on_save = true};
    case TabMode::Feather: return {.hides_outline = true, .dropped_on_save = true};
    case TabMode::Refine: return {.holds_canvas = true, .hides_outline = true, .dropped_on_save = true};
    case TabMode::ContentFill: return {.holds_canvas = true, .dropped_on_save = true};
    case TabMode::Filter: return {.dropped_on_save = true, .restores_origin = true};
  }
  return {};
}

// The commands that may run while the mode decides for the tab: its own, navigation and language (and for some
// modes saving, closing the tab or the side panel). A session's `allows` answers with this.
bool mode_allows(TabMode mode, Command c);

// The text key that names the mode to the user, for the reason a command is greyed out while it is open.
const char* mode_name_key(TabMode mode);
