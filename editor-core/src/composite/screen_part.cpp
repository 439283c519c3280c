/*
 * Turns the wanted region of a raw layer into a GPU texture developed at a reduced scale.
 * develop_screen_part converts the region to scaled pixels and develops that rectangle directly,
 * or, with geometry edits, develops a box around its source and warps it into shape. Its successes
 * leave through part_answer, which wraps the texture by way of part_view. present_part is a
 * separate, later step: it takes such a part, renders it to 8-bit and copies the frame into CPU
 * memory.
 */
#include "composite/screen_part.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "develop/geom_points.h"
#include "develop_gpu/bracket.h"
#include "develop_gpu/develop_part.h"
#include "develop_gpu/view_warp.h"
#include "gpu/submit.h"
#include "perspective/point_homography.h"

namespace {

using develop_gpu::PartRect;

PartMessage failure(gpu::GpuDevelopError e) { return PartMessage{std::nullopt, e}; }

// A cast from a double outside the range of uint64_t is undefined, so values at or below 0 give 0
// and values from 1.8e19, just under 2^64, give UINT64_MAX. Callers then cut the result to the
// frame's side with min.
uint64_t floor_u64(double v) { return v <= 0 ? 0 : v >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(std::floor(v)); }
uint64_t ceil_u64(double v) { return v <= 0 ? 0 : v >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(std::ceil(v)); }

}  // namespace

gpu::Result<gpu::ViewOutput> part_view(const gpu::SharedTexture& texture) {
  return develop_gpu::in_gpu_bracket<gpu::ViewOutput>([&](const gpu::ContextRef& ctx) -> gpu::Result<gpu::ViewOutput> {
    gpu::ViewOutput v;
    v.top = texture;
    v.display = texture;
    v.context = ctx;
    // A null texture still gives a view, of size 0 x 0 and with no display, which present_part
    // refuses.
    v.width = texture ? texture->width : 0;
    v.height = texture ? texture->height : 0;
    return v;
  });
}

PartMessage part_answer(const ScreenPart& fields, const gpu::SharedTexture& texture) {
  auto view = part_view(texture);
  if (!view) return failure(view.error());
  ScreenPart p = fields;
  p.view = std::move(*view);
  return PartMessage{std::move(p), std::nullopt};
}

gpu::Result<std::shared_ptr<const PresentedPart>> present_part(const ScreenPart& part, Space space) {
  // The ends must lie past the starts, or the unsigned subtractions below would wrap.
  if (!part.view.display || part.x1 <= part.x0 || part.y1 <= part.y0) return fail(gpu::GpuDevelopError::Failed);
  auto out = std::make_shared<PresentedPart>();
  out->width = part.x1 - part.x0;
  out->height = part.y1 - part.y0;
  out->options.space = space;
  gpu::screen::Screen screen;
  if (gpu::Status st = gpu::screen::show_view_retry(screen, gpu::screen::GpuComposite{part.view.display, part.view.context},
                                                    out->width, out->height, {0.0, 0.0, 1.0}, out->options);
      !st)
    return fail(st.error());
  // Fetched after the show, because its retry may have moved to a fresh context once the device
  // was lost.
  gpu::Result<gpu::ContextRef> got = gpu::context();
  if (!got) return fail(got.error());
  const gpu::ContextRef& ctx = *got;
  gpu::GpuContext::DeviceGuard guard = ctx->device_guard();
  if (!screen.output || screen.output->width != out->width || screen.output->height != out->height)
    return fail(gpu::GpuDevelopError::Failed);
  const gpu::Buffer b = ctx->device->create_buffer(out->width * out->height * 4, gpu::BufferUsage::Readback);
  if (!b || !b->buffer) return fail(gpu::GpuDevelopError::Failed);
  gpu::Encoder enc(ctx->device);
  enc.copy_image_to_buffer(screen.output->texture, 0, 0, static_cast<uint32_t>(out->width),
                           static_cast<uint32_t>(out->height), b, 0, static_cast<uint32_t>(out->width));
  ctx->submit(enc.finish());
  // The buffer's host memory is read only after this wait, and copied out before the unmap.
  if (gpu::Status st = gpu::map_read_wait(*ctx, b); !st) return fail(st.error());
  out->pixels.resize(out->width * out->height * 4);
  std::memcpy(out->pixels.data(), b->host, out->pixels.size());
  ctx->device->unmap(b);
  return std::shared_ptr<const PresentedPart>(std::move(out));
}

