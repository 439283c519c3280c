#pragma once
// The fringe view switched off leaves the canvas at once. Its false colours are made by the development, so
// they would stay until the next development lands: while the view is on, the development shown before it is
// kept, and it is put back in the frame the view goes off while the view's development is still shown. When
// other settings moved on meanwhile, the layer stays stale and the scheduler develops it again as usual.
#include <cstdint>
#include <optional>
#include <vector>

#include "document/session.h"

namespace feature {
class Registry;
}

struct ViewlessDevelopments {
  struct Kept {
    bool reduced = false;  // the reduced copy's layer, else the document's
    uint64_t layer = 0;
    std::optional<RasterRgba16> pixels;
    std::optional<RasterRgba16> k_plane;
    uint64_t key = 0;
    std::vector<uint64_t> view_keys;  // development keys asked for while the view was on
  };
  uint64_t session = 0;
  std::vector<Kept> kept;
};

// One frame's bookkeeping for the session (the document and its reduced copy); true when a layer got its
// development without the view back, so the view must be composited again.
bool keep_fringe_view_off(Session& session, ViewlessDevelopments& kept);

// The frame step that keeps and puts back the development shown before the view, after the frame's development
// has landed and before the canvas composites.
void install_fringe_view_off(feature::Registry& registry);
