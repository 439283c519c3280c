#include "catalog/sync.h"

#include <sys/stat.h>

#include <set>

#include "base/core_log.h"
#include "catalog/files.h"
#include "catalog/operations.h"
#include "develop/sidecar.h"

namespace fs = std::filesystem;

namespace catalog {

std::string volume_root(std::string_view p) {
  // Drive letters and shares are recognised as text: such paths only come from catalogs of other systems.
  if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')))
    return std::string(p.substr(0, 2)) + "\\";
  if (p.size() > 2 && (p[0] == '\\' || p[0] == '/') && p[1] == p[0]) {
    const char sep = p[0];
    size_t server_end = p.find_first_of("\\/", 2);
    if (server_end != std::string_view::npos) {
      size_t share_end = p.find_first_of("\\/", server_end + 1);
      std::string_view share = p.substr(0, share_end == std::string_view::npos ? p.size() : share_end);
      return std::string(share) + (sep == '\\' ? "\\" : "/");
    }
  }
  std::vector<std::string_view> names;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view name = p.substr(i, j - i);
    if (!name.empty() && name != "." && name != "..") names.push_back(name);
    i = j + 1;
  }
  size_t k = 0;
  if (!names.empty()) {
    if (names[0] == "Volumes" || names[0] == "mnt") k = 2;
    else if (names[0] == "media") k = 3;
    else if (names[0] == "run" && names.size() > 1 && names[1] == "media") k = 4;
  }
  if (k > 0 && k < names.size()) {
    std::string root;
    for (size_t n = 0; n < k; ++n) root += "/" + std::string(names[n]);
    return root;
  }
  return "/";
}

namespace {

std::optional<uint64_t> expected_length(std::string_view fingerprint) {
  std::string_view d = fingerprint.substr(0, fingerprint.find(' '));
  if (!d.empty() && d[0] == '+') d.remove_prefix(1);
  if (d.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char ch : d) {
    if (ch < '0' || ch > '9') return std::nullopt;
    uint64_t digit = static_cast<uint64_t>(ch - '0');
    if (v > (UINT64_MAX - digit) / 10) return std::nullopt;
    v = v * 10 + digit;
  }
  return v;
}

}  // namespace

std::optional<fs::path> find_in_folder(const fs::path& folder, std::string_view fingerprint,
                                       const std::unordered_set<std::string>& known) {
  auto length = expected_length(fingerprint);
  if (!length) return std::nullopt;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& entry = it->path();
    struct stat st;
    if (::lstat(entry.c_str(), &st) != 0) continue;
    if (!S_ISREG(st.st_mode)) continue;  // folders, links, pipes and devices are never a moved photo
    if (static_cast<uint64_t>(st.st_size) != *length) continue;
    auto text = path_text(entry);
    if (!text || known.count(*text)) continue;
    auto fp = file_fingerprint_with_length(entry, *length);
    if (fp && *fp == fingerprint) return entry;
  }
  return std::nullopt;
}

SyncClass classify_row(const SyncRow& row, std::unordered_set<std::string>& known) {
  const fs::path path(row.path);
  if (path_exists(path)) return {SyncKind::Present, {}};
  if (!path_exists(fs::path(volume_root(row.path)))) return {SyncKind::Offline, {}};
  if (!path.has_parent_path() || !path_exists(path.parent_path())) return {SyncKind::Offline, {}};
  if (auto found = find_in_folder(path.parent_path(), row.fingerprint, known)) {
    if (auto text = path_text(*found)) known.insert(*text);
    return {SyncKind::Moved, *found};
  }
  return {SyncKind::Gone, {}};
}