PartMessage develop_screen_part(develop_gpu::PartCache& cache, const RawLayer& raw, const DecodedRaw& decoded,
                                Space space, uint64_t width, uint64_t height, float scale, const LayerRegion& region) {
  const LinearImage image = LinearImage::of(decoded, raw.develop.dust != 0);
  const auto sizes = geometry_step_sizes(raw.geometry, image.width, image.height);
  const bool has_scale =
      std::any_of(raw.geometry.begin(), raw.geometry.end(), [](const GeomOp& g) { return g.kind == GeomOp::Kind::Scale; });
  // The last step size must equal width x height, since the region is given in that frame and sx
  // and sy divide by it. A stored raw size with a 0 side is not compared with the photo.
  if (raw.in_scan_mode() || raw.develop.scan || sizes.back() != std::pair<uint64_t, uint64_t>{width, height} ||
      (raw.width != 0 && raw.height != 0 && (raw.width != image.width || raw.height != image.height)) || has_scale)
    return {};

  // fmax and fmin return the operand that is a number, so a NaN scale becomes 0.01.
  const float s = std::fmin(std::fmax(scale, 0.01f), 1.0f);
  const uint64_t Wp = develop_gpu::part_frame_side(width, s), Hp = develop_gpu::part_frame_side(height, s);
  // Taken from the whole-pixel sides rather than from s, so that the layer's far edge falls on the
  // scaled frame's edge.
  const double sx = double(Wp) / double(width), sy = double(Hp) / double(height);
  // Starts round down and ends round up, so partly covered pixels are included: with sx 0.5, x
  // from 101 to 203 becomes 50 to 102.
  const PartRect scaled{std::min(Wp, floor_u64(double(region.x0) * sx)), std::min(Hp, floor_u64(double(region.y0) * sy)),
                        std::min(Wp, ceil_u64(double(region.x1) * sx)), std::min(Hp, ceil_u64(double(region.y1) * sy))};
  // A region beyond the layer has both ends cut to the same side and stops here.
  if (scaled.x1 <= scaled.x0 || scaled.y1 <= scaled.y0) return {};
  const ScreenPart fields{{}, scaled.x0, scaled.y0, scaled.x1, scaled.y1, Wp, Hp, s};

  auto finish = [&](gpu::Result<std::optional<gpu::SharedTexture>> developed) -> PartMessage {
    if (!developed) return failure(developed.error());
    if (!*developed) return {};
    return part_answer(fields, **developed);
  };
  if (raw.geometry.empty())
    return finish(develop_gpu::develop_part(image, decoded, raw.shot, raw.develop, s, space, scaled, cache));

  // Geometry edits: the region's corners walked back to the developed frame, the box around them developed and
  // then bent into the region's shape.
  const uint64_t Ws = develop_gpu::part_frame_side(image.width, s), Hs = develop_gpu::part_frame_side(image.height, s);
  const double rx = double(Ws) / double(image.width), ry = double(Hs) / double(image.height);
  std::array<perspective::PointPair, 4> mapped;
  const std::array<perspective::PointPair, 4> corners{{{double(scaled.x0), double(scaled.y0)},
                                                      {double(scaled.x1), double(scaled.y0)},
                                                      {double(scaled.x0), double(scaled.y1)},
                                                      {double(scaled.x1), double(scaled.y1)}}};
  double lo_x = std::numeric_limits<double>::infinity(), lo_y = lo_x, hi_x = -lo_x, hi_y = -lo_x;
  for (size_t i = 0; i < 4; ++i) {
    // Scaled corner to full-size layer, back through the edits to the photo, then to its scaled
    // frame. With sx and rx both 0.5, a corner at 50 is looked up at 100; if that comes from photo
    // position 300, mapped holds 150.
    auto q = point_to_source_steps(raw.geometry, sizes, corners[i][0] / sx, corners[i][1] / sy);
    if (!q || !std::isfinite((*q)[0]) || !std::isfinite((*q)[1])) return {};
    mapped[i] = {(*q)[0] * rx, (*q)[1] * ry};
    lo_x = std::min(lo_x, mapped[i][0]);
    lo_y = std::min(lo_y, mapped[i][1]);
    hi_x = std::max(hi_x, mapped[i][0]);
    hi_y = std::max(hi_y, mapped[i][1]);
  }
  // Two pixels of margin beyond the whole-pixel bounds, cut at 0 here and at the frame's side
  // below: 10.3 to 20.3 becomes 8 to 23.
  const auto edge_lo = [](double v) { return v - 2.0 <= 0 ? uint64_t{0} : floor_u64(std::floor(v) - 2.0); };
  const auto edge_hi = [](double v) { return ceil_u64(std::ceil(v) + 2.0); };
  const PartRect box{std::min(Ws, edge_lo(lo_x)), std::min(Hs, edge_lo(lo_y)), std::min(Ws, edge_hi(hi_x)),
                     std::min(Hs, edge_hi(hi_y))};
  const uint64_t w = scaled.x1 - scaled.x0, h = scaled.y1 - scaled.y0;
  std::array<perspective::PointPair, 4> to;
  // Relative to the box, because the developed texture starts at the box's first pixel.
  for (size_t i = 0; i < 4; ++i) to[i] = {mapped[i][0] - double(box.x0), mapped[i][1] - double(box.y0)};
  // Maps the part's own pixels to positions in the box, not the reverse. The four corners must
  // stay in the order of the corners array: top left, top right, bottom left, bottom right.
  const auto warp = homography_from_points({{{0, 0}, {double(w), 0}, {0, double(h)}, {double(w), double(h)}}}, to);
  if (!warp) return {};
  // The box is empty when the region's source lies wholly off the photo; the answer is then a
  // blank texture of the region's size, not an empty message.
  if (box.x1 <= box.x0 || box.y1 <= box.y0) {
    auto blank = develop_gpu::blank_part_texture(w, h);
    if (!blank) return failure(blank.error());
    return part_answer(fields, *blank);
  }
  auto developed = develop_gpu::develop_part(image, decoded, raw.shot, raw.develop, s, space, box, cache);
  if (!developed) return failure(developed.error());
  if (!*developed) return {};
  auto warped = develop_gpu::run_view_warp(***developed, w, h, *warp, &cache);
  if (!warped) return failure(warped.error());
  return part_answer(fields, *warped);
}
