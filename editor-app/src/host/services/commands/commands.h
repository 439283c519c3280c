#pragma once
// The commands service: the command queue, the executor that settles what the tools left pending before a
// command, the availability and labels of the commands, the undo steps, and the keyboard step that turns this
// frame's keys into tool actions and commands. The App owns it in its store; features reach it through
// `Context::commands()`, as feature::CommandsService.
#include <vector>

#include "host/services/commands/commands_service.h"

class App;
struct CommandLabelState;

class Commands final : public feature::CommandsService {
 public:
  explicit Commands(App& app) : app_(app) {}
  Commands(const Commands&) = delete;
  Commands& operator=(const Commands&) = delete;

  // The commands queued for the next frame, in order.
  std::vector<Command> queued;
  // Runs what was queued before this frame; commands queued while these run wait for the next frame.
  void drain_queue(WindowContext& window);
  // The keyboard step: what the keys of this frame ask (commands/shortcuts.h), run as tool actions and commands.
  void run_shortcuts(WindowContext& window);
  // What the labels of commands depend on, as the document and settings stand.
  CommandLabelState label_state() const;

  // ---- What the features ask (feature::CommandsService).
  void queue(Command c) override { queued.push_back(c); }
  void execute(WindowContext& window, Command c) override;
  bool available(Command c) override;
  std::string label(Command c) const override;
  std::array<uint8_t, 7> label_inputs() const override;
  void set_last_filter(uint8_t kind) override { last_filter_ = kind; }
  void push_history(std::string_view label_key) override;
  void commit_pending_edits(std::optional<Command> tool_command = std::nullopt) override;

 private:
  // The tool and view actions the keyboard asks for, and the actions on the gestures that the tools and
  // development masks hold.
  void run_tool_action(WindowContext& window, uint8_t action);
  void run_gesture_action(WindowContext& window, uint8_t action);
  App& app_;
  uint8_t last_filter_ = 255;
};
