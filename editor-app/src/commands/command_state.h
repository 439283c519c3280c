#pragma once
// What the command rows' tests read of the active tab: its layer, paint target, selection and pending edits.
#include "host/feature.h"
#include "host/open_document.h"

namespace commands {

struct TabState {
  const OpenDocument* tab = nullptr;
  const Session* session = nullptr;
  const Layer* active = nullptr;  // the active layer
  bool mask_target = false;       // painting goes to the active layer's mask
  bool raw_locked = false;        // a RAW layer whose pixels are the target
  bool editable = false;          // a pixel layer, not RAW-locked
  bool paintable = false;         // the target can take paint: the mask when it is the target, else the pixels
  bool selection = false;
  bool transform = false;  // a free transform waits on the tab
};

TabState tab_state(const feature::Context& cx);

// The active tab's session; only for rows that need a document, which the executor checks first.
Session& session(const feature::Context& cx);

}  // namespace commands
