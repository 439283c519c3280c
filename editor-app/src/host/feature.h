#pragma once
// Where a feature plugs into the application. A tool, panel, dialog or command is a folder (or file) of its own
// with one `install` function that adds its rows here; `install_features` (features.cpp) calls each of them, one
// line a feature. Features see the application only through the frame's `Context`, never through the App.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "host/canvas_input.h"
#include "host/tab_mode.h"
#include "host/tool_id.h"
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

class Dialogs;
class Registry;
enum class PanelSlot : uint8_t;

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
  bool library_shown() const;
  size_t active_tab_index() const;
  size_t guide_count() const;  // of the active tab
  bool library_has_current() const;
  // Development settings were copied and there is a library photo to paste them to while no library job runs.
  bool library_paste_possible() const;
  bool library_job_running() const;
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

  // The view, the library and the tools.
  void clear_guides() const;
  void toggle_compare(Command c) const;
  void toggle_layers_panel() const;
  void enter_full_screen() const;
  void zoom_step(bool in) const;
  void zoom_actual_size() const;
  void request_fit() const;
  void show_library(bool shown) const;
  void copy_develop_from_library() const;
  void paste_develop_to_library() const;
  void pick_library_folder() const;
  void library_select(bool all) const;
  void swap_colours() const;
  void default_colours() const;
  // The tool a tool command selects from the current one, with that tool's brush.
  void select_tool(Command c) const;
  // The main and secondary colours of the tool column: three gamma-encoded sRGB floats each, edited in place.
  float* main_colour() const;
  float* secondary_colour() const;

  // ---- The canvas's view (implemented in host/context_view.cpp). Zoom is screen pixels per image pixel, pan
  // in interface points from the centred position.
  float view_zoom() const;
  void set_view_zoom(float zoom) const;
  Vec2f view_pan() const;
  void set_view_pan(float x, float y) const;
  void pan_view_by(float dx, float dy) const;
  // Sets the zoom keeping the image point under the screen point (x, y) in place.
  void zoom_view_at(float zoom, float x, float y) const;
  float pixels_per_point() const;
  // The canvas's area of this frame, which the zoom commands centre on (x0, y0, x1, y1).
  void set_canvas_rect(float x0, float y0, float x1, float y1) const;
  std::array<float, 4> canvas_rect() const;
  // Whether a fit of the view was asked for; asking takes the request.
  bool take_fit_request() const;
  // The image point under the pointer, for the tools and the status of this frame.
  void set_hover_image_pos(std::optional<std::pair<float, float>> pos) const;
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

  // ---- The library (implemented in host/context_library.cpp).
  // The library browser's state, made on first use.
  LibraryBrowser& library_browser() const;
  // The running library job (add folders, export, paste) and the batch export dialog; empty while none.
  std::shared_ptr<LibraryExportJob>& library_export_job() const;
  std::shared_ptr<LibraryExportDialog>& library_export_dialog() const;
  // The grid's cell size in points, which the size slider changes.
  float& library_cell() const;
  // The sort order the library starts with next time.
  void set_library_sort(uint8_t sort) const;
  // Adds the folders that wait to be added (dropped on the window) to the library.
  void add_waiting_library_folders() const;
  // The program's open or save file browser is open.
  bool file_picker_open() const;
  void set_library_marks(bool set_rating, uint8_t rating, std::optional<std::string> label) const;
  void open_library_photo(int64_t id) const;
  void forget_selected_photos() const;
  // Opens the program's file browser of Open photo.
  void open_file_browser() const;
  // The open document that belongs to the file (either of its two paths), if any.
  OpenDocument* open_document_of_path(const std::filesystem::path& path) const;
  // While the user is idle, redraws the library thumbnails of the open photos that changed.
  void refresh_open_thumbnails_when_idle() const;
  // Acts on the library's folder picker once it has an answer.
  void settle_library_picker() const;

 private:
  Registry& feature_states() const;
  App& app_;
  WindowContext* window_;
};

