#pragma once
// The windows that hold the user (questions, the palette, the export and settings windows) and the edit sessions
// bound to one tab, and the list of the open ones the window draws.
#include <cstdint>
#include <limits>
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
// Where a dialog is drawn in the frame: a dialog of a higher order is drawn after, and so above, one of a lower
// order; among equal orders, in the order they opened. The order is fixed by these layers of the window, not by
// which dialog opened first. A dialog reports its layer; windows opened from the menus take a step of their own
// above `window` (0 to 99), so that two of them open at once always stack the same way.
namespace dialog_order {
inline constexpr int palette = 0;     // the command palette
inline constexpr int question = 100;  // questions about the tabs and the program (closing a tab; quitting, a step up)
inline constexpr int sessions = 200;  // the active tab's edit sessions
inline constexpr int pickers = 300;   // the open and save pickers, which the window draws itself
inline constexpr int window = 400;    // a window opened from a menu
inline constexpr int startup = 500;   // the recovery of unsaved work, asked at start
}  // namespace dialog_order

// A window that holds the user until it closes. The open ones live in `Dialogs`; a command opens one.
class Dialog {
 public:
  virtual ~Dialog() = default;
  // Its place in the window's order of dialogs (`dialog_order`).
  virtual int order() const = 0;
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
  int order() const override { return dialog_order::sessions; }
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

// The dialogs open over the window, in their order; among equal orders, in the order they opened.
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
  // Draws each open dialog of an order from `from` up to, not including, `to`, and drops the ones that closed;
  // the sessions' order draws the active tab's sessions in their order of opening.
  void draw(Context& cx, int from = std::numeric_limits<int>::min(), int to = std::numeric_limits<int>::max());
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
