#pragma once
// The crop frame's geometry: the frame a document starts with, the aspect a ratio setting asks for, what a
// press takes, the drags that move, turn and resize the frame, straightening from a drawn line, and the refit
// when the ratio changes. Plain values in and out.
#include <cstdint>
#include <optional>

#include "document/crop_to.h"
#include "settings/settings.h"
#include "parts/handles.h"

// The width / height a ratio setting asks for on a document of that size; none for Free. A fixed ratio's zero
// height divides as 1; a zero width (only a hand-edited settings file holds one) would ask for a frame of no
// width, so it asks for nothing, like Free.
std::optional<float> crop_aspect(const CropRatio& ratio, uint64_t width, uint64_t height);

// The frame a document starts with: the whole image, or the largest centred frame of the ratio.
CropFrame initial_crop_frame(const CropRatio& ratio, uint64_t width, uint64_t height);

// A handle's screen point: the frame's centre + R(angle) (hx * width / 2, hy * height / 2), on the screen.
Vec2f crop_handle_position(const CropFrame& f, const ScreenMap& view, int hx, int hy);
// What a press takes: in a frame under 36 points on screen, inside moves; then a handle within 10 points; then
// inside moves and outside turns.
HandleHit crop_hit(const CropFrame& f, const ScreenMap& view, Vec2f screen);

// The frame after a drag from `start` to `q` (image pixels, grab offset included) from `at_press`. Handles keep
// the opposite side in place and the aspect when one applies (the setting's, or with Shift on a corner the
// frame's own at the press); frames stay between 1 pixel and twice the image diagonal.
CropFrame crop_drag(const CropFrame& at_press, HandleHit kind, Vec2f start, Vec2f q, bool shift,
                    const CropRatio& ratio, uint64_t width, uint64_t height);

// The frame levelled by a drawn line (image pixels), or none when the line is under 2 pixels or 8 points on
// screen. `untouched`: the frame was never moved or resized by hand.
std::optional<CropFrame> straightened_frame(const CropFrame& current, Vec2f from, Vec2f to, float zoom,
                                            bool untouched, const CropRatio& ratio, uint64_t width, uint64_t height);

// The frame's size refitted to a new ratio inside its present size and the image; none for Free (or a ratio
// that asks for nothing). Centre and angle stay.
std::optional<CropFrame> refit_crop_frame(const CropFrame& f, const CropRatio& ratio, uint64_t width,
                                          uint64_t height);
