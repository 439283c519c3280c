#pragma once
// The user's preferred interface language as the locale variables give it.
#include <optional>
#include <string>

namespace platform {

// The first of LANGUAGE (its first ':'-separated entry), LC_ALL, LC_MESSAGES, LANG that is set and not empty,
// lower-cased; absent when none is.
std::optional<std::string> preferred_ui_language();

}  // namespace platform
