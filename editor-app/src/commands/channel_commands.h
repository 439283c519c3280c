#pragma once
// The alpha channels and the selection of the open document: save the selection as a new alpha channel, load
// any channel (composite, colour channel, mask or alpha channel) as the selection, delete the alpha channel
// shown; and their command rows.
#include <cstdint>
#include <optional>

#include "gpu/error.h"
#include "host/feature.h"
#include "host/open_document.h"
#include "raster/raster.h"

// A plane's content rectangle: samples above 0.002 of full; none when no sample passes.
std::optional<PixelRect> plane_content_extent(const RasterU16& plane);

// The 16-bit plane a channel view stands for. Composite: luminosity (0.3 R + 0.59 G + 0.11 B) times alpha of
// the RGB composite; colour channel: that component times alpha (the K plane for index 3 of CMYK); mask and
// alpha channel: their planes, shared. Nothing (no failure) for a missing mask or channel; a failure when the
// GPU composite fails.
gpu::Result<std::optional<RasterU16>> channel_plane(const Document& document, ChannelView view);

void delete_alpha_channel(feature::Context& cx);
void save_selection_as_channel(feature::Context& cx);
// Shift adds to, Alt takes from the current selection (Alt wins); with neither the channel replaces it.
void load_channel_as_selection(feature::Context& cx, ChannelView view, bool add, bool subtract);

void install_channel_commands(feature::Registry& registry);
