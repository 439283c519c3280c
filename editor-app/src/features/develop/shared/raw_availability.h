#pragma once
// Whether the raw layer commands can run: the active raw layer they work on and the tests of each command.
// Shared by the command rows and the raw panel's buttons, so it sits here rather than in either part.
#include "host/feature.h"

struct Develop;
struct Layer;
struct OpenDocument;

namespace feature {

// The active layer of the active document when it is a raw layer and its pixels, not its mask, are edited.
Layer* active_raw_layer(const Context& cx);
// A raw layer used as a film scan: the photo commands leave it alone.
bool raw_is_scan(const Layer& layer);

// The settings are of an earlier development process that the current one improves.
bool process_update_offered(const Develop& d);
// "cmd.raw.process": the same for the active raw layer.
bool raw_process_available(const Context& cx);
// "cmd.raw.bw": not a film scan, the photo can be decoded, and a monochrome-sensor shot only from colour.
bool raw_bw_available(const Context& cx);
// "cmd.raw.bw.photo", "cmd.raw.bw.families": a black-and-white development (not the earlier monochrome) of a
// photo that can be decoded, not a film scan and not from a monochrome sensor.
bool raw_bw_panel_available(const Context& cx);
// "cmd.raw.bw.zones.photo", "cmd.raw.bw.zone.map": the same for any sensor.
bool raw_bw_zones_available(const Context& cx);
// Any of the four black-and-white view commands can run: the two tests above, nothing more.
bool raw_bw_overlay_available(const Context& cx);

}  // namespace feature
