#pragma once
// A brush that a feature shows over the photo in place of the painting tools' (the development masks' brush):
// the bracket keys and the canvas's brush-sizing drag ask it first. The feature fills the record at install; the
// canvas and the tool commands read it without knowing the feature.
#include <functional>

#include "host/feature.h"
#include "kit/commands.h"

namespace feature {

struct BrushOverride {
  // A sizing drag on the photo is the feature's (its own claim sizes its brush), not the tool's.
  std::function<bool(const Context&)> sizes;
  // A bracket-key command on the feature's brush; false when its brush is off and the tool's brush takes it.
  std::function<bool(Context&, Command)> adjust;
};

inline bool brush_override_sizes(const Context& cx) {
  const BrushOverride& o = cx.state<BrushOverride>();
  return o.sizes && o.sizes(cx);
}

inline bool brush_override_adjust(Context& cx, Command c) {
  const BrushOverride& o = cx.state<BrushOverride>();
  return o.adjust && o.adjust(cx, c);
}

}  // namespace feature
