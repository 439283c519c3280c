/*
 * Finds the photo files under the chosen folders and records them in the catalog in batches.
 * add_folders_job lists one folder completely, then fingerprints its files one by one and hands
 * them to register_scanned, which writes a batch in a single transaction under the catalog lock.
 * The job owns the batch, and it is emptied only after a commit. Between photos the job publishes
 * its counters in the shared JobProgress and reads the cancel flag there.
 */
#include "catalog/import.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string_view>

#include "base/core_log.h"
#include "catalog/files.h"
#include "catalog/operations.h"
#include "develop/sidecar.h"
#include "platform/atomic_write.h"

namespace fs = std::filesystem;

namespace library {

using catalog::CatalogError;
using catalog::Connection;
using catalog::DbError;

bool is_photo_file_name(const fs::path& path) {
  static constexpr std::array<std::string_view, 32> EXT = {
      "psd", "jpg", "jpeg", "png", "tif", "tiff", "webp", "dng", "cr2", "cr3", "crw", "nef", "nrw", "arw", "srf", "sr2",
      "raf", "orf", "rw2", "rwl", "pef", "srw", "x3f", "3fr", "fff", "iiq", "erf", "mef", "mos", "mrw", "kdc", "dcr"};
  const std::string name = path.filename().native();
  if (name.empty() || name == "..") return false;
  // Only the text after the last dot counts: "a.b.JPG" is tested as "jpg", while "photo." gives an
  // empty extension that matches nothing.
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  for (char& ch : ext)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return std::find(EXT.begin(), EXT.end(), ext) != EXT.end();
}

void scan_folder(const fs::path& folder, int depth, std::vector<fs::path>& out) {
  // A whole sidecar that a killed write left under its temporary name takes the sidecar's place when it is the
  // newer, before the sweep below clears what is left.
  settle_sidecar_temporaries_in(folder);
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A folder that cannot be opened adds no files, and the caller is not told.
  if (ec) return;
  std::vector<fs::path> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(it->path());
  }
  // The file system lists entries in no fixed order; sorting makes repeated scans give the same
  // sequence.
  std::sort(entries.begin(), entries.end());
  for (const fs::path& entry : entries) {
    const std::string name = entry.filename().native();
    // Tested before stat, so hidden folders are not entered either.
    if (!name.empty() && name[0] == '.') {
      // Our own temporary files left by a killed save are cleared as the folder is read.
      atomic_write::remove_if_stale_temporary(entry);
      continue;
    }
    struct stat st;
    // When stat fails, as for a dangling link, the entry still goes on to the name test; the job
    // drops it later because no fingerprint can be made.
    if (::stat(entry.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      // The job starts at depth 0, so files at depth 6 are taken but folders below them are not.
      // The bound also ends the recursion when a link points back to a parent.
      if (depth < 6) scan_folder(entry, depth + 1, out);
      continue;
    }
    if (is_photo_file_name(entry)) out.push_back(entry);
  }
}

Result<void, CatalogError> register_scanned(catalog::Catalog& cat, std::vector<ScannedPhoto>& batch,
                                            std::vector<fs::path>& recorded) {
  if (batch.empty()) return {};
  return cat.with([&](Connection* c) -> Result<void, CatalogError> {
    if (!c) return fail(CatalogError::closed());
    bool fresh = false;
    auto r = catalog::transaction(*c, [&]() -> Result<void, DbError> {
      // transaction may run this body again after a busy failure, so a value left by a rolled-back
      // attempt must be cleared.
      fresh = false;
      for (const ScannedPhoto& p : batch) {
        const std::string text = catalog::path_text_lossy(p.path);
        std::optional<int64_t> known;
        {
          // Path and content must both match for a photo to count as known. The inner scope gives
          // the statement back to the cache before the next one is prepared.
          auto st = c->prepare("SELECT id FROM photos WHERE path = ?1 AND fingerprint = ?2");
          if (!st) return fail(std::move(st.error()));
          st->bind(1, text).bind(2, p.fingerprint);
          auto row = st->step();
          if (!row) return fail(std::move(row.error()));
          if (*row) known = st->column_int(0);
        }
        if (known) {
          // The condition on offline spares a write for a row that is already online.
          auto st = c->prepare("UPDATE photos SET offline = 0 WHERE id = ?1 AND offline != 0");
          if (!st) return fail(std::move(st.error()));
          if (auto e = st->bind(1, *known).run(); !e) return e;
          continue;
        }
        auto id = catalog::register_opened(*c, p.path, p.fingerprint, p.added);
        if (!id) return fail(std::move(id.error()));
        // Limited to a row whose added time is this scan's own, so a row with an earlier added
        // time keeps its opened value.
        auto st = c->prepare("UPDATE photos SET opened = 0 WHERE id = ?1 AND added = ?2");
        if (!st) return fail(std::move(st.error()));
        if (auto e = st->bind(1, *id).bind(2, p.added).run(); !e) return e;
        fresh = true;
      }
      return {};
    });
    if (!r) return fail(CatalogError::from(std::move(r.error())));
    // Raised once for the whole batch and only after the commit, when the new rows are there to be
    // read.
    if (fresh) catalog::raise_revision();
    // The paths are moved out only now; an earlier failure return leaves the batch whole.
    for (ScannedPhoto& p : batch) recorded.push_back(std::move(p.path));
    batch.clear();
    return {};
  });
}

JobResult add_folders_job(catalog::Catalog& cat, const std::vector<fs::path>& folders, JobProgress& progress,
                          const AddFoldersHooks& hooks) {
  using clock = std::chrono::steady_clock;
  uint64_t count = 0;
  for (const fs::path& folder : folders) {
    if (progress.cancel.load()) break;
    std::vector<fs::path> files;
    scan_folder(folder, 0, files);
    std::vector<ScannedPhoto> batch;
    std::vector<fs::path> recorded;
    auto last_write = clock::now();
    // Tells a loop that ended on a failed write from one that ended by cancel or by running out of
    // files.
    std::optional<CatalogError> failure;
    auto write = [&]() {
      // Marks where this batch begins in recorded, so the hook gets only the new paths and is not
      // called for an empty batch.
      size_t before = recorded.size();
      auto r = register_scanned(cat, batch, recorded);
      if (!r) {
        failure = std::move(r.error());
        return false;
      }
      if (hooks.batch_committed && recorded.size() > before)
        hooks.batch_committed(std::vector<fs::path>(recorded.begin() + static_cast<std::ptrdiff_t>(before),
                                                    recorded.end()));
      last_write = clock::now();
      return true;
    };
    for (size_t i = 0; i < files.size(); ++i) {
      if (progress.cancel.load()) break;
      progress.done.store(i);
      progress.total.store(files.size());
      if (!catalog::path_text(files[i])) {
        // A name that is not valid text cannot be stored so that it names this file again.
        core_log("catalog: " + catalog::path_text_lossy(files[i]) + " not added: the file name is not valid text");
        continue;
      }
      auto fp = catalog::file_fingerprint(files[i]);
      if (!fp) continue;
      batch.push_back({files[i], std::move(*fp), catalog::now_seconds()});
      // Whichever limit comes first triggers the write: if each file takes 50 ms, a batch goes out
      // after about 4 photos instead of 64.
      if (batch.size() >= IMPORT_BATCH || clock::now() - last_write >= std::chrono::milliseconds(IMPORT_BATCH_MS)) {
        if (!write()) break;
      }
    }
    // Writes the last partial batch, also after a cancel, so photos already fingerprinted are not
    // lost. A failed write is not tried again.
    if (!failure) write();
    if (failure) {
      core_log("folder not added: " + catalog::to_string(*failure));
      return JobResult{"lib.catalog.failed", {}, true};
    }
    progress.done.store(files.size());
    progress.total.store(files.size());
    // Includes photos the catalog already knew, since every path of a committed batch is appended
    // to recorded.
    count += recorded.size();
  }
  return JobResult{"lib.folder.added", {count}, false};
}

}  // namespace library
