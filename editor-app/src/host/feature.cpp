// The registry's rows, the open dialogs and the frame context over the App.
#include "host/feature.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "host/app.h"
#include "host/app_store.h"
#include "host/canvas_input.h"
#include "host/dialogs.h"
#include "host/library_seam.h"
#include "host/services/develop/develop_service.h"
#include "host/services/develop/development.h"
#include "host/services/documents/document_ops.h"
#include "host/services/files/file_tasks.h"
#include "host/services/files/files_service.h"
#include "host/services/documents/documents.h"
#include "host/services/files/files.h"
#include "host/services/background/background.h"
#include "host/services/memory/memory.h"
#include "host/services/commands/commands.h"
#include "host/services/tools/tools.h"
#include "host/services/view/view.h"
#include "host/services/window/main_window.h"
#include "host/open_document.h"
#include "commands/app_commands.h"
#include "commands/command_label.h"
#include "panels/main_window.h"
#include "shell/window.h"

namespace feature {

// ---- Context.

Context::Context(App& app, WindowContext* window)
    : window_(window),
      settings_(app.settings),
      registry_(app.registry),
      dialogs_(app.dialogs),
      tasks_(app.tasks),
      view_(app.view),
      documents_(app.documents),
      files_(app.files),
      main_window_(app.main_window),
      development_(app.development),
      tools_(app.tools),
      commands_(app.commands),
      memory_(app.memory),
      background_(app.background) {}
Context::Context(App& app, WindowContext& window) : Context(app, &window) {}
// The window pointer stays null in a context made this way, and ops(), files(), develop() and
// main_window() pass that null on to in_frame.
Context::Context(App& app) : Context(app, nullptr) {}

Library Context::library() const { return Library(*this); }
DocumentOps& Context::ops() const { return documents_.in_frame(window_); }
FilesService& Context::files() const { return files_.in_frame(window_); }
DevelopService& Context::develop() const { return development_.in_frame(window_); }
uint8_t Context::lang() const { return static_cast<uint8_t>(settings_.lang); }

WindowService& Context::main_window() const { return main_window_.in_frame(window_); }

void Context::draw_panels(PanelAt at) {
  for (const PanelRow& row : registry_.panels())
    if (row.at == at) row.draw(*this);
}

void Context::view_step() const {
  // The start mark is cleared before the view step runs, so the step does not begin with a mark
  // left from a full screen that has no saved state any more.
  if (!main_window_.full_screen_saved) main_window_.full_screen_started.reset();
  view_.view_step(window());
}

// ---- Dialogs.

Dialog& Dialogs::open(std::unique_ptr<Dialog> dialog) {
  // Read while the pointer still owns the dialog, since it is moved into the entry below. With
  // orders 0, 100 and 400 open, another 100 goes in after the first 100 and before the 400.
  const int order = dialog->order();
  // After every dialog of its order or a lower one: the window's order, then the order of opening.
  auto at = std::find_if(open_.begin(), open_.end(), [order](const Entry& e) { return e.dialog->order() > order; });
  // A dialog opened while the dialogs are drawn goes after the ones drawn this frame, so the walk by index in
  // `draw` never meets an entry twice; the order is put right when the draw ends.
  if (drawing_) at = open_.end();
  // The reference is to the dialog itself, which the entry owns by pointer, so it stays good when
  // the list grows or is sorted, and ends when the dialog is dropped.
  return *open_.insert(at, Entry{std::move(dialog), false})->dialog;
}

bool Dialogs::any_open() const {
  // A dialog closed during a draw stays in the list until the draw ends, so the flag has to be
  // tested here and in the questions below for the closing to count at once.
  return std::any_of(open_.begin(), open_.end(), [](const Entry& e) { return !e.closed; });
}

bool Dialogs::holds_user() const {
  return std::any_of(open_.begin(), open_.end(), [](const Entry& e) { return !e.closed && e.dialog->holds_user(); });
}

bool Dialogs::defers_opens() const {
  return std::any_of(open_.begin(), open_.end(),
                     [](const Entry& e) { return !e.closed && e.dialog->defers_opens(); });
}

bool Dialogs::allow(Command c) const {
  // With nothing open the test passes, so commands are held back only by a dialog that is still
  // open and refuses them.
  return std::all_of(open_.begin(), open_.end(), [c](const Entry& e) { return e.closed || e.dialog->allows(c); });
}

std::string_view Dialogs::topmost_id() const {
  // Walked from the back because later entries are drawn above earlier ones; a dialog that shows
  // no modal at the moment is passed over for the one beneath it.
  for (auto it = open_.rbegin(); it != open_.rend(); ++it)
    if (!it->closed && !it->dialog->modal_id().empty()) return it->dialog->modal_id();
  return {};
}

void Dialogs::close(const Dialog& dialog) {
  for (Entry& e : open_)
    if (e.dialog.get() == &dialog) e.closed = true;
  // During a draw the entry is only marked: erasing it could destroy the dialog whose draw is
  // still running and would shift the indices the walk in draw depends on.
  if (!drawing_) drop_closed();
}

void Dialogs::close_all() {
  for (Entry& e : open_) e.closed = true;
  if (!drawing_) drop_closed();
}

void Dialogs::drop_closed() {
  std::erase_if(open_, [](const Entry& e) { return e.closed; });
}

void Dialogs::draw(Context& cx, int from, int to) {
  // A dialog may open or close others while it draws: walk by index over what was open when the draw began.
  // The open list is in order, so the active tab's sessions go between the dialogs below and above theirs.
  drawing_ = true;
  // Dialogs opened from here on are appended past this count, so their first draw comes with the
  // next call.
  const size_t count = open_.size();
  // Shared by both calls of the lambda, so the second goes on where the first stopped. With orders
  // 0, 200 and 400, the first call draws 0 and 200, the tab's sessions follow, and the second call
  // draws 400.
  size_t i = 0;
  auto draw_entries = [&](int up_to) {
    for (; i < count && i < open_.size() && open_[i].dialog->order() <= up_to; ++i) {
      Entry& e = open_[i];
      if (e.closed || e.dialog->order() < from || e.dialog->order() >= to) continue;
      // The entry is looked up by index again after the draw, because a dialog opened meanwhile
      // may have moved the list in memory and left the reference above dangling.
      if (open_[i].dialog->draw(cx)) open_[i].closed = true;
    }
  };
  draw_entries(dialog_order::sessions);
  // Drawing the window in two ranges still draws the sessions once: of 0 to 300 and 300 to 500,
  // only the first contains their order, 200.
  if (from <= dialog_order::sessions && dialog_order::sessions < to) draw_tab_sessions(cx);
  draw_entries(std::numeric_limits<int>::max());
  drawing_ = false;
  drop_closed();
  // Moves the dialogs appended during the draw to their places; the sort is stable, so equal
  // orders stay in the order they opened.
  std::stable_sort(open_.begin(), open_.end(),
                   [](const Entry& a, const Entry& b) { return a.dialog->order() < b.dialog->order(); });
}

void Dialogs::draw_tab_sessions(Context& cx) {
  // The sessions belong to the editing view of their tab.
  OpenDocument* doc = cx.library().shown() ? nullptr : cx.ops().active_document();
  if (!doc) return;
  // A session may open or drop others while it draws: each one open when the draw began is drawn if it is
  // still open when its turn comes.
  std::vector<const TabSession*> at_start;
  // These pointers are only compared with the tab's live list and never followed, so one whose
  // session has gone does no harm.
  for (const auto& s : doc->sessions) at_start.push_back(s.get());
  for (const TabSession* wanted : at_start) {
    auto it = std::find_if(doc->sessions.begin(), doc->sessions.end(),
                           [wanted](const std::unique_ptr<TabSession>& s) { return s.get() == wanted; });
    if (it == doc->sessions.end()) continue;
    TabSession& session = **it;
    if (!session.draw(cx)) continue;
    // Searched again by address, because the draw may have opened or dropped sessions and made the
    // iterator stale.
    std::erase_if(doc->sessions, [&session](const std::unique_ptr<TabSession>& s) { return s.get() == &session; });
  }
}

// ---- Registry.

void Registry::add_pending_commit(PendingCommit commit) { pending_commits_.push_back(std::move(commit)); }

void Registry::add_command(CommandRow row) {
  if (command(row.command)) throw std::logic_error("a command is registered twice");
  // Defined before the check below, so a row can bring the face of its own command; a row without
  // one relies on a face defined earlier.
  if (row.face) command::define(row.command, *row.face);
  if (!command::is_command(static_cast<uint8_t>(row.command))) throw std::logic_error("a command row has no face");
  commands_.push_back(std::move(row));
}

void Registry::add_tool(ToolRow row) {
  if (tool(row.id)) throw std::logic_error("a tool is registered twice");
  for (const ToolRow& t : tools_)
    if (t.name == row.name) throw std::logic_error("two tools are named " + std::string(row.name));
  // Its command, which selects it from the current tool (the next of its family when pressed again).
  add_command({.command = row.command,
               .face = row.face,
               .needs_document = true,
               .available = row.available,
               .run = [c = row.command](Context& cx) { cx.tools().select_tool(c); }});
  // Kept only after add_command has succeeded, so a command registered twice throws before the
  // tool is stored. The row may be moved now because the command took copies of what it needs.
  tools_.push_back(std::move(row));
  // The first tool of each family cycles through it, in the family's order.
  for (ToolRow& head : tools_) head.cycle.clear();
  // All cycles are rebuilt for each new tool, since it may become the first of its family. Tools
  // of one group and place with members 2, 0 and 1 give the cycle 0, 1, 2, held by the tool with
  // member 0; the others, and a tool alone in its family, keep an empty cycle.
  for (ToolRow& head : tools_) {
    std::vector<const ToolRow*> family;
    for (const ToolRow& t : tools_)
      if (t.group == head.group && t.place == head.place) family.push_back(&t);
    std::stable_sort(family.begin(), family.end(),
                     [](const ToolRow* a, const ToolRow* b) { return a->member < b->member; });
    if (family.size() < 2 || family.front() != &head) continue;
    for (const ToolRow* t : family) head.cycle.push_back(t->id);
  }
}

void Registry::add_gesture(GestureRow row) {
  if (gesture(row.tool)) throw std::logic_error("a tool's gesture is registered twice");
  gestures_.push_back(std::move(row));
}

const GestureRow* Registry::gesture(ToolId id) const {
  for (const auto& r : gestures_)
    if (r.tool == id) return &r;
  return nullptr;
}

void Registry::add_panel(PanelRow row) {
  // Kept in draw order: after every row of a lower or equal order.
  const auto at = std::upper_bound(panels_.begin(), panels_.end(), row.order,
                                   [](int order, const PanelRow& r) { return order < r.order; });
  panels_.insert(at, std::move(row));
}

void Registry::set_claim_order(std::vector<std::string_view> places) {
  // Rows are placed by their rank in this order as they are added, so a change after the first
  // claim would leave the earlier ones sorted by the old order.
  if (!claims_.empty()) throw std::logic_error("the claim order is set after a claim was added");
  claim_order_ = std::move(places);
}

void Registry::add_claim(ClaimRow row) {
  const auto rank = [this](std::string_view place) {
    return static_cast<size_t>(std::find(claim_order_.begin(), claim_order_.end(), place) - claim_order_.begin());
  };
  // The rank is the index of the place in the claim order, and an unknown place gets the size of
  // that list, which the next test refuses. With places a, b, c, a new claim for b goes in just
  // before the first row of c.
  const size_t at = rank(row.place);
  if (at == claim_order_.size()) throw std::logic_error("a claim's place is not in the claim order");
  // After every row of its place and of the places before it.
  const auto next = std::find_if(claims_.begin(), claims_.end(), [&](const ClaimRow& r) { return rank(r.place) > at; });
  claims_.insert(next, std::move(row));
}

ClaimRow pick_claim(std::string_view place, Callable<bool(const Context&)> armed,
                    Callable<void(Context&, float x, float y)> click) {
  // While armed, the claim takes each frame it is asked about, not just the press, so the rows
  // after it do not react to the pointer. The click runs on the press alone, and only if the
  // pointer maps to an image point.
  return {.place = place,
          .frame = [armed = std::move(armed), click = std::move(click)](
                       Context& cx, const CanvasInput& in, ToolId, std::optional<CanvasCursor>& cursor) {
            if (!armed(cx)) return false;
            cursor = CanvasCursor::Crosshair;
            if (in.pressed)
              if (const std::optional<Vec2f> p = in.to_image(in.pointer)) click(cx, p->x, p->y);
            return true;
          }};
}

namespace {

bool offered(const ClaimRow& r, ToolId tool) {
  switch (r.tools) {
    case ClaimTools::All: return true;
    case ClaimTools::NotHand: return tool != ToolId::Hand;
    case ClaimTools::NotHandOrZoom: return tool != ToolId::Hand && tool != ToolId::Zoom;
  }
  return false;
}

bool claim_where(Context& cx, const CanvasInput& input, ToolId tool, std::optional<CanvasCursor>& cursor,
                 const std::function<bool(const ClaimRow&)>& asked) {
  for (const ClaimRow& r : cx.registry().claims()) {
    if (!r.frame || !offered(r, tool) || !asked(r)) continue;
    // Each row starts with an empty cursor, and it is emptied again when no row takes the frame,
    // so a shape set by a row that then declined does not reach the caller.
    cursor.reset();
    if (r.frame(cx, input, tool, cursor)) return true;
  }
  cursor.reset();
  return false;
}

}  // namespace

// The place whose row took the frame of a press, while that press lasts.
struct PressTaker {
  std::string_view place;
};

bool route_claims(Context& cx, const CanvasInput& input, ToolId tool, std::optional<CanvasCursor>& cursor) {
  std::optional<PressTaker>& taker = cx.state<std::optional<PressTaker>>();
  // A new press forgets the previous taker and is offered to the whole list again.
  if (input.pressed) taker.reset();
  // A press belongs to the row that took it until the button is let go: an eyedropper that picked on the press
  // and disarmed must not hand the rest of that click (its release) to a row after it, such as the tool's.
  const std::span<const ClaimRow> rows = cx.registry().claims();
  size_t end = rows.size();
  if (taker) {
    bool found = false;
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].place == taker->place) {
        // The loop runs on to the last row of the taker's place, since a place can have several
        // rows. With rows a, b, b, c and b as the taker, end becomes 3: a and both rows of b are
        // asked, c is not.
        end = i + 1;
        found = true;
      }
    if (!found) end = rows.size();
  }
  bool taken = false;
  for (size_t i = 0; i < end && !taken; ++i) {
    const ClaimRow& r = rows[i];
    if (!r.frame || !offered(r, tool)) continue;
    cursor.reset();
    if (r.frame(cx, input, tool, cursor)) {
      taken = true;
      // Recorded on the press frame only, so a row that takes a later frame of a drag does not
      // become the owner of the press.
      if (input.pressed) taker = PressTaker{r.place};
    }
  }
  if (!taken) cursor.reset();
  // A frame of a taken press counts as taken even when the rows asked all declined it, so the
  // caller does not pass it on. This is worked out before the taker is cleared below, which covers
  // the release frame as well.
  const bool held_by_taker = !taken && taker.has_value();
  if (!input.held) taker.reset();
  return taken || held_by_taker;
}

