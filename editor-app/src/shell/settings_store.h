#pragma once
// The settings record in the window's storage: read once at start under "settings-v1", written on every save;
// a text that cannot be read is kept and stored once under "settings-v1-unread" by the next save.
#include <string>
#include <vector>

#include "settings/settings.h"

class Storage;

namespace settings_store {

// The record from the stored text; the default record when there is none or it cannot be read (then
// "settings unreadable, defaults used" is logged and the text is held for the next save).
Settings load(const Storage& storage);

// Stores the held unreadable text (once) and the record's text. Recent paths left out of the text are logged,
// each once per run: `logged` remembers them.
void store(Storage& storage, const Settings& settings, std::vector<std::string>& logged);

}  // namespace settings_store
