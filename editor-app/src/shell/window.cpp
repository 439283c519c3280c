#include "shell/window.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <stb/stb_image.h>

#include <atomic>
#include <utility>
#include <cmath>
#include <limits>
#include "shell/prof.h"
#include <map>
#include <memory>
#include <variant>

#include "shell/embedded_assets.h"
#include "shell/event_pump.h"
#include "shell/gl_renderer.h"
#include "shell/imgui_ini.h"
#include "shell/input_queue.h"
#include "kit/theme.h"
#include "shell/logfile.h"
#include "shell/storage.h"
#include "shell/vk_renderer.h"
#include "shell/window_app.h"

namespace {

constexpr double AUTO_SAVE_SECONDS = 30.0;
constexpr float CLEAR_COLOUR[4] = {8.0f / 255.0f, 8.0f / 255.0f, 8.0f / 255.0f, 180.0f / 255.0f};
// Frames drawn after an input event: the interface settles hover and layout on the frame after the event.
constexpr int FRAMES_AFTER_INPUT = 2;

std::atomic<bool> g_repaint_posted{false};
std::atomic<bool> g_window_alive{false};

// State of one window run, reached from the GLFW callbacks through the window's user pointer.
class Runner final : public WindowContext {
 public:
  GLFWwindow* window = nullptr;
  UiRenderer* renderer_ = nullptr;
  int frames_wanted = 1;
  double repaint_at = std::numeric_limits<double>::infinity();
  bool close_requested = false;
  bool closing = false;
  std::vector<std::string> dropped;
  FrameInput pending;  // drops and close requests collected by the callbacks since the last frame
  FrameInput frame;    // what the current frame reads
  // Pointer, buttons, keys and text in the order they came, taken a frame's worth at a time.
  InputQueue queue;
  std::vector<InputEvent> frame_events;
  ToolkitClock clock;
  bool is_full_screen = false;
  int windowed[4] = {0, 0, 0, 0};  // position and size before full screen
  // The program's own pointer shapes: asked for this frame, shown now, made once per picture.
  const uint8_t* cursor_asked = nullptr;
  const uint8_t* cursor_shown = nullptr;
  std::map<const uint8_t*, GLFWcursor*> cursors;
  GLFWimage cursor_image{};
  int cursor_hot[2] = {0, 0};
  // Work waiting for the first frame to be presented; none once it was.
  bool first_presented = false;
  std::vector<std::function<void()>> after_first;

  void after_first_frame(std::function<void()> work) override {
    if (first_presented) work();
    else after_first.push_back(std::move(work));
  }
  void first_frame_presented() {
    if (std::exchange(first_presented, true)) return;
    for (auto& work : std::exchange(after_first, {})) work();
  }

  void set_custom_cursor(int width, int height, int hot_x, int hot_y, const uint8_t* rgba) override {
    cursor_asked = rgba;
    cursor_image = GLFWimage{width, height, const_cast<unsigned char*>(rgba)};
    cursor_hot[0] = hot_x;
    cursor_hot[1] = hot_y;
  }
  // After the frame's drawing: the shape asked for replaces the toolkit's until a frame asks for none.
  void apply_custom_cursor() {
    ImGuiIO& io = ImGui::GetIO();
    if (cursor_asked) {
      GLFWcursor*& c = cursors[cursor_asked];
      if (!c) c = glfwCreateCursor(&cursor_image, cursor_hot[0], cursor_hot[1]);
      if (c && cursor_shown != cursor_asked) glfwSetCursor(window, c);
      if (c) {
        io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
        cursor_shown = cursor_asked;
      }
    } else if (cursor_shown) {
      io.ConfigFlags &= ~ImGuiConfigFlags_NoMouseCursorChange;
      cursor_shown = nullptr;
    }
    cursor_asked = nullptr;
  }
  void destroy_cursors() {
    for (auto& [pixels, c] : cursors)
      if (c) glfwDestroyCursor(c);
    cursors.clear();
  }

