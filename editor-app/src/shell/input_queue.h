#pragma once
// The window system's input events kept in the order they came and handed to the interface a frame at a time.
// The toolkit reads buttons, keys and the pointer as one state per frame, so a press and a release (or a press, a
// motion and a release) that came between two frames would be lost or merged into one place. A frame takes the
// events up to the first that would change again what that frame already changed; the rest wait for the next
// frames, so however long a frame takes, every change is seen, in order, where it happened. Taps of one shortcut
// that follow each other are the exception: the program reads every press, so they come in one frame (a burst of
// undos lands at once, not a step a frame), except while a text field holds the keyboard. Keys and text that
// follow a click wait a few frames: the field or menu the click opens takes the keyboard only frames later; so do
// those after a key that ends the edit of a text field, which the field hands over only the frame after.
#include <array>
#include <bitset>
#include <cstdint>
#include <deque>
#include <vector>

#include "kit/frame_input.h"

struct ImGuiIO;

struct InputEvent {
  enum class Kind : uint8_t { Motion, Button, Scroll, Key, Text, Focus, Enter };
  Kind kind = Kind::Motion;
  double x = 0, y = 0;  // Motion: the pointer in window coordinates (on the screen once queued); Scroll: offsets
  int code = 0;         // Button: the button; Key: the key; Text: the character; Focus, Enter: 1 or 0
  int action = 0;       // Button and Key: the window system's press (1), release (0) or repeat (2)
  int mods = 0;         // Button and Key: the window system's modifier bits
  double time = 0;      // when the window system handed it over, in seconds of its clock

  static InputEvent motion(double x, double y);
  static InputEvent button(int button, int action, int mods = 0);
  static InputEvent scroll(double dx, double dy);
  static InputEvent key(int key, int action, int mods = 0);
  static InputEvent text(unsigned codepoint);
  static InputEvent focus(bool focused);
  static InputEvent enter(bool entered);
};

// The input as the events taken so far left it.
struct InputState {
  static constexpr int BUTTONS = 5;
  static constexpr int KEYS = 512;
  bool pointer_known = false;
  double x = 0, y = 0;  // on the screen: the window may move while the pointer's events wait
  double origin_x = 0, origin_y = 0;  // the window's top left corner on the screen as the last event came
  bool inside = false;   // the pointer is over the window
  bool focused = true;
  std::array<bool, BUTTONS> buttons{};
  std::bitset<KEYS> keys;

  bool any_button() const;
  // The modifiers held, as the window system's bits.
  int mods() const;
};

class InputQueue {
 public:
  // Appends an event. Motions are all kept, so that a stroke follows each of them; a run of more than
  // `MOTION_RUN` motions with nothing between them (a frame loop stalled for seconds) keeps its newest in place
  // of the one before.
  void push(InputEvent e);
  static constexpr size_t MOTION_RUN = 4096;
  // A motion to where the pointer was asked to be after the window moved, unless it is there already; the
  // window system still reports none that keeps the pointer's old place in the window.
  void push_asked_motion(double x, double y, double time);
  // Where the window is on the screen as its events come: the positions of later motions are taken from there.
  void set_window_origin(double x, double y);
  // The window moved since the window system reported the last motion. It reports no motion that keeps the
  // pointer's last reported place in the window, so a pointer that moved with a window the program moves itself
  // must be asked for.
  bool moved_since_motion() const { return moved_since_motion_; }
  bool empty() const { return queue_.empty(); }
  size_t size() const { return queue_.size(); }
  // The events of the next frame, in order, applied to the state; none while what comes next waits for frames.
  std::vector<InputEvent> take_frame();
  // Frames after the one that took a button change before keys and text are handed over again.
  static constexpr int KEYS_AFTER_CLICK = 3;
  // The same after Enter, Tab or Escape in a text field.
  static constexpr int KEYS_AFTER_EDIT = 2;
  // Whether a text field held the keyboard in the frame before the next.
  void set_text_focus(bool on) { text_focus_ = on; }
  const InputState& state() const { return state_; }
  // Where the pointer is and whether the window has the keyboard before any event came (its first frame).
  void set_start(double x, double y, bool inside, bool focused);

 private:
  std::deque<InputEvent> queue_;
  InputState state_;
  int since_button_ = KEYS_AFTER_CLICK;  // frames begun since the last button change was taken
  bool moved_since_motion_ = false;
  bool text_focus_ = false;
  size_t motion_run_ = 0;  // motions at the back of the queue with nothing after them
  int since_edit_end_ = KEYS_AFTER_EDIT;  // frames begun since a key ended a text field's edit
};

// The toolkit's clock over frames that hand over queued input: a frame takes the time its events came, so that a
// double click that waited in the queue behind a slow frame is as quick to the toolkit as it was to the user;
// frames without input take the window system's time. Never goes back.
class ToolkitClock {
 public:
  // The step of the frame at `now` that takes `events`; the first frame's step is a sixtieth of a second.
  float step(double now, const std::vector<InputEvent>& events);

 private:
  double last_ = -1;
};

// The program's input of a frame from its events and the state after them: the key events (repeats included),
// the modifiers and buttons held, whether anything happened.
FrameInput frame_input_of(const std::vector<InputEvent>& events, const InputState& state);

// The places of the frame's motions in the window whose top left corner is at (window_x, window_y) on the screen.
std::vector<Vec2f> pointer_path_of(const std::vector<InputEvent>& events, double window_x, double window_y);

// Writes the state and the frame's events into the toolkit's input, after its platform glue began the frame
// (which reads the window system's live state in their place): pointer, buttons, keys and modifiers, wheel,
// characters and focus. The pointer is given in the window where it is on the screen now (x, y): what the
// program reads of its window's place in the same frame.
void feed_toolkit(const std::vector<InputEvent>& events, const InputState& state, ImGuiIO& io, double window_x,
                  double window_y);
