#pragma once
// Liquify at full resolution: the layer's pixels (and its K plane) warped through the mesh and kept to the
// selection and the edited channels. Pure work on shared tiles, so the preview thread and the apply run it alike.
#include <array>
#include <optional>

#include "document/layer_planes.h"
#include "raster/raster.h"
#include "selection/liquify_mesh.h"
#include "shell/full_preview.h"

// Everything one render needs, owned, so it runs on any thread.
struct LiquifyRenderInput {
  LiquifyMesh mesh;                       // node displacements in mesh units; any size against the pixels
  std::optional<RasterRgba16> pixels;     // the layer before liquify; none when the layer is gone or not pixels
  std::optional<RasterU16> selection;     // full-size coverage, none without a selection
  std::optional<RasterRgba16> k_plane;    // only when the layer has one and black is edited
  std::array<bool, 3> channels{true, true, true};  // which of the first three channels may change
};

struct LiquifyPlanes {
  RasterRgba16 pixels;
  std::optional<RasterRgba16> k_plane;  // exactly when the input had one
};

// The full-resolution preview of one mesh generation.
using LiquifyPreviewSlot = FullPreviewSlot<uint64_t, LiquifyPlanes>;

// What an apply works from: the receiver of a preview still computing the same mesh, when there is one, and
// the input to render when that preview brings nothing.
struct LiquifyApplyRequest {
  std::optional<LiquifyPreviewSlot::Channel::Receiver> preview;
  LiquifyRenderInput input;
};

// The warped planes; none without pixels or for a mesh that cannot be read.
std::optional<LiquifyPlanes> liquify_render_layer(LiquifyRenderInput input);

// The warped raster kept to the coverage and the enabled channels (`unwarped` gives back the others and alpha).
// A coverage of another size than the raster is not used.
RasterRgba16 liquify_merge_plane(const RasterRgba16& unwarped, RasterRgba16 warped, const RasterU16* coverage,
                                 std::array<bool, 3> channels);

// The apply's planes: a running preview's result is awaited and taken; a cancelled or vanished one, or none,
// makes the job render the input itself. Blocks while the preview computes.
std::optional<LiquifyPlanes> liquify_apply_job(LiquifyApplyRequest request);

// Puts the render's planes into the layer with the id (its mask stays); false when no layer has it.
bool install_liquify_planes(std::vector<Layer>& layers, uint64_t layer_id, LiquifyPlanes planes);
