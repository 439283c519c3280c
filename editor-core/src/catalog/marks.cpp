/*
 * Ties a photo's sidecar and catalog row to the file through its fingerprint. After a rewrite,
 * refresh_fingerprint updates the row first, then hands the old and new fingerprints to
 * retie_sidecar, which goes through write_marks_to_sidecar when there is no development to carry
 * over. The catalog is used only inside the callback; sidecars are read and written outside it.
 */
#include "catalog/marks.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "base/settings_text.h"
#include "catalog/files.h"
#include "develop/sidecar.h"

namespace fs = std::filesystem;

namespace library {

namespace {

// Each sidecar field takes one line, so a line break inside a name or label would start a false
// field. CR and LF are replaced one by one: "a\r\nb" ends up with two spaces between the letters.
std::string one_line(std::string_view s) {
  std::string out(s);
  for (char& ch : out)
    if (ch == '\r' || ch == '\n') ch = ' ';
  return out;
}

// No text, invalid UTF-8 and a failed parse all give nullopt, so callers treat them alike as
// having no sidecar.
std::optional<ParsedSidecar> read_parsed_sidecar(const fs::path& path) {
  auto text = catalog::read_sidecar_text(path);
  if (!text || !settings_text::valid_utf8(*text)) return std::nullopt;
  return parse_sidecar(*text);
}

}  // namespace

std::string short_sidecar_text(std::string_view file_name, std::string_view fingerprint, uint64_t unix_seconds,
                               uint8_t rating, std::string_view label) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  // UTC, to match the "Z" in the stamp: 0 seconds gives 1970-01-01T00:00:00Z.
  gmtime_r(&t, &tm);
  char stamp[80];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out = "kestrava=1\n";
  out += "file=" + one_line(file_name) + "\n";
  out += "fingerprint=" + std::string(fingerprint) + "\n";
  out += "modified=" + std::string(stamp) + "\n";
  out += "rating=" + std::to_string(rating) + "\n";
  out += "label=" + one_line(label) + "\n";
  return out;
}

Result<void, IoError> write_marks_to_sidecar(const fs::path& path, std::string_view fingerprint, bool set_rating,
                                             uint8_t rating, const std::optional<std::string>& label) {
  ParsedSidecar record;
  if (auto parsed = read_parsed_sidecar(path); parsed && parsed->sidecar.fingerprint == fingerprint) {
    record = std::move(*parsed);
  } else {
    // A sidecar with another fingerprint describes other file contents, so none of its marks or
    // development are carried over.
    record.sidecar.fingerprint = std::string(fingerprint);
  }
  if (set_rating) record.sidecar.rating = std::min<uint8_t>(rating, 5);
  // nullopt keeps the label already there; an empty string clears it.
  if (label) record.sidecar.label = *label;
  // The short form has no room for a development, so a record that has one must go through the
  // full writer.
  if (record.has_develop) return save_sidecar(path, record.sidecar);
  const fs::path target = sidecar_path(path);
  if (record.sidecar.rating != 0 || !record.sidecar.label.empty()) {
    const std::string text = short_sidecar_text(catalog::file_name_text(path), record.sidecar.fingerprint,
                                                static_cast<uint64_t>(catalog::now_seconds()),
                                                record.sidecar.rating, record.sidecar.label);
    return write_file_atomic_io(target, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                                LinkRule::ReplaceLink);
  }
  // With rating 0, no label and no development there is nothing to keep, so the sidecar is
  // removed. One that never existed counts as success.
  if (::unlink(target.c_str()) != 0 && errno != ENOENT) return fail(IoError{file_error_from_io(errno, true).message});
  return {};
}

Result<void, IoError> retie_sidecar(const fs::path& path, std::string_view expected, std::string_view fresh) {
  auto parsed = read_parsed_sidecar(path);
  if (!parsed || parsed->sidecar.fingerprint != expected) return {};
  if (parsed->has_develop) {
    PhotoSidecar s = parsed->sidecar;
    s.fingerprint = std::string(fresh);
    return save_sidecar(path, s);
  }
  // The file on disk still carries the old fingerprint, so write_marks_to_sidecar normally starts
  // from an empty record; both marks must be passed explicitly or they would be lost.
  return write_marks_to_sidecar(path, fresh, true, parsed->sidecar.rating, parsed->sidecar.label);
}

void refresh_fingerprint(catalog::Catalog& cat, const fs::path& path) {
  auto fresh = catalog::file_fingerprint(path);
  if (!fresh) return;
  const std::string text = catalog::path_text_lossy(path);
  std::optional<std::string> old = cat.with([&](catalog::Connection* c) -> std::optional<std::string> {
    if (!c) return std::nullopt;
    std::string stored;
    {
      auto st = c->prepare("SELECT fingerprint FROM photos WHERE path = ?1");
      if (!st) return std::nullopt;
      st->bind(1, text);
      auto row = st->step();
      if (!row || !*row) return std::nullopt;
      stored = st->column_text(0);
    }
    // Only a completed change of the row returns the old fingerprint; every other outcome gives
    // nullopt and leads to the fallback below.
    if (stored == *fresh) return std::nullopt;
    auto st = c->prepare("UPDATE photos SET fingerprint = ?2 WHERE path = ?1");
    if (!st) return std::nullopt;
    if (!st->bind(1, text).bind(2, *fresh).run()) return std::nullopt;
    catalog::raise_revision();
    return stored;
  });
  if (old) {
    (void)retie_sidecar(path, *old, *fresh);
    return;
  }
  // Without an old value from the row, the sidecar's own fingerprint serves as the expected one,
  // so the check in retie_sidecar compares it with itself.
  if (auto parsed = read_parsed_sidecar(path)) (void)retie_sidecar(path, parsed->sidecar.fingerprint, *fresh);
}

}  // namespace library
