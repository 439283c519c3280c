#pragma once
// The export flow on the interface thread: "export.as" starts the preparation and opens the export dialog, the
// dialog's frame (preview requests, the size and format it settles on, the save step), and the running
// export's result.
#include <filesystem>
#include <memory>
#include <optional>

#include "features/export/export_threads.h"
#include "document/develop_jobs.h"
#include "host/feature.h"
#include "io/export_jobs.h"

// What the export remembers between frames, kept by the registry (feature::Context::state).
struct ExportFeature {
  // The folder of the last export, where the next save step starts.
  std::optional<std::filesystem::path> folder;
  // The preparation, preview and write threads, joined as they end and waited for when the feature goes.
  std::shared_ptr<ExportThreads> thread_set;
  ExportThreads& threads();
};

namespace export_flow {

// What the export's threads rely on: the composites and the PSD writer of the program.
// `held` and `kept` as the raw output step takes them (raw_output_step).
io::ExportServices services(std::vector<InFlightDecode> held = {}, std::shared_ptr<std::vector<std::string>> kept = nullptr);
// "export.as": copies the active document, starts its preparation and opens the export dialog.
void start_prepare(feature::Context& cx);
// The export dialog for this frame (modal, save step, preview requests); returns at once without a dialog.
void show(feature::Context& cx);
// Joins the export threads that ended (the write's answer is its task's poll, host/file_tasks.h).
void reap_threads(feature::Context& cx);

}  // namespace export_flow

void install_export_dialog(feature::Registry& registry);
