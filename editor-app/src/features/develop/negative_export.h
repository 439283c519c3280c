#pragma once
// "Export as Monochrome DNG…": the negative of the active raw layer's black-and-white development, written as
// a one-channel linear DNG. The command asks where to save it, then the export's file task develops and writes
// it on a thread of its own while the user goes on working, and a toast tells how it ended.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/dialogs.h"
#include "host/feature.h"
#include "kit/file_browser.h"

struct RawLayer;

// The save dialog, drawn over the window until a path is settled or the user cancels.
struct NegativeSaveDialog final : feature::Dialog {
  std::shared_ptr<FileBrowser> browser;
  uint64_t document_id = 0;

  int order() const override { return feature::dialog_order::window; }
  std::string_view modal_id() const override { return {}; }
  bool draw(feature::Context& cx) override;
};

namespace negative_export {

// The name the save dialog suggests: the photo's file stem (or "app.untitled"), a dash, the translated
// "negative.suffix" and ".dng".
std::string default_file_name(const RawLayer& raw, uint8_t language);

// Whether the command is offered: no file is being saved, exported or opened, and the active document's active
// layer is a raw photo outside film-scan mode whose source can still be decoded.
bool can_export_monochrome_dng(const feature::Context& cx);

// The command: while a file is saved, exported or opened it refuses with "busy.wait"; otherwise the save dialog
// opens. True when it opened.
bool export_monochrome_dng(feature::Context& cx);

}  // namespace negative_export

void install_negative_export(feature::Registry& registry);
