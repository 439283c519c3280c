#pragma once
// The reduced copy's window mask while a window is dragged or its softness slider held: the interface thread
// hands over the latest windows and takes the newest finished mask, so a frame of the drag costs no render.
// One render runs at a time on the thread "mask"; a request made meanwhile replaces the one waiting, so the
// renders follow the pointer as fast as they finish and never queue up.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "filters/gradmask.h"
#include "raster/raster.h"

namespace feature {

// Which reduced layer a render is for, and the request it answers (a newer request outdates it).
struct WindowMaskTarget {
  uint64_t document = 0, layer = 0;
  uint64_t width = 0, height = 0;
  float scale = 1.0f;
};

struct WindowMaskDone {
  WindowMaskTarget target;
  std::vector<MaskPart> parts;
  RasterU16 mask;
};

class WindowMaskRenderer {
 public:
  WindowMaskRenderer();
  ~WindowMaskRenderer();
  WindowMaskRenderer(const WindowMaskRenderer&) = delete;
  WindowMaskRenderer& operator=(const WindowMaskRenderer&) = delete;

  // Asks for the mask of `parts`; false when no worker could start (the caller renders it itself).
  bool request(const WindowMaskTarget& target, std::vector<MaskPart> parts);
  // The render of the latest request once it is done; earlier ones are dropped on the way.
  std::optional<WindowMaskDone> take();
  // Forgets the waiting request and any finished render: a render made on the interface thread superseded them.
  void forget();

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace feature
