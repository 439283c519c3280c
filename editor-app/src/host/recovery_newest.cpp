// A reopened recovery copy of a document that develops a raw photo, against what the photo keeps of its
// development: the sidecar (and the library's record) is written within a second of every change, a copy only
// every few minutes, so after a kill the photo may hold a newer state than the copy. The newer of the two is
// what reopens; each says when it was kept.
#include <sys/stat.h>

#include "host/open_readers.h"
#include "host/recovery.h"
#include "psd/psd_layers_read.h"

namespace fs = std::filesystem;

namespace recovery {

namespace {

constexpr uint64_t SECOND = 1'000'000'000;

// The raw layer the photo's document develops: the one named after the photo, developed as a photo.
RawLayer* photo_layer(Document& document, const std::string& file_name) {
  for (Layer& l : document.layers) {
    if (!l.raw || l.raw->name != file_name) continue;
    if (l.raw->in_scan_mode() || l.scan || !l.is_pixels()) return nullptr;
    return &*l.raw;
  }
  return nullptr;
}

std::optional<struct stat> stat_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return st;
}

// A file's modification time, to the nanosecond where the file system keeps it.
std::optional<KeptAt> modified_at(const fs::path& p) {
  const std::optional<struct stat> st = stat_of(p);
  if (!st || st->st_mtim.tv_sec <= 0) return std::nullopt;
  const auto sec = static_cast<uint64_t>(st->st_mtim.tv_sec);
  if (sec >= UINT64_MAX / SECOND - 1) return std::nullopt;
  return KeptAt{sec * SECOND + static_cast<uint64_t>(st->st_mtim.tv_nsec), st->st_mtim.tv_nsec == 0};
}

// When the copy's state was taken: its info's "taken=" line. The copy is written before its info, so a copy
// newer than its info (a kill came between the two) or an info without the line (an earlier version) says
// nothing of it; the copy's own time, when it was written, is then the moment: its state is no newer than that,
// so the photo's record must be newer still to win (a second later where only seconds are kept).
std::optional<KeptAt> copy_taken(const fs::path& copy, std::string_view info) {
  const std::optional<KeptAt> written = modified_at(copy);
  const std::optional<KeptAt> info_written = modified_at(info_path(copy));
  const std::optional<KeptAt> taken = parse_taken(info);
  if (taken && written && info_written && info_written->ns >= written->ns) return taken;
  if (taken && (!written || !info_written)) return taken;
  if (!written) return std::nullopt;
  if (written->whole_second) return KeptAt{written->ns + SECOND, true};
  return written;
}

// The sidecar's moment: its file's modification time when that lies inside the second its text names (a file
// written once, on a file system that keeps fractions of a second), else that second.
KeptAt sidecar_kept_at(const fs::path& sidecar, uint64_t modified) {
  const std::optional<struct stat> st = stat_of(sidecar);
  if (st && st->st_mtim.tv_sec >= 0 && static_cast<uint64_t>(st->st_mtim.tv_sec) == modified &&
      st->st_mtim.tv_nsec > 0)
    return KeptAt{modified * SECOND + static_cast<uint64_t>(st->st_mtim.tv_nsec), false};
  return KeptAt{modified * SECOND, true};
}

}  // namespace

KeptDevelopment app_kept_development() {
  return [catalog = app_saved_develop_lookup()](const fs::path& photo,
                                                  const std::string& fingerprint) -> std::optional<KeptRecord> {
    settle_sidecar_temporaries(photo);
    std::optional<KeptRecord> best;
    if (std::optional<PhotoSidecar> sidecar = load_sidecar_with_fingerprint(photo, fingerprint);
        sidecar && sidecar->modified && *sidecar->modified < UINT64_MAX / SECOND) {
      const KeptAt at = sidecar_kept_at(sidecar_path(photo), *sidecar->modified);
      best = KeptRecord{std::move(*sidecar), at};
    }
    // The library keeps the same record; it is newer only when the sidecar could not be written.
    if (std::optional<PhotoSidecar> stored = catalog ? catalog(fingerprint) : std::nullopt;
        stored && stored->modified && *stored->modified < UINT64_MAX / SECOND) {
      const KeptAt at{*stored->modified * SECOND, true};
      if (!best || at.ns / SECOND > best->at.ns / SECOND)
        best = KeptRecord{std::move(*stored), at};
    }
    return best;
  };
}

Newest take_newest_development(Document& document, const fs::path& copy, const KeptDevelopment& kept) {
  const std::optional<std::string> info = read_info_text(copy);
  if (!info || !kept) return Newest::NotAPhoto;
  std::optional<std::string> file = info_value(*info, "photo");
  if (!file || file->empty()) file = info_value(*info, "file");
  if (!file || file->empty()) return Newest::NotAPhoto;
  const fs::path photo(*file);
  if (!photo.has_filename()) return Newest::NotAPhoto;
  RawLayer* raw = photo_layer(document, photo.filename().string());
  if (!raw || !raw->source) return Newest::NotAPhoto;
  // A layer whose photo is not where its path says (a path relative to where an earlier run was started)
  // develops from the photo the info names by its whole path, when that is the same photo.
  if (!raw->source->bytes && !raw->source->present && photo.is_absolute())
    if (std::shared_ptr<const RawSource> found = psd::source_at_path(photo.string(), raw->source->fingerprint);
        found && found->present)
      raw->source = std::move(found);
  const std::optional<KeptAt> taken = copy_taken(copy, *info);
  if (!taken) return Newest::Copy;
  const std::optional<KeptRecord> kept_record = kept(photo, raw->source->fingerprint);
  // A record of the very second a copy was taken counts as the newer when only seconds are known: the record
  // is written within a second of each change, and a copy waits for more than a second without input, so a
  // record of that second already holds the copied state or a later one.
  if (!kept_record || !no_older(kept_record->at, *taken)) return Newest::Copy;
  const PhotoSidecar& record = kept_record->record;
  // Geometry edits move the pixels of every layer and may change the document's size: they are taken over only
  // by a document that is the photo alone, at the size it has; otherwise they stay as the copy has them.
  const Layer& only = document.layers.front();
  const bool take_geometry = !geometry_ops_eq(raw->geometry, record.geometry) && document.layers.size() == 1 &&
                             only.pixels() && record.width == only.pixels()->width &&
                             record.height == only.pixels()->height;
  Develop develop = record.develop;
  develop.scan = raw->develop.scan;
  if (Develop::eq(raw->develop, develop) && !take_geometry) return Newest::Copy;
  raw->develop = std::move(develop);
  if (take_geometry) raw->geometry = record.geometry;
  return Newest::Photo;
}

}  // namespace recovery
