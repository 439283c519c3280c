#pragma once
// The rows a feature registers: its commands, tools, tool gestures, panels and claims on the canvas's pointer.
// Each row's functions take the frame's `Context` (host/feature.h).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/callable.h"
#include "host/tool_id.h"
#include "kit/commands.h"

// What the gestures and claims are handed, in host/canvas_input.h (included where a row reads them).
struct CanvasInput;
enum class CanvasCursor : uint8_t;
enum class ToolKey : uint8_t;

namespace feature {

class Context;

// ---- Commands.
// One command's place in the program: whether it wants an open document, whether it can run now (reads state
// only) and what it does.
// A command without a row is never available. The general steps (Quit, a busy program, the library view, a
// pending transform and the tab's modes, the document need) are the executor's; a row holds only its own test.
struct CommandRow {
  Command command;
  // The command's own row of texts, icon, keys and menu places, for a command of the feature's own (its value
  // from `command::named`); none for a built-in command, whose row is in kit/command_rows.inc.
  std::optional<command::Face> face{};
  bool needs_document = false;
  Callable<bool(const Context&)> available{};  // empty: available whenever its document need is met
  Callable<void(Context&)> run{};
  // Its test in the library view; empty: unavailable there.
  Callable<bool(const Context&)> in_library{};
  // Its own test decides first, even while a transform or a mode of the tab is open (clipboard, rulers...).
  bool decides_first = false;
};

// The `in_library` of a command that the library view always offers.
inline bool always(const Context&) { return true; }

// ---- Tools.
// How the brush-sizing gesture (Alt with the right button) and the size keys treat a tool.
enum class BrushSizing : uint8_t { None, Brush, QuickSelect, Liquify };

// The rings around the pointer on the canvas: none; the brush's edge with its hardness inside; the edge with
// the sign of the selection change (+ adds, - with Alt takes away); the edge alone.
enum class PointerRing : uint8_t { None, Hardness, Sign, Edge };

// The groups of the tool column, top to bottom, with a rule between them: selecting and shaping, painting and
// sampling, looking around.
enum class ToolGroup : uint8_t { Shape, Paint, View };

struct ToolRow {
  ToolId id;              // a built-in tool's, or `tool_named(name)` for a feature's own
  Command command;        // the command that selects it
  // That command's row (texts, icon, keys), for a command of the feature's own; none for a built-in command.
  std::optional<command::Face> face{};
  std::string_view name;  // the printed name, as stored with its brush
  BrushSizing sizing = BrushSizing::None;
  bool keeps_brush = false;  // the tool keeps a brush of its own (see tools/brush_memory.h)
  PointerRing ring = PointerRing::None;
  // The command pressed again while one of these tools is active selects the next of them (after the last, the
  // first); the first is the row's own tool. The registry fills it for the first tool of a family; empty: the
  // command always selects this tool.
  std::vector<ToolId> cycle{};
  // Choosing it leaves the previous tool's pending edits and gestures alone (looking around is no edit).
  bool navigation = false;
  // Its name and its tooltip in the interface (text keys).
  std::string_view label_key{};
  std::string_view tip_key{};
  // Its button in the tool column: the group, the button's place in the group (lower first) and, for tools that
  // share a button (a family: equal group and place), its place in the family (lower first; the button's
  // default is the first). Its image is its command's icon.
  ToolGroup group = ToolGroup::Shape;
  int place = 0;
  int member = 0;
  // The button offers the tool twice, as a rectangle and as an ellipse (the marquee).
  bool shapes = false;
  // Its group in the tool options bar, after its name; empty: none there (its options have a strip of their own).
  Callable<void(Context&)> options{};
  // Whether its command can run, besides the open document it needs; empty: always then.
  Callable<bool(const Context&)> available{};
};

// ---- Tool gestures.
// What a tool does with the canvas's pointer. The canvas hands each frame's record to the row of its tool;
// the frame's shortcut step hands Enter, Escape and Delete to a gesture that waits for them.
struct GestureRow {
  ToolId tool;
  // Every frame in which the canvas routes the pointer to this tool.
  Callable<void(Context&, const CanvasInput&)> frame{};
  // Every frame in which the canvas's tool is another one: settles what the gesture left unfinished.
  Callable<void(Context&)> settle{};
  // An outline of this tool waits for Enter, Escape or Delete (the keys then belong to it).
  Callable<bool(const Context&)> waits_for_keys{};
  // A key for the gesture: Enter and Delete only while it waits; Escape also drops a drag in progress.
  Callable<void(Context&, ToolKey)> key{};
  // Draws the gesture's state over the photo, in the frame's mapping.
  Callable<void(Context&, const CanvasInput&)> overlay{};
  // An edit the tool keeps pending on the document (a live gradient): Enter applies it and Escape drops it; both
  // do nothing when none is pending. The executor's settling before a command goes through the registry's
  // pending commits, where the tool registers the same apply.
  Callable<void(Context&)> apply_pending{};
  Callable<void(Context&)> drop_pending{};
  // The pointer shape over the canvas after the frame was routed to the tool; none keeps the canvas's crosshair.
  Callable<std::optional<CanvasCursor>(Context&, const CanvasInput&)> hover_cursor{};
};

// Settles the gestures of the tools other than `tool` (every frame, before the pointer is routed).
void settle_gestures(Context& cx, ToolId tool);
// Hands the frame to the tool's gesture; false when the tool has none.
bool route_gesture(Context& cx, ToolId tool, const CanvasInput& input);
void draw_gesture_overlay(Context& cx, ToolId tool, const CanvasInput& input);
// The pointer shape the tool's gesture asks for in this frame, if it asks for one.
std::optional<CanvasCursor> gesture_hover_cursor(Context& cx, ToolId tool, const CanvasInput& input);
// Some tool's outline waits for Enter, Escape or Delete.
bool gesture_waits_for_keys(const Context& cx);
// The key to the gestures that wait for it; with `all` to every gesture (Escape dropping a drag).
void gesture_key(Context& cx, ToolKey key, bool all);
// Applies, or drops, the pending edits of every tool.
void apply_pending_edits(Context& cx);
void drop_pending_edits(Context& cx);
// The key to the gesture of one tool, whether or not it waits for keys.
void tool_gesture_key(Context& cx, ToolId tool, ToolKey key);

// ---- Panels.
// The window's own places for panels; the window draws each where its layout puts it.
enum class PanelPlace : uint8_t {
  BeforeLayout,   // before the window's layout: brings the views of the documents up to date
  Toolbar,        // the tool column
  ToolOptions,    // the options bar's general strip
  LibrarySide,    // the side column of the library view
  EditingSide,    // the side column of the editing view
  LowerPanel,     // the panel under the main area, while the layout gives it room
  LibraryMain,    // the main area of the library view
  EditingMain,    // the main area of the editing view
  FullScreen,     // the whole window, in the full-screen view
  BeforeDialogs,  // after the main area, before the open dialogs
  Hosted,         // inside another panel, at the point that panel asks for
};

// Where a panel row is drawn: a place of the window, or a point that a panel (or the window) draws among its
// own rows. A point is a key both sides spell ("side/histogram", "raw/masks"), so the panel that hosts a
// section and the feature that fills it never name each other.
struct PanelAt {
  PanelPlace place;
  std::string_view point{};
  constexpr PanelAt(PanelPlace p) : place(p) {}
  constexpr PanelAt(std::string_view key) : place(PanelPlace::Hosted), point(key) {}
  constexpr PanelAt(const char* key) : PanelAt(std::string_view(key)) {}
  bool operator==(const PanelAt&) const = default;
};

struct PanelRow {
  PanelAt at;
  Callable<void(Context&)> draw;
  // Among the rows of one place, lower first; rows of equal order keep the order they were added in.
  int order = 0;
};

// Where a feature's step runs in the frame's logic: with the job results, before the command queue is
// drained; or after the developments, before the recovery copy.
enum class FrameStage : uint8_t { Jobs, Polls };

// ---- Claims on the canvas's pointer.
// Who may take the frame's pointer on the photo: a panel's eyedropper, a drag on the photo, the tab's sessions,
// the canvas's own navigation and last the active tool's gesture. Each row names its place; the canvas asks the
// places in the registry's claim order (`Registry::set_claim_order`) and, within a place, the rows in the order
// added. The first row that takes the pointer ends the frame's routing.
// Which active tools a row is offered to: Hand takes the pointer for itself before any pick, Zoom only after
// the sessions and the development masks.
enum class ClaimTools : uint8_t { All, NotHand, NotHandOrZoom };

struct ClaimRow {
  std::string_view place;
  ClaimTools tools = ClaimTools::NotHand;
  // The frame's pointer; true takes it. `cursor` takes the shape asked, shown while the pointer is over the canvas.
  Callable<bool(Context&, const CanvasInput&, ToolId tool, std::optional<CanvasCursor>& cursor)> frame;
  // Drawn over the photo in the frame's mapping, after the view, in the claim order.
  Callable<void(Context&, const CanvasInput&)> overlay{};
  // Enter, Escape or Delete while the row holds them (a polygon being drawn, a mask being drawn or chosen).
  Callable<bool(const Context&, ToolKey)> holds_key{};
  Callable<void(Context&, ToolKey)> key{};
};

// The row of an eyedropper at `place`: while `armed` it takes the pointer, shows the crosshair and hands the
// press on the photo to `click` (image pixels).
ClaimRow pick_claim(std::string_view place, Callable<bool(const Context&)> armed,
                    Callable<void(Context&, float x, float y)> click);

// Offers the frame's pointer to every row in the claim order; true when one took it, with the shape it asked.
bool route_claims(Context& cx, const CanvasInput& input, ToolId tool, std::optional<CanvasCursor>& cursor);
// The same for the rows of one place only.
bool claim_at(Context& cx, std::string_view place, const CanvasInput& input, ToolId tool,
              std::optional<CanvasCursor>& cursor);
void draw_claims(Context& cx, const CanvasInput& input);
bool claim_holds(const Context& cx, std::string_view place, ToolKey key);
void claim_key(Context& cx, std::string_view place, ToolKey key);

}  // namespace feature

// ---- The keyboard step.
// What the frame's keys mean depends on what features hold (an armed eyedropper, a mask name being typed): each
// row fills its part of the keyboard step's state (commands/shortcuts.h) and carries out the tool actions that
// belong to it. The rows are asked in the order added; the first row with an action runs it.
struct ShortcutState;
enum class ToolAction : uint8_t;

namespace feature {

struct ShortcutRow {
  Callable<void(const Context&, ShortcutState&)> read{};
  std::vector<std::pair<ToolAction, Callable<void(Context&)>>> actions{};
};

}  // namespace feature

// ---- The window's layout and its status line.
namespace feature {

// A panel of the window's layout that needs room of its own (the panel under the main area): the layout gives it
// that room while one of these says so.
struct RoomRow {
  PanelPlace place;
  Callable<bool(const Context&)> wanted;
};

// A button at the status line's right end (a new version to download): its text and tooltip while it is offered,
// and what a click does. The first row that offers one shows.
struct StatusOfferRow {
  struct Offer {
    std::string text, tooltip;
  };
  Callable<std::optional<Offer>(const Context&)> offer;
  Callable<void(Context&)> click{};
};

}  // namespace feature
