#pragma once
// The window runner: opens the main window with the chosen renderer, builds the application in it and runs
// its frames until the window closes.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/frame_input.h"
#include "shell/icon.h"
#include "shell/repaint.h"

class UiRenderer;

enum class Renderer { Gpu, OpenGl };

struct WindowOptions {
  std::string title = "Kestrava";
  int inner_width = 1360;
  int inner_height = 860;
  int min_width = 960;
  int min_height = 600;
  bool decorations = false;   // the application draws its own edges and buttons
  bool drag_and_drop = true;
  std::optional<IconImage> icon;
};

// NoDisplay: the window system could not be reached at all (no display to open), not a graphics card fault.
enum class RunErrorKind { Window, EventLoop, GpuRenderer, OpenGl, NoDisplay };

struct RunError {
  RunErrorKind kind;
  std::string text;
  std::string debug() const;  // kind and text, for the exit line on standard error
};

// Absent on success.
using RunResult = std::optional<RunError>;

// The window description that start-up hands to run_window; the icon is decoded from the embedded PNG.
WindowOptions main_window_options();

// `args` are the program's arguments as given, the program's own path first.
RunResult run_window(const WindowOptions& options, Renderer renderer, std::vector<std::string> args = {});

// What the application may ask of the window during a frame (interface thread only).
class WindowContext {
 public:
  virtual ~WindowContext() = default;
  // The interface's input clock in seconds.
  virtual double time() const = 0;
  virtual void request_repaint() = 0;
  virtual void request_repaint_after(double seconds) = 0;
  // Closes the window after this frame (the close request itself goes to the application first).
  virtual void close() = 0;
  virtual void minimize() = 0;
  virtual void toggle_maximize() = 0;
  // A close request of the window since the previous frame (read and cleared).
  virtual bool take_close_request() = 0;
  // Paths dropped on the window since the previous frame (read and cleared).
  virtual std::vector<std::string> take_dropped_files() = 0;
  // This frame's input: key events (chords take theirs as consumed), modifiers, pointer, drops.
  virtual FrameInput& input() = 0;
  // A widget that takes text holds the keyboard focus.
  virtual bool text_focus() const = 0;
  virtual void set_title(const std::string& title) = 0;
  virtual bool minimized() const = 0;
  virtual void restore() = 0;
  virtual void focus() = 0;
  virtual void request_attention() = 0;
  // Undoes a close asked for in this frame: only the application's own decision closes the window.
  virtual void cancel_close() = 0;
  virtual bool full_screen() const = 0;
  virtual void set_full_screen(bool on) = 0;
  // The interface scale.
  virtual float pixels_per_point() const = 0;
  // Short name of the renderer drawing the window ("vulkan" or "opengl").
  virtual const char* renderer_name() const = 0;
  // The renderer, for the textures the interface draws (the canvas, previews, thumbnails).
  virtual UiRenderer& renderer() = 0;
  // The renderer when the window draws through one; none for windows without a display.
  virtual UiRenderer* renderer_if_any() { return nullptr; }
  // The undecorated window moves and resizes itself: its outer rectangle on the screen (x, y, width, height)
  // and whether the system shows it maximized. Windows that cannot tell report a maximized-free zero rectangle.
  virtual bool maximized() const { return false; }
  virtual std::array<int, 4> window_rect() const { return {0, 0, 0, 0}; }
  virtual void set_window_rect(const std::array<int, 4>&) {}
  // A pointer shape of the program's own for this frame (RGBA8 rows, hot spot; the pixels outlive the window);
  // the toolkit's shapes come back in the first frame that asks for none.
  virtual void set_custom_cursor(int width, int height, int hot_x, int hot_y, const uint8_t* rgba) {
    (void)width, (void)height, (void)hot_x, (void)hot_y, (void)rgba;
  }
  // Runs `work` on the interface thread once the window's first frame went to the screen (at once after that, and
  // in windows without a display): start-up work that would slow that frame. Dropped when the window closes first.
  virtual void after_first_frame(std::function<void()> work) { work(); }
};

