#pragma once
// "Export as Monochrome DNG…": the negative of the active raw layer's black-and-white development, written as
// a one-channel linear DNG. The command asks where to save it, then the background operation develops and
// writes it and a toast tells how it ended.
#include <cstdint>
#include <optional>
#include <string>

#include "host/feature.h"

struct RawLayer;

namespace negative_export {

// The name the save dialog suggests: the photo's file stem (or "app.untitled"), a dash, the translated
// "negative.suffix" and ".dng".
std::string default_file_name(const RawLayer& raw, uint8_t language);

// Whether the command is offered: no file is being written and no operation runs, the active document's active
// layer is a raw photo outside film-scan mode whose source can still be decoded.
bool can_export_monochrome_dng(const feature::Context& cx);

// The command: a busy program refuses with "busy.wait"; otherwise the save dialog opens. True when it opened.
bool export_monochrome_dng(feature::Context& cx);

}  // namespace negative_export

void install_negative_export(feature::Registry& registry);
