/*
 * Applies library actions to the in-memory view and returns a chore describing the matching stored
 * change, or nothing when no photo is selected. The view changes first, so it shows the result
 * before the chore is carried out. The other functions derive a filter, a status name and the
 * development settings to copy from their arguments, and leave the view alone.
 */
#include "catalog/actions.h"

#include "catalog/files.h"
#include "catalog/operations.h"
#include "catalog/thumbnail.h"
#include "develop/develop_defaults.h"
#include "io/image_open.h"

namespace fs = std::filesystem;

namespace library {

std::optional<ChoreMarks> apply_marks(LibraryView& view, bool set_rating, uint8_t rating,
                                      const std::optional<std::string>& label) {
  std::vector<PhotoTarget> targets = view.selected_targets();
  if (targets.empty()) return std::nullopt;
  std::optional<std::string> written;
  if (label) {
    // A target without a record counts as not having the label. If each one is "Red", asking for
    // "Red" writes an empty label; if one is "Blue", they become "Red" together.
    bool all_have = true;
    for (const PhotoTarget& t : targets) {
      const PhotoRecord* r = view.record(t.id);
      if (!r || r->label != *label) {
        all_have = false;
        break;
      }
    }
    written = all_have ? std::string() : *label;
  }
  for (const PhotoTarget& t : targets) {
    PhotoRecord* r = view.record(t.id);
    if (!r) continue;
    if (set_rating) r->rating = std::min<uint8_t>(rating, 5);
    if (written) r->label = *written;
  }
  view.dirty = true;
  // The targets are moved out here, so the loops over them must come before this.
  ChoreMarks chore{std::move(targets), std::nullopt, written};
  if (set_rating) chore.rating = rating;
  return chore;
}

std::optional<ChoreForget> forget_targets(LibraryView& view) {
  std::vector<PhotoTarget> targets = view.selected_targets();
  if (targets.empty()) return std::nullopt;
  std::unordered_set<int64_t> ids;
  // The ids are gathered before the targets are moved into the chore.
  for (const PhotoTarget& t : targets) ids.insert(t.id);
  view.set_records(view.records_without(ids));
  return ChoreForget{std::move(targets)};
}

LibraryFilter add_folders_filter(const std::vector<fs::path>& folders) {
  LibraryFilter f;
  // With no folder or with several, the folder stays unset.
  if (folders.size() == 1) f.folder = folders[0];
  return f;
}

std::string adding_folder_name(const std::vector<fs::path>& folders) {
  if (folders.empty()) return {};
  fs::path p = folders[0];
  if (p.has_filename()) return catalog::file_name_text(p);
  // "/photos/" names the folder "photos"; "/" names no folder.
  if (p.has_parent_path() && p.parent_path() != p && p.parent_path().has_filename())
    return catalog::file_name_text(p.parent_path());
  return {};
}

std::optional<Develop> develop_to_copy(catalog::Catalog& cat, const PhotoRecord& record) {
  if (auto s = sidecar_with_develop(record.path, record.fingerprint)) return s->develop;
  auto from_catalog = cat.with([&](catalog::Connection* c) -> std::optional<Develop> {
    if (!c) return std::nullopt;
    // A failed lookup is treated like a missing row, so a catalog error still lets a raw file fall
    // back to the defaults.
    auto r = catalog::develop_by_fingerprint(*c, record.fingerprint);
    if (!r || !*r) return std::nullopt;
    return (*r)->develop;
  });
  if (from_catalog) return from_catalog;
  // What the photo opens with when nothing was saved: a new development, not the record's field defaults (which
  // stand for an old text: first process, no lens correction).
  if (io::is_raw_file_name(record.path)) return develop_default();
  return std::nullopt;
}

}  // namespace library
