#pragma once
// What a feature does to the active document through the frame's context (`Context::ops()`): the edits of its
// layers and selection, the clipboard, and the image-wide operations, inline or as the background operation in
// the application's one slot. Made over the App for the frame; never kept past it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class App;
class WindowContext;
class OpHost;
class ClipboardHost;
struct CanvasFill;
struct PerspectiveSettings;
struct Shape;
namespace fill {
struct SamplingStroke;
}
enum class Mode : uint8_t;
enum class SelMode : uint8_t;
enum class Space : uint8_t;

namespace feature {

class Context;

class DocumentOps {
 public:
  DocumentOps(App& app, WindowContext* window) : app_(app), window_(window) {}

  // A long image-wide operation runs (its own modal shows it).
  bool operation_running();
  // Starts `work` as the background operation under the translated label, in the application's one slot; false
  // (nothing started, the work dropped) while an operation runs. The work returns what the next frame runs
  // with the host; `on_failure` runs when it fails or is stopped.
  bool start_operation(std::string label, std::function<std::function<void(OpHost&)>()> work,
                       std::function<void(OpHost&)> on_failure);
  // Edits of the active tab. The refusals are message keys.
  // The content-aware fill of the selection, with the sampling strokes of the fill's session.
  std::optional<std::string> apply_content_fill(const std::vector<fill::SamplingStroke>& strokes);
  // Cut, Copy, Copy Merged and Paste (the clipboard feature, services/clipboard_feature.h).
  void copy_to_clipboard(bool merged, bool cut);
  void paste_from_clipboard();
  // Runs the body with the application as the clipboard commands see it (the operation slot, the tabs, the
  // open queue); files pasted meanwhile join the open queue after it, and an operation slot left empty goes.
  void with_clipboard_host(const std::function<void(ClipboardHost&)>& body);
  void replace_selection(std::optional<Shape> shape);
  // Combines a shape a selection tool made with the active document's selection under the mode and stores the
  // result as one undo step ("h.select", or "h.deselect" when an empty shape clears it under New); nothing
  // when the mode leaves the selection as it is.
  void commit_selection_shape(Shape shape, SelMode mode);
  void delete_selected_area();
  void duplicate_layers();
  void duplicate_layers_to_new_document();
  void delete_targeted_layers();
  void group_targeted_layers();
  void ungroup_active_layer();
  std::optional<std::string> flip_layer(bool horizontal);
  void invert();
  // Image-wide operations (inline or in the operation slot).
  void rotate_image(int quarter_turns);  // 1 clockwise, -1 counter-clockwise, 2 half a turn
  void flip_image(bool horizontal);
  void crop_to_selection();
  // Crops to a frame (image pixels: centre, size, angle in radians) that may be rotated, as one step "h.crop".
  void crop_to_frame(float centre_x, float centre_y, float width, float height, float angle);
  void flatten();
  void convert_mode(Mode to, std::string_view label_key);
  void reduce_to_8_bits();
  // Corrects the perspective of the whole active document as one step "h.perspective" (composed with the
  // correction it already carries).
  void apply_perspective(PerspectiveSettings settings);
  // Image Size (the resolution set with it when given), Canvas Size (the old image at x, y of the new canvas)
  // and profile conversion: one step each, inline or as the background operation.
  void resize_image(uint64_t width, uint64_t height, std::optional<float> resolution);
  void resize_canvas(uint64_t width, uint64_t height, int64_t x, int64_t y, const CanvasFill& fill,
                     std::string fill_name);
  void convert_profile(Space to, uint8_t intent);
  // Names the layer of the active document (nothing when no layer has the id); view and panels follow.
  void rename_layer(uint64_t layer_id, std::string_view name);
  // Deletes or duplicates the given layers of the active document, one undo step each.
  void delete_layers(const std::vector<uint64_t>& ids);
  void duplicate_layers(const std::vector<uint64_t>& ids);
  // Copies the active document's chosen layers into the tab's document, or into a new one without a tab.
  void duplicate_layers_to_document(std::optional<size_t> tab);
  // Loads a channel of the active document as the selection (kind and index as the tab's channel view); Shift
  // adds, Alt takes away.
  void load_channel_as_selection(uint8_t kind, uint8_t index, bool add, bool subtract);

  std::string layer_name(std::string_view key);
  std::string group_name();
  // What starts named worker threads: empty for the program's own, else the one a test installed.
  const std::function<bool(const std::string& name, std::function<void()> body)>& thread_spawner();
 private:
  WindowContext& window() const { return *window_; }
  // The frame's context these were made from, for the parts that go through it.
  Context context() const;
  App& app_;
  WindowContext* window_;
};

}  // namespace feature
