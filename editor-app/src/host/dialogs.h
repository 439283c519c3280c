#pragma once
// The windows that hold the user (questions, the palette, the export and settings windows) and the edit sessions
// bound to one tab, and the list of the open ones the window draws.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "host/canvas_input.h"
#include "host/tab_mode.h"
#include "kit/commands.h"

namespace feature {

class Context;

// ---- Dialogs.
// Where a dialog is drawn in the frame: later blocks are drawn after, and so above, earlier ones. The order is
// fixed by the window, not by which dialog opened first.
enum class DialogBlock : uint8_t {
  Palette,
  CloseQuestion,
  QuitQuestion,
  TabSession,  // the active tab's edit sessions; the file pickers are drawn after them
  Export,
  ScanQuestion,
  Profile,
  NewLayer,
  Size,
  Settings,
  Recovery,
};

// A window that holds the user until it closes. The open ones live in `Dialogs`; a command opens one.
class Dialog {
 public:
  virtual ~Dialog() = default;
  virtual DialogBlock block() const = 0;
  // The modal's id, for the window's backdrop and the order of modals ("##export"); empty while the dialog
  // shows no modal of its own (it waits behind a file browser, say).
  virtual std::string_view modal_id() const = 0;
  // While open, tools and most commands pause and the program counts as busy.
  virtual bool holds_user() const { return true; }
  // While open, files being opened wait (their results are not applied and new opens are deferred).
  virtual bool defers_opens() const { return holds_user(); }
  // A command that may still run while the dialog is open.
  virtual bool allows(Command) const { return false; }
  // Draws the dialog; true once it has closed.
  virtual bool draw(Context& cx) = 0;
};

// The same for an edit bound to one tab (a filter dialog, a free transform, liquify): it lives on the tab and
// is drawn only while that tab is active. Its mode says what the rest of the program makes of it; its `allows`
// answers for the tab's commands while it decides (most sessions answer with `mode_allows(mode(), c)`).
class TabSession : public Dialog {
 public:
  DialogBlock block() const override { return DialogBlock::TabSession; }
  virtual TabMode mode() const = 0;
  // While open, the canvas offers it the pointer before the active tool (a free transform's handles); true
  // when it took it. It may close itself meanwhile, and then touches nothing of itself after closing.
  virtual bool canvas_input(Context&, const CanvasInput&) { return false; }
  // Draws what it shows over the photo, in the frame's mapping.
  virtual void canvas_overlay(Context&, const CanvasInput&) {}
  // The pointer shape over the canvas after it took the pointer (a free transform's turn or resize arrows).
  virtual std::optional<CanvasCursor> hover_cursor(const CanvasInput&) const { return std::nullopt; }
  // While open, Undo takes back the session's own last step instead of the document's.
  virtual bool takes_undo() const { return false; }
  virtual void undo_step(Context&) {}
};

// The dialogs open over the window, in the order of their blocks; among one block, in the order they opened.
class Dialogs {
 public:
  Dialog& open(std::unique_ptr<Dialog> dialog);
  // The first open dialog of a type, if any.
  template <class T>
  T* find() const {
    for (const auto& d : open_)
      if (!d.closed)
        if (auto* t = dynamic_cast<T*>(d.dialog.get())) return t;
    return nullptr;
  }
  bool any_open() const;
  // The one test of "a dialog holds the user".
  bool holds_user() const;
  bool defers_opens() const;
  // Whether every open dialog lets the command through.
  bool allow(Command c) const;
  // The id of the modal drawn last; empty when none is shown.
  std::string_view topmost_id() const;
  // Closes the dialog at once (while the dialogs are being drawn, it is dropped at the end of the draw).
  void close(const Dialog& dialog);
  template <class T>
  void close_all_of() {
    while (T* t = find<T>()) close(*t);
  }
  // Draws each open dialog of the blocks first to last, in order, and drops the ones that closed; the block
  // TabSession draws the active tab's sessions in their order of opening.
  void draw(Context& cx, DialogBlock first = DialogBlock::Palette, DialogBlock last = DialogBlock::Recovery);
  void close_all();

 private:
  struct Entry {
    std::unique_ptr<Dialog> dialog;
    bool closed = false;
  };
  void drop_closed();
  void draw_tab_sessions(Context& cx);
  std::vector<Entry> open_;
  bool drawing_ = false;
};

}  // namespace feature
