#pragma once
// Where a feature plugs into the application. A tool, panel, dialog or command is a folder (or file) of its own
// with one `install` function that adds its rows here; `install_features` (features.cpp) calls each of them, one
// line a feature. Features see the application only through the frame's `Context`, never through the App.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/canvas_input.h"
#include "host/dialogs.h"
#include "host/feature_rows.h"
#include "host/library_service.h"
#include "host/registry.h"
#include "host/tab_mode.h"
#include "host/tool_id.h"
#include "host/view_service.h"
#include "kit/commands.h"
#include "kit/view_mapping.h"

class App;
class WindowContext;
class OpHost;
class ClipboardHost;
struct CanvasState;
struct LibraryBrowser;
struct LibraryExportDialog;
struct LibraryExportJob;
struct ModalFrame;
struct OpenDocument;
struct Settings;
struct Shape;
namespace gpu {
class HistogramReadback;
}
namespace tasks {
class TaskList;
}
enum class Mode : uint8_t;
enum class Space : uint8_t;
struct CanvasFill;
enum class SelMode : uint8_t;
struct PerspectiveSettings;
struct RawLayer;
struct DecodedRaw;
struct InFlightDecode;
struct WbRequest;
struct LevelsMessage;

namespace feature {

// Pixels read back from the view: width x height, four floats each.
struct ViewPixels {
  uint64_t width = 0, height = 0;
  std::vector<float> rgba;
  std::vector<float> k{};  // CMYK views: the black plane, one float a pixel; empty when the view has none
};


// What a feature may reach during one frame: the documents, the settings and language, the messages, the
// command queue and the open dialogs. Made by the App for each call; never kept past it.
class Context {
 public:
  Context(App& app, WindowContext& window) : app_(app), window_(&window) {}
  // Where no frame runs: for the tests and the availability test, which only read state, and for the commits
  // of pending edits, which change the documents. `window` and what needs it (toasts) must not be called on it.
  explicit Context(const App& app) : app_(const_cast<App&>(app)), window_(nullptr) {}

  WindowContext& window() const { return *window_; }

  // A feature's own state between frames (one object per type, made on first use), kept by the registry: a
  // feature keeps what it remembers there, never in an App field.
  template <class T>
  T& state() const;

  // Documents, in tab order; the active one is none in the library or without tabs.
  OpenDocument* active_document() const;
  OpenDocument* find_document(uint64_t id) const;
  void for_each_document(const std::function<void(OpenDocument&)>& f) const;
  size_t tab_count() const;

  Settings& settings() const;
  uint8_t lang() const;

  // A short message above the bottom edge (already translated).
  void toast(std::string text, bool error) const;
  // Runs the command at the start of the next frame, as a menu or key would.
  void queue_command(Command c) const;

  // The dialogs open over the window, and the active tool.
  Dialogs& dialogs() const;
  ToolId tool() const;

  // A long image-wide operation runs (its own modal shows it).
  bool operation_running() const;
  // Starts `work` as the background operation under the translated label, in the application's one slot; false
  // (nothing started, the work dropped) while an operation runs. The work returns what the next frame runs
  // with the host; `on_failure` runs when it fails or is stopped.
  bool start_operation(std::string label, std::function<std::function<void(OpHost&)>()> work,
                       std::function<void(OpHost&)> on_failure) const;

  // ---- What the window's dialogs ask of the application.
  // The window's modal frame of this frame: which modal is on top, and the repaint a modal asks for.
  ModalFrame& modal_frame() const;
  std::string command_label(Command c) const;
  bool command_available(Command c) const;
  // Runs the command now, as a menu row does.
  void run_command(Command c) const;
  // What the state-dependent command labels read, language first: equal inputs give equal labels.
  std::array<uint8_t, 7> label_inputs() const;
  // The kind (0..8) of the filter "Repeat" applies again and its menu label names; 255 none.
  void set_last_filter(uint8_t kind) const;
  // The tab that shows the document, if it is still open.
  std::optional<size_t> tab_index(uint64_t document_id) const;
  void close_tab(size_t index, bool force) const;
  // The busy text of the running file write, when one runs.
  std::optional<std::string> file_write_label() const;
  // Saves the tab's document and closes the tab once that save has ended.
  void save_then_close(size_t index) const;
  // The names of the documents with unsaved changes, in tab order.
  std::vector<std::string> unsaved_document_names() const;
  // Saves every unsaved document in turn, then quits.
  void save_all_then_quit() const;
  // Quits without saving.
  void quit_now() const;
  // A new undo budget in gigabytes for the process and every open document.
  void apply_history_gb(uint32_t gb) const;
  // Opens the file as File > Open does (the tab that holds it, or the open queue).
  void open_path(const std::filesystem::path& path) const;
  // A file is being opened or written (a save, not an export).
  bool file_job_running() const;
  // The running background jobs: where a feature starts, finds and ends its own.
  tasks::TaskList& tasks() const;
  // Whether a quit waits for the file being written; the wait is taken (a quit must be asked for again).
  bool take_quit_after_write() const;
  // ---- What the command rows read and do (implemented in host/context_commands.cpp).
  // Some widget holds the keyboard focus (a text field being typed in).
  bool text_focus() const;
  size_t active_tab_index() const;
  size_t guide_count() const;  // of the active tab
  bool content_fill_installed() const;
  // The active layer is a raw layer holding pixels, whose white the white-balance commands set.
  bool active_layer_is_raw() const;
  // Asks the job "white balance" for the active layer (Auto, or a Pick at a point of the layer).
  void white_balance(const WbRequest& request) const;

