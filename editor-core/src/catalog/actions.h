#pragma once
// The parts of the library's actions that do not need the application: what rating and label a marks action
// writes into the view and posts, what forget leaves in the view, the filter and status of an add-folders
// job, and where copied development settings come from.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalog/database.h"
#include "catalog/view.h"
#include "catalog/workers.h"
#include "develop/develop.h"

namespace library {

// Changes the targets' records in place and gives the chore that writes the same marks. A label that every
// target already has is taken off instead. None when there is no target.
std::optional<ChoreMarks> apply_marks(LibraryView& view, bool set_rating, uint8_t rating,
                                      const std::optional<std::string>& label);

// Takes the targets out of the view at once and gives the chore that deletes their rows.
std::optional<ChoreForget> forget_targets(LibraryView& view);

// The filter an add-folders job shows: that folder alone for one folder, all folders for several.
LibraryFilter add_folders_filter(const std::vector<std::filesystem::path>& folders);
// The name in the status text "lib.folder.adding": the first folder's final component, empty for a root.
std::string adding_folder_name(const std::vector<std::filesystem::path>& folders);

// The development settings a copy from a library photo takes when the photo is not open: its sidecar's, else
// the catalog's for its fingerprint, else the defaults of a camera raw; none for anything else.
std::optional<Develop> develop_to_copy(catalog::Catalog& cat, const PhotoRecord& record);

}  // namespace library
