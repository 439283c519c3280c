/*
 * Puts new gradient parts on the active layer of both the reduced copy and the document, and
 * renders masks from them; without `full`, the document's mask raster keeps its old pixels beside
 * the new parts.
 */
#include "document/edits.h"

namespace edits {

void set_gradient_mask_parts(Session& session, std::vector<MaskPart> parts, bool full) {
  Document& reduced = session.reduced.document;
  if (Layer* r = reduced.active_layer()) {
    r->mask_parts = parts;
    // A copy 1000 wide of a document 4000 wide renders at scale 0.25.
    if (parts.empty())
      r->mask.reset();
    else
      r->mask = render_gradient_mask(parts, reduced.width, reduced.height,
                                     static_cast<float>(reduced.width) /
                                         static_cast<float>(std::max<uint64_t>(session.document.width, 1)));
  }
  if (Layer* l = session.document.active_layer()) {
    l->mask_parts = parts;
    if (full) {
      if (parts.empty())
        l->mask.reset();
      else
        l->mask = render_gradient_mask(parts, session.document.width, session.document.height, 1.0f);
    }
  }
  session.view_changed = true;
  session.panels_changed = true;
}

}  // namespace edits
