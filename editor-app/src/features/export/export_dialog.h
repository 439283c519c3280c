#pragma once
// The export dialog: its state while open (what the preparation brought, the preview shown and the one being
// made, the typed size), and its body, drawn inside a modal that the main window hosts. The body changes only
// the working cells it is handed; the frame procedure (export_flow::show) reads them after the frame.
#include <imgui.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "features/export/export_dialog_logic.h"
#include "host/dialogs.h"
#include "kit/file_browser.h"
#include "host/feature.h"
#include "io/export_jobs.h"
#include "io/oneshot.h"
#include "parts/preview_texture.h"

class UiRenderer;

// The modal's name in the interface toolkit.
inline constexpr const char* EXPORT_MODAL_ID = "##export-dialog";

struct ExportDialog final : feature::Dialog {
  // Filled by the prepare step before it answers: raw layers left with their last development.
  std::shared_ptr<std::vector<std::string>> raw_kept;
  std::optional<std::pair<uint64_t, uint64_t>> dng;
  std::optional<uint64_t> estimate;
  // The last estimate could not be made: shown as unknown rather than as a made-up size.
  bool estimate_failed = false;
  std::shared_ptr<PreviewTexture> preview_texture;  // the texture "export-preview"
  std::optional<io::OneShot<io::PrepareResult>::Receiver> prepare_rx;
  io::PreviewKey requested_preview;
  bool requested_estimate = false;
  std::optional<io::OneShot<io::PreviewResult>::Receiver> preview_rx;
  std::string name;
  std::optional<io::PreviewKey> shown_preview;
  std::optional<io::ExportOptions> shown_estimate;
  uint64_t document_id = 0;
  uint64_t doc_width = 1, doc_height = 1;
  uint64_t width = 1, height = 1;
  std::shared_ptr<const RasterRgbaF32> composite;
  std::shared_ptr<const RasterRgbaF32> reduced;
  std::shared_ptr<const Document> prepared_document;
  float centre_x = 0.5f, centre_y = 0.5f;
  bool allow_psd = true;
  bool is_cmyk = false;
  bool keep_proportions = true;
  Space space = Space::Srgb;
  // The save step: the browser while it is shown (the dialog itself is hidden meanwhile).
  std::shared_ptr<FileBrowser> save_browser;

  int order() const override { return feature::dialog_order::window; }
  // While its save step runs the dialog waits behind the file browser and shows no modal.
  std::string_view modal_id() const override { return save_browser ? std::string_view() : EXPORT_MODAL_ID; }
  // The export flow (export_flow.h) draws the dialog and closes it itself.
  bool draw(feature::Context& cx) override;
};

// Everything the body reads and the cells it may change, for one frame.
struct ExportDialogInputs {
  uint8_t language = 1;
  float scale = 1.0f;  // pixels per point
  ExportPrefs* prefs = nullptr;
  bool allow_psd = true;
  std::optional<std::pair<uint64_t, uint64_t>> dng;
  bool is_cmyk = false;
  bool full_size_only = false;
  Space space = Space::Srgb;
  uint64_t doc_width = 1, doc_height = 1;
  uint64_t* width = nullptr;
  uint64_t* height = nullptr;
  bool* keep_proportions = nullptr;
  uint8_t* action = nullptr;  // 2 nothing, 1 Export, 0 close
  ExportDialog* dialog = nullptr;
};

// The content width of the dialog: the preview, its gap and the column of options.
inline constexpr float EXPORT_DIALOG_WIDTH = 876.0f;

// The body: title, preview view and the controls column. Inside an open window of the interface toolkit.
void export_dialog_contents(ExportDialogInputs& in);
void export_preview_view(ExportDialogInputs& in);
void export_controls(ExportDialogInputs& in);
void export_size_grid(ExportDialogInputs& in);
// Before the number field of that id in the current window: while its text is being typed, a comma typed this
// frame is taken as the decimal point.
void comma_as_decimal_point(const char* field_id);

// The slider value texts: a float with no decimals, and the same followed by " %".
std::string whole_value_text(float v);
std::string whole_percent_text(float v);
