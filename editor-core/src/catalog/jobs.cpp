/*
 * Runs the library's slow work: batch export, pasting settings, thumbnails, catalog upkeep and
 * saving developments. The job functions do the work, and three kinds of thread carry it.
 * start_thread counts its detached workers so that wait_for_workers can wait for them;
 * spawn_library_job returns one result through a one-shot channel that poll_library_job reads; a
 * single developments thread takes saves and flushes in order from a channel. Pasting and saving
 * developments write the sidecar outside the catalog lock and take the lock only for database
 * calls.
 */
#include "catalog/jobs.h"

#include <cmath>
#include <condition_variable>
#include <mutex>

#include "base/core_log.h"
#include "base/numeric.h"
#include "catalog/files.h"
#include "catalog/marks.h"
#include "catalog/sync.h"
#include "catalog/operations.h"
#include "composite/gpu_composite.h"
#include "develop/develop_defaults.h"
#include "io/export.h"
#include "io/image_open.h"
#include "platform/threads.h"

namespace fs = std::filesystem;

namespace library {

const char* export_extension(uint8_t kind) {
  switch (kind) {
    case 0: return "png";
    case 1: return "jpg";
    case 2: return "tif";
    // Every value other than 0, 1 and 2 means webp, so there is no error case.
    default: return "webp";
  }
}

// Finds an unused name: "a.nef" exported as kind 1 becomes "a.jpg", then "a-1.jpg", then
// "a-2.jpg". Nothing is created here, so a caller must write one target before asking for the
// next, as export_job does; otherwise two sources with the same stem would get the same name.
fs::path export_target_path(const fs::path& source, const fs::path& folder, uint8_t format_kind) {
  std::string stem = "photo";
  if (source.has_filename()) {
    std::string name = catalog::file_name_text(source);
    size_t dot = name.rfind('.');
    // A name with no dot, or with its only dot in front, is kept whole: ".nef" gives ".nef.jpg".
    // Otherwise only the last extension goes, so "a.b.nef" gives "a.b".
    if (name == ".." || dot == std::string::npos || dot == 0) stem = name;
    else stem = name.substr(0, dot);
  }
  const std::string ext = export_extension(format_kind);
  auto free = [](const fs::path& p) {
    std::error_code ec;
    // symlink_status sees a link itself and path_exists sees what it leads to. Both must find
    // nothing, so the name of a dangling link is not taken as free.
    return !fs::exists(fs::symlink_status(p, ec)) && !catalog::path_exists(p);
  };
  fs::path first = folder / (stem + "." + ext);
  if (free(first)) return first;
  for (uint64_t n = 1;; ++n) {
    fs::path p = folder / (stem + "-" + std::to_string(n) + "." + ext);
    if (free(p)) return p;
  }
}

// Fits the longer side to L without ever enlarging; L of 0 means no limit. For 6000 x 4000 and L
// 2048 the scale is about 0.3413, giving 2048 x 1365.
std::pair<uint64_t, uint64_t> export_size(uint64_t W, uint64_t H, uint64_t L) {
  if (L == 0 || std::max(W, H) <= L) return {W, H};
  const float s = static_cast<float>(L) / static_cast<float>(std::max(W, H));
  auto side = [&](uint64_t v) {
    // Rounds to the nearest pixel but never below 1: 10000 x 1 with L 1000 would otherwise get a
    // height of 0.
    return std::max<uint64_t>(1, sat_u64(std::floor(static_cast<double>(static_cast<float>(v) * s) + 0.5)));
  };
  return {side(W), side(H)};
}

Result<RasterRgbaF32> composite_for_export(const Document& document, const PhotoReaders& readers) {
  // Gray documents are composited here over all their layers and need no reader; the others depend
  // on the compositor passed in and fail without one.
  if (document.mode == Mode::Gray) {
    auto c = gpu::composite_or_cpu(document, 0, document.layers.size());
    if (!c) return fail(FileError{"GPU composite: the layers do not match the document", FileErrorKind::Composite});
    return std::move(c->image);
  }
  if (!readers.composite) return fail(FileError{"GPU composite: no compositor", FileErrorKind::Composite});
  auto c = readers.composite(document);
  if (!c) return fail(FileError{"GPU composite: failed", FileErrorKind::Composite});
  return std::move(*c);
}

namespace {

// The options of a batch export of the document from a source_w x source_h composite.
io::ExportOptions export_options(const Document& document, const ExportSettings& settings, uint64_t source_w,
                                 uint64_t source_h) {
  // The size follows the source passed in: the document for the routes that write rows or bands,
  // the finished composite for the last one.
  auto [w, h] = export_size(source_w, source_h, settings.long_side);
  io::ExportOptions o;
  o.width = w;
  o.height = h;
  o.format.tag = settings.format_kind;
  o.format.payload = settings.format_value;
  // Files handed out in a batch are sRGB, as Export As writes them unless told otherwise: a viewer that ignores
  // the profile shows them as they were edited, and 8 bits are spent on colours a screen can show.
  o.to_srgb = true;
  o.gray = document.mode == Mode::Gray;
  o.space = document.space;
  return o;
}

}  // namespace

// Tries up to three routes, from the least memory to the most: the rows of a single plain layer,
// composited bands, then one whole composite. The first two apply only when io::exports_in_bands
// accepts the options and the size.
Result<void> export_photo(const Document& document, const fs::path& target, const ExportSettings& settings,
                          const PhotoReaders& readers) {
  const io::ExportOptions o = export_options(document, settings, document.width, document.height);
  // An opened photo's document (one plain layer) is its own composite: a full-size TIFF is written from its
  // rows, converted as they are packed, with no composite made.
  const RasterRgba16* plain = readers.plain_layer ? readers.plain_layer(document) : nullptr;
  if (plain && io::exports_in_bands(o, plain->width, plain->height)) {
    const auto row = [plain](uint64_t y, Rgba16* out) { plain_layer_row(*plain, y, out); };
    return io::export_tiff_from_rows16(plain->width, plain->height, row, plain_layer_opaque(*plain), target, o);
  }
  // A full-size TIFF is composited a band of rows at a time: the whole frame's float composite is twice the
  // document's own 16-bit pixels. A band that cannot be made leaves the target untouched, and the whole
  // composite (with its CPU fallback) is tried.
  if (readers.composite_band && document.mode == Mode::Rgb &&
      io::exports_in_bands(o, document.width, document.height)) {
    auto band = [&](uint64_t y0, uint64_t y1) { return readers.composite_band(document, y0, y1); };
    auto r = io::export_tiff_in_bands(document.width, document.height, band, target, o);
    // Only a compositing failure goes on to the whole composite. Success and every other kind of
    // error, such as a failed write, are final.
    if (r || r.error().kind != FileErrorKind::Composite) return r;
  }
  auto composite = composite_for_export(document, readers);
  if (!composite) return fail(std::move(composite.error()));
  return io::export_image_file(*composite, target,
                               export_options(document, settings, composite->width, composite->height));
}

void log_failures(std::string_view prefix, const std::vector<JobFailure>& failures) {
  for (const JobFailure& f : failures)
    core_log(std::string(prefix) + " " + catalog::path_text_lossy(f.path) + ": " + f.error.message);
}

JobResult export_job(const ExportRequest& request, JobProgress& progress, const FullDevelop& develop_full,
                     const PhotoReaders& readers) {
  uint64_t exported = 0;
  std::vector<JobFailure> failures;
  for (size_t i = 0; i < request.items.size(); ++i) {
    if (progress.cancel.load()) break;
    progress.done.store(i);
    progress.total.store(request.items.size());
    const ExportItem& item = request.items[i];
    std::optional<Document> doc;
    if (item.open_copy) {
      // The full develop runs on a clone, so the copy held by the request is not changed by it.
      doc = item.open_copy->clone();
      if (develop_full) {
        if (auto r = develop_full(*doc); !r) {
          // A failed photo is noted and the batch goes on; the list decides the final message.
          failures.push_back({item.target.path, r.error()});
          continue;
        }
      }
    } else {
      if (!catalog::path_exists(item.target.path)) {
        failures.push_back({item.target.path, FileError{"not found", FileErrorKind::NotFound}});
        continue;
      }
      auto opened = open_document(item.target.path, readers);
      if (!opened) {
        failures.push_back({item.target.path, opened.error()});
        continue;
      }
      doc = std::move(*opened);
    }
    fs::path target = export_target_path(item.target.path, request.folder, request.format_kind);
    auto r = export_photo(*doc, target, {request.long_side, request.format_kind, request.format_value}, readers);
    if (r) ++exported;
    else failures.push_back({item.target.path, r.error()});
  }
  // Each handled photo is in exactly one of the two counts, so after a cancel this shows how many
  // were handled: 4 of 10 leaves done at 4.
  progress.done.store(exported + failures.size());
  log_failures("export of", failures);
  if (!failures.empty()) return {"lib.exported.failed", {exported, failures.size()}, true};
  // The singular text is for exactly 1; a count of 0 uses the plural one.
  return {exported == 1 ? "lib.exported.one" : "lib.exported", {exported}, false};
}

// Reads each raw file, finds the development saved for its content, applies the preset to it and
// saves the result in the sidecar and the catalog. changed_open is not used for any photo; it is
// only added to the number in the final message.
JobResult paste_job(catalog::Catalog& cat, const std::vector<PhotoTarget>& targets, const PresetFile& settings,
                    uint64_t changed_open, JobProgress& progress, const PhotoReaders& readers) {
  uint64_t pasted = 0;
  std::vector<JobFailure> failures;
  for (size_t i = 0; i < targets.size(); ++i) {
    if (progress.cancel.load()) break;
    progress.done.store(i);
    progress.total.store(targets.size());
    const PhotoTarget& t = targets[i];
    // Other files are passed over and count neither as pasted nor as failed.
    if (!io::is_raw_file_name(t.path)) continue;
    // The limit is 2 GiB. The 64-bit operand matters, because 2 << 30 does not fit a 32-bit int.
    auto bytes = catalog::read_regular_file(t.path, uint64_t{2} << 30);
    if (!bytes) {
      failures.push_back({t.path, bytes.error()});
      continue;
    }
    const std::string fp = photo_fingerprint(*bytes);
    std::optional<PhotoSidecar> current = sidecar_with_develop(t.path, fp);
    // The sidecar comes first and the catalog is asked only when it has nothing for this
    // fingerprint. That lookup goes by content, so it does not depend on the file's present path.
    if (!current) {
      current = cat.with([&](catalog::Connection* c) -> std::optional<PhotoSidecar> {
        if (!c) return std::nullopt;
        auto r = catalog::develop_by_fingerprint(*c, fp);
        if (!r) return std::nullopt;
        return std::move(*r);
      });
    }
    PhotoSidecar record;
    if (current) {
      record = std::move(*current);
    } else {
      // Nothing saved: the groups not ticked keep what the photo opens with, so the paste starts from that.
      std::optional<Develop> fresh;
      if (readers.raw_default_develop) fresh = readers.raw_default_develop(*bytes);
      record.develop = fresh ? std::move(*fresh) : develop_default();
    }
    // Set whichever source the record came from, so that it is saved as belonging to the bytes
    // just read.
    record.fingerprint = fp;
    if (record.develop.scan) continue;  // film-scan developments keep their own settings
    record.develop = apply_develop_preset(settings, record.develop);
    auto written = catalog::save_sidecar_keeping_marks(t.path, record);
    const int64_t now = catalog::now_seconds();
    bool stored = cat.with([&](catalog::Connection* c) {
      if (!c) return false;
      auto r = catalog::save_develop(*c, record, t.path, now);
      // Both an error and a false result from save_develop count as not stored.
      return r && *r;
    });
    // Counted only when the settings landed somewhere: the sidecar or a catalog row.
    if (!written && !stored) {
      // written.error() may be read here because this branch is entered only when the sidecar
      // write failed.
      failures.push_back({t.path, FileError{written.error().message, FileErrorKind::WriteFailed}});
      continue;
    }
    // Counted before the thumbnail is remade; that result is ignored, so a missing thumbnail does
    // not make the paste a failure.
    ++pasted;
    (void)make_thumbnail(cat, t.path, readers);
  }
  progress.done.store(targets.size());
  progress.total.store(targets.size());
  log_failures("paste on", failures);
  const uint64_t changed = pasted + changed_open;
  if (!failures.empty()) return {"lib.pasted.failed", {changed, failures.size()}, true};
  return {"develop.pasted.all", {changed}, false};
}

void document_thumbnail_job(catalog::Catalog& cat, const Document& copy, const fs::path& path,
                            const PhotoReaders& readers) {
  auto t = thumbnail_from_document(copy, readers);
  if (!t) {
    core_log("thumbnail of " + catalog::path_text_lossy(path) + ": not made (black or no composite)");
    return;
  }
  // The image is made before the lock is taken, so other users of the catalog wait only while it
  // is stored.
  cat.with([&](catalog::Connection* c) {
    if (c) (void)catalog::store_thumbnail(*c, path, t->bytes, t->width, t->height);
  });
}

namespace {
std::mutex g_workers_m;
std::condition_variable g_workers_cv;
// Number of workers started by start_thread that have not ended; read and changed only under
// g_workers_m.
uint64_t g_workers = 0;

void worker_ended() {
  std::lock_guard<std::mutex> l(g_workers_m);
  --g_workers;
  g_workers_cv.notify_all();
}
}  // namespace

// Runs body on a detached, counted thread and returns false when the thread cannot be created.
bool start_thread(const std::string& name, std::function<void()> body) {
  {
    std::lock_guard<std::mutex> l(g_workers_m);
    // Counted before the thread exists; otherwise wait_for_workers, called right after this
    // function, could see 0 while the worker is still starting.
    ++g_workers;
  }
  try {
    platform::NamedThread t(name, [body = std::move(body)] {
      // The destructor lowers the count once body has returned, so the body needs no call of its
      // own for it.
      struct Ended {
        ~Ended() { worker_ended(); }
      } ended;
      body();
    });
    t.detach();
    return true;
  } catch (const std::exception& e) {
    // A thread that was not created never runs its Ended, so the count raised above is taken back
    // here.
    worker_ended();
    core_log("could not start thread " + name + ": " + e.what());
    return false;
  }
}

// Returns true once no counted worker is left and false when the limit passes first; workers still
// running then are not stopped. The library and developments threads are not counted, since they
// do not go through start_thread.
bool wait_for_workers(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> l(g_workers_m);
  return g_workers_cv.wait_for(l, limit, [] { return g_workers == 0; });
}

// The detached thread keeps a reference to cat, so the catalog must outlive it. The same holds for
// the spawn functions below, which copy the path because the caller's may be gone by the time the
// thread runs.
bool spawn_startup_sync(catalog::Catalog& cat) {
  return start_thread("catalog", [&cat] { catalog::startup_sync(cat); });
}

bool spawn_catalog_thread(catalog::Catalog& cat, const fs::path& path) {
  return start_thread("catalog", [&cat, path] { catalog::register_job(cat, path); });
}

bool spawn_offline_thread(catalog::Catalog& cat) {
  return start_thread("offline", [&cat] { catalog::recheck_offline(cat); });
}

bool spawn_thumbnail_thread(catalog::Catalog& cat, Document copy, const fs::path& path) {
  // std::function needs a callable that can be copied. A shared pointer meets that without copying
  // the document and frees it when the last holder goes.
  auto doc = std::make_shared<Document>(std::move(copy));
  return start_thread("thumbnail", [&cat, doc, path] { document_thumbnail_job(cat, *doc, path); });
}

bool spawn_rewritten_thread(catalog::Catalog& cat, const fs::path& path) {
  return start_thread("rewritten", [&cat, path] { refresh_fingerprint(cat, path); });
}

void spawn_library_job(std::optional<LibraryJob>& slot, std::string status,
                       std::function<JobResult(JobProgress&)> body, std::function<void()> repaint) {
  // The slot holds one job. Dropping an earlier one drops its receiver, so its result can no
  // longer reach poll_library_job.
  slot.reset();
  auto [tx, rx] = io::OneShot<JobResult>::make();
  auto progress = std::make_shared<JobProgress>();
  // Held both by the thread and by this function; the channel counts as closed only after both
  // have let go.
  auto sender = std::make_shared<io::OneShot<JobResult>::Sender>(std::move(tx));
  try {
    platform::NamedThread t("library", [sender, progress, body = std::move(body), repaint]() mutable {
      JobResult r = body(*progress);
      // The result is sent and the sender released before repaint, so the poll that follows a
      // repaint finds the job finished.
      sender->send(std::move(r));
      sender.reset();
      if (repaint) repaint();
    });
    t.detach();
  } catch (const std::exception& e) {
    core_log(std::string("could not start thread library: ") + e.what());
  }
  // Drops this function's hold on the sender. If the thread did not start or ends without sending,
  // no sender remains and the poll sees a closed channel.
  sender.reset();
  // Filled even when the thread could not be started, so that failure also reaches the user
  // through poll_library_job, as "op.failed".
  slot = LibraryJob{std::move(rx), std::move(status), std::move(progress)};
}

std::optional<JobResult> poll_library_job(std::optional<LibraryJob>& slot) {
  if (!slot) return std::nullopt;
  // Tried before the closed test, because a job that finished normally has also dropped its
  // sender.
  if (auto r = slot->result.try_recv()) {
    slot.reset();
    return r;
  }
  if (slot->result.closed()) {
    core_log("library job ended without a result");
    slot.reset();
    return JobResult{"op.failed", {}, true};
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------------------

void developments_loop(catalog::Catalog& cat, Channel<DevelopmentsRequest>::Receiver requests) {
  // One thread handles the requests one after another, so two saves of the same photo cannot
  // overlap and the later one wins. The loop ends when recv yields nothing.
  for (;;) {
    auto request = requests.recv();
    if (!request) return;
    if (auto* save = std::get_if<DevelopmentsSave>(&*request)) {
      PhotoSidecar record;
      record.develop = save->develop;
      auto fp = catalog::file_fingerprint(save->path);
      if (fp) record.fingerprint = *fp;
      // Geometry, size and marks of an existing sidecar for this file state stay.
      if (auto existing = sidecar_with_develop(save->path, record.fingerprint)) {
        // The existing record takes the new development and then replaces the fresh one, which
        // keeps its other fields.
        existing->develop = save->develop;
        record = std::move(*existing);
      }
      // Width and height are taken over only together with a geometry; a save without one leaves
      // all three as the record has them.
      if (save->geometry) {
        record.geometry = *save->geometry;
        record.width = save->width;
        record.height = save->height;
      }
      // The sidecar and the catalog are written independently and both results are passed on, so a
      // closed catalog does not cost the sidecar. The done callback runs on this thread, and the
      // next request waits until it returns.
      Result<void, IoError> sidecar = catalog::save_sidecar_keeping_marks(save->path, record);
      Result<void, catalog::CatalogError> stored = cat.with([&](catalog::Connection* c)
                                                                -> Result<void, catalog::CatalogError> {
        if (!c) return fail(catalog::CatalogError::closed());
        auto r = catalog::save_develop(*c, record, save->path, catalog::now_seconds());
        if (!r) return fail(catalog::CatalogError::from(std::move(r.error())));
        return {};
      });
      if (save->done) save->done(std::move(sidecar), std::move(stored));
    } else if (auto* flush = std::get_if<DevelopmentsFlush>(&*request)) {
      (void)flush->reply.send(true);
      flush->reply.reset();
    }
  }
}

namespace {
std::once_flag g_developments_once;
std::mutex g_developments_m;
// Set once by start_developments_thread and not deleted afterwards, so the channel keeps its
// sender while the process runs. Access goes through g_developments_m.
Channel<DevelopmentsRequest>::Sender* g_developments = nullptr;
}  // namespace

void start_developments_thread() {
  // Only the first call creates the channel and the thread. Callers arriving meanwhile wait for it
  // to finish, so they find the sender in place.
  std::call_once(g_developments_once, [] {
    auto [tx, rx] = Channel<DevelopmentsRequest>::make();
    // Shared so that the thread's callable can be copied; the receiver itself is moved into the
    // loop when the thread runs.
    auto shared_rx = std::make_shared<Channel<DevelopmentsRequest>::Receiver>(std::move(rx));
    try {
      platform::NamedThread t("developments", [shared_rx] { developments_loop(catalog::global_catalog(), std::move(*shared_rx)); });
      t.detach();
    } catch (const std::exception& e) {
      core_log(std::string("could not start thread developments: ") + e.what());
    }
    std::lock_guard<std::mutex> l(g_developments_m);
    g_developments = new Channel<DevelopmentsRequest>::Sender(std::move(tx));
  });
}

// Starts the thread on first use, so callers need no set-up step. The lock lets several threads
// send through the one sender.
void send_development(DevelopmentsRequest request) {
  start_developments_thread();
  std::lock_guard<std::mutex> l(g_developments_m);
  if (g_developments) (void)g_developments->send(std::move(request));
}

}  // namespace library
