// The command executor: settles what the previous tool left pending, asks whether the command may run, then
// runs the command's row (the rows are in the install_*_commands files); the queue, the labels and the undo steps.
#include "host/services/commands/commands.h"

#include <utility>

#include "commands/app_commands.h"
#include "commands/command_label.h"
#include "host/app.h"
#include "host/app_store.h"
#include "host/library_seam.h"
#include "kit/i18n.h"

CommandLabelState Commands::label_state() const {
  CommandLabelState st;
  st.language = app_.lang();
  st.psd_16bit = app_.settings.psd_16bit;
  st.side_hidden = app_.settings.side_hidden;
  if (last_filter_ <= 8) st.last_filter = last_filter_;
  if (app_.documents.active_tab) {
    const Session& s = app_.documents.active_tab->session;
    st.has_document = true;
    st.has_selection = s.selection.has_value();
    st.mode = s.document.mode;
    st.document_16bit = s.psd_16bit;
    const Layer* a = s.document.active_layer();
    st.active_layer_clipped = a && a->clipped;
  }
  return st;
}

std::string Commands::label(Command c) const { return ::command_label(label_state(), c); }

std::array<uint8_t, 7> Commands::label_inputs() const {
  const CommandLabelState s = label_state();
  return {s.language,
          static_cast<uint8_t>(s.has_selection),
          static_cast<uint8_t>(s.active_layer_clipped),
          static_cast<uint8_t>(s.document_16bit.value_or(s.psd_16bit)),
          static_cast<uint8_t>(s.has_document ? static_cast<uint8_t>(s.mode) : 0),
          last_filter_,
          static_cast<uint8_t>(s.side_hidden)};
}

void Commands::push_history(std::string_view key) {
  std::string label(i18n::tr(app_.lang(), key));
  if (!app_.documents.active_tab) return;
  Session& s = app_.documents.active_tab->session;
  s.history.push(std::move(label), s.snapshot());
}

// The tools that keep an edit pending (move, free transform, liquify, gradient) settle it here, through the
// commits they registered. No window is at hand here: the commits work on documents and settings alone.
void Commands::commit_pending_edits(std::optional<Command> tool_command) {
  feature::Context cx(app_);
  for (const auto& commit : app_.registry.pending_commits()) commit(cx, tool_command);
}

void Commands::drain_queue(WindowContext& window) {
  std::vector<Command> now = std::exchange(queued, {});
  for (Command c : now)
    if (available(c)) execute(window, c);
}

namespace {

// Inside a dialog mode of the tab only what the mode allows reaches the executor's later steps.
bool dialog_mode_lets_through(App& app, Commands& commands, Command c) {
  const bool held = (app.documents.active_tab && app.documents.active_tab->session_open()) || !app.dialogs.allow(c);
  return !held || commands.available(c);
}

// The commands that leave a live gradient live: the rulers and guides, the gradient tool itself, looking around
// (hand, zoom and the zoom steps), the brush steps and the command search. Every other one may change the
// document, so the gradient is committed first.
bool keeps_live_gradient(Command c) {
  switch (c) {
    case Command::Rulers: case Command::Guides: case Command::GuidesClear: case Command::RulerPx:
    case Command::RulerCm: case Command::RulerIn: case Command::ToolGradient: case Command::ToolHand:
    case Command::ToolZoom: case Command::ZoomIn: case Command::ZoomOut: case Command::ZoomFit:
    case Command::Zoom100: case Command::BrushSmaller: case Command::BrushBigger: case Command::BrushSofter:
    case Command::BrushHarder: case Command::SearchActions:
      return true;
    default:
      return false;
  }
}

}  // namespace

void Commands::execute(WindowContext& window, Command c) {
  // While a dialog or a session of the tab holds the user, only what they allow reaches the steps below.
  if (!dialog_mode_lets_through(app_, *this, c)) return;
  // A pending gradient and the tools' pending edits are settled before the command; tool commands also
  // drop the previous tool's gesture.
  // A live gradient is applied before any command but those that leave the document alone; the other pending
  // edits wait for a tool command (below) or for the commands that take the document as it is.
  if (!keeps_live_gradient(c)) {
    feature::Context gx(app_);
    feature::apply_pending_edits(gx);
  }
  const bool tool_command = cmdrules::is_tool_command(app_.registry, c);
  if (c == Command::ToolLiquify && app_.tools.tool() != ToolId::Liquify) {
    const Layer* a = app_.documents.active_tab ? app_.documents.active_tab->session.document.active_layer() : nullptr;
    if (!a || !a->is_pixels()) return;
  }
  // A pending edit that the commit hands to the background operation does not hold the tool change back.
  bool committed_to_background = false;
  if (tool_command) {
    const bool busy = app_.background.operation && app_.background.operation->filled();
    commit_pending_edits(c);
    committed_to_background = !busy && app_.background.operation && app_.background.operation->filled();
    app_.tools.end_gesture_step();
  }
  if (!committed_to_background && !available(c)) return;
  const feature::CommandRow* row = app_.registry.command(c);
  if (!row || !row->run) return;
  // The library view acts on its own photos; elsewhere a row that needs a document has one.
  if (row->needs_document && !app_.documents.active_tab && !feature::Context(app_).library().shown()) return;
  feature::Context cx(app_, window);
  row->run(cx);
}
