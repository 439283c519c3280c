/*
 * Draws the shared fringe controls directly on the settings that FilterFringeFrame points to, so
 * edits land there.
 */
#include "features/develop/panel/fringe_filter_row.h"

#include "host/feature.h"
#include "features/develop/shared/filter_fringe_frame.h"
#include "features/develop/panel/fringes.h"

namespace rawui {

void install_fringe_filter_row(feature::Registry& registry) {
  registry.add_panel({"filter/fringes", [](feature::Context& cx) {
                        // With no settings in the frame, nothing is drawn.
                        if (Defringe* d = cx.state<feature::FilterFringeFrame>().work)
                          fringe_controls(cx.lang(), *d, FringePickState::None);
                      }});
}

}  // namespace rawui
