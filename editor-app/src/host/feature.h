#pragma once
// Where a feature plugs into the application. A tool, panel, dialog or command is a folder (or file) of its own
// with one `install` function that adds its rows here; `install_features` (features.cpp) calls each of them, one
// line a feature. Features see the application only through the frame's `Context`, never through the App.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/tool_id.h"
#include "kit/commands.h"

class App;
class WindowContext;
struct OpenDocument;
struct Settings;

namespace feature {

class Dialogs;

// What a feature may reach during one frame: the documents, the settings and language, the messages, the
// command queue and the open dialogs. Made by the App for each call; never kept past it.
class Context {
 public:
  Context(App& app, WindowContext& window) : app_(app), window_(window) {}

  WindowContext& window() const { return window_; }

  // Documents, in tab order; the active one is none in the library or without tabs.
  OpenDocument* active_document() const;
  OpenDocument* find_document(uint64_t id) const;
  void for_each_document(const std::function<void(OpenDocument&)>& f) const;
  size_t tab_count() const;

  Settings& settings() const;
  uint8_t lang() const;

  // A short message above the bottom edge (already translated).
  void toast(std::string text, bool error) const;
  // Runs the command at the start of the next frame, as a menu or key would.
  void queue_command(Command c) const;

  // The dialogs open over the window, and the active tool.
  Dialogs& dialogs() const;
  ToolId tool() const;

  // A long image-wide operation runs (its own modal shows it).
  bool operation_running() const;

 private:
  App& app_;
  WindowContext& window_;
};

// ---- Commands.
// One command's place in the program: whether it wants an open document, whether it can run now (reads state
// only) and what it does.
struct CommandRow {
  Command command;
  bool needs_document = false;
  std::function<bool(const Context&)> available;  // empty: available whenever its document need is met
  std::function<void(Context&)> run;
};

// ---- Tools.
// How the brush-sizing gesture (Alt with the right button) and the size keys treat a tool.
enum class BrushSizing : uint8_t { None, Brush, QuickSelect, Liquify };

struct PointerEvent {
  float x = 0, y = 0;  // image pixels
  bool pressed = false, held = false, released = false;
  bool alt = false, shift = false, command = false;
};

// The rings around the pointer on the canvas: none; the brush's edge with its hardness inside; the edge with
// the sign of the selection change (+ adds, - with Alt takes away); the edge alone.
enum class PointerRing : uint8_t { None, Hardness, Sign, Edge };

struct ToolRow {
  ToolId id;
  Command command;        // the command that selects it
  std::string_view name;  // the printed name, as stored with its brush
  BrushSizing sizing = BrushSizing::None;
  bool keeps_brush = false;  // the tool keeps a brush of its own (see tools/brush_memory.h)
  PointerRing ring = PointerRing::None;
  // The command pressed again while one of these tools is active selects the next of them (after the last, the
  // first); the first is the row's own tool. Empty: the command always selects this tool.
  std::vector<ToolId> cycle{};
  // Choosing it leaves the previous tool's pending edits and gestures alone (looking around is no edit).
  bool navigation = false;
  // The pointer on the canvas while the tool is active; true when the tool took it. Empty: the canvas's own.
  std::function<bool(Context&, const PointerEvent&)> pointer{};
  // Draws the tool's overlay over the photo.
  std::function<void(Context&)> overlay{};
};

// ---- Panels.
enum class PanelSlot : uint8_t {
  Toolbar,
  ToolOptions,
  LibrarySide,
  EditingSide,
  GradePanel,
  Library,
  Canvas,
  FullScreenCanvas,
};

struct PanelRow {
  PanelSlot slot;
  std::function<void(Context&)> draw;
};

// ---- Dialogs.
// A window that holds the user until it closes. The open ones live in `Dialogs`; a command opens one.
class Dialog {
 public:
  virtual ~Dialog() = default;
  // The modal's id, for the window's backdrop and the order of modals ("##export").
  virtual std::string_view modal_id() const = 0;
  // While open, file opens wait, tools and most commands pause and the program counts as busy.
  virtual bool holds_user() const { return true; }
  // A command that may still run while the dialog is open.
  virtual bool allows(Command) const { return false; }
  // Draws the dialog; true once it has closed.
  virtual bool draw(Context& cx) = 0;
};

// The same for an edit bound to one tab (a filter dialog, a free transform, liquify): it lives on the tab and
// is drawn only while that tab is active.
class TabSession : public Dialog {};

// The dialogs open over the window, in the order they opened; the last one is on top.
class Dialogs {
 public:
  Dialog& open(std::unique_ptr<Dialog> dialog);
  // The first open dialog of a type, if any.
  template <class T>
  T* find() const {
    for (const auto& d : open_)
      if (auto* t = dynamic_cast<T*>(d.get())) return t;
    return nullptr;
  }
  bool any_open() const { return !open_.empty(); }
  bool holds_user() const;
  // Whether every open dialog lets the command through.
  bool allow(Command c) const;
  // The id of the dialog drawn last; empty when none is open.
  std::string_view topmost_id() const;
  // Draws each open dialog in order and drops the ones that closed.
  void draw(Context& cx);
  void close_all() { open_.clear(); }

 private:
  std::vector<std::unique_ptr<Dialog>> open_;
};

// ---- The registry: every feature's rows, filled once at start by `install_features`.
class Registry {
 public:
  void add_command(CommandRow row);
  void add_tool(ToolRow row);
  void add_panel(PanelRow row);

  const CommandRow* command(Command c) const;
  const ToolRow* tool(ToolId id) const;
  std::span<const ToolRow> tools() const { return tools_; }
  std::span<const PanelRow> panels() const { return panels_; }

 private:
  std::vector<CommandRow> commands_;
  std::vector<ToolRow> tools_;
  std::vector<PanelRow> panels_;
};

// Adds every feature of the program; the one list of them.
void install_features(Registry& registry);

}  // namespace feature
