#pragma once
// The library's long work away from the UI thread: exporting photos, pasting development settings on photos
// that are not open, the thumbnail of an open document, and the "developments" thread that writes development
// settings to sidecars and the catalog in the order they were asked.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalog/channel.h"
#include "catalog/database.h"
#include "catalog/import.h"
#include "catalog/thumbnail.h"
#include "catalog/view.h"
#include "develop/preset.h"
#include "io/oneshot.h"

namespace library {

// "png", "jpg", "tif" or "webp" by format kind 0..3.
const char* export_extension(uint8_t format_kind);
// A path in `folder` that does not exist yet: stem + "." + extension, else stem + "-n." + extension.
std::filesystem::path export_target_path(const std::filesystem::path& source, const std::filesystem::path& folder,
                                         uint8_t format_kind);

struct ExportSettings {
  uint64_t long_side = 0;
  uint8_t format_kind = 1;
  uint8_t format_value = 90;
};
// The output size of a W x H photo for a long side (never enlarged; 0 keeps the size).
std::pair<uint64_t, uint64_t> export_size(uint64_t width, uint64_t height, uint64_t long_side);
Result<RasterRgbaF32> composite_for_export(const Document& document, const PhotoReaders& readers = photo_readers());
Result<void> export_photo(const Document& document, const std::filesystem::path& target, const ExportSettings& settings,
                          const PhotoReaders& readers = photo_readers());

struct JobFailure {
  std::filesystem::path path;
  FileError error;
};
// One line per failure: "<prefix> <path>: <error>".
void log_failures(std::string_view prefix, const std::vector<JobFailure>& failures);

struct ExportItem {
  PhotoTarget target;
  std::optional<Document> open_copy;  // the open document's state when the photo is open in a tab
};
struct ExportRequest {
  std::filesystem::path folder;
  uint8_t format_kind = 1;
  uint8_t format_value = 90;
  uint64_t long_side = 0;
  std::vector<ExportItem> items;
};
// Develops an open copy's raw layers at full size before export (the program's development driver).
using FullDevelop = std::function<Result<void>(Document&)>;

JobResult export_job(const ExportRequest& request, JobProgress& progress, const FullDevelop& develop_full = {},
                     const PhotoReaders& readers = photo_readers());

// Pastes copied development settings on photos that are not open. `changed_open` counts the open documents
// the caller changed itself.
JobResult paste_job(catalog::Catalog& cat, const std::vector<PhotoTarget>& targets, const PresetFile& settings,
                    uint64_t changed_open, JobProgress& progress, const PhotoReaders& readers = photo_readers());

// Makes and stores the thumbnail of an open document's copy.
void document_thumbnail_job(catalog::Catalog& cat, const Document& copy, const std::filesystem::path& path,
                            const PhotoReaders& readers = photo_readers());

// Named threads of the catalog, each with a 2 MiB stack; a thread that cannot start is logged
// "could not start thread <name>: <reason>" and its work is dropped. Each gives whether it started.
bool start_thread(const std::string& name, std::function<void()> body);
// Waits until every thread start_thread began has ended, at most `limit`; true when none runs any more. The
// program calls it before it ends: a worker still compositing a thumbnail would run into the process's exit.
bool wait_for_workers(std::chrono::milliseconds limit);
// "catalog": the start-up sync (only when the catalog opened), or the registration of a photo just opened.
bool spawn_startup_sync(catalog::Catalog& cat);
bool spawn_catalog_thread(catalog::Catalog& cat, const std::filesystem::path& path);
// "offline": the re-check of offline photos.
bool spawn_offline_thread(catalog::Catalog& cat);
// "thumbnail": the thumbnail of an open document's copy.
bool spawn_thumbnail_thread(catalog::Catalog& cat, Document copy, const std::filesystem::path& path);
// "rewritten": the fingerprint refresh after a save wrote the file.
bool spawn_rewritten_thread(catalog::Catalog& cat, const std::filesystem::path& path);

// The application's slot for the one running library job: its result channel, status text and progress.
struct LibraryJob {
  io::OneShot<JobResult>::Receiver result;
  std::string status;
  std::shared_ptr<JobProgress> progress;
};
// Fills the slot (a job already there is dropped) and runs the body on a thread named "library". The thread's
// failure to start is logged; the slot is filled all the same and `poll_library_job` then ends it.
void spawn_library_job(std::optional<LibraryJob>& slot, std::string status,
                       std::function<JobResult(JobProgress&)> body, std::function<void()> repaint = {});
// The job's result once it ended, emptying the slot. A job whose thread ended without a result (it never
// started, or its body failed) ends as failed ("op.failed"), logged, so the slot never waits forever.
std::optional<JobResult> poll_library_job(std::optional<LibraryJob>& slot);

// The "developments" thread: development saves written to the sidecar, then the catalog, in arrival order.
struct DevelopmentsSave {
  std::filesystem::path path;
  Develop develop;
  // Sidecar outcome, then catalog outcome; called once, on the "developments" thread.
  std::function<void(Result<void, IoError>, Result<void, catalog::CatalogError>)> done;
  // The photo's geometry edits and developed size, when the save knows them (a raw layer made an image).
  std::optional<std::vector<GeomOp>> geometry;
  uint64_t width = 0, height = 0;
};
struct DevelopmentsFlush {
  Channel<bool>::Sender reply;
};
using DevelopmentsRequest = std::variant<DevelopmentsSave, DevelopmentsFlush>;

// Starts the thread once (safe from any thread, any number of times) and sends the request; never blocks.
void send_development(DevelopmentsRequest request);
void start_developments_thread();
// Body of the thread, exposed for tests with their own catalog and channel.
void developments_loop(catalog::Catalog& cat, Channel<DevelopmentsRequest>::Receiver requests);

}  // namespace library