bool claim_at(Context& cx, std::string_view place, const CanvasInput& input, ToolId tool,
              std::optional<CanvasCursor>& cursor) {
  // Asks the rows of one place alone and neither reads nor sets the press remembered by
  // route_claims.
  return claim_where(cx, input, tool, cursor, [place](const ClaimRow& r) { return r.place == place; });
}

void draw_claims(Context& cx, const CanvasInput& input) {
  // The rows' tool limits are not consulted here, so an overlay has to decide for itself whether
  // it has something to show.
  for (const ClaimRow& r : cx.registry().claims())
    if (r.overlay) r.overlay(cx, input);
}

bool claim_holds(const Context& cx, std::string_view place, ToolKey key) {
  for (const ClaimRow& r : cx.registry().claims())
    if (r.place == place && r.holds_key && r.holds_key(cx, key)) return true;
  return false;
}

void claim_key(Context& cx, std::string_view place, ToolKey key) {
  // At most one row gets the key: the first of the place that has a key handler and says it holds
  // the key. Rows of other places are not asked.
  for (const ClaimRow& r : cx.registry().claims())
    if (r.place == place && r.key && r.holds_key && r.holds_key(cx, key)) {
      r.key(cx, key);
      return;
    }
}

void Registry::add_frame_step(Callable<void(Context&)> step, FrameStage stage) {
  frame_steps_.emplace_back(stage, std::move(step));
}

