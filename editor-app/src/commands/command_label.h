#pragma once
// The label a command shows now: the translation of its label key, or, for a few commands, a text that follows
// the state of the application (the document's mode, its selection, the side panel, the last filter...).
#include <cstdint>
#include <optional>
#include <string>

#include "color/mode.h"
#include "kit/commands.h"

// What the labels depend on, read from the application by its caller.
struct CommandLabelState {
  uint8_t language = 0;                      // the interface's language (i18n)
  bool has_document = false;
  bool has_selection = false;                // the open document has a selection
  Mode mode = Mode::Rgb;                     // the open document's mode
  std::optional<bool> document_16bit;        // the open document's own depth flag, if it has one
  bool psd_16bit = true;                     // the application's default depth (setting psd_16bit)
  bool active_layer_clipped = false;         // the open document's active layer is clipped
  bool side_hidden = false;                  // setting side_hidden
  std::optional<uint8_t> last_filter;        // 0..8, in the order of the filter commands
};

std::string command_label(const CommandLabelState& state, Command c);
