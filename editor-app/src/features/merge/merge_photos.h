#pragma once
// The photos chosen to merge and the options the dialog offers for them: every choice starts afresh, the
// kind of merge guessed from the shots' exposures, nothing remembered from an earlier dialog.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "merge/hdr_merge.h"
#include "merge/records.h"

struct MergeChoice {
  std::vector<std::filesystem::path> photos;  // sorted
  bool align = true;
  bool crop = true;
  merge::MergeMode mode = merge::MergeMode::Hdr;
  merge::PanoProjection projection = merge::PanoProjection::Spherical;
  merge::GhostLevel ghost = merge::GhostLevel::Medium;
};

namespace merge_photos {

// The 25 raw extensions the picker lists, in its order.
const std::vector<std::string>& raw_extensions();

// The light the photo's shot gathered; 0 when the file is not a regular readable raw or its shot gives no
// shutter time or aperture.
float photo_exposure(const std::filesystem::path& path);

// The choice for the picked files: sorted component by component (bytes), each photo's exposure read, the
// mode guessed from them, every other option at its default.
MergeChoice choose(std::vector<std::filesystem::path> paths);

}  // namespace merge_photos