std::vector<Callable<void(Context&)>> Registry::frame_steps(FrameStage stage) const {
  // The steps are copied out in the order they were added, so a step that registers another while
  // the caller runs them does not disturb that loop.
  std::vector<Callable<void(Context&)>> steps;
  for (const auto& [s, step] : frame_steps_)
    if (s == stage) steps.push_back(step);
  return steps;
}

// atomic_ref requires its object to be aligned at least this strictly; the check keeps a plain
// size_t usable as the remembered index below.
static_assert(std::atomic_ref<size_t>::required_alignment <= alignof(size_t));

void* Registry::state_of(const std::type_info& type, size_t& last_at, void* (*make)(), void (*destroy)(void*)) {
  // The index is only a hint of where the state was found last. It is tested for range and type
  // before use, so relaxed ordering is enough, and a wrong hint costs a search through the list,
  // which then corrects it.
  std::atomic_ref<size_t> last(last_at);
  const size_t at = last.load(std::memory_order_relaxed);
  if (at < states_.size() && states_[at].type() == type) return states_[at].object();
  for (size_t i = 0; i < states_.size(); ++i)
    if (states_[i].type() == type) {
      last.store(i, std::memory_order_relaxed);
      return states_[i].object();
    }
  StateBox made(type, make(), destroy);
  // Taken before the box is moved into the list; the object was made outside the box, so its
  // address stays the same.
  void* object = made.object();
  // The size is read after make() has run, so the index is right even if making this state added
  // another one.
  last.store(states_.size(), std::memory_order_relaxed);
  states_.push_back(std::move(made));
  return object;
}