void startup_sync(Catalog& cat) {
  std::vector<SyncRow> rows;
  bool ok = cat.with([&](Connection* c) {
    if (!c) return false;
    auto st = c->prepare("SELECT id, path, fingerprint FROM photos");
    if (!st) return false;
    for (;;) {
      auto row = st->step();
      if (!row) return false;
      if (!*row) return true;
      rows.push_back({st->column_int(0), st->column_text(1), st->column_text(2), {}});
    }
  });
  if (!ok) return;
  std::unordered_set<std::string> known;
  for (const SyncRow& r : rows) known.insert(r.path);
  for (SyncRow& r : rows) r.cls = classify_row(r, known);
  // A sidecar write that a kill stopped before its rename may hold a photo's newest development: each folder
  // of present photos is looked over once.
  std::set<fs::path> folders;
  for (const SyncRow& r : rows)
    if (r.cls.kind == SyncKind::Present) folders.insert(fs::path(r.path).parent_path());
  for (const fs::path& folder : folders) settle_sidecar_temporaries_in(folder);

  cat.with([&](Connection* c) {
    if (!c) return;
    uint64_t found = 0, offline = 0;
    const uint64_t deleted = 0;  // the line keeps its count; the sync itself never removes a row
    auto r = transaction(*c, [&]() -> Result<void, DbError> {
      found = offline = 0;
      for (const SyncRow& row : rows) {
        switch (row.cls.kind) {
          case SyncKind::Present: {
            auto st = c->prepare("UPDATE photos SET offline = 0 WHERE id = ?1 AND path = ?2");
            if (!st) return fail(std::move(st.error()));
            if (auto e = st->bind(1, row.id).bind(2, row.path).run(); !e) return e;
            ++found;
            break;
          }
          // A file missing from a folder that is still there is kept as offline too: only the user removes a
          // photo from the catalog, and its rating, label, development and thumbnail wait for the file to be
          // found again (here, by a folder import, or by opening it from its new place).
          case SyncKind::Offline:
          case SyncKind::Gone: {
            auto st = c->prepare("UPDATE photos SET offline = 1 WHERE id = ?1 AND path = ?2");
            if (!st) return fail(std::move(st.error()));
            if (auto e = st->bind(1, row.id).bind(2, row.path).run(); !e) return e;
            ++offline;
            break;
          }
          case SyncKind::Moved: {
            const std::string target = path_text_lossy(row.cls.moved_to);
            bool taken = false;
            {
              auto st = c->prepare("SELECT id FROM photos WHERE path = ?1");
              if (!st) return fail(std::move(st.error()));
              st->bind(1, target);
              auto got = st->step();
              if (!got) return fail(std::move(got.error()));
              taken = *got;
            }
            if (!taken) {
              auto st = c->prepare("UPDATE photos SET path = ?3, offline = 0 WHERE id = ?1 AND path = ?2");
              if (!st) return fail(std::move(st.error()));
              if (auto e = st->bind(1, row.id).bind(2, row.path).bind(3, target).run(); !e) return e;
            }
            ++found;
            break;
          }
        }
      }
      return {};
    });
    if (!r) return;
    raise_revision();
    core_log("catalog: " + std::to_string(found) + " found, " + std::to_string(offline) + " offline, " +
             std::to_string(deleted) + " deleted");
  });
}

void register_job(Catalog& cat, const fs::path& given) {
  // The catalog keeps where the photo is, not where this run was started: a name relative to the current folder
  // (one given on the command line) would name another file, or none, in a run started elsewhere.
  std::error_code ec;
  const fs::path absolute = given.is_absolute() ? given : fs::absolute(given, ec);
  const fs::path& path = ec ? given : absolute;
  const std::string shown = path_text_lossy(path);
  if (!path_text(path)) {
    // The stored text would name no file: the photo could never be found again from the catalog.
    core_log("catalog: " + shown + " not added: the file name is not valid text");
    return;
  }
  auto fp = file_fingerprint(path);
  if (!fp) {
    core_log("catalog: " + shown + " not added: " + fp.error().message);
    return;
  }
  std::optional<CatalogError> err = cat.with([&](Connection* c) -> std::optional<CatalogError> {
    if (!c) return CatalogError::closed();
    const int64_t now = now_seconds();
    auto r = transaction(*c, [&]() -> Result<void, DbError> {
      auto id = register_opened(*c, path, *fp, now);
      if (!id) return fail(std::move(id.error()));
      return {};
    });
    if (!r) return CatalogError::from(std::move(r.error()));
    raise_revision();
    return std::nullopt;
  });
  if (err) core_log("catalog: " + shown + " not added: " + to_string(*err));
}

void recheck_offline(Catalog& cat) {
  cat.with([&](Connection* c) {
    if (!c) return;
    std::vector<int64_t> back;
    {
      auto st = c->prepare("SELECT id, path FROM photos WHERE offline != 0");
      if (!st) return;
      for (;;) {
        auto row = st->step();
        if (!row) return;
        if (!*row) break;
        if (path_exists(fs::path(st->column_text(1)))) back.push_back(st->column_int(0));
      }
    }
    if (back.empty()) return;
    auto r = transaction(*c, [&]() -> Result<void, DbError> {
      for (int64_t id : back) {
        auto st = c->prepare("UPDATE photos SET offline = 0 WHERE id = ?1");
        if (!st) return fail(std::move(st.error()));
        if (auto e = st->bind(1, id).run(); !e) return e;
      }
      return {};
    });
    if (r) raise_revision();
  });
}

}  // namespace catalog
