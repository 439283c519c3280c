#include "shell/input_queue.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <optional>

InputEvent InputEvent::motion(double x, double y) {
  InputEvent e;
  e.kind = Kind::Motion;
  e.x = x;
  e.y = y;
  return e;
}

InputEvent InputEvent::button(int button, int action, int mods) {
  InputEvent e;
  e.kind = Kind::Button;
  e.code = button;
  e.action = action;
  e.mods = mods;
  return e;
}

InputEvent InputEvent::scroll(double dx, double dy) {
  InputEvent e;
  e.kind = Kind::Scroll;
  e.x = dx;
  e.y = dy;
  return e;
}

InputEvent InputEvent::key(int key, int action, int mods) {
  InputEvent e;
  e.kind = Kind::Key;
  e.code = key;
  e.action = action;
  e.mods = mods;
  return e;
}

InputEvent InputEvent::text(unsigned codepoint) {
  InputEvent e;
  e.kind = Kind::Text;
  e.code = static_cast<int>(codepoint);
  return e;
}

InputEvent InputEvent::focus(bool focused) {
  InputEvent e;
  e.kind = Kind::Focus;
  e.code = focused ? 1 : 0;
  return e;
}

InputEvent InputEvent::enter(bool entered) {
  InputEvent e;
  e.kind = Kind::Enter;
  e.code = entered ? 1 : 0;
  return e;
}

bool InputState::any_button() const {
  for (bool b : buttons)
    if (b) return true;
  return false;
}

int InputState::mods() const {
  int m = 0;
  if (keys[GLFW_KEY_LEFT_SHIFT] || keys[GLFW_KEY_RIGHT_SHIFT]) m |= GLFW_MOD_SHIFT;
  if (keys[GLFW_KEY_LEFT_CONTROL] || keys[GLFW_KEY_RIGHT_CONTROL]) m |= GLFW_MOD_CONTROL;
  if (keys[GLFW_KEY_LEFT_ALT] || keys[GLFW_KEY_RIGHT_ALT]) m |= GLFW_MOD_ALT;
  if (keys[GLFW_KEY_LEFT_SUPER] || keys[GLFW_KEY_RIGHT_SUPER]) m |= GLFW_MOD_SUPER;
  return m;
}

namespace {

bool is_button(int b) { return b >= 0 && b < InputState::BUTTONS; }
bool is_key(int k) { return k >= 0 && k < InputState::KEYS; }
// The toolkit's text fields drop the characters of a frame that ends with Control down (Alt with it is AltGr).
bool drops_text(int k) { return k == GLFW_KEY_LEFT_CONTROL || k == GLFW_KEY_RIGHT_CONTROL; }
bool is_modifier(int k) {
  return k == GLFW_KEY_LEFT_SHIFT || k == GLFW_KEY_RIGHT_SHIFT || k == GLFW_KEY_LEFT_CONTROL ||
         k == GLFW_KEY_RIGHT_CONTROL || k == GLFW_KEY_LEFT_ALT || k == GLFW_KEY_RIGHT_ALT ||
         k == GLFW_KEY_LEFT_SUPER || k == GLFW_KEY_RIGHT_SUPER;
}
constexpr int CHORD_MODS = GLFW_MOD_SHIFT | GLFW_MOD_CONTROL | GLFW_MOD_ALT | GLFW_MOD_SUPER;
bool is_chord_press(const InputEvent& e) {
  return e.kind == InputEvent::Kind::Key && e.action == GLFW_PRESS && !is_modifier(e.code) &&
         (e.mods & (GLFW_MOD_CONTROL | GLFW_MOD_SUPER)) != 0;
}

// The events from the front up to and including the next press of `chord` with the same modifiers, when nothing
// but that key's release and modifier keys come before it: one more tap of the same shortcut. 0 when none follows.
size_t next_tap(const std::deque<InputEvent>& q, const InputEvent& chord) {
  for (size_t i = 0; i < q.size(); ++i) {
    const InputEvent& e = q[i];
    if (e.kind != InputEvent::Kind::Key) return 0;
    if (e.code == chord.code && e.action == GLFW_PRESS)
      return (e.mods & CHORD_MODS) == (chord.mods & CHORD_MODS) ? i + 1 : 0;
    if (e.code != chord.code && !is_modifier(e.code)) return 0;
  }
  return 0;
}

void apply(InputState& s, const InputEvent& e) {
  switch (e.kind) {
    case InputEvent::Kind::Motion:
      s.pointer_known = true;
      s.x = e.x;
      s.y = e.y;
      break;
    case InputEvent::Kind::Button:
      if (is_button(e.code) && e.action != GLFW_REPEAT) s.buttons[size_t(e.code)] = e.action == GLFW_PRESS;
      break;
    case InputEvent::Kind::Key:
      if (is_key(e.code) && e.action != GLFW_REPEAT) s.keys[size_t(e.code)] = e.action == GLFW_PRESS;
      break;
    case InputEvent::Kind::Focus:
      s.focused = e.code != 0;
      // The releases of keys held while the window loses the keyboard never come to it.
      if (!s.focused) s.keys.reset();
      break;
    case InputEvent::Kind::Enter: s.inside = e.code != 0; break;
    case InputEvent::Kind::Scroll:
    case InputEvent::Kind::Text: break;
  }
}

}  // namespace

