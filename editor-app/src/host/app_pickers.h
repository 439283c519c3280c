#pragma once
// The program's own file picker while it is open across frames, and what its answer is for.
#include <cstdint>

#include "kit/file_browser.h"
#include "kit/save_names.h"

struct PendingPicker {
  enum class Kind : uint8_t { Open, Place, Save };
  Kind kind = Kind::Open;
  uint64_t document_id = 0;  // the tab a place or a save is for
  bool save_as = false;
  SaveDialogRequest request;  // a save's question, asked again when the answer needs it
  FileBrowser browser;
  PendingPicker(Kind k, FileBrowserOptions options) : kind(k), browser(std::move(options)) {}
};
