// The black-and-white panel's place in the program: its section of the raw panel, and its work and maps on
// the photo.
#include "host/feature.h"
#include "features/develop/shared/raw_panel_frame.h"
#include "features/develop/bw/bw_feature.h"
#include "features/develop/bw/bw_panel.h"
#include "features/develop/bw/bw_photo.h"

namespace bwui {

void install_bw_panel(feature::Registry& r) {
  r.add_panel({"raw/black-white", [](feature::Context& cx) {
                 const feature::RawPanelFrame& frame = cx.state<feature::RawPanelFrame>();
                 if (frame.raw && frame.work) bw_panel(cx, *frame.raw, *frame.work);
               }});
  // The zones and mixer dragged on the photo, then their maps and readout drawn over it.
  r.add_claim({.place = "bw-photo", .frame = bw_photo_frame, .overlay = bw_photo_overlay});
}

}  // namespace bwui