void InputQueue::push(InputEvent e) {
  if (e.kind == InputEvent::Kind::Motion) {
    e.x += state_.origin_x;
    e.y += state_.origin_y;
    moved_since_motion_ = false;
  }
  if (e.kind != InputEvent::Kind::Motion) {
    motion_run_ = 0;
  } else if (!queue_.empty() && queue_.back().kind == InputEvent::Kind::Motion && motion_run_ >= MOTION_RUN) {
    queue_.back() = e;
    return;
  } else {
    motion_run_ = !queue_.empty() && queue_.back().kind == InputEvent::Kind::Motion ? motion_run_ + 1 : 1;
  }
  queue_.push_back(e);
}

void InputQueue::push_asked_motion(double x, double y, double time) {
  const bool moved = moved_since_motion_;
  double last_x = state_.x, last_y = state_.y;
  for (auto it = queue_.rbegin(); it != queue_.rend(); ++it)
    if (it->kind == InputEvent::Kind::Motion) {
      last_x = it->x;
      last_y = it->y;
      break;
    }
  if (x + state_.origin_x != last_x || y + state_.origin_y != last_y) {
    InputEvent e = InputEvent::motion(x, y);
    e.time = time;
    push(e);
  }
  moved_since_motion_ = moved;
}

void InputQueue::set_window_origin(double x, double y) {
  if (x != state_.origin_x || y != state_.origin_y) moved_since_motion_ = true;
  state_.origin_x = x;
  state_.origin_y = y;
}

void InputQueue::set_start(double x, double y, bool inside, bool focused) {
  state_.pointer_known = true;
  state_.x = x + state_.origin_x;
  state_.y = y + state_.origin_y;
  state_.inside = inside;
  state_.focused = focused;
}

std::vector<InputEvent> InputQueue::take_frame() {
  std::vector<InputEvent> out;
  std::array<bool, InputState::BUTTONS> button_changed{};
  std::bitset<InputState::KEYS> key_changed;
  bool buttons_changed = false, moved = false, scrolled = false, key_pressed = false, typed = false;
  // The last press of a shortcut (Control or Super with a key) this frame took, and how many events after it
  // are taps of the same shortcut that come along.
  std::optional<InputEvent> chord;
  size_t taps_left = 0;
  if (since_button_ < KEYS_AFTER_CLICK) ++since_button_;
  if (since_edit_end_ < KEYS_AFTER_EDIT) ++since_edit_end_;
  const auto keys_wait = [&] { return since_button_ < KEYS_AFTER_CLICK || since_edit_end_ < KEYS_AFTER_EDIT; };
  while (!queue_.empty()) {
    const InputEvent e = queue_.front();
    bool later = false;
    switch (e.kind) {
      // The toolkit takes one pointer position a frame: a press is seen where it happened, the drop target
      // under a release was hovered in the frame before, and the wheel turns where the pointer was.
      case InputEvent::Kind::Motion: later = buttons_changed || scrolled; break;
      case InputEvent::Kind::Button:
        later = moved || (is_button(e.code) && e.action != GLFW_REPEAT && button_changed[size_t(e.code)]);
        break;
      // One state a frame per key: a tap is down in one frame and up in the next.
      case InputEvent::Kind::Key:
        later = (is_key(e.code) && e.action != GLFW_REPEAT && key_changed[size_t(e.code)]) || keys_wait() ||
                (typed && e.action == GLFW_PRESS && drops_text(e.code));
        break;
      // A text field takes the frame's characters before its keys: a character typed after a key waits.
      case InputEvent::Kind::Text: later = key_pressed || keys_wait(); break;
      case InputEvent::Kind::Scroll:
      case InputEvent::Kind::Focus:
      case InputEvent::Kind::Enter: break;
    }
    // The program's shortcuts read every press, the toolkit only the frame's state: more taps of the shortcut
    // the frame took run in it, so that a burst of undos lands at once instead of one step a frame, each drawn.
    // A text field's keys keep their frames.
    if (later && taps_left == 0 && chord && e.kind == InputEvent::Kind::Key && !text_focus_ && !keys_wait() &&
        !typed && !buttons_changed)
      taps_left = next_tap(queue_, *chord);
    if (later && taps_left == 0) break;
    if (taps_left > 0) --taps_left;
    queue_.pop_front();
    if (is_chord_press(e)) chord = e;
    else if (e.kind == InputEvent::Kind::Key && e.action == GLFW_PRESS && !is_modifier(e.code)) chord.reset();
    switch (e.kind) {
      case InputEvent::Kind::Motion: moved = true; break;
      case InputEvent::Kind::Button:
        if (is_button(e.code) && e.action != GLFW_REPEAT) {
          button_changed[size_t(e.code)] = true;
          buttons_changed = true;
          since_button_ = 0;
        }
        break;
      case InputEvent::Kind::Key:
        if (is_key(e.code) && e.action != GLFW_REPEAT) key_changed[size_t(e.code)] = true;
        if (e.action != GLFW_RELEASE) key_pressed = true;
        if (e.action == GLFW_PRESS && text_focus_ &&
            (e.code == GLFW_KEY_ENTER || e.code == GLFW_KEY_KP_ENTER || e.code == GLFW_KEY_TAB ||
             e.code == GLFW_KEY_ESCAPE))
          since_edit_end_ = 0;
        break;
      case InputEvent::Kind::Scroll: scrolled = true; break;
      case InputEvent::Kind::Text: typed = true; break;
      default: break;
    }
    apply(state_, e);
    out.push_back(e);
  }
  return out;
}

