// The window's title, its bringing to the front and the settings file's failed saves.
#include "base/file_error.h"
#include "host/app.h"
#include "host/app_store.h"
#include "host/services/window/main_window.h"
#include "kit/i18n.h"
#include "kit/one_line_label.h"
#include "shell/logfile.h"
#include "shell/window.h"

// Compares the tab's name and the translated app name with the pair last sent, so set_title runs
// only when one of them changes, a language switch included.
void MainWindow::update_title(WindowContext& window) {
  std::string app_name(i18n::tr(app_.lang(), "app.name"));
  const Documents& documents = app_.documents;
  std::optional<std::string> doc = documents.active_tab ? std::optional(documents.active_tab->name()) : std::nullopt;
  if (title_sent && title_sent->first == doc && title_sent->second == app_name) return;
  window.set_title(doc ? kit::one_line_label(*doc) + " \xe2\x80\x94 " + app_name : app_name);
  // Comes last because it moves both strings away, and the title above is built from them.
  title_sent.emplace(std::move(doc), std::move(app_name));
}

void MainWindow::bring_to_front(WindowContext& window) {
  if (window.minimized()) window.restore();
  window.focus();
  window.request_attention();
}

void MainWindow::save_failed(WindowContext& window, const std::string& path, const FileError& error) {
  // Later failures return here while the flag stays set, so a save that keeps failing gives one
  // log line and one toast.
  if (save_failure_reported_) return;
  save_failure_reported_ = true;
  logfile::log("settings not saved: " + path + ": " + error.message);
  const uint8_t lang = app_.lang();
  push_toast(window,
             i18n::tr_args(lang, "err.file", {path, std::string(i18n::tr(lang, file_error_key(error.kind)))}), true);
}
