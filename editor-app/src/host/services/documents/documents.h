#pragma once
// The documents service: the open tabs and what is done to them. It keeps the tabs in order (the active one taken
// out of its slot while it is active), the view each tab had when it was left, the numbers of the documents, and
// the code that adds, activates and closes tabs, edits the active document's layers and selection and runs the
// image-wide operations. The App owns it in its store; features reach it through `Context::ops()`, as
// feature::DocumentOps.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/app_records.h"
#include "host/open_document.h"
#include "host/services/documents/document_ops.h"

class App;
class WindowContext;
struct ImageOpSpec;
struct PlacedLayer;

class Documents final : public feature::DocumentOps {
 public:
  explicit Documents(App& app) : app_(app) {}
  Documents(const Documents&) = delete;
  Documents& operator=(const Documents&) = delete;

  // The frame's window, for what shows a message or the operation's progress; null where no frame runs (the
  // commits of pending edits, the tests that only read state), where nothing that needs it may be called.
  Documents& in_frame(WindowContext* window) {
    window_ = window;
    return *this;
  }

  // ---- The tabs, in order. The active tab's slot in `tabs` is empty while the document is in `active_tab`.
  std::optional<OpenDocument> active_tab;
  std::vector<std::optional<OpenDocument>> tabs;
  size_t active_tab_index = 0;
  // The number the next document gets (documents are numbered from 1 in each run).
  uint64_t next_document_number = 1;
  // The remembered view (zoom, pan x, pan y) of each tab while it is not active, by document id.
  std::vector<std::pair<uint64_t, std::array<float, 3>>> tab_views;
  // The content-aware fill behind the fill's Apply: the program's own, which the window's App installs, or a
  // scripted one in tests; without it nothing is filled.
  ContentFillFn content_fill;

  // Adds a document as a new tab and makes it active; returns its id.
  uint64_t add_document(Session session);
  // A document as a new tab, with its reduced copy when the open made one: the view fits it.
  uint64_t add_document_tab(Document document, std::string name, std::optional<std::filesystem::path> file,
                            std::optional<std::pair<Document, float>> reduced = std::nullopt);
  // Unsaved changes or an open tool mode on the tab.
  static bool has_pending_work(const OpenDocument& doc);
  // The active tab goes back to its slot with its view remembered; no tab is active after.
  void stash_active_tab();
  // A picture as a new layer of the tab at the index ("h.place"); nothing when the tab holds no document.
  void place_layer(size_t index, PlacedLayer placed);
  // The Remove tool's stroke end: the soft hole along the points (limited by the selection) and its band are
  // filled in the background with "h.remove". A refusal key, or nothing (also when the hole is empty).
  std::optional<std::string> remove_stroke(const std::vector<std::array<float, 2>>& points, float brush_size);
  // The end of a content-aware fill or a Remove stroke: its pixels as a layer or into the active one, or its error.
  void finish_content_fill(uint64_t document_id, ContentFillResult result, std::optional<std::string> name,
                           ChannelFlags channels);

  // ---- What the features ask (feature::DocumentOps).
  OpenDocument* active_document() override { return active_tab ? &*active_tab : nullptr; }
  OpenDocument* find_document(uint64_t id) override;
  // Calls f on every open document in tab order (the active one at its position).
  void for_each_document(const std::function<void(OpenDocument&)>& f) override;
  size_t tab_count() const override { return tabs.size(); }
  size_t active_index() const override { return active_tab_index; }
  bool content_fill_installed() const override { return static_cast<bool>(content_fill); }
  void layer_edited() override;
  void document_view_changed() override;
  std::optional<size_t> tab_index(uint64_t document_id) override;
  void close_tab(size_t index, bool force) override;
  void close_active_tab() override;
  void activate_tab(size_t index) override;
  std::vector<std::string> unsaved_document_names() const override;
  std::optional<std::string> apply_content_fill(const std::vector<fill::SamplingStroke>& strokes) override;
  void copy_to_clipboard(bool merged, bool cut) override;
  void paste_from_clipboard() override;
  void with_clipboard_host(const std::function<void(ClipboardHost&)>& body) override;
  void replace_selection(std::optional<Shape> shape) override;
  void commit_selection_shape(Shape shape, SelMode mode) override;
  void delete_selected_area() override;
  void duplicate_layers() override;
  void duplicate_layers_to_new_document() override;
  void delete_targeted_layers() override;
  void group_targeted_layers() override;
  void ungroup_active_layer() override;
  std::optional<std::string> flip_layer(bool horizontal) override;
  void invert() override;
  void rotate_image(int quarter_turns) override;
  void flip_image(bool horizontal) override;
  void crop_to_selection() override;
  void crop_to_frame(float centre_x, float centre_y, float width, float height, float angle) override;
  void flatten() override;
  void convert_mode(Mode to, std::string_view label_key) override;
  void reduce_to_8_bits() override;
  void apply_perspective(PerspectiveSettings settings) override;
  void resize_image(uint64_t width, uint64_t height, std::optional<float> resolution) override;
  void resize_canvas(uint64_t width, uint64_t height, int64_t x, int64_t y, const CanvasFill& fill,
                     std::string fill_name) override;
  void convert_profile(Space to, uint8_t intent) override;
  void rename_layer(uint64_t layer_id, std::string_view name) override;
  void delete_layers(const std::vector<uint64_t>& ids) override;
  void duplicate_layers(const std::vector<uint64_t>& ids) override;
  void duplicate_layers_to_document(std::optional<size_t> tab) override;
  void load_channel_as_selection(uint8_t kind, uint8_t index, bool add, bool subtract) override;
  std::string layer_name(std::string_view key) override;
  std::string group_name() override;

 private:
  WindowContext& window() const { return *window_; }
  // Takes the tab at the index out of its slot as the active one, with its remembered view.
  void take_tab(size_t index);
  // Layer via Copy: the selected part of the active pixel layer as a new layer above it.
  void layer_via_copy();
  // An image-wide operation on the active tab (none: only the view fit is asked for), inline or in the
  // background service's operation slot; the view shows the result.
  void run_image_op(ImageOpSpec spec);
  App& app_;
  WindowContext* window_ = nullptr;
};

// Every layer edit ends so: reduced copy, paint target, both changed flags of the session and the tab.
void refresh_after_layer_edit(OpenDocument& tab);
bool layer_via_copy_possible(const Session& s);
void group_layers(Session& s, const std::vector<uint64_t>& ids, std::string name);
void ungroup_layer(Session& s);
// Keeps only what lies inside the mask (outside transparent); tiles that do not change stay shared.
RasterRgba16 masked_copy(const RasterRgba16& raster, const RasterU16& mask);