  // Runs a follow-up command through the executor, as the menu would.
  void execute(Command c) const;
  void push_history(std::string_view label_key) const;
  void commit_pending_edits() const;
  // After a layer edit of the active tab: reduced copy, paint target and the changed flags.
  void layer_edited() const;
  std::string layer_name(std::string_view key) const;
  std::string group_name() const;

  // Files, tabs and the program.
  void pick_files_to_open(bool place_into_active) const;
  void save_document(bool save_as) const;
  void request_quit() const;
  void open_sample_photo() const;
  void close_active_tab() const;
  void activate_tab(size_t index) const;

  // Edits of the active tab. The refusals are message keys.
  std::optional<std::string> open_content_fill() const;
  std::optional<std::string> apply_content_fill() const;
  // Cut, Copy, Copy Merged and Paste (the clipboard feature, services/clipboard_feature.h).
  void copy_to_clipboard(bool merged, bool cut) const;
  void paste_from_clipboard() const;
  // Runs the body with the application as the clipboard commands see it (the operation slot, the tabs, the
  // open queue); files pasted meanwhile join the open queue after it, and an operation slot left empty goes.
  void with_clipboard_host(const std::function<void(ClipboardHost&)>& body) const;
  // What starts named worker threads: empty for the program's own, else the one a test installed.
  const std::function<bool(const std::string& name, std::function<void()> body)>& thread_spawner() const;
  void replace_selection(std::optional<Shape> shape) const;
  // Combines a shape a selection tool made with the active document's selection under the mode and stores the
  // result as one undo step ("h.select", or "h.deselect" when an empty shape clears it under New); nothing
  // when the mode leaves the selection as it is.
  void commit_selection_shape(Shape shape, SelMode mode) const;
  void delete_selected_area() const;
  void duplicate_layers() const;
  void duplicate_layers_to_new_document() const;
  void delete_targeted_layers() const;
  void group_targeted_layers() const;
  void ungroup_active_layer() const;
  std::optional<std::string> flip_layer(bool horizontal) const;
  void invert() const;
  // Image-wide operations (inline or in the operation slot).
  void rotate_image(int quarter_turns) const;  // 1 clockwise, -1 counter-clockwise, 2 half a turn
  void flip_image(bool horizontal) const;
  void crop_to_selection() const;
  // Crops to a frame (image pixels: centre, size, angle in radians) that may be rotated, as one step "h.crop".
  void crop_to_frame(float centre_x, float centre_y, float width, float height, float angle) const;
  void flatten() const;
  void convert_mode(Mode to, std::string_view label_key) const;
  void reduce_to_8_bits() const;
  // Corrects the perspective of the whole active document as one step "h.perspective" (composed with the
  // correction it already carries).
  void apply_perspective(PerspectiveSettings settings) const;
  // The decoded photo of a raw layer: the one the development jobs hold, else decoded now and kept there; none
  // when the photo cannot be decoded.
  std::shared_ptr<const DecodedRaw> decoded_photo(const RawLayer& raw) const;
  // The decoded photos the development jobs hold now, for work on another thread that develops from them.
  std::vector<InFlightDecode> held_decodes() const;
  // Image Size (the resolution set with it when given), Canvas Size (the old image at x, y of the new canvas)
  // and profile conversion: one step each, inline or as the background operation.
  void resize_image(uint64_t width, uint64_t height, std::optional<float> resolution) const;
  void resize_canvas(uint64_t width, uint64_t height, int64_t x, int64_t y, const CanvasFill& fill,
                     std::string fill_name) const;
  void convert_profile(Space to, uint8_t intent) const;

  // The view and the tools.
  void clear_guides() const;
  void toggle_compare(Command c) const;
  void toggle_layers_panel() const;
  void enter_full_screen() const;
  void zoom_step(bool in) const;
  void zoom_actual_size() const;
  void swap_colours() const;
  void default_colours() const;
  // The tool a tool command selects from the current one, with that tool's brush.
  void select_tool(Command c) const;
  // The main and secondary colours of the tool column: three gamma-encoded sRGB floats each, edited in place.
  float* main_colour() const;
  float* secondary_colour() const;

