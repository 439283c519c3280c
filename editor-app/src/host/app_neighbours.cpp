// Services of neighbouring features that the frame calls while those features are not part of the program:
// the development of raw layers and the tools' gesture actions.
#include <string>

#include "host/app.h"
#include "document/develop_jobs.h"
#include "gpu/error.h"
#include "kit/i18n.h"
#include "shell/logfile.h"
#include "commands/shortcuts.h"

namespace {

// The key of the development a raw layer holding pixels should show now; none for other layers.
std::optional<uint64_t> wanted_key(const Document& d, const Layer& l) {
  const RasterRgba16* px = l.pixels();
  if (!l.raw || !px) return std::nullopt;
  return develop_key(*l.raw, d.mode, d.space, px->width, px->height);
}

}  // namespace

bool App::development_may_run(const OpenDocument& doc, size_t layer_index) const {
  const Document& d = doc.session.document;
  if (!develop_jobs || layer_index >= d.layers.size()) return false;
  const std::optional<uint64_t> key = wanted_key(d, d.layers[layer_index]);
  return key && develop_jobs->may_develop(d.layers, layer_index, *key);
}

void App::settle_due_developments(WindowContext& window) {
  if (!develop_jobs || !active_tab) return;
  const Document& d = active_tab->session.document;
  bool reported = false;
  for (size_t i = 0; i < d.layers.size(); ++i) {
    const std::optional<uint64_t> key = wanted_key(d, d.layers[i]);
    if (!key || *key == d.layers[i].raw->developed_key || !develop_jobs->may_develop(d.layers, i, *key)) continue;
    // No development can run here, so this one ends as a failed one would: its key is remembered and the layer
    // keeps the pixels it shows until a setting change asks for another development.
    logfile::log("RAW development failed on the GPU: " + std::string(gpu::to_string(gpu::GpuDevelopError::Failed)));
    if (develop_jobs->remember_failed_key(*key)) reported = true;
  }
  if (reported) push_toast(window, std::string(i18n::tr(lang(), "raw.gpu.failed")), true);
}

void App::run_gesture_action(WindowContext&, uint8_t action) {
  switch (static_cast<ToolAction>(action)) {
    case ToolAction::DisarmAdjustEyedropper:
    case ToolAction::DropLevelsPick:
      levels_picker = 255;
      return;
    default:
      // The live gradient, lasso, pen, crop straightening and marquee drags, the development masks and polygon
      // windows, the raw panel's pickers and the grading qualifier pick belong to tools that hold them; until
      // those exist nothing is in progress for these keys to act on.
      return;
  }
}
