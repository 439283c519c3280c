#pragma once
// The main window as the frame's context offers it (`Context::main_window()`): the short messages told above its
// bottom edge, what it knows of the user's input (the keyboard focus, files dragged over it, the last input's time),
// full screen and the modal frame of this frame. The window service (main_window.h) is what answers; a feature sees
// only this face of it.
#include <string>

struct ModalFrame;

namespace feature {

class WindowService {
 public:
  virtual ~WindowService() = default;

  // A short message above the bottom edge (already translated).
  virtual void toast(std::string text, bool error) = 0;
  // Some widget held the keyboard focus (a text field being typed in) as the frame began.
  virtual bool text_focus() const = 0;
  // Files are dragged over the window.
  virtual bool files_hovering() const = 0;
  // The interface time of the last frame with input (a press, a move, a key), for what waits for the user to be
  // idle.
  virtual double last_input_at() const = 0;
  // The active tab's photo alone on the screen, its view kept for the return; nothing without a tab or in full
  // screen already.
  virtual void enter_full_screen() = 0;
  // Seconds since full screen began (its first frame counts as the start), for the hint's fade.
  virtual double full_screen_seconds() = 0;
  // Which modal is on top this frame, and the repaint a modal asks for.
  virtual ModalFrame& modal_frame() = 0;
};

}  // namespace feature
