#pragma once
// A raw photo developed small for the library's thumbnail: decoded at half size, reduced before developing, and
// developed with its saved settings (or the defaults) to at most `bound` pixels on its longer side.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/file_error.h"
#include "base/result.h"
#include "develop/raw_job.h"
#include "develop/sidecar.h"
#include "document/document.h"

namespace io {

// A document of one layer "RAW" in ProPhoto RGB holding the development, its size the developed size (the
// saved geometry edits applied) scaled to fit the bound. The process of the saved settings chooses the decode
// (0 counts as 1, above 4 as 4; 4 without saved settings).
Result<Document, FileError> develop_raw_for_thumbnail(const std::vector<uint8_t>& file_bytes,
                                                      const std::filesystem::path& path,
                                                      const std::optional<PhotoSidecar>& saved,
                                                      const RawJobSteps& steps, uint32_t bound);

}  // namespace io
