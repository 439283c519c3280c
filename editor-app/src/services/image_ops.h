#pragma once
// The commands that change a whole document at once (rotations, flips, crop to a rectangle or a rotated frame,
// perspective correction, image and canvas size, flatten, mode and depth conversion, profile conversion). Each pushes its undo step first, then runs on
// the interface thread for documents of up to 4,000,000 pixels and as the background operation above that;
// both forms edit a copy of the document and put the same result in.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "host/background_op.h"
#include "color/mode.h"
#include "color/space.h"
#include "document/document.h"
#include "perspective/settings.h"

// One image-wide operation.
struct ImageOpSpec {
  std::string undo_key;  // the undo label's UI text key
  std::string op_key;    // the background label's key ("op.image", "op.flatten", "op.mode", "op.profile")
  // Geometry changes clear the selection and move every path point; the others keep both.
  bool geometry = false;
  std::function<void(float& x, float& y)> map_point;
  // The core edit on the copy; a failed status (flatten's composite) puts nothing in.
  std::function<gpu::Status(Document&)> apply;
  // Runs on the interface thread after the result went in (the tab's 16-bit flag).
  std::function<void(Session&)> after;
  // A mode change: the tab's shown channel is checked afterwards, and "mode.adjust.changed" shown (also when
  // the tab is gone) when some adjustment layer changed with it.
  bool mode_follow_up = false;
  bool adjustments_altered = false;
};

namespace image_ops {

// turns: 1 clockwise, -1 counter-clockwise, 2 a half turn.
ImageOpSpec rotate(const Document& d, int turns);
ImageOpSpec flip(const Document& d, bool horizontal);
// None when the rectangle, limited to the document, is empty.
std::optional<ImageOpSpec> crop_to_rect(const Document& d, PixelRect rect);
// Crop to the selection's pixel bounds within the document; none (nothing to push) without a selection or when
// those bounds are empty.
std::optional<ImageOpSpec> crop_to_selection(const Session& session);
// Crop to a frame that may be rotated ("h.crop"); the output is the frame's rounded size. None (nothing to push)
// when the frame, snapped to whole pixels, is the whole unrotated image.
std::optional<ImageOpSpec> crop_to_frame(const Document& d, const GeomOp::CropRect& frame);
// With a resolution, the document's is set in the same step.
ImageOpSpec resize_image(const Document& d, uint64_t width, uint64_t height,
                         std::optional<float> resolution = std::nullopt);
ImageOpSpec resize_canvas(uint64_t width, uint64_t height, int64_t off_x, int64_t off_y, CanvasFill fill,
                          std::string fill_name);
// The single layer is named by the translated "layer.background"; a failed composite gives "op.gpu.failed"
// and the document as it was.
ImageOpSpec flatten(std::string layer_name, DocumentCompositor composite);
// `alters`: some adjustment layer changes with the mode ("mode.adjust.changed" is shown afterwards).
ImageOpSpec convert_mode(Mode to, const std::string& undo_key, bool alters);
ImageOpSpec reduce_to_8_bits();
ImageOpSpec convert_profile(Space to, uint8_t intent);
// The perspective correction ("h.perspective"), composed by the document with the one it carries; paths follow
// the pixels. None (nothing to push) when the correction cannot be inverted at the document's size.
std::optional<ImageOpSpec> perspective(const Document& d, PerspectiveSettings settings);

}  // namespace image_ops

// Runs the operation on the active session (null: only the view fit is asked for). Pushes the translated undo
// step, then applies the edit inline or through the operation slot, whose failure callback removes the step.
void run_image_operation(OpHost& host, BackgroundOp& slot, Session* active, ImageOpSpec spec,
                         const ThreadSpawner& spawn = {});
