#pragma once
// The first view of a plain photo made on the processors: its reduced copy presented as the GPU would, in the
// frame its document arrives, while the GPU's upload, composite and read-back of the same view follow in the
// next frame. On a software GPU those took most of the frame that showed the photo.
#include "host/open_document.h"
#include "kit/view_mapping.h"

struct CanvasTab;
class UiRenderer;

// Whether the tab's first view comes this way: nothing of it composited or asked for yet, the document's
// composite its one plain layer (visible, opaque blending at full opacity, no mask, effects or K plane, the
// document's size) in sRGB RGB, shown whole (no channel, plane, gamut warning or clipping map) from a reduced
// copy smaller than the document.
bool first_view_on_cpu(const OpenDocument& od, const CanvasTab& t);

// Presents the reduced copy through the mapping into the tab's main screen texture; false when it could not
// (a zoom in, no texture), the view then waiting for the GPU as before.
bool show_first_view_on_cpu(CanvasTab& t, UiRenderer& renderer, const OpenDocument& od, const ScreenMapping& m);
