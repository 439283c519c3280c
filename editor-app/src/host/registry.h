#pragma once
// Every feature's rows, filled once at start by `install_features`, and the features' own states.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "host/feature_rows.h"

namespace feature {

// ---- The registry: every feature's rows, filled once at start by `install_features`.
class Registry {
 public:
  void add_command(CommandRow row);
  void add_tool(ToolRow row);
  void add_gesture(GestureRow row);
  void add_panel(PanelRow row);
  // The places of the canvas's claims, first asked first; set before any claim is added.
  void set_claim_order(std::vector<std::string_view> places);
  std::span<const std::string_view> claim_order() const { return claim_order_; }
  // Adds a claim among the rows of its place (after those already there); a place outside the order throws.
  void add_claim(ClaimRow row);
  // Every claim, in the claim order.
  std::span<const ClaimRow> claims() const { return claims_; }
  // Leaves a place empty: a host without a renderer draws no GPU panels.
  void remove_panels(PanelAt at);
  bool has_panels(PanelAt at) const;
  // A step of every frame's logic (a poll of a feature's own worker, say), at its stage, in the order added.
  void add_frame_step(Callable<void(Context&)> step, FrameStage stage = FrameStage::Polls);
  std::vector<Callable<void(Context&)>> frame_steps(FrameStage stage) const;
  // A step run when a file has opened into a new tab, that tab the active one (a look at what came in), in the
  // order added.
  void add_opened_step(Callable<void(Context&)> step) { opened_steps_.push_back(std::move(step)); }
  std::span<const Callable<void(Context&)>> opened_steps() const { return opened_steps_; }
  // What the window's layout and its status line ask of the features, in the order added.
  void add_room(RoomRow row) { rooms_.push_back(std::move(row)); }
  std::span<const RoomRow> rooms() const { return rooms_; }
  void add_status_offer(StatusOfferRow row) { status_offers_.push_back(std::move(row)); }
  std::span<const StatusOfferRow> status_offers() const { return status_offers_; }
  // A tool's pending edit (a move, a free transform) committed before a command runs, a tab changes or a save
  // begins. It runs with a context that reaches the documents and the settings only (no window).
  // A tool's pending edit, committed before a command that needs the document as it is; `tool_command` is the
  // tool command about to run (a large edit may then go to the background operation), none otherwise.
  using PendingCommit = Callable<void(Context&, std::optional<Command> tool_command)>;
  void add_pending_commit(PendingCommit commit);
  std::span<const PendingCommit> pending_commits() const { return pending_commits_; }
  // What a feature tells the frame's keyboard step, in the order added.
  void add_shortcut(ShortcutRow row) { shortcuts_.push_back(std::move(row)); }
  std::span<const ShortcutRow> shortcuts() const { return shortcuts_; }

  // A feature's state, one object per type, made on first use and kept as long as the registry.
  template <class T>
  T& state() {
    // States are asked for many times a frame: where T was last found is checked first (a type compares to
    // itself at once, to another by its name); `state_of` reads and writes it atomically.
    static size_t last_at = 0;
    return *static_cast<T*>(state_of(typeid(T), last_at, +[]() -> void* { return new T(); },
                                     +[](void* p) { delete static_cast<T*>(p); }));
  }
  // The state, when the feature has made it.
  template <class T>
  const T* find_state() const {
    return static_cast<const T*>(found_state(typeid(T)));
  }

  const CommandRow* command(Command c) const;
  std::span<const CommandRow> commands() const { return commands_; }
  const ToolRow* tool(ToolId id) const;
  std::span<const ToolRow> tools() const { return tools_; }
  const GestureRow* gesture(ToolId id) const;
  std::span<const GestureRow> gestures() const { return gestures_; }
  // Every panel row, in draw order.
  std::span<const PanelRow> panels() const { return panels_; }

 private:
  std::vector<CommandRow> commands_;
  std::vector<ToolRow> tools_;
  std::vector<GestureRow> gestures_;
  std::vector<PanelRow> panels_;
  std::vector<std::pair<FrameStage, Callable<void(Context&)>>> frame_steps_;
  std::vector<PendingCommit> pending_commits_;
  std::vector<std::string_view> claim_order_;
  std::vector<ClaimRow> claims_;
  std::vector<ShortcutRow> shortcuts_;
  std::vector<Callable<void(Context&)>> opened_steps_;
  std::vector<RoomRow> rooms_;
  std::vector<StatusOfferRow> status_offers_;
  // One feature's state: its type and the object, which it owns.
  class StateBox {
   public:
    StateBox(const std::type_info& type, void* object, void (*destroy)(void*))
        : type_(&type), object_(object), destroy_(destroy) {}
    StateBox(StateBox&& o) noexcept
        : type_(o.type_), object_(std::exchange(o.object_, nullptr)), destroy_(o.destroy_) {}
    StateBox& operator=(StateBox&& o) noexcept {
      std::swap(type_, o.type_);
      std::swap(object_, o.object_);
      std::swap(destroy_, o.destroy_);
      return *this;
    }
    ~StateBox() {
      if (object_) destroy_(object_);
    }
    const std::type_info& type() const { return *type_; }
    void* object() const { return object_; }

   private:
    const std::type_info* type_;
    void* object_;
    void (*destroy_)(void*);
  };
  // The state of `type`, made by `make` when there is none yet; `last_at` is the type's own remembered place.
  void* state_of(const std::type_info& type, size_t& last_at, void* (*make)(), void (*destroy)(void*));
  const void* found_state(const std::type_info& type) const;
  std::vector<StateBox> states_;
};

// Adds every feature of the program; the one list of them.
void install_features(Registry& registry);
// The icon glyphs the features draw besides their commands' icons and the interface's own, which the fonts bake.
std::vector<uint32_t> feature_icons();
}  // namespace feature
