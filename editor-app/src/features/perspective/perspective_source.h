#pragma once
// The picture Transform Perspective starts from after an earlier correction: the reduced copy with every layer
// back in its geometry before that correction. Raw layers are developed again without the correction's warp
// (their photo often reaches past the corrected frame); the others are mapped back through the correction.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "develop_gpu/develop_raw.h"
#include "document/document.h"
#include "perspective/settings.h"

namespace perspui {

// A raw layer's development from the given record at width x height (the reduced copy's layer size), or the
// error's text.
using RawDevelop =
    std::function<Result<develop_gpu::DevelopedLayer, std::string>(const RawLayer& raw, uint64_t width, uint64_t height)>;

// `reduced` as it was before the correction `last` (made at full_width x full_height). A raw layer whose
// geometry ends with that correction's warp is developed without it; a failed development is logged and the
// layer is mapped back like any other.
Document uncorrected_copy(const Document& reduced, const PerspectiveParams& last, uint64_t full_width,
                          uint64_t full_height, const RawDevelop& develop);

// A document's composite as 8-bit display RGBA (straight alpha); blank when it cannot be made.
std::vector<uint8_t> display_picture(const Document& document);

// The source of a session on `document` whose reduced copy is `reduced`: the reduced copy's picture, taken back
// to the geometry before the document's remembered correction when there is one.
std::vector<uint8_t> source_picture(const Document& document, const Document& reduced, const RawDevelop& develop);

}  // namespace perspui