const void* Registry::found_state(const std::type_info& type) const {
  // Looks without creating, unlike state_of; null means that no state of this type has been made
  // yet.
  for (const StateBox& s : states_)
    if (s.type() == type) return s.object();
  return nullptr;
}

bool Registry::has_panels(PanelAt at) const {
  return std::any_of(panels_.begin(), panels_.end(), [at](const PanelRow& r) { return r.at == at; });
}

void Registry::remove_panels(PanelAt at) {
  std::erase_if(panels_, [at](const PanelRow& r) { return r.at == at; });
}

const CommandRow* Registry::command(Command c) const {
  for (const auto& r : commands_)
    if (r.command == c) return &r;
  return nullptr;
}

const ToolRow* Registry::tool(ToolId id) const {
  for (const auto& r : tools_)
    if (r.id == id) return &r;
  return nullptr;
}

// ---- Tool gestures.

void settle_gestures(Context& cx, ToolId tool) {
  // The given tool's own gesture is left as it is, so switching to a tool settles the others
  // without touching its own work.
  for (const GestureRow& r : cx.registry().gestures())
    if (r.tool != tool && r.settle) r.settle(cx);
}

bool route_gesture(Context& cx, ToolId tool, const CanvasInput& input) {
  const GestureRow* r = cx.registry().gesture(tool);
  // False means only that the tool has no frame handler; true does not say whether the gesture
  // made use of the input.
  if (!r || !r->frame) return false;
  r->frame(cx, input);
  return true;
}