std::vector<Vec2f> pointer_path_of(const std::vector<InputEvent>& events, double window_x, double window_y) {
  std::vector<Vec2f> out;
  for (const InputEvent& e : events)
    if (e.kind == InputEvent::Kind::Motion)
      out.push_back({static_cast<float>(e.x - window_x), static_cast<float>(e.y - window_y)});
  return out;
}

float ToolkitClock::step(double now, const std::vector<InputEvent>& events) {
  constexpr double LEAST = 1e-4;  // the toolkit asks for time to move on every frame
  double t = now;
  if (!events.empty()) t = std::min(now, events.back().time);
  if (last_ < 0) {
    last_ = t;
    return 1.0f / 60.0f;
  }
  t = std::max(t, last_ + LEAST);
  const double step = t - last_;
  last_ = t;
  return static_cast<float>(step);
}

FrameInput frame_input_of(const std::vector<InputEvent>& events, const InputState& state) {
  FrameInput f;
  for (const InputEvent& e : events)
    if (e.kind == InputEvent::Kind::Key)
      if (auto k = key_event_from_glfw(e.code, e.mods, e.action)) f.events.push_back(*k);
  f.held = modifiers_from_glfw(state.mods());
  f.pointer_held = state.any_button();
  f.any_event = !events.empty();
  return f;
}

void feed_toolkit(const std::vector<InputEvent>& events, const InputState& state, ImGuiIO& io, double window_x,
                  double window_y) {
  io.MousePos = state.pointer_known && (state.inside || state.focused)
                    ? ImVec2(static_cast<float>(state.x - window_x), static_cast<float>(state.y - window_y))
                    : ImVec2(-FLT_MAX, -FLT_MAX);
  for (int i = 0; i < InputState::BUTTONS && i < IM_ARRAYSIZE(io.MouseDown); ++i)
    io.MouseDown[i] = state.buttons[size_t(i)];
  for (int k = 0; k < InputState::KEYS && k < IM_ARRAYSIZE(io.KeysDown); ++k) io.KeysDown[k] = state.keys[size_t(k)];
  const int mods = state.mods();
  io.KeyCtrl = (mods & GLFW_MOD_CONTROL) != 0;
  io.KeyShift = (mods & GLFW_MOD_SHIFT) != 0;
  io.KeyAlt = (mods & GLFW_MOD_ALT) != 0;
  io.KeySuper = (mods & GLFW_MOD_SUPER) != 0;
  for (const InputEvent& e : events) {
    switch (e.kind) {
      case InputEvent::Kind::Scroll:
        io.MouseWheelH += static_cast<float>(e.x);
        io.MouseWheel += static_cast<float>(e.y);
        break;
      case InputEvent::Kind::Text: io.AddInputCharacter(static_cast<unsigned>(e.code)); break;
      case InputEvent::Kind::Focus: io.AddFocusEvent(e.code != 0); break;
      default: break;
    }
  }
}
