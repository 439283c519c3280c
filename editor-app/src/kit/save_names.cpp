/*
 * Turns a document name and the answers of a save dialog into the path to write. choose_save_path
 * loops: first_save_request makes the opening request, the dialog answers, and judge_save_choice
 * returns either the settled path or the next request. No state is kept here between calls. The
 * remaining functions find a picker's starting folder and fill in translated busy texts.
 */
#include "kit/save_names.h"

#include <cstdio>
#include <fstream>

#include "io/open_facts.h"
#include "kit/i18n.h"

namespace fs = std::filesystem;


std::string document_base_name(std::string_view name, uint8_t language) {
  // The last component, trailing separators ignored.
  while (!name.empty() && name.back() == '/') name.remove_suffix(1);
  const size_t slash = name.rfind('/');
  std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return std::string(i18n::tr(language, "app.untitled"));
  const size_t dot = last.rfind('.');
  // Only the last extension goes: "shots/a.tar.gz" gives "a.tar".
  if (dot != std::string_view::npos && dot != 0) last = last.substr(0, dot);
  return std::string(last);
}

std::string suggested_save_name(std::string_view name, uint8_t language) {
  return document_base_name(name, language) + ".psd";
}

// looks_like_psd is the open job's own test (io/open_job.cpp): one rule for "is this a PSD" in the program.

SaveDialogRequest first_save_request(std::string_view document_name, const std::optional<fs::path>& file_path,
                                     uint8_t language) {
  SaveDialogRequest req;
  req.title = std::string(i18n::tr(language, "save.as"));
  req.filter_name = std::string(i18n::tr(language, "save.filter.psd"));
  req.extension = "psd";
  req.suggested_name = suggested_save_name(document_name, language);
  // A bare file name has an empty parent path; the folder then stays unset.
  if (file_path && file_path->has_parent_path()) req.folder = file_path->parent_path();
  return req;
}

std::variant<fs::path, SaveDialogRequest> judge_save_choice(const SaveDialogRequest& asked, const fs::path& chosen) {
  if (io::looks_like_psd(chosen)) return chosen;
  fs::path appended = chosen;
  // += extends the file name itself, where /= would add a path component; an existing extension
  // stays, so "a.png" becomes "a.png.psd".
  appended += ".psd";
  std::error_code ec;
  const fs::file_status st = fs::status(appended, ec);
  if (ec || st.type() == fs::file_type::not_found) return appended;  // nothing there
  // Title, filter and extension carry over; only folder and name change.
  SaveDialogRequest again = asked;
  again.folder = appended.parent_path();
  again.suggested_name = appended.filename().string();
  return again;
}

std::optional<fs::path> choose_save_path(const SaveDialog& dialog, std::string_view document_name,
                                         const std::optional<fs::path>& file_path, uint8_t language) {
  SaveDialogRequest req = first_save_request(document_name, file_path, language);
  while (true) {
    std::optional<fs::path> chosen = dialog(req);
    if (!chosen) return std::nullopt;
    auto judged = judge_save_choice(req, *chosen);
    if (auto* path = std::get_if<fs::path>(&judged)) return *path;
    req = std::get<SaveDialogRequest>(std::move(judged));
  }
}

std::string busy_wait_text(uint8_t language, std::string_view status_text) {
  return i18n::tr_args(language, "busy.wait", {status_text});
}

std::string saving_status_text(uint8_t language, const fs::path& path) {
  return i18n::tr_args(language, "busy.saving", {path.filename().string()});
}

std::optional<fs::path> document_folder(const std::optional<fs::path>& save_path,
                                        const std::optional<fs::path>& source_path) {
  // A save path without a folder part falls through to the source: "a.psd" with "/x/b.raw" gives
  // "/x".
  for (const std::optional<fs::path>* p : {&save_path, &source_path})
    if (*p && (*p)->has_parent_path()) return (*p)->parent_path();
  return std::nullopt;
}

std::optional<fs::path> existing_folder(std::initializer_list<std::optional<fs::path>> candidates) {
  for (const std::optional<fs::path>& c : candidates) {
    std::error_code ec;
    // With the error code overload, a lookup that fails counts as no folder instead of throwing.
    if (c && !c->empty() && fs::is_directory(*c, ec)) return c;
  }
  return std::nullopt;
}
