#pragma once
// The library browser: the grid of photo thumbnails with its filter bar, the side panel's library content and
// the batch export dialog, drawn inside the main window. Its state is the library service's, in the registry; the
// window calls the three draw functions below and the library does the rest (workers, listing, textures).
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "catalog/jobs.h"
#include "catalog/view.h"
#include "catalog/workers.h"
#include "develop/preset.h"
#include "kit/file_browser.h"
#include "features/library/library_logic.h"
#include "host/feature.h"

class WindowContext;

// The icon font's glyphs the library draws; theme::install must bake them.
inline constexpr uint32_t LIBRARY_ICONS[] = {0xE2CA, 0xE2E4, 0xE434, 0xE836, 0xE256, 0xE258, 0xE30C,
                                             0xE464, 0xE46A, 0xE5DE, 0xE1CA, 0xE198, 0xEAF0};

// The batch export dialog's choices; absent while the dialog is closed.
struct LibraryExportDialog {
  std::optional<std::filesystem::path> folder;
  libui::LibraryExportFormat format = libui::LibraryExportFormat::Jpeg;
  uint32_t long_side = 2048;
  bool limit_long_side = false;
  uint8_t quality = 90;
};

// The library's slot for the running library job (add folders, export, paste).
struct LibraryExportJob {
  std::optional<library::LibraryJob> job;
};

struct LibraryTexture {
  ImTextureID texture = nullptr;
  uint32_t width = 0, height = 0;
  uint64_t version = 0;   // the thumb_at it was made from
  uint64_t last_use = 0;  // the frame a cell last drew it
};

// What the browser reaches outside itself; each has the program's behaviour unless a test replaces it.
struct LibraryHooks {
  // Thumbnail textures; the window's interface renderer when empty.
  std::function<ImTextureID(int width, int height, const uint8_t* rgba)> create_texture;
  std::function<void(ImTextureID)> destroy_texture;
  std::function<void(const std::filesystem::path&)> reveal;
  // Starts the thread "offline"; false when it could not start.
  std::function<bool()> start_offline_recheck;
  // Makes and stores a missing thumbnail on the worker "thumb-make".
  library::ThumbnailMaker make_thumbnail;
  // The settings chosen for a copy: the copy dialog opens with them unless a test takes them here.
  std::function<void(const Develop&)> copy_develop_settings;
  // Renders and stores the library thumbnail of an open photo from a copy of its document, on the thread
  // "thumbnail"; false when it could not start.
  std::function<bool(Document copy, const std::filesystem::path& photo)> render_open_thumbnail;
};

// The last library thumbnail made of an open document: the content it showed and the interface time it was made.
struct OpenThumbnail {
  uint64_t content = 0;
  double made_at = 0.0;
};

// The library's folder picker while it is open across frames, and what its answer is for: the folder to add,
// or the batch export dialog's folder.
struct LibraryPicker {
  enum class Purpose : uint8_t { AddFolder, ExportFolder };
  Purpose purpose;
  FileBrowser browser;
  LibraryPicker(Purpose p, FileBrowserOptions options) : purpose(p), browser(std::move(options)) {}
};

// What the cells reported in one frame.
struct GridReport {
  size_t cells_drawn = 0;
  std::optional<int64_t> open;
  std::optional<std::pair<int64_t, Modifiers>> click;
  std::optional<std::pair<uint8_t, int64_t>> context;  // (action, photo)
  std::vector<std::pair<int64_t, ImRect>> cells;       // where each drawn cell lies, in screen coordinates
};

struct LibraryBrowser {
  library::LibraryView view;
  std::unique_ptr<library::LibraryWorkers> workers;
  std::unordered_map<int64_t, LibraryTexture> thumb_textures;
  std::set<std::pair<int64_t, uint64_t>> thumb_failed;
  std::unordered_set<int64_t> thumb_made;
  uint64_t frame_count = 0;
  libui::ListingState listing;
  std::optional<double> offline_recheck_at;
  bool scroll_to_current = false;
  LibraryHooks hooks;
  std::shared_ptr<LibraryPicker> picker;  // open while not null
  GridReport last_report;  // of the last frame, for the window's tests
  // By document id, the open photos whose thumbnail was redrawn in this run.
  std::unordered_map<uint64_t, OpenThumbnail> open_thumbnails;

  ~LibraryBrowser();
  void free_texture(int64_t id);
};

// The library's rows: the grid in the central area, the side panel and the export block before the dialogs.
void install_library(feature::Registry& registry);

// The three library workers, started on first use.
library::LibraryWorkers& library_workers(LibraryBrowser& browser);

// The central area while the library is shown: filter bar, grid or empty state, and the per-frame driving of
// the library (worker answers, listing, thumbnails, keys). Draws into `area` (screen coordinates).
void draw_library_panel(const feature::Context& cx, const ImRect& area);
// The side panel's content while the library is shown: the current photo's details and the actions.
void draw_library_side_panel(const feature::Context& cx, const ImRect& area);
// The window's right side panel: the library's content while the library is shown, else the document panels,
// whose contents the window provides; this only sizes and places them.
struct DocumentPanelParts {
  std::function<void()> no_document;  // the panel shown without an open document
  // The layers or channels section in exactly `height` px; its grip keeps "layers_h" between min and max.
  std::function<void(float height, float min_height, float max_height)> upper;
  std::function<void()> lower;  // the other panels below it
  // The section shows channels instead of layers.
  std::function<bool()> shows_channels;
};
void side_panel_ui(bool library_shown, const feature::Context& cx, const ImRect& area,
                   const DocumentPanelParts& parts);
// The rows the upper section plans for: layers, or 4 channels (+1 for a mask) and the alpha channels.
size_t document_panel_rows(const Document& document, bool shows_channels);

// Every frame, library shown or not: the running job's end (its toast) and the batch export dialog.
void library_frame(const feature::Context& cx);

// Pieces, drawn in the current window (the tests draw them alone).
void library_filter_bar(const feature::Context& cx);
void library_no_match_message(const feature::Context& cx);
void library_drop_overlay(const feature::Context& cx, const ImRect& rect);
void library_empty_state(const feature::Context& cx, const ImRect& area);
// Draws rows [first, last) of the grid and reports what the cells saw.
GridReport library_grid_rows(const feature::Context& cx, size_t first, size_t last, size_t columns,
                             const std::vector<int64_t>& visible);
// The stars and label dots; the star or label clicked.
std::pair<std::optional<uint8_t>, std::optional<std::string>> library_marks_row(uint8_t rating,
                                                                                 const std::string& label);
bool full_width_button(const char* text, bool enabled);
// Opens the batch export dialog when no library job runs and it is closed.
void open_library_export_dialog(const feature::Context& cx);
// Request flags of one frame of the export dialog's body.
struct ExportDialogFlags {
  bool pick = false, export_now = false, cancel = false;
};
ExportDialogFlags library_export_dialog_body(const feature::Context& cx, LibraryExportDialog& dialog, size_t count);
// What the frame does after the body: opening the folder picker, closing (Cancel, Escape, a click beside the
// dialog), or taking the choices out and starting the export job.
void finish_library_export_dialog(const feature::Context& cx, const ExportDialogFlags& flags, bool should_close);
