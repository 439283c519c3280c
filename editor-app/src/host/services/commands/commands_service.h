#pragma once
// The command executor as the frame's context offers it (`Context::commands()`): a command queued for the next
// frame or run now, whether it may run and the label it shows, the undo steps and the tools' pending edits. The
// commands service (commands.h) is what answers; a feature sees only this face of it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/commands.h"

class WindowContext;

namespace feature {

class CommandsService {
 public:
  virtual ~CommandsService() = default;

  // Runs the command at the start of the next frame, as a menu or key would.
  virtual void queue(Command c) = 0;
  // Runs the command now through the executor, as a menu row does: what the previous tool left pending is
  // settled first, and a command that may not run now does nothing.
  virtual void execute(WindowContext& window, Command c) = 0;
  // Whether the command may run now. Only reads state.
  virtual bool available(Command c) = 0;
  // The label the command shows now (state-dependent for a few commands).
  virtual std::string label(Command c) const = 0;
  // What the state-dependent labels read, language first: equal inputs give equal labels.
  virtual std::array<uint8_t, 7> label_inputs() const = 0;
  // The kind (0..8) of the filter "Repeat" applies again and its menu label names; 255 none.
  virtual void set_last_filter(uint8_t kind) = 0;
  // An undo step of the active document, labelled with the translation of `label_key`.
  virtual void push_history(std::string_view label_key) = 0;
  // Commits the tools' pending edits; `tool_command` is the tool command about to run, if one is.
  virtual void commit_pending_edits(std::optional<Command> tool_command = std::nullopt) = 0;
};

}  // namespace feature