// ---- Commands.
// One command's place in the program: whether it wants an open document, whether it can run now (reads state
// only) and what it does.
// A command without a row is never available. The general steps (Quit, a busy program, the library view, a
// pending transform and the tab's modes, the document need) are the executor's; a row holds only its own test.
struct CommandRow {
  Command command;
  bool needs_document = false;
  std::function<bool(const Context&)> available{};  // empty: available whenever its document need is met
  std::function<void(Context&)> run{};
  // Its test in the library view; empty: unavailable there.
  std::function<bool(const Context&)> in_library{};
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

struct ToolRow {
  ToolId id;
  Command command;        // the command that selects it
  std::string_view name;  // the printed name, as stored with its brush
  BrushSizing sizing = BrushSizing::None;
  bool keeps_brush = false;  // the tool keeps a brush of its own (see tools/brush_memory.h)
  PointerRing ring = PointerRing::None;
  // The command pressed again while one of these tools is active selects the next of them (after the last, the
  // first); the first is the row's own tool. Empty: the command always selects this tool.
  std::vector<ToolId> cycle{};
  // Choosing it leaves the previous tool's pending edits and gestures alone (looking around is no edit).
  bool navigation = false;
  // Its name and its tooltip in the interface (text keys).
  std::string_view label_key{};
  std::string_view tip_key{};
  // Its button in the tool column, counted from the top. Tools that share a button are a family, in the order
  // of their rows; the button's default is the first.
  uint8_t button = 0;
  // The button offers the tool twice, as a rectangle and as an ellipse (the marquee).
  bool shapes = false;
  // Its group in the tool options bar, after its name; empty: none there (its options have a strip of their own).
  std::function<void(Context&)> options{};
};

// ---- Tool gestures.
// What a tool does with the canvas's pointer. The canvas hands each frame's record to the row of its tool;
// the frame's shortcut step hands Enter, Escape and Delete to a gesture that waits for them.
struct GestureRow {
  ToolId tool;
  // Every frame in which the canvas routes the pointer to this tool.
  std::function<void(Context&, const CanvasInput&)> frame{};
  // Every frame in which the canvas's tool is another one: settles what the gesture left unfinished.
  std::function<void(Context&)> settle{};
  // An outline of this tool waits for Enter, Escape or Delete (the keys then belong to it).
  std::function<bool(const Context&)> waits_for_keys{};
  // A key for the gesture: Enter and Delete only while it waits; Escape also drops a drag in progress.
  std::function<void(Context&, ToolKey)> key{};
  // Draws the gesture's state over the photo, in the frame's mapping.
  std::function<void(Context&, const CanvasInput&)> overlay{};
  // An edit the tool keeps pending on the document (a live gradient): Enter applies it and Escape drops it; both
  // do nothing when none is pending. The executor's settling before a command goes through the registry's
  // pending commits, where the tool registers the same apply.
  std::function<void(Context&)> apply_pending{};
  std::function<void(Context&)> drop_pending{};
  // The pointer shape over the canvas after the frame was routed to the tool; none keeps the canvas's crosshair.
  std::function<std::optional<CanvasCursor>(Context&, const CanvasInput&)> hover_cursor{};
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
enum class PanelSlot : uint8_t {
  // Before the window's layout: brings the GPU view of the active document up to date.
  ViewStage,
  Toolbar,
  ToolOptions,
  // The strip's panels that stand in for the tool options while a free transform, the crop tool or a liquify
  // edit is in use.
  TransformOptions,
  CropOptions,
  LiquifyOptions,
  LibrarySide,
  EditingSide,
  GradePanel,
  Library,
  Canvas,
  FullScreenCanvas,
  // Drawn before the open dialogs (the library's export block).
  LibraryExport,
  // Sections of the editing side column, drawn by the column in its own order.
  SideHistogram,
  SideRawPanel,
  SideScanPanel,
  SideAdjustments,
  SideChannelList,
  SideChannelActions,
  // A presets menu button, drawn by the panel that shows it in its own title row.
  DevelopPresets,
  EditPresets,
  // Sections the raw panel places among its own rows; they edit the panel's working copy (`RawPanelFrame`).
  RawMasksList,
  RawBwPanel,
  // The windows section of an adjustment layer, drawn by the adjustments panel under its controls.
  AdjustWindows,
  // The colour-fringe controls inside the filter dialog; they edit `FilterFringeFrame`'s settings.
  FilterFringes,
};

struct PanelRow {
  PanelSlot slot;
  std::function<void(Context&)> draw;
};

// ---- Dialogs.
// Where a dialog is drawn in the frame: later blocks are drawn after, and so above, earlier ones. The order is
// fixed by the window, not by which dialog opened first.
enum class DialogBlock : uint8_t {
  Palette,
  CloseQuestion,
  QuitQuestion,
  TabSession,  // the active tab's edit sessions; the file pickers are drawn after them
  Export,
  ScanQuestion,
  Profile,
  NewLayer,
  Size,
  Settings,
  Recovery,
};

// A window that holds the user until it closes. The open ones live in `Dialogs`; a command opens one.
class Dialog {
 public:
  virtual ~Dialog() = default;
  virtual DialogBlock block() const = 0;
  // The modal's id, for the window's backdrop and the order of modals ("##export"); empty while the dialog
  // shows no modal of its own (it waits behind a file browser, say).
  virtual std::string_view modal_id() const = 0;
  // While open, tools and most commands pause and the program counts as busy.
  virtual bool holds_user() const { return true; }
  // While open, files being opened wait (their results are not applied and new opens are deferred).
  virtual bool defers_opens() const { return holds_user(); }
  // A command that may still run while the dialog is open.
  virtual bool allows(Command) const { return false; }
  // Draws the dialog; true once it has closed.
  virtual bool draw(Context& cx) = 0;
};

// The same for an edit bound to one tab (a filter dialog, a free transform, liquify): it lives on the tab and
// is drawn only while that tab is active. Its mode says what the rest of the program makes of it; its `allows`
// answers for the tab's commands while it decides (most sessions answer with `mode_allows(mode(), c)`).
class TabSession : public Dialog {
 public:
  DialogBlock block() const override { return DialogBlock::TabSession; }
  virtual TabMode mode() const = 0;
  // While open, the canvas offers it the pointer before the active tool (a free transform's handles); true
  // when it took it. It may close itself meanwhile, and then touches nothing of itself after closing.
  virtual bool canvas_input(Context&, const CanvasInput&) { return false; }
  // Draws what it shows over the photo, in the frame's mapping.
  virtual void canvas_overlay(Context&, const CanvasInput&) {}
  // The pointer shape over the canvas after it took the pointer (a free transform's turn or resize arrows).
  virtual std::optional<CanvasCursor> hover_cursor(const CanvasInput&) const { return std::nullopt; }
  // While open, Undo takes back the session's own last step instead of the document's.
  virtual bool takes_undo() const { return false; }
  virtual void undo_step(Context&) {}
};

// The dialogs open over the window, in the order of their blocks; among one block, in the order they opened.
class Dialogs {
 public:
  Dialog& open(std::unique_ptr<Dialog> dialog);
  // The first open dialog of a type, if any.
  template <class T>
  T* find() const {
    for (const auto& d : open_)
      if (!d.closed)
        if (auto* t = dynamic_cast<T*>(d.dialog.get())) return t;
    return nullptr;
  }
  bool any_open() const;
  // The one test of "a dialog holds the user".
  bool holds_user() const;
  bool defers_opens() const;
  // Whether every open dialog lets the command through.
  bool allow(Command c) const;
  // The id of the modal drawn last; empty when none is shown.
  std::string_view topmost_id() const;
  // Closes the dialog at once (while the dialogs are being drawn, it is dropped at the end of the draw).
  void close(const Dialog& dialog);
  template <class T>
  void close_all_of() {
    while (T* t = find<T>()) close(*t);
  }
  // Draws each open dialog of the blocks first to last, in order, and drops the ones that closed; the block
  // TabSession draws the active tab's sessions in their order of opening.
  void draw(Context& cx, DialogBlock first = DialogBlock::Palette, DialogBlock last = DialogBlock::Recovery);
  void close_all();

