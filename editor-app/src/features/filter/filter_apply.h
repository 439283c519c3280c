#pragma once
// Applying the dialog at full size when no finished full-size preview can be kept: inline up to 4,000,000
// pixels, above that as the background operation; one undo step named after the filter.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "features/filter/filter_session.h"

struct OpenDocument;
struct Session;

namespace filterui {

// The computation at full size: the unfiltered target as the dialog found it, with what the filter reads.
struct FullSizeRequest {
  std::optional<FullSlot::Channel::Receiver> adopted;  // a full-size preview of exactly these settings
  LayerRaster unfiltered;
  std::optional<RasterRgba16> source;
  std::optional<RasterU16> coverage;
  FilterOp op;
  ChannelMask channels = ALL_CHANNELS;
};
// The adopted preview's result when it delivers one, else the computation at scale 1.
std::optional<LayerRaster> filter_full_size_job(FullSizeRequest request);

// What installing the result needs: the state before the step, its label, the target.
struct Finishing {
  Snapshot snapshot;
  std::string label;
  uint64_t target_layer = 0;
  bool target_mask = false;
};
// Installs the result with one undo step; no result restores the snapshot and returns false (the caller shows
// "op.failed": the document is as it was).
bool finish_filter(Session& session, Finishing finishing, std::optional<LayerRaster> result);

// Closes the dialog (taken off its tab) by computing the result; `label` is already translated.
void apply_by_computation(feature::Context& cx, OpenDocument& od, std::unique_ptr<FilterSession> f,
                          std::string label);

}  // namespace filterui
