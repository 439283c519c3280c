#pragma once
// The mesh applied to pixels: at full size through bilinear mesh reads, and on the reduced copy node by node for
// the live preview.
#include "base/result.h"
#include "liquify/liquify.h"

namespace liquify {

// A new raster: the input warped through the mesh at any size. Only tiles near displaced nodes are written;
// every other tile stays shared with the input (all of them for a mesh that is zero everywhere). BadMesh for a
// mesh without columns or rows or with the wrong number of nodes.
Result<RasterRgba16, LiquifyError> liquify_warp_plane(const LiquifyMesh& mesh, const RasterRgba16& input);

// Writes the warp of source into target over rect (clipped to the target and the mesh), reading node (x, y) for
// pixel (x, y). The source may be the target itself; it is then read as it was when the call began. BadMesh as
// above; SizeMismatch when source and target differ in size.
Result<void, LiquifyError> liquify_warp_preview(const LiquifyMesh& mesh, const RasterRgba16& source,
                                                RasterRgba16& target, MeshRect rect);

}  // namespace liquify
