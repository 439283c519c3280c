#pragma once
// One open tab: the editing `Session` of its document and what the tab adds around it (its number in this run,
// the view's flags, the edits and dialogs in progress on it). Owned by the App, touched on the UI thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/session.h"
#include "host/dialogs.h"
#include "host/feature.h"
#include "host/tab_mode.h"

// What the canvas shows of the document: the composite, one colour channel of the document's mode (index 0 to
// 3), the active layer's mask, or one alpha channel (index into the document's channels).
struct ChannelView {
  enum class Kind : uint8_t { Composite, Colour, Mask, Alpha };
  Kind kind = Kind::Composite;
  uint8_t index = 0;
  bool operator==(const ChannelView&) const = default;
};

// The clipping map of the view: channels at or above white, or at or below black, marked; or none.
enum class ClippingMap : uint8_t { Whites = 0, Blacks = 1, None = 2 };

struct OpenDocument {
  Session session;
  // The view must be composited again (first) and the full-size document changed (second).
  bool view_dirty[2] = {true, true};
  bool view_changing = false;
  // The next composite shows in the frame it begins: while the full resolution's takes frames, the reduced
  // copy's stands in for it (a view switched off must not linger on the canvas).
  bool view_at_once = false;
  // How the view is shown; changed through canvas/view_switches.h, which marks the view to composite again.
  ChannelView channel_view;
  bool gamut_warning = false;  // colours the screen cannot show are painted grey
  ClippingMap clipping_map = ClippingMap::None;
  // The document as the first edit that the document does not hold yet (a filter dialog, a free transform, a
  // liquify) found it when it began. Recovery copies are made of it, so that no uncommitted preview reaches one.
  std::optional<Document> edit_origin;

  // The edit sessions open on the tab (a filter dialog, a free transform, liquify...), in the order they opened.
  // Each names its mode; the shared code asks the modes (`has`, `deciding_mode`), not the sessions' types.
  std::vector<std::unique_ptr<feature::TabSession>> sessions;
  bool gradient_live = false;  // a live gradient of the gradient tool waits for Enter or Escape

  explicit OpenDocument(Session s) : session(std::move(s)) {}

  // The number of the document in this run (unique; copies, compare keys and the open queue name it).
  uint64_t id() const { return session.id; }
  const std::string& name() const { return session.name; }
  uint64_t pixels() const { return session.document.width * session.document.height; }
  // A dialog or edit session of the tab holds the user: commands are limited to what it allows and opened files
  // wait. The live gradient is a tool's pending edit, not a session.
  bool session_open() const { return deciding_mode().has_value(); }
  // Whether a session of the mode is open on the tab.
  bool has(TabMode m) const;
  // Whether an open mode has the trait (e.g. &TabModeTraits::holds_canvas).
  bool any_mode(bool TabModeTraits::*trait) const;
  // The mode that limits the commands: the first open one in TabMode's order; none while no session is open.
  std::optional<TabMode> deciding_mode() const;
  // The open session of the mode; null when none is.
  const feature::TabSession* session_of(TabMode m) const;
  // Whether the command may run while the tab's modes hold it; none while no session is open.
  std::optional<bool> mode_allows(Command c) const;
  // Closes the open sessions of the mode at once, unapplied.
  void drop(TabMode m);
  // The first open session of a type, if any.
  template <class T>
  T* find() const {
    for (const auto& s : sessions)
      if (auto* t = dynamic_cast<T*>(s.get())) return t;
    return nullptr;
  }
  // A session or a live gradient is in progress: closing or quitting asks first.
  bool edit_in_progress() const { return session_open() || gradient_live; }
  // Drops the GPU composites kept to draw the view again quickly; the next drawing makes them again.
  void drop_view_composites() { view_dirty[0] = true; }
};
