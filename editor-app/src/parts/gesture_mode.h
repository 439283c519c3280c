#pragma once
// The selection mode a selection gesture starts with: the options bar's mode, unless a selection exists and
// Shift (Add, or Intersect with Alt) or Alt (Subtract) chooses one.
#include "host/feature.h"
#include "settings/settings.h"

struct GestureMode {
  SelMode mode = SelMode::New;
  bool from_modifiers = false;
};

GestureMode gesture_mode(const feature::Context& cx, bool shift, bool alt);
// The active document has a selection.
bool has_selection(const feature::Context& cx);
