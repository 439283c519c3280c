#pragma once
// The content-aware fill's place in the program: opening it on the selection, and its Apply and Cancel.
#include <optional>
#include <string>

namespace feature {
class Context;
class Registry;
}  // namespace feature

// Opens the fill on the active tab's selection, over the reduced copy as it is now (a second opening replaces
// the first). The refusal's text key (no selection, a CMYK photo, the composite failed); none when it opened or
// the selection covers nothing.
std::optional<std::string> open_content_fill(feature::Context& cx);

void install_content_fill(feature::Registry& r);
