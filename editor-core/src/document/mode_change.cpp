// The test a document-wide mode change runs first: whether some adjustment layer's settings change with it.
#include "adjust/curves.h"
#include "document/document.h"

bool Document::mode_change_alters_adjustments(Mode to) const {
  for (const Layer& l : layers) {
    const Adjustments* a = l.adjustments();
    if (a && !(adjustments_for_mode(*a, mode, to) == *a)) return true;
  }
  return false;
}
