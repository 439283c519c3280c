#pragma once
// What the whole-document operations share: their undo labels, how paths follow the pixels and the edits the
// image commands run on a copy of the document.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/composite.h"
#include "document/session.h"

namespace edits {

enum class OpStatus : uint8_t { Done = 0, Stopped = 1, Failed = 2, Nothing = 3 };  // Nothing: no step pushed
struct OpOutcome {
  OpStatus status = OpStatus::Done;
  std::optional<gpu::GpuDevelopError> failure;  // Failed: the composite's error
};

// What follows a successful operation: a geometry change rebuilds the reduced copy, drops the selection and
// maps the paths; any other change brings the reduced copy up to date.
struct AfterOperation {
  bool geometry = false;
  std::function<void(float& x, float& y)> map_point;  // the session's path points, when they move
};

// Each image command's undo label key, point map and edit, for the application's runner (inline for small
// documents, in the background for large ones). Sizes are the document's before the edit.
const char* rotate_label(int turns);
const char* flip_image_label(bool horizontal);
inline constexpr const char* kCropLabel = "h.crop";
inline constexpr const char* kPerspectiveLabel = "h.perspective";
inline constexpr const char* kImageSizeLabel = "h.image.size";
inline constexpr const char* kCanvasSizeLabel = "h.canvas.size";
inline constexpr const char* kFlattenLabel = "cmd.flatten";
inline constexpr const char* kReduceTo8BitsLabel = "cmd.mode.8";
inline constexpr const char* kConvertProfileLabel = "cmd.profile.convert";

AfterOperation rotate_after(uint64_t width, uint64_t height, int turns);
AfterOperation flip_image_after(uint64_t width, uint64_t height, bool horizontal);
// `rect`: the rectangle as it is cropped (its origin becomes the new origin).
AfterOperation crop_after(PixelRect rect);
// A frame that may be rotated: a point goes into the frame's own axes, measured from the top left corner of the
// output (the frame as the crop snaps it).
AfterOperation crop_frame_after(const GeomOp::CropRect& frame);
// A crop rectangle limited to the document (empty when it lies wholly outside), and image sizes limited to
// 1..30000: what the crop and resize edits actually do, so that paths follow the pixels.
PixelRect crop_within(const Document& document, PixelRect rect);
uint64_t image_side(uint64_t side);
AfterOperation resize_image_after(uint64_t from_width, uint64_t from_height, uint64_t to_width, uint64_t to_height);
AfterOperation resize_canvas_after(int64_t off_x, int64_t off_y);

// Moves every anchor and handle of the paths through map.
void map_path_points(std::vector<Path>& paths, const std::function<void(float& x, float& y)>& map);

// A half turn is two clockwise turns.
void rotate_document(Document& d, int turns);
// Converts only when the mode differs, keeping the document's colour space.
void convert_document_mode(Document& d, Mode to);

// The active layer mirrored whole (no selection, every channel shown): pixels, K plane and mask, gradient
// parts emptied, a raw layer given the edit; pushed as one undo step. Nothing without an active layer.
OpOutcome flip_layer(Session& session, bool horizontal);

// Only records that the document is saved with 16 bits per channel.
void mark_16_bits(Session& session);

}  // namespace edits
