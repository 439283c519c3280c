/*
 * Registers four commands that each flip one switch in the shared RawViewState. They hold no state
 * of their own and go through the same toggle methods as the panel's buttons, so menu, shortcut
 * and button cannot drift apart.
 */
#include "features/develop/bw/raw_bw_commands.h"

#include "host/feature.h"
#include "features/develop/shared/raw_availability.h"
#include "features/develop/shared/raw_view_state.h"

void install_raw_bw_commands(feature::Registry& r) {
  using feature::RawViewState;
  r.add_command({.command = Command::RawBwPhoto,
                 .needs_document = true,
                 .available = feature::raw_bw_panel_available,
                 .run = [](feature::Context& cx) { cx.state<RawViewState>().toggle_bw_mix_on_photo(); }});
  r.add_command({.command = Command::RawBwFamilies,
                 .needs_document = true,
                 .available = feature::raw_bw_panel_available,
                 .run = [](feature::Context& cx) { cx.state<RawViewState>().toggle_bw_families_view(); }});
  // The two zone commands ask raw_bw_zones_available, while the mixer and families commands above
  // ask raw_bw_panel_available.
  r.add_command({.command = Command::RawBwZonesPhoto,
                 .needs_document = true,
                 .available = feature::raw_bw_zones_available,
                 .run = [](feature::Context& cx) { cx.state<RawViewState>().toggle_bw_zones_on_photo(); }});
  r.add_command({.command = Command::RawBwZoneMap,
                 .needs_document = true,
                 .available = feature::raw_bw_zones_available,
                 .run = [](feature::Context& cx) { cx.state<RawViewState>().toggle_bw_zone_map(); }});
}