void draw_gesture_overlay(Context& cx, ToolId tool, const CanvasInput& input) {
  if (const GestureRow* r = cx.registry().gesture(tool); r && r->overlay) r->overlay(cx, input);
}

std::optional<CanvasCursor> gesture_hover_cursor(Context& cx, ToolId tool, const CanvasInput& input) {
  const GestureRow* r = cx.registry().gesture(tool);
  if (!r || !r->hover_cursor) return std::nullopt;
  return r->hover_cursor(cx, input);
}

bool gesture_waits_for_keys(const Context& cx) {
  // Every gesture is asked, not just the active tool's, so an outline left unfinished under
  // another tool still counts.
  for (const GestureRow& r : cx.registry().gestures())
    if (r.waits_for_keys && r.waits_for_keys(cx)) return true;
  return false;
}

void tool_gesture_key(Context& cx, ToolId tool, ToolKey key) {
  if (const GestureRow* r = cx.registry().gesture(tool); r && r->key) r->key(cx, key);
}

void gesture_key(Context& cx, ToolKey key, bool all) {
  // Rows sharing one outline (the two lassos) answer together: the first that waits takes the key.
  for (const GestureRow& r : cx.registry().gestures()) {
    if (!r.key) continue;
    // With rows A idle, B waiting and C waiting, all of them with key handlers, the key goes to B
    // alone when `all` is false, and to A, B and C when it is true.
    const bool waits = r.waits_for_keys && r.waits_for_keys(cx);
    if (waits) {
      r.key(cx, key);
      if (!all) return;
    } else if (all) {
      r.key(cx, key);
    }
  }
}

void apply_pending_edits(Context& cx) {
  // Goes through the gestures of all tools, so an edit left pending by a tool that is no longer
  // selected is applied too.
  for (const GestureRow& r : cx.registry().gestures())
    if (r.apply_pending) r.apply_pending(cx);
}

void drop_pending_edits(Context& cx) {
  for (const GestureRow& r : cx.registry().gestures())
    if (r.drop_pending) r.drop_pending(cx);
}

}  // namespace feature