  double time() const override { return ImGui::GetTime(); }
  void request_repaint() override { frames_wanted = std::max(frames_wanted, 1); }
  void request_repaint_after(double seconds) override {
    repaint_at = std::min(repaint_at, glfwGetTime() + std::max(seconds, 0.0));
  }
  void close() override { closing = true; }
  void minimize() override { glfwIconifyWindow(window); }
  void toggle_maximize() override {
    if (glfwGetWindowAttrib(window, GLFW_MAXIMIZED)) glfwRestoreWindow(window);
    else glfwMaximizeWindow(window);
  }
  bool take_close_request() override { return std::exchange(close_requested, false); }
  bool maximized() const override { return glfwGetWindowAttrib(window, GLFW_MAXIMIZED) != 0; }
  std::array<int, 4> window_rect() const override {
    std::array<int, 4> r{};
    glfwGetWindowPos(window, &r[0], &r[1]);
    glfwGetWindowSize(window, &r[2], &r[3]);
    return r;
  }
  void set_window_rect(const std::array<int, 4>& r) override {
    glfwSetWindowPos(window, r[0], r[1]);
    glfwSetWindowSize(window, r[2], r[3]);
  }
  std::vector<std::string> take_dropped_files() override { return std::exchange(frame.dropped, {}); }
  FrameInput& input() override { return frame; }
  bool text_focus() const override { return ImGui::GetCurrentContext() && ImGui::GetIO().WantTextInput; }
  void set_title(const std::string& title) override { glfwSetWindowTitle(window, title.c_str()); }
  bool minimized() const override { return glfwGetWindowAttrib(window, GLFW_ICONIFIED) != 0; }
  void restore() override { glfwRestoreWindow(window); }
  void focus() override { glfwFocusWindow(window); }
  void request_attention() override { glfwRequestWindowAttention(window); }
  void cancel_close() override {
    closing = false;
    glfwSetWindowShouldClose(window, GLFW_FALSE);
  }
  bool full_screen() const override { return is_full_screen; }
  void set_full_screen(bool on) override {
    if (on == is_full_screen) return;
    if (on) {
      GLFWmonitor* monitor = glfwGetPrimaryMonitor();
      const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
      if (!mode) return;
      glfwGetWindowPos(window, &windowed[0], &windowed[1]);
      glfwGetWindowSize(window, &windowed[2], &windowed[3]);
      glfwSetWindowMonitor(window, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
    } else {
      glfwSetWindowMonitor(window, nullptr, windowed[0], windowed[1], windowed[2], windowed[3], GLFW_DONT_CARE);
    }
    is_full_screen = on;
  }
  float pixels_per_point() const override {
    float sx = 1.0f, sy = 1.0f;
    glfwGetWindowContentScale(window, &sx, &sy);
    return sx > 0.0f ? sx : 1.0f;
  }

  // Takes the next frame's events from the queue into the frame's input, with what the callbacks collected.
  void begin_frame_input() {
    if (queue.empty()) ask_pointer_after_move();
    queue.set_text_focus(ImGui::GetIO().WantTextInput);
    frame_events = queue.take_frame();
    FrameInput collected = std::exchange(pending, {});
    frame = frame_input_of(frame_events, queue.state());
    frame.dropped = std::move(collected.dropped);
    frame.any_event = frame.any_event || collected.any_event;
  }
  // After the toolkit's platform glue began its frame: the queued state in place of the live one it read.
  void feed_frame_input() {
    ImGuiIO& io = ImGui::GetIO();
    int wx = 0, wy = 0;
    glfwGetWindowPos(window, &wx, &wy);
    feed_toolkit(frame_events, queue.state(), io, wx, wy);
    frame.pointer_path = pointer_path_of(frame_events, wx, wy);
    io.DeltaTime = clock.step(glfwGetTime(), frame_events);
  }
  // The pointer where it is now, when the window moved under it since its last motion.
  void ask_pointer_after_move() {
    if (!queue.moved_since_motion()) return;
    double x = 0, y = 0;
    glfwGetCursorPos(window, &x, &y);
    queue.push_asked_motion(x, y, glfwGetTime());
    if (!queue.empty()) input_seen();
  }
  void queue_input(InputEvent e) {
    e.time = glfwGetTime();
    queue.push(e);
    input_seen();
  }
  const char* renderer_name() const override { return renderer_ ? renderer_->name() : ""; }
  UiRenderer& renderer() override { return *renderer_; }
  UiRenderer* renderer_if_any() override { return renderer_; }

  void input_seen() {
    frames_wanted = std::max(frames_wanted, FRAMES_AFTER_INPUT);
    pending.any_event = true;
  }
};

Runner* runner_of(GLFWwindow* w) { return static_cast<Runner*>(glfwGetWindowUserPointer(w)); }

// The toolkit's platform glue installs none of its own: its input goes through the runner's queue.
void install_callbacks(GLFWwindow* w) {
  glfwSetWindowCloseCallback(w, [](GLFWwindow* win) {
    // The application decides: it may ask about unsaved work first.
    glfwSetWindowShouldClose(win, GLFW_FALSE);
    Runner* r = runner_of(win);
    r->close_requested = true;
    r->input_seen();
  });
  glfwSetCursorPosCallback(w, [](GLFWwindow* win, double x, double y) {
    runner_of(win)->queue_input(InputEvent::motion(x, y));
  });
  glfwSetMouseButtonCallback(w, [](GLFWwindow* win, int button, int action, int mods) {
    // A release that ends the drag of the window itself happens where the pointer is, not where it was last seen.
    runner_of(win)->ask_pointer_after_move();
    runner_of(win)->queue_input(InputEvent::button(button, action, mods));
  });
  glfwSetScrollCallback(w, [](GLFWwindow* win, double dx, double dy) {
    runner_of(win)->queue_input(InputEvent::scroll(dx, dy));
  });
  glfwSetKeyCallback(w, [](GLFWwindow* win, int key, int, int action, int mods) {
    runner_of(win)->queue_input(InputEvent::key(key, action, mods));
  });
  glfwSetCharCallback(w, [](GLFWwindow* win, unsigned int c) { runner_of(win)->queue_input(InputEvent::text(c)); });
  glfwSetWindowFocusCallback(w, [](GLFWwindow* win, int focused) {
    runner_of(win)->queue_input(InputEvent::focus(focused != 0));
  });
  glfwSetCursorEnterCallback(w, [](GLFWwindow* win, int entered) {
    runner_of(win)->queue_input(InputEvent::enter(entered != 0));
  });
  // The program moves its own window while a drag's motions may still wait: they are kept on the screen.
  glfwSetWindowPosCallback(w, [](GLFWwindow* win, int x, int y) { runner_of(win)->queue.set_window_origin(x, y); });
  glfwSetFramebufferSizeCallback(w, [](GLFWwindow* win, int, int) { runner_of(win)->input_seen(); });
  glfwSetWindowRefreshCallback(w, [](GLFWwindow* win) { runner_of(win)->request_repaint(); });
  glfwSetDropCallback(w, [](GLFWwindow* win, int count, const char** paths) {
    Runner* r = runner_of(win);
    for (int i = 0; i < count; ++i) r->pending.dropped.emplace_back(paths[i]);
    r->input_seen();
  });
}

bool ensure_glfw() {
  static bool ok = [] {
    glfwSetErrorCallback([](int, const char*) {});  // failures are reported through return values
    return glfwInit() == GLFW_TRUE;
  }();
  return ok;
}

void save_all(WindowApp& app, Storage& storage, WindowContext& window) {
  size_t size = 0;
  const char* ini = ImGui::SaveIniSettingsToMemory(&size);
  storage.set("imgui", std::string(ini, size));
  app.save(storage);
  if (auto r = storage.flush(); !r) {
    app.save_failed(window, storage.file() ? storage.file()->string() : std::string(), r.error());
  } else {
    app.save_succeeded();
  }
}

}  // namespace

std::string RunError::debug() const {
  const char* k = "Window";
  switch (kind) {
    case RunErrorKind::Window: k = "Window"; break;
    case RunErrorKind::EventLoop: k = "EventLoop"; break;
    case RunErrorKind::GpuRenderer: k = "GpuRenderer"; break;
    case RunErrorKind::OpenGl: k = "OpenGl"; break;
    case RunErrorKind::NoDisplay: k = "NoDisplay"; break;
  }
  return std::string(k) + "(\"" + text + "\")";
}

void post_repaint() {
  // A request the loop has not taken yet has woken it already: the loop takes the flag only after the wait ends
  // (or instead of waiting), so the frame it draws comes after every request made before.
  if (g_repaint_posted.exchange(true, std::memory_order_acq_rel)) return;
  if (!g_window_alive.load(std::memory_order_acquire)) return;
  EventPump::wake();
  glfwPostEmptyEvent();
}

std::optional<IconImage> decode_icon(const uint8_t* png, size_t size) {
  if (!png || size == 0 || size > static_cast<size_t>(std::numeric_limits<int>::max())) return std::nullopt;
  int w = 0, h = 0, channels = 0;
  // Any pixel layout comes out as 8-bit RGBA.
  stbi_uc* px = stbi_load_from_memory(png, static_cast<int>(size), &w, &h, &channels, 4);
  if (!px) return std::nullopt;
  IconImage icon;
  icon.width = w;
  icon.height = h;
  icon.rgba.assign(px, px + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  stbi_image_free(px);
  return icon;
}

WindowOptions main_window_options() {
  WindowOptions o;
  auto png = assets::icon_png();
  o.icon = decode_icon(png.data(), png.size());
  return o;
}

RunResult run_window(const WindowOptions& given, Renderer renderer_kind, std::vector<std::string> args) {
  const WindowOptions options = given;
  if (!ensure_glfw()) return RunError{RunErrorKind::NoDisplay, "no display could be opened"};

  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_DECORATED, options.decorations ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHintString(GLFW_X11_CLASS_NAME, "kestrava");
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "kestrava");
  if (renderer_kind == Renderer::Gpu) {
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
  } else {
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  }
  GLFWwindow* window = glfwCreateWindow(options.inner_width, options.inner_height, options.title.c_str(), nullptr, nullptr);
  if (!window) {
    const char* desc = nullptr;
    glfwGetError(&desc);
    std::string text = desc ? desc : "the window could not be created";
    return RunError{renderer_kind == Renderer::OpenGl ? RunErrorKind::OpenGl : RunErrorKind::Window, text};
  }
  glfwSetWindowSizeLimits(window, options.min_width, options.min_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
  if (options.icon) {
    GLFWimage img{options.icon->width, options.icon->height, const_cast<unsigned char*>(options.icon->rgba.data())};
    glfwSetWindowIcon(window, 1, &img);
  }

  Runner runner;
  runner.window = window;
  glfwSetWindowUserPointer(window, &runner);
  install_callbacks(window);
  if (!options.drag_and_drop) glfwSetDropCallback(window, nullptr);

  IMGUI_CHECKVERSION();
  ImGuiContext* imgui = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the interface's memory lives in the storage file
  io.LogFilename = nullptr;

  auto settings_dir = app_folder();
  Storage storage = Storage::open(settings_dir ? std::optional(*settings_dir / "settings.ron") : std::nullopt);
  if (auto ini = storage.get("imgui")) {
    // The library's reader trusts its input; a damaged value would crash every start.
    const std::string safe = sanitize_imgui_ini(*ini);
    if (safe.size() != ini->size()) logfile::log("interface memory: damaged sections dropped");
    ImGui::LoadIniSettingsFromMemory(safe.data(), safe.size());
  }

  std::unique_ptr<UiRenderer> renderer;
  auto fail = [&](RunError e) -> RunResult {
    renderer.reset();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext(imgui);
    glfwDestroyWindow(window);
    return e;
  };
  if (renderer_kind == Renderer::Gpu) {
    ImGui_ImplGlfw_InitForVulkan(window, false);
    auto made = create_vulkan_renderer(window);
    if (auto* e = std::get_if<std::string>(&made)) return fail(RunError{RunErrorKind::GpuRenderer, *e});
    renderer = std::move(std::get<std::unique_ptr<UiRenderer>>(made));
  } else {
    ImGui_ImplGlfw_InitForOpenGL(window, false);
    auto made = create_gl_renderer(window);
    if (auto* e = std::get_if<std::string>(&made)) return fail(RunError{RunErrorKind::OpenGl, *e});
    renderer = std::move(std::get<std::unique_ptr<UiRenderer>>(made));
  }
  runner.renderer_ = renderer.get();
  g_window_alive.store(true, std::memory_order_release);

  CreationContext cc{runner, &storage, renderer->device(), std::move(args)};
  std::unique_ptr<WindowApp> app = create_window_app(cc);
  if (!renderer->upload_fonts()) {
    app.reset();
    g_window_alive.store(false, std::memory_order_release);
    return fail(RunError{renderer_kind == Renderer::Gpu ? RunErrorKind::GpuRenderer : RunErrorKind::OpenGl,
                         "the font atlas could not be uploaded"});
  }
  glfwShowWindow(window);
  {
    int wx = 0, wy = 0;
    glfwGetWindowPos(window, &wx, &wy);
    runner.queue.set_window_origin(wx, wy);
    double px = 0, py = 0;
    glfwGetCursorPos(window, &px, &py);
    runner.queue.set_start(px, py, glfwGetWindowAttrib(window, GLFW_HOVERED) != 0,
                           glfwGetWindowAttrib(window, GLFW_FOCUSED) != 0);
  }

  RunResult result;
  EventPump events;
  double next_save = glfwGetTime() + AUTO_SAVE_SECONDS;
  while (!runner.closing) {
    // Wait for input, a repaint request, a timed repaint or the next auto-save.
    const double now = glfwGetTime();
    if (g_repaint_posted.exchange(false, std::memory_order_acq_rel)) runner.request_repaint();
    // Input still queued is drawn without waiting, a frame for each state it passes through.
    if (!runner.queue.empty()) runner.frames_wanted = std::max(runner.frames_wanted, FRAMES_AFTER_INPUT);
    if (runner.frames_wanted > 0 || now >= runner.repaint_at) {
      events.poll();
    } else {
      double until = std::min(runner.repaint_at, next_save);
      events.wait(std::max(until - now, 0.001));
      if (g_repaint_posted.exchange(false, std::memory_order_acq_rel)) runner.request_repaint();
    }
    const double t = glfwGetTime();
    if (t >= next_save) {
      save_all(*app, storage, runner);
      next_save = t + AUTO_SAVE_SECONDS;
    }
    if (runner.frames_wanted <= 0 && t < runner.repaint_at && !runner.close_requested) continue;
    runner.frames_wanted = std::max(runner.frames_wanted - 1, 0);
    if (t >= runner.repaint_at) runner.repaint_at = std::numeric_limits<double>::infinity();

    // Names of other scripts shown in the last frame: their glyphs are baked before this one.
    if (theme::fonts_outdated()) {
      theme::rebuild_fonts();
      if (!renderer->upload_fonts()) logfile::log("the font atlas could not be uploaded again");
    }
    renderer->new_frame();
    runner.begin_frame_input();
    ImGui_ImplGlfw_NewFrame();
    runner.feed_frame_input();
    ImGui::NewFrame();
    app->logic(runner);
    app->ui(runner);
    runner.apply_custom_cursor();
    ImGui::Render();
    if (theme::fonts_outdated()) runner.request_repaint();
    if (!renderer->render(ImGui::GetDrawData(), CLEAR_COLOUR)) {
      result = RunError{renderer_kind == Renderer::Gpu ? RunErrorKind::GpuRenderer : RunErrorKind::OpenGl,
                        "the renderer stopped"};
      break;
    }
    prof::frame_rendered();
    runner.first_frame_presented();
  }

  save_all(*app, storage, runner);
  app->on_exit();
  app.reset();
  g_window_alive.store(false, std::memory_order_release);
  renderer.reset();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext(imgui);
  runner.destroy_cursors();
  glfwDestroyWindow(window);
  return result;
}
