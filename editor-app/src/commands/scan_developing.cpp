/*
 * Finds the first layer whose shown film conversion rests on raw pixels developed with other
 * settings, tells the user and makes the calling command refuse.
 */
#include "commands/scan_developing.h"

#include <string>

#include "host/open_document.h"
#include "kit/i18n.h"
#include "host/services/documents/document_ops.h"
#include "host/services/window/window_service.h"

namespace commands {

bool refuse_while_scan_developing(feature::Context& cx) {
  const OpenDocument* tab = cx.ops().active_document();
  if (!tab) return false;
  const Document& d = tab->session.document;
  for (const Layer& l : d.layers) {
    const RasterRgba16* px = l.pixels();
    if (!px || !l.raw || !l.scan || !l.scan_shown) continue;
    // The key is built from the raw settings, the document's mode and space and the pixel size, so
    // pixels developed under other values count as outdated.
    if (l.raw->developed_key == develop_key(*l.raw, d.mode, d.space, px->width, px->height)) continue;
    cx.main_window().toast(std::string(i18n::tr(cx.lang(), "scan.raw.developing")), false);
    return true;
  }
  return false;
}

}  // namespace commands
