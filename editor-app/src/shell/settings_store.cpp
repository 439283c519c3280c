/*
 * Keeps one settings record as text in the storage under fixed keys. An unreadable text found by
 * load waits in a slot of the calling thread until store puts it under a second key, so both must
 * run on the same thread. Neither writes the file: that takes a later flush of the storage.
 */
#include "shell/settings_store.h"

#include <algorithm>
#include <optional>

#include "shell/logfile.h"
#include "shell/storage.h"
#include "platform/thread_owned.h"

namespace settings_store {

namespace {
// The unread text, on the interface thread that loads and saves.
thread_local std::optional<std::string>* t_unread_slot = nullptr;
std::optional<std::string>& unread() { return platform::thread_owned(t_unread_slot); }
}  // namespace

Settings load(const Storage& storage) {
  auto text = storage.get("settings-v1");
  if (!text) return Settings::defaults();
  auto read = read_settings_text(*text);
  if (read) return std::move(read.value());
  logfile::log("settings unreadable, defaults used");
  unread() = std::move(*text);
  return Settings::defaults();
}

void store(Storage& storage, const Settings& settings, std::vector<std::string>& logged) {
  if (std::optional<std::string>& u = unread()) {
    // Moving the text out leaves the optional engaged, so without the reset the next save would
    // overwrite the kept text.
    storage.set("settings-v1-unread", std::move(*u));
    u.reset();
  }
  SettingsText written = write_settings_text(settings);
  for (const std::string& p : written.skipped_paths) {
    if (std::find(logged.begin(), logged.end(), p) != logged.end()) continue;
    logged.push_back(p);
    logfile::log("settings: a recent file whose path is not UTF-8 is left out: " + p);
  }
  storage.set("settings-v1", std::move(written.text));
}

}  // namespace settings_store