 private:
  struct Entry {
    std::unique_ptr<Dialog> dialog;
    bool closed = false;
  };
  void drop_closed();
  void draw_tab_sessions(Context& cx);
  std::vector<Entry> open_;
  bool drawing_ = false;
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
  std::function<bool(Context&, const CanvasInput&, ToolId tool, std::optional<CanvasCursor>& cursor)> frame;
  // Drawn over the photo in the frame's mapping, after the view and the haze veil, in the claim order.
  std::function<void(Context&, const CanvasInput&)> overlay{};
  // Enter, Escape or Delete while the row holds them (a polygon being drawn, a mask being drawn or chosen).
  std::function<bool(const Context&, ToolKey)> holds_key{};
  std::function<void(Context&, ToolKey)> key{};
};

// The row of an eyedropper at `place`: while `armed` it takes the pointer, shows the crosshair and hands the
// press on the photo to `click` (image pixels).
ClaimRow pick_claim(std::string_view place, std::function<bool(const Context&)> armed,
                    std::function<void(Context&, float x, float y)> click);

// Offers the frame's pointer to every row in the claim order; true when one took it, with the shape it asked.
bool route_claims(Context& cx, const CanvasInput& input, ToolId tool, std::optional<CanvasCursor>& cursor);
// The same for the rows of one place only.
bool claim_at(Context& cx, std::string_view place, const CanvasInput& input, ToolId tool,
              std::optional<CanvasCursor>& cursor);
void draw_claims(Context& cx, const CanvasInput& input);
bool claim_holds(const Context& cx, std::string_view place, ToolKey key);
void claim_key(Context& cx, std::string_view place, ToolKey key);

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
  // Leaves a slot empty: a host without a renderer draws no GPU panels.
  void remove_panels(PanelSlot slot);
  // A step of every frame's logic (a poll of a feature's own worker, say), at its stage, in the order added.
  void add_frame_step(std::function<void(Context&)> step, FrameStage stage = FrameStage::Polls);
  std::vector<std::function<void(Context&)>> frame_steps(FrameStage stage) const;
  // A tool's pending edit (a move, a free transform) committed before a command runs, a tab changes or a save
  // begins. It runs with a context that reaches the documents and the settings only (no window).
  // A tool's pending edit, committed before a command that needs the document as it is; `tool_command` is the
  // tool command about to run (a large edit may then go to the background operation), none otherwise.
  using PendingCommit = std::function<void(Context&, std::optional<Command> tool_command)>;
  void add_pending_commit(PendingCommit commit);
  std::span<const PendingCommit> pending_commits() const { return pending_commits_; }

