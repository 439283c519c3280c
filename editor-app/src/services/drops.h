#pragma once
// What a drop of files and folders on the window turns into.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/services/files/open_queue.h"

struct DropPlan {
  std::vector<std::filesystem::path> folders;  // added to the library
  std::vector<std::filesystem::path> opens;    // opened through App::open_path (library view)
  std::vector<OpenRequest> queued;             // appended to the open queue (editing view)
  bool unsupported = false;                    // one "unsupported.drop" toast
};

// The paths as the window gave them, in order (empty ones are left out); `active_document` is the id of the
// active document in the editing view.
DropPlan plan_drop(const std::vector<std::string>& paths, bool library_shown, std::optional<uint64_t> active_document);
