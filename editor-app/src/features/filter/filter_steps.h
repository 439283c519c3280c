#pragma once
// The dialog's per-frame preview steps: the live preview on the reduced copy, the full-size preview put into
// the document, the 100 % view, and the Apply Image source they read.
#include <cstdint>
#include <functional>
#include <optional>

#include "features/filter/filter_session.h"

namespace filterui {

// Runs the step; while profiling, one taking 50 ms or more is logged under the name with its milliseconds.
void timed_step(const char* name, const std::function<void()>& step);

// The channels a filter writes: the one shown alone, else all four.
ChannelMask channel_mask_of(const OpenDocument& od);

// The live preview: the target layer of the reduced copy becomes the filtered layer when the settings moved on.
void refresh_filter_preview(feature::Context& cx, OpenDocument& od, FilterSession& f);
// The full-size preview: takes a finished result into the document, puts the unfiltered layer back when the
// preview is off, and starts a computation once the live preview is current and no button is held.
void full_size_step(feature::Context& cx, OpenDocument& od, FilterSession& f);
// The 100 % view's step, with the display's physical pixels per point.
void schedule_filter_loupe(feature::Context& cx, OpenDocument& od, FilterSession& f, float pixels_per_point);

// The visible region of the 100 % view around the centre: 460 x 290 points at one image pixel a physical pixel,
// cut to the image.
Region loupe_region(uint64_t width, uint64_t height, float centre_x, float centre_y, float pixels_per_point);

// The Apply Image source for the settings at full or reduced size, cached on the dialog by source; null when
// none can be had (a closed document, a layer gone, a composite that failed, another size at full size).
const RasterRgba16* apply_image_source(const feature::Context& cx, const OpenDocument& od, FilterSession& f,
                                       const ApplyImageSettings& a, bool full);

}  // namespace filterui
