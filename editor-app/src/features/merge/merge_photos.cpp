#include "features/merge/merge_photos.h"

#include <algorithm>
#include <string>
#include <utility>

#include "develop/shot_info.h"
#include "io/raw_open.h"
#include "lib.h"
#include "merge/bracket_guess.h"
#include "raw_handover.h"

namespace merge_photos {

const std::vector<std::string>& raw_extensions() {
  static const std::vector<std::string> list = {"dng", "cr2", "cr3", "crw", "nef", "nrw", "arw", "srf", "sr2",
                                                "raf", "orf", "rw2", "rwl", "pef", "srw", "x3f", "3fr", "fff",
                                                "iiq", "erf", "mef", "mos", "mrw", "kdc", "dcr"};
  return list;
}

float photo_exposure(const std::filesystem::path& path) {
  // Regular files only: a pipe named like a photo must not hold the interface thread.
  auto bytes = io::read_raw_file(path);
  if (!bytes) return 0.0f;
  auto meta = open_raw(*bytes);
  if (!meta) return 0.0f;
  return merge::exposure_value(shot_white_balance(raw_adapter::shot_input(*meta)));
}

MergeChoice choose(std::vector<std::filesystem::path> paths) {
  // Path order compares component by component, each as bytes: file name order within a folder.
  std::sort(paths.begin(), paths.end());
  std::vector<float> exposures;
  exposures.reserve(paths.size());
  for (const auto& p : paths) exposures.push_back(photo_exposure(p));
  MergeChoice choice;
  choice.photos = std::move(paths);
  choice.mode = merge::guess_mode(exposures);
  return choice;
}

}  // namespace merge_photos