  // A feature's state, one object per type, made on first use and kept as long as the registry.
  template <class T>
  T& state() {
    const std::type_index key(typeid(T));
    // States are asked for many times a frame: where T was last found is checked first (a type compares to
    // itself at once, to another by its name).
    static std::atomic<size_t> last_at{0};
    const size_t at = last_at.load(std::memory_order_relaxed);
    if (at < states_.size() && states_[at].first == key) return *static_cast<T*>(states_[at].second.get());
    for (size_t i = 0; i < states_.size(); ++i)
      if (states_[i].first == key) {
        last_at.store(i, std::memory_order_relaxed);
        return *static_cast<T*>(states_[i].second.get());
      }
    auto made = std::make_shared<T>();
    T& t = *made;
    last_at.store(states_.size(), std::memory_order_relaxed);
    states_.emplace_back(key, std::move(made));
    return t;
  }
  // The state, when the feature has made it.
  template <class T>
  const T* find_state() const {
    const std::type_index key(typeid(T));
    for (const auto& [k, p] : states_)
      if (k == key) return static_cast<const T*>(p.get());
    return nullptr;
  }

  const CommandRow* command(Command c) const;
  std::span<const CommandRow> commands() const { return commands_; }
  const ToolRow* tool(ToolId id) const;
  std::span<const ToolRow> tools() const { return tools_; }
  const GestureRow* gesture(ToolId id) const;
  std::span<const GestureRow> gestures() const { return gestures_; }
  std::span<const PanelRow> panels() const { return panels_; }

 private:
  std::vector<CommandRow> commands_;
  std::vector<ToolRow> tools_;
  std::vector<GestureRow> gestures_;
  std::vector<PanelRow> panels_;
  std::vector<std::pair<FrameStage, std::function<void(Context&)>>> frame_steps_;
  std::vector<PendingCommit> pending_commits_;
  std::vector<std::string_view> claim_order_;
  std::vector<ClaimRow> claims_;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> states_;
};

template <class T>
T& Context::state() const {
  return feature_states().template state<T>();
}

// Adds every feature of the program; the one list of them.
void install_features(Registry& registry);

}  // namespace feature
