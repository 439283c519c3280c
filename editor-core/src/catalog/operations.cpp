/*
 * Keeps photo rows, their sidecars and the files on disk in agreement, using the fingerprint to
 * tell whether a path still holds the same photo. register_opened picks or creates the row and
 * calls adopt_sidecar when the row starts afresh. Development text is stored in sidecar form, but
 * the row's rating and label columns take precedence over the marks inside that text. Functions
 * given a Connection work under the caller's lock, while locate_by_fingerprint takes the lock
 * itself.
 */
#include "catalog/operations.h"

#include <algorithm>
#include <vector>

#include "base/settings_text.h"
#include "catalog/files.h"

namespace fs = std::filesystem;

namespace catalog {

namespace {

// Returns the error from the enclosing function, or from the lambda when used inside one, as in
// save_develop. The do/while makes it a single statement that takes a semicolon.
#define TRY_DB(expr)                                   \
  do {                                                 \
    auto _r = (expr);                                  \
    if (!_r) return fail(std::move(_r.error()));       \
  } while (0)

// Clamps in 64 bits before callers narrow to uint8_t: 300 becomes 5, whereas narrowing first would
// give 44.
int64_t clamp_rating(int64_t r) { return std::clamp<int64_t>(r, 0, 5); }

}  // namespace

// Tries four cases in order: same path and fingerprint, same path with new contents, known
// fingerprint whose old path is gone, and finally a new row. The order matters, because a row
// found by path must be settled before a move is considered.
Result<int64_t, DbError> register_opened(Connection& c, const fs::path& path, std::string_view fingerprint,
                                         int64_t now) {
  const std::string text = path_text_lossy(path);
  std::optional<std::pair<int64_t, std::string>> by_path;
  {
    auto st = c.prepare("SELECT id, fingerprint FROM photos WHERE path = ?1");
    if (!st) return fail(std::move(st.error()));
    st->bind(1, text);
    auto row = st->step();
    if (!row) return fail(std::move(row.error()));
    if (*row) by_path.emplace(st->column_int(0), st->column_text(1));
  }
  // Same photo at the same place: only the opening time and the offline flag change, so marks,
  // development and thumbnail stay.
  if (by_path && by_path->second == fingerprint) {
    auto st = c.prepare("UPDATE photos SET opened = ?2, offline = 0 WHERE id = ?1");
    if (!st) return fail(std::move(st.error()));
    TRY_DB(st->bind(1, by_path->first).bind(2, now).run());
    return by_path->first;
  }
  // The path now holds different contents. The row keeps its id, but everything that described the
  // former photo is cleared before the sidecar is consulted, so old marks cannot pass to the new
  // one.
  if (by_path) {
    {
      auto st = c.prepare(
          "UPDATE photos SET fingerprint = ?2, opened = ?3, added = ?3, offline = 0, rating = 0, label = '', "
          "develop = NULL, thumb = NULL, thumb_w = 0, thumb_h = 0, thumb_at = 0 WHERE id = ?1");
      if (!st) return fail(std::move(st.error()));
      TRY_DB(st->bind(1, by_path->first).bind(2, fingerprint).bind(3, now).run());
    }
    TRY_DB(adopt_sidecar(c, by_path->first, path, fingerprint, now));
    return by_path->first;
  }
  // Matches are collected first, so the SELECT is finished before the loop below updates the same
  // table.
  std::vector<std::pair<int64_t, std::string>> same;
  {
    auto st = c.prepare("SELECT id, path FROM photos WHERE fingerprint = ?1");
    if (!st) return fail(std::move(st.error()));
    st->bind(1, fingerprint);
    for (;;) {
      auto row = st->step();
      if (!row) return fail(std::move(row.error()));
      if (!*row) break;
      same.emplace_back(st->column_int(0), st->column_text(1));
    }
  }
  // The first row whose file no longer exists is taken as moved and re-pointed, keeping its id,
  // marks and development. If every old path still exists, the photo is a copy and gets a row of
  // its own.
  for (const auto& [id, old_path] : same) {
    if (path_exists(fs::path(old_path))) continue;  // a copy whose original is still there
    auto st = c.prepare("UPDATE photos SET path = ?2, opened = ?3, offline = 0 WHERE id = ?1");
    if (!st) return fail(std::move(st.error()));
    TRY_DB(st->bind(1, id).bind(2, text).bind(3, now).run());
    return id;
  }
  int64_t id = 0;
  {
    auto st = c.prepare("INSERT INTO photos (path, fingerprint, added, opened) VALUES (?1, ?2, ?3, ?3)");
    if (!st) return fail(std::move(st.error()));
    TRY_DB(st->bind(1, text).bind(2, fingerprint).bind(3, now).run());
    id = c.last_insert_rowid();
  }
  // A new row may still have a sidecar beside its file, for instance one copied along with the
  // photo.
  TRY_DB(adopt_sidecar(c, id, path, fingerprint, now));
  return id;
}

Result<void, DbError> adopt_sidecar(Connection& c, int64_t id, const fs::path& path, std::string_view fingerprint,
                                    int64_t now) {
  auto text = read_sidecar_text(path);
  if (!text || !settings_text::valid_utf8(*text)) return {};
  auto parsed = parse_sidecar(*text);
  // A missing, unparsable or foreign sidecar is no error: the row simply stays as it is.
  if (!parsed || parsed->sidecar.fingerprint != fingerprint) return {};
  if (parsed->has_develop) {
    // The development is written out again from the parsed record, with the current file name and
    // `now`, rather than storing the sidecar's text as read.
    std::string develop = sidecar_text(parsed->sidecar, file_name_text(path), static_cast<uint64_t>(now));
    auto st = c.prepare("UPDATE photos SET develop = ?2 WHERE id = ?1");
    if (!st) return fail(std::move(st.error()));
    TRY_DB(st->bind(1, id).bind(2, develop).run());
  }
  auto st = c.prepare("UPDATE photos SET rating = ?2, label = ?3 WHERE id = ?1");
  if (!st) return fail(std::move(st.error()));
  TRY_DB(st->bind(1, id)
             .bind(2, static_cast<int64_t>(std::min<uint8_t>(parsed->sidecar.rating, 5)))
             .bind(3, parsed->sidecar.label)
             .run());
  return {};
}

Result<bool, DbError> save_develop(Connection& c, const PhotoSidecar& record, const fs::path& path, int64_t now) {
  const std::string text = path_text_lossy(path);
  bool stored = false;
  auto r = transaction(c, [&]() -> Result<void, DbError> {
    // Set again inside the body so that the flag reflects only the run that just took place.
    stored = false;
    std::optional<std::pair<int64_t, std::string>> marks;
    {
      auto st = c.prepare("SELECT rating, label FROM photos WHERE path = ?1");
      if (!st) return fail(std::move(st.error()));
      st->bind(1, text);
      auto row = st->step();
      if (!row) return fail(std::move(row.error()));
      if (*row) marks.emplace(st->column_int(0), st->column_text(1));
    }
    // No row for this path: the transaction succeeds without writing and the caller gets false.
    if (!marks) return {};
    // The row's marks replace those in `record`, so a save begun with an outdated rating or label
    // cannot bring them back.
    PhotoSidecar copy = record;
    copy.rating = static_cast<uint8_t>(clamp_rating(marks->first));
    copy.label = marks->second;
    std::string develop = sidecar_text(copy, file_name_text(path), static_cast<uint64_t>(now));
    auto st = c.prepare("UPDATE photos SET develop = ?2 WHERE path = ?1");
    if (!st) return fail(std::move(st.error()));
    TRY_DB(st->bind(1, text).bind(2, develop).run());
    stored = true;
    return {};
  });
  if (!r) return fail(std::move(r.error()));
  // Reached only after the transaction succeeded; a failed save returns before the revision is
  // raised.
  raise_revision();
  return stored;
}

Result<std::optional<PhotoSidecar>, DbError> develop_by_fingerprint(Connection& c, std::string_view fingerprint) {
  auto st = c.prepare(
      "SELECT develop, rating, label FROM photos WHERE fingerprint = ?1 AND develop IS NOT NULL "
      "ORDER BY opened DESC LIMIT 1");
  if (!st) return fail(std::move(st.error()));
  st->bind(1, fingerprint);
  auto row = st->step();
  if (!row) return fail(std::move(row.error()));
  // No match and an unusable development both give an empty optional; only database failures are
  // errors. LIMIT 1 means an older row is not tried when the newest one fails to parse.
  if (!*row) return std::optional<PhotoSidecar>();
  std::string develop = st->column_text(0);
  int64_t rating = st->column_int(1);
  std::string label = st->column_text(2);
  auto parsed = parse_sidecar(develop);
  if (!parsed || !parsed->has_develop) return std::optional<PhotoSidecar>();
  parsed->sidecar.label = std::move(label);
  parsed->sidecar.rating = static_cast<uint8_t>(clamp_rating(rating));
  // The fingerprint inside the stored text must match too, since the column can change while the
  // development text stays the same, as refresh_fingerprint does.
  if (parsed->sidecar.fingerprint != fingerprint) return std::optional<PhotoSidecar>();
  return std::optional<PhotoSidecar>(std::move(parsed->sidecar));
}

Result<int64_t, DbError> store_thumbnail_at(Connection& c, const fs::path& path, std::span<const uint8_t> jpeg,
                                            uint32_t width, uint32_t height, int64_t now) {
  const std::string text = path_text_lossy(path);
  {
    // The stamp grows with each store, even within one second or after the clock goes back: with
    // thumb_at 100, a `now` of 100 gives 101 and a `now` of 250 gives 250.
    auto st = c.prepare(
        "UPDATE photos SET thumb = ?2, thumb_w = ?3, thumb_h = ?4, thumb_at = MAX(?5, thumb_at + 1) WHERE path = ?1");
    if (!st) return fail(std::move(st.error()));
    st->bind(1, text).bind_blob(2, jpeg).bind(3, int64_t{width}).bind(4, int64_t{height}).bind(5, now);
    TRY_DB(st->run());
  }
  raise_revision();
  // Read back because the stamp actually stored may be later than `now`.
  auto st = c.prepare("SELECT thumb_at FROM photos WHERE path = ?1");
  if (!st) return fail(std::move(st.error()));
  st->bind(1, text);
  auto row = st->step();
  if (!row) return fail(std::move(row.error()));
  if (!*row) return int64_t{0};
  return std::max<int64_t>(0, st->column_int(0));
}

Result<int64_t, DbError> store_thumbnail(Connection& c, const fs::path& path, std::span<const uint8_t> jpeg,
                                         uint32_t width, uint32_t height) {
  return store_thumbnail_at(c, path, jpeg, width, height, now_seconds());
}

std::optional<fs::path> locate_by_fingerprint(Catalog& cat, std::string_view fingerprint,
                                              const std::optional<fs::path>& remembered) {
  // The remembered path is checked first, which spares the query when the file has not moved.
  if (remembered) {
    auto fp = file_fingerprint(*remembered);
    if (fp && *fp == fingerprint) return *remembered;
  }
  // Only the paths are fetched under the lock; fingerprinting files may be slow and happens
  // afterwards. A failed step discards the partial list.
  std::vector<std::string> paths = cat.with([&](Connection* c) {
    std::vector<std::string> out;
    if (!c) return out;
    auto st = c->prepare("SELECT path FROM photos WHERE fingerprint = ?1 ORDER BY opened DESC, id DESC");
    if (!st) return out;
    st->bind(1, fingerprint);
    for (;;) {
      auto row = st->step();
      if (!row) return std::vector<std::string>{};
      if (!*row) break;
      out.push_back(st->column_text(0));
    }
    return out;
  });
  // A row may be out of date, so each path counts only if the file there has the wanted
  // fingerprint now; the most recently opened comes first.
  for (const std::string& p : paths) {
    auto fp = file_fingerprint(fs::path(p));
    if (fp && *fp == fingerprint) return fs::path(p);
  }
  return std::nullopt;
}

RawSource fingerprint_check(const fs::path& path, std::string_view expected) {
  RawSource s;
  s.fingerprint = std::string(expected);
  s.path = path_text_lossy(path);
  auto fp = file_fingerprint(path);
  // False both when no fingerprint could be obtained and when the file holds other contents.
  s.present = fp && *fp == expected;
  return s;
}

Result<void, IoError> save_sidecar_keeping_marks(const fs::path& path, const PhotoSidecar& record) {
  PhotoSidecar copy = record;
  if (auto text = read_sidecar_text(path); text && settings_text::valid_utf8(*text)) {
    // With a different fingerprint or no readable sidecar, the marks in `record` are written
    // instead.
    if (auto parsed = parse_sidecar(*text); parsed && parsed->sidecar.fingerprint == record.fingerprint) {
      copy.rating = parsed->sidecar.rating;
      copy.label = parsed->sidecar.label;
    }
  }
  return save_sidecar(path, copy);
}

}  // namespace catalog
