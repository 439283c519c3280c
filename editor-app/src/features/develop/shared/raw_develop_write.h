#pragma once
// Every change of a raw layer's development goes through here: written to the active raw layer and its twin in
// the reduced copy, with at most one undo step per pointer gesture. Shared by the raw panel, the black-and-white
// panel and the masks' gestures on the photo, so it sits here rather than in one of them.
#include <string_view>

#include "host/feature.h"

struct Develop;

namespace feature {

// Writes the settings and marks the panels changed. No undo step: the callers push theirs (the edit path below,
// the masks' gestures on the photo).
void write_raw_develop(Context& cx, const Develop& develop);

// Pushes the labelled step unless the gesture already has one, then writes the settings.
void apply_develop_edit(Context& cx, const Develop& develop, std::string_view label);
// The same for a pick or a command: its own step always, and the gesture counts as stepped.
void apply_develop_step(Context& cx, const Develop& develop, std::string_view label);

}  // namespace feature
