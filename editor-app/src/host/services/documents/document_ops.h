#pragma once
// What a feature does to the open documents through the frame's context (`Context::ops()`): the tabs, the edits of
// the active document's layers and selection, the clipboard, and the image-wide operations, inline or as the
// background operation in the application's one slot. The documents service (documents.h) is what answers; a
// feature sees only this face of it, never the tabs it keeps.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class OpHost;
class ClipboardHost;
struct CanvasFill;
struct PerspectiveSettings;
struct OpenDocument;
struct Shape;
namespace fill {
struct SamplingStroke;
}
enum class Mode : uint8_t;
enum class SelMode : uint8_t;
enum class Space : uint8_t;

namespace feature {

class DocumentOps {
 public:
  virtual ~DocumentOps() = default;

  // The open documents, in tab order; the active one is none in the library or without tabs.
  virtual OpenDocument* active_document() = 0;
  virtual OpenDocument* find_document(uint64_t id) = 0;
  virtual void for_each_document(const std::function<void(OpenDocument&)>& f) = 0;
  virtual size_t tab_count() const = 0;
  // The active tab's place in tab order (the last active one's while none is).
  virtual size_t active_index() const = 0;
  // After a layer edit of the active tab: reduced copy, paint target and the changed flags.
  virtual void layer_edited() = 0;
  // The active tab's document was edited in a way the view shows (adjustment values, the channel shown).
  virtual void document_view_changed() = 0;

  // The tabs. The tab that shows the document, if it is still open.
  virtual std::optional<size_t> tab_index(uint64_t document_id) = 0;
  // Closes the tab; one with unsaved changes or an open tool mode asks first unless `force`.
  virtual void close_tab(size_t index, bool force) = 0;
  virtual void close_active_tab() = 0;
  virtual void activate_tab(size_t index) = 0;
  // The names of the documents with unsaved changes or an open tool mode, in tab order.
  virtual std::vector<std::string> unsaved_document_names() const = 0;

  // The content-aware fill can run (the program's own is installed with the window).
  virtual bool content_fill_installed() const = 0;
  // Edits of the active tab. The refusals are message keys.
  // The content-aware fill of the selection, with the sampling strokes of the fill's session.
  virtual std::optional<std::string> apply_content_fill(const std::vector<fill::SamplingStroke>& strokes) = 0;
  // Cut, Copy, Copy Merged and Paste (the clipboard feature, services/clipboard_feature.h).
  virtual void copy_to_clipboard(bool merged, bool cut) = 0;
  virtual void paste_from_clipboard() = 0;
  // Runs the body with the application as the clipboard commands see it (the operation slot, the tabs, the
  // open queue); files pasted meanwhile join the open queue after it, and an operation slot left empty goes.
  virtual void with_clipboard_host(const std::function<void(ClipboardHost&)>& body) = 0;
  virtual void replace_selection(std::optional<Shape> shape) = 0;
  // Combines a shape a selection tool made with the active document's selection under the mode and stores the
  // result as one undo step ("h.select", or "h.deselect" when an empty shape clears it under New); nothing
  // when the mode leaves the selection as it is.
  virtual void commit_selection_shape(Shape shape, SelMode mode) = 0;
  virtual void delete_selected_area() = 0;
  virtual void duplicate_layers() = 0;
  virtual void duplicate_layers_to_new_document() = 0;
  virtual void delete_targeted_layers() = 0;
  virtual void group_targeted_layers() = 0;
  virtual void ungroup_active_layer() = 0;
  virtual std::optional<std::string> flip_layer(bool horizontal) = 0;
  virtual void invert() = 0;
  // Image-wide operations (inline or in the operation slot).
  virtual void rotate_image(int quarter_turns) = 0;  // 1 clockwise, -1 counter-clockwise, 2 half a turn
  virtual void flip_image(bool horizontal) = 0;
  virtual void crop_to_selection() = 0;
  // Crops to a frame (image pixels: centre, size, angle in radians) that may be rotated, as one step "h.crop".
  virtual void crop_to_frame(float centre_x, float centre_y, float width, float height, float angle) = 0;
  virtual void flatten() = 0;
  virtual void convert_mode(Mode to, std::string_view label_key) = 0;
  virtual void reduce_to_8_bits() = 0;
  // Corrects the perspective of the whole active document as one step "h.perspective" (composed with the
  // correction it already carries).
  virtual void apply_perspective(PerspectiveSettings settings) = 0;
  // Image Size (the resolution set with it when given), Canvas Size (the old image at x, y of the new canvas)
  // and profile conversion: one step each, inline or as the background operation.
  virtual void resize_image(uint64_t width, uint64_t height, std::optional<float> resolution) = 0;
  virtual void resize_canvas(uint64_t width, uint64_t height, int64_t x, int64_t y, const CanvasFill& fill,
                             std::string fill_name) = 0;
  virtual void convert_profile(Space to, uint8_t intent) = 0;
  // Names the layer of the active document (nothing when no layer has the id); view and panels follow.
  virtual void rename_layer(uint64_t layer_id, std::string_view name) = 0;
  // Deletes or duplicates the given layers of the active document, one undo step each.
  virtual void delete_layers(const std::vector<uint64_t>& ids) = 0;
  virtual void duplicate_layers(const std::vector<uint64_t>& ids) = 0;
  // Copies the active document's chosen layers into the tab's document, or into a new one without a tab.
  virtual void duplicate_layers_to_document(std::optional<size_t> tab) = 0;
  // Loads a channel of the active document as the selection (kind and index as the tab's channel view); Shift
  // adds, Alt takes away.
  virtual void load_channel_as_selection(uint8_t kind, uint8_t index, bool add, bool subtract) = 0;

  virtual std::string layer_name(std::string_view key) = 0;
  virtual std::string group_name() = 0;
};

}  // namespace feature