  // ---- The canvas's view (implemented in host/context_view.cpp).
  ViewService& view() const;
  // Sets the zoom keeping the image point under the screen point (x, y) of the active document in place.
  void zoom_view_at(float zoom, float x, float y) const;
  // The canvas's own state between frames, kept by the App; empty until the canvas makes it.
  std::shared_ptr<CanvasState>& canvas_state() const;
  // The levels eyedropper armed by the levels dialog (255 none, 0 black, 1 gray, 2 white, 3 curves point) and a
  // pick at an image point.
  uint8_t levels_picker() const;
  void levels_eyedropper_pick(float x, float y) const;
  // Arms the eyedropper `kind` or, when it is the one armed, disarms it; the document is left alone.
  void toggle_levels_picker(uint8_t kind) const;
  // The outcome of the last levels pick or auto levels, shown under the editors while its layer is active.
  std::optional<LevelsMessage>& levels_message() const;
  // Files are dragged over the window.
  bool files_hovering() const;
  // No background operation runs and no dialog holds the user.
  bool is_free() const;
  const Registry& registry() const;
  // Draws the registered rows of a slot in their order (a panel that holds other panels' sections).
  void draw_panels(PanelSlot slot);
  // Seconds since full screen began (its first frame counts as the start), for the hint's fade.
  double full_screen_seconds() const;
  // The view step of the frame: brings the GPU view of the active document up to date.
  void view_step() const;

  // ---- What the layers panel and the side column change (implemented in host/context_layers.cpp).
  // Names the layer of the active document (nothing when no layer has the id); view and panels follow.
  void rename_layer(uint64_t layer_id, std::string_view name) const;
  // Deletes or duplicates the given layers of the active document, one undo step each.
  void delete_layers(const std::vector<uint64_t>& ids) const;
  void duplicate_layers(const std::vector<uint64_t>& ids) const;
  // Copies the active document's chosen layers into the tab's document, or into a new one without a tab.
  void duplicate_layers_to_document(std::optional<size_t> tab) const;
  // The film-scan panel of the active layer replaces the adjustment controls.
  bool& scan_panel_open() const;
  // ---- What the side column's sections read and mark (implemented in host/context_panels.cpp).
  // A number that changes whenever the active document's view composite changes; none without a composite.
  std::optional<uint64_t> view_generation() const;
  // The canvas shows the active document's first view (from its reduced copy, on the GPU or made on the
  // processors this frame) and its full resolution is still to come: what the side column makes of the document
  // may wait a frame or two, the photo showing first.
  bool first_view_showing() const;
  // The active document's view composite reduced to at most w x h (four floats a pixel, the document's
  // encoding, rows top first); none while no composite can be read back.
  std::optional<ViewPixels> view_pixels(uint64_t w, uint64_t h) const;
  // Starts counting the histogram of the active document's full-resolution view composite on the GPU (every
  // 4th pixel, fewer while a pointer button is held); none when no composite of the whole document is held on
  // the shared device or the GPU reports an error (logged).
  std::shared_ptr<gpu::HistogramReadback> start_view_histogram(bool pointer_held) const;
  // The first change of a slider or drag gesture: true once per gesture (the frame logic ends it when no
  // pointer button is held), so that the gesture pushes one undo step.
  bool begin_gesture_step() const;
  // The active tab's document was edited in a way the view shows (adjustment values, the channel shown).
  void document_view_changed() const;
  // ---- What the raw development panel reads and asks (implemented in host/context_panels.cpp).
  // The decode the development jobs hold for the raw layer's source at its decode kind; none while not read.
  std::shared_ptr<const DecodedRaw> raw_decode(const RawLayer& raw) const;
  // The source's decode is held, or its reading ended without one (it will not come).
  bool raw_source_read(const RawLayer& raw) const;
  // Development work runs or waits: a decode, a development or a white balance.
  bool development_busy() const;
  // Starts the decode job "raw" of the layer's source (nothing when an equal one is known).
  void request_develop(const RawLayer& raw) const;
  // Develops the active document's active raw layer in the reduced copy now, on this thread, so that this frame
  // shows it; false (nothing changed) without a decoded photo or when the development fails.
  bool develop_active_raw_now() const;
  // Development settings were copied (the paste commands have something to paste).
  bool develop_copied() const;
  // The white (chromaticity x, y) an automatic white balance found for the layer's photo and decode, if any.
  std::optional<std::pair<float, float>> auto_white(const RawLayer& raw) const;
  // The colours the view shows in the document rectangle [x0, x1) x [y0, y1), as display sRGB (gamma
  // encoded), rows top first; none when the composite cannot be made.
  std::optional<std::vector<std::array<float, 3>>> view_colours(uint64_t x0, uint64_t y0, uint64_t x1,
                                                                uint64_t y1) const;
  // Loads a channel of the active document as the selection (kind and index as the tab's channel view); Shift
  // adds, Alt takes away.
  void load_channel_as_selection(uint8_t kind, uint8_t index, bool add, bool subtract) const;

  // ---- The library (its service, host/library_service.h).
  LibraryService& library() const;

 private:
  Registry& feature_states() const;
  App& app_;
  WindowContext* window_;
};

template <class T>
T& Context::state() const {
  return feature_states().template state<T>();
}

}  // namespace feature

