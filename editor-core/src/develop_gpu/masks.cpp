/*
 * Turns masks into textures: a coverage plane for each mask that is needed, and planes that add up
 * coverage times control over all active masks. local_planes walks the active masks, has
 * mask_coverage render each one that acts on a wanted group, and accumulates the result.
 * mask_coverage goes through the parts in order, drawing runs of plain shapes in one pass and each
 * brush by itself from the buffers of prepare_brush. Brush references lie in one flat list, so the
 * walkers have to count automatic points in the same order. Coordinates are fractions of the full
 * frame's longer side.
 */
#include "develop_gpu/masks.h"

#include <algorithm>
#include <cmath>

#include "base/core_log.h"
#include "develop_gpu/limits.h"
#include "gpu/dev_filters.h"
#include "gpu/param_block.h"

namespace develop_gpu {

namespace {

// The kernels' parameter blocks, member for member. A shape run's block is its head followed by its parts.
struct MaskAlphaParams {
  float width, height, part_x0, part_y0, pixel, amount, part_count, has_before;
};
struct ShapePartParams {
  // The last member fills the record up to ten floats. Records are appended back to back behind
  // the head, so adding or moving a member changes the layout the kernel reads.
  float oval, mode, invert, p0_x, p0_y, p1_x, p1_y, angle, feather, unused;
};
struct MaskBrushParams {
  float width, height, part_x0, part_y0, pixel, tiles_across, light_on, light_range, colour_range, trust_from,
      trust_to, first_tile_row;
};
struct MaskCombineParams {
  float first, mode, invert, amount;
};
struct MaskAccumParams {
  float first;
  float controls[4];
};

// NaN compares unequal to 0 and so counts as non-zero, while -0.0 counts as zero.
bool non_zero(float v) { return !(v == 0.0f); }

// The pixel size comes from the full frame where the pool has one, not from the piece. A piece of
// a 6000 x 4000 frame thus uses 1/6000, the same unit as its neighbours, and strokes line up
// across pieces. The 1 in the max prevents a division by zero.
FrameSpot spot_of(const gpu::TexturePool& pool) {
  const uint64_t fw = pool.full_width ? pool.full_width : pool.width;
  const uint64_t fh = pool.full_height ? pool.full_height : pool.height;
  return {pool.width, pool.height, pool.x0, pool.y0, 1.0f / static_cast<float>(std::max<uint64_t>({fw, fh, 1}))};
}

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

void push_shape(std::vector<float>& parts, const rawmask::Part& part, bool first) {
  const rawmask::Shape& s = part.shape;
  // The first part of a mask has nothing to combine with, so its own mode is replaced by 0.
  ShapePartParams p{.oval = s.tag == 1 ? 1.0f : 0.0f,
                    .mode = first ? 0.0f : static_cast<float>(static_cast<uint8_t>(part.mode)),
                    .invert = part.invert ? 1.0f : 0.0f};
  if (s.tag == 1) {
    p.p0_x = s.radial.center.x;
    p.p0_y = s.radial.center.y;
    p.p1_x = s.radial.radii.x;
    p.p1_y = s.radial.radii.y;
    p.angle = s.radial.angle;
    p.feather = s.radial.feather;
  } else {
    p.p0_x = s.linear.a.x;
    p.p0_y = s.linear.a.y;
    p.p1_x = s.linear.b.x;
    p.p1_y = s.linear.b.y;
  }
  const std::vector<float> v = gpu::floats_of(p);
  parts.insert(parts.end(), v.begin(), v.end());
}

// Counts one reference for each point of each automatic stroke. prepare_brush and mask_coverage
// advance by the same rule; if one of them changed alone, later strokes would read the references
// of others.
size_t auto_points(const rawmask::Mask& m) {
  size_t n = 0;
  for (const rawmask::Part& p : m.parts)
    if (p.shape.tag == 2 && p.shape.brush.strokes)
      for (const rawmask::Stroke& s : *p.shape.brush.strokes)
        if (s.automatic) n += s.points.size();
  return n;
}

// An empty vector is replaced by a single 0, so a brush without strokes or visible segments still
// has a buffer to bind.
gpu::Buffer float_buffer(const gpu::GpuContext& ctx, const std::vector<float>& v) {
  return gpu::gpu_params_buffer(ctx, v.empty() ? std::vector<float>{0.0f} : v);
}

}  // namespace

// Kind 4 also changes sign: a control of 10 becomes -0.19, while 10 of kind 5 becomes 0.33. Other
// kinds pass unchanged.
float local_scale(uint8_t kind) {
  if (kind == 4) return -0.019f;
  if (kind == 5) return 0.033f;
  return 1.0f;
}

// The pointers lead into the list owned by `masks` and hold just as long as that list does. An
// amount of NaN fails the comparison and leaves the mask out.
std::vector<const rawmask::Mask*> active_masks(const rawmask::Masks& masks) {
  std::vector<const rawmask::Mask*> out;
  if (!masks.list) return out;
  for (const rawmask::Mask& m : *masks.list)
    if (m.on && m.amount > 0 && !m.parts.empty() &&
        std::any_of(m.local.values.begin(), m.local.values.end(), non_zero))
      out.push_back(&m);
  return out;
}

bool masks_use_any_kind(const rawmask::Masks& masks, std::span<const uint8_t> kinds) {
  for (const rawmask::Mask* m : active_masks(masks))
    for (uint8_t k : kinds)
      if (k < m->local.values.size() && non_zero(m->local.values[k])) return true;
  return false;
}

// Works in two stages. The first turns strokes into records and segments and notes the box of
// tiles each segment may touch; the second groups rows of tiles into dispatches and writes, for
// each tile, the indices of the segments whose boxes reach it.
BrushBuffers prepare_brush(const std::vector<rawmask::Stroke>& strokes, const BrushRefs* refs, size_t ref_start,
                           const FrameSpot& f, uint64_t max_bytes) {
  BrushBuffers b;
  // Tiles are 16 pixels on a side, rounded up: a width of 100 gives (100 + 15) / 16 = 7 tiles, the
  // last one partly outside the frame.
  b.tiles_across = std::max<uint64_t>(1, (f.width + 15) / 16);
  b.tiles_down = std::max<uint64_t>(1, (f.height + 15) / 16);
  struct Box {
    uint64_t tx0, ty0, tx1, ty1;
  };
  std::vector<Box> boxes;
  size_t ref = ref_start;
  // A missing list or an index past its end yields zeros, so a short reference list does not cause
  // a read out of bounds.
  auto ref_at = [&](size_t i) -> std::array<float, 3> {
    if (!refs || i >= refs->size()) return {0, 0, 0};
    return (*refs)[i];
  };
  for (size_t si = 0; si < strokes.size(); ++si) {
    const rawmask::Stroke& s = strokes[si];
    // Eight floats a stroke, the last two being filler. A record is written for strokes without
    // points too, which keeps the record number equal to the stroke index stored in the segments.
    b.strokes.insert(b.strokes.end(), {s.r, s.feather, clamp01(s.flow), clamp01(s.density), s.erase ? 1.0f : 0.0f,
                                       s.automatic ? 1.0f : 0.0f, 0, 0});
    const float r = std::max(s.r, f.px);
    // The soft edge is at least one pixel wide and at most the whole radius. With r 0.01, feather
    // 0 and a pixel of 0.001 the band becomes 0.1, and the reach is (1 + 0.05) * 0.01 + 0.001 =
    // 0.0115. A feather already wider than a pixel leaves the reach at r plus one pixel.
    const float band = std::min(std::max(s.feather, f.px / r), 1.0f);
    const float reach = (1.0f + (band - s.feather) / 2.0f) * r + f.px;
    const size_t n = s.points.size();
    const size_t first_ref = ref;
    // Advanced by the whole stroke before its segments are examined, so segments dropped further
    // down do not shift the references of later strokes.
    if (s.automatic) ref += n;
    for (size_t i = 0; i < n; ++i) {
      // A stroke of n points makes n - 1 segments. A single point makes one segment with both ends
      // on that point, a dab, and an empty stroke makes none.
      if (n > 1 && i + 1 == n) break;
      const rawmask::Point a = s.points[i], e = s.points[n > 1 ? i + 1 : i];
      const auto ra = s.automatic ? ref_at(first_ref + i) : std::array<float, 3>{};
      const auto rb = s.automatic ? ref_at(first_ref + (n > 1 ? i + 1 : i)) : std::array<float, 3>{};
      // Converts the reach around the segment into pixel indices of this piece. Dividing by the
      // pixel size gives full-frame pixels, the offset moves them into the piece, and the half
      // accounts for pixel centres lying at index + 0.5.
      const double xl = std::floor((std::min(a.x, e.x) - reach) / f.px - static_cast<double>(f.x0) - 0.5);
      const double xh = std::ceil((std::max(a.x, e.x) + reach) / f.px - static_cast<double>(f.x0) - 0.5);
      const double yl = std::floor((std::min(a.y, e.y) - reach) / f.px - static_cast<double>(f.y0) - 0.5);
      const double yh = std::ceil((std::max(a.y, e.y) + reach) / f.px - static_cast<double>(f.y0) - 0.5);
      // Coordinates that are infinite or NaN have to go before the cast in `cell`, since
      // converting such a value to an integer is undefined.
      if (!std::isfinite(xl) || !std::isfinite(xh) || !std::isfinite(yl) || !std::isfinite(yh)) continue;
      if (xh < 0 || yh < 0 || xl > static_cast<double>(f.width) - 1 || yl > static_cast<double>(f.height) - 1)
        continue;
      // Clamps to the piece before dividing: pixel 40 falls in tile 2, and a box starting at -5
      // begins in tile 0.
      const auto cell = [](double v, uint64_t last) {
        return std::min<uint64_t>(static_cast<uint64_t>(std::max(v, 0.0)), last) / 16;
      };
      const uint32_t index = static_cast<uint32_t>(b.segs.size() / 12);
      // Twelve floats a segment: both ends, the stroke's index, the two references and one filler.
      b.segs.insert(b.segs.end(), {a.x, a.y, e.x, e.y, static_cast<float>(si), ra[0], ra[1], ra[2], rb[0], rb[1],
                                   rb[2], 0});
      (void)index;
      // Pushed together with the segment record, so a box's position is also its segment's number.
      // The tile lists below depend on that.
      boxes.push_back({cell(xl, f.width - 1), cell(yl, f.height - 1), cell(xh, f.width - 1), cell(yh, f.height - 1)});
    }
  }
  // Entries of each row of tiles, counted in 64 bits: a large stroke may reach every tile.
  std::vector<uint64_t> row_entries(b.tiles_down, 0);
  for (const Box& x : boxes)
    for (uint64_t ty = x.ty0; ty <= x.ty1; ++ty) row_entries[ty] += x.tx1 - x.tx0 + 1;
  // The floor leaves room for one row's offsets, tiles_across + 1 words, and at least one entry,
  // however small the byte limit is.
  const uint64_t max_words = std::max<uint64_t>(max_bytes / 4, b.tiles_across + 2);
  uint64_t row = 0;
  while (row < b.tiles_down) {
    // Starts at 1 for the closing offset. With 7 tiles across and rows of 10 and 20 entries, the
    // count goes from 1 to 18 and then to 45; a limit of 40 words would put the second row into
    // the next dispatch.
    uint64_t rows = 0, words = 1;
    while (row + rows < b.tiles_down) {
      const uint64_t more = b.tiles_across + row_entries[row + rows];
      // The first row is taken even when it is too large by itself. Otherwise `rows` would stay 0
      // and the outer loop would not advance.
      if (rows > 0 && words + more > max_words) break;
      words += more;
      ++rows;
    }
    BrushDispatch d;
    d.first_row = row;
    d.rows = rows;
    const uint64_t count = rows * b.tiles_across;
    std::vector<std::vector<uint32_t>> lists(count);
    // Going through the boxes in order leaves each tile's list in ascending segment order, so
    // earlier strokes stand before later ones.
    for (size_t si = 0; si < boxes.size(); ++si) {
      const Box& x = boxes[si];
      for (uint64_t ty = std::max(x.ty0, row); ty <= x.ty1 && ty < row + rows; ++ty)
        for (uint64_t tx = x.tx0; tx <= x.tx1; ++tx) lists[(ty - row) * b.tiles_across + tx].push_back(uint32_t(si));
    }
    d.tiles.reserve(std::min<uint64_t>(words, max_words));
    // The list opens with count + 1 offsets, and tile t owns the words from tiles[t] up to tiles[t
    // + 1]. Two tiles with segments {0, 2} and {2} give 3, 5, 6, 0, 2, 2.
    d.tiles.resize(count + 1);
    for (uint64_t t = 0; t < count; ++t) {
      d.tiles[t] = static_cast<uint32_t>(d.tiles.size());
      for (uint32_t s : lists[t]) {
        // Reached just when a single row exceeds the limit. The tiles after that point still get
        // an offset, equal to the end of the list, so their spans are empty and not invalid.
        if (d.tiles.size() >= max_words) {
          b.cut = true;
          break;
        }
        d.tiles.push_back(s);
      }
    }
    d.tiles[count] = static_cast<uint32_t>(d.tiles.size());
    b.dispatches.push_back(std::move(d));
    row += rows;
  }
  return b;
}

gpu::GpuTexture mask_coverage(gpu::KernelBatch& batch, gpu::TexturePool& pool, const rawmask::Mask& mask,
                              const BrushInput& brush, size_t ref_start) {
  const gpu::GpuContext& ctx = *batch.context;
  const FrameSpot f = spot_of(pool);
  const auto& dummy = gpu::dummy_textures_init(ctx)[0];
  const float amount = clamp01(mask.amount);
  // Holds the coverage of the parts handled so far. Each pass reads it and writes a fresh texture,
  // which then takes its place, because the result depends on the order of the parts.
  std::optional<gpu::GpuTexture> before;
  size_t refs_used = ref_start;
  const size_t n = mask.parts.size();
  size_t i = 0;
  while (i < n) {
    if (mask.parts[i].shape.tag != 2) {
      size_t j = i;
      std::vector<float> parts;
      while (j < n && mask.parts[j].shape.tag != 2) {
        // Compares with the start of the mask, not of the run: a shape that follows a brush keeps
        // its own mode.
        push_shape(parts, mask.parts[j], j == 0);
        ++j;
      }
      // The mask's amount is applied once, in the pass that handles the last part; earlier passes
      // use 1. Applying it in each pass would scale the earlier parts repeatedly.
      const MaskAlphaParams head{.width = float(f.width),
                                 .height = float(f.height),
                                 .part_x0 = float(f.x0),
                                 .part_y0 = float(f.y0),
                                 .pixel = f.px,
                                 .amount = j == n ? amount : 1.0f,
                                 .part_count = static_cast<float>(j - i),
                                 .has_before = before ? 1.0f : 0.0f};
      std::vector<float> prm = gpu::floats_of(head);
      prm.insert(prm.end(), parts.begin(), parts.end());
      gpu::GpuTexture out = pool.take(gpu::TextureFormat::R32Float);
      gpu::run_kernel_over(batch, "mask_alpha",
                           {gpu::Binding::written(out), gpu::Binding::buf(gpu::gpu_params_buffer(ctx, prm)),
                            gpu::Binding::read(before ? *before : dummy)},
                           f.width, f.height);
      if (before) pool.give_back(std::move(*before));
      before = std::move(out);
      i = j;
      continue;
    }
    static const std::vector<rawmask::Stroke> none;
    const auto& strokes = mask.parts[i].shape.brush.strokes ? *mask.parts[i].shape.brush.strokes : none;
    // A set limit replaces the device's own range, which lets small buffers be forced and a brush
    // split into several dispatches.
    const uint64_t range = limits().buffer_range.value_or(ctx.device->limits().maxStorageBufferRange);
    BrushBuffers bb = prepare_brush(strokes, brush.refs.get(), refs_used, f, range);
    if (bb.cut) core_log("GPU: a brush part reaches more tiles than one buffer holds; some of it is left out");
    bool any_auto = false;
    for (const rawmask::Stroke& s : strokes)
      if (s.automatic) {
        any_auto = true;
        // Counted even when no light plane was passed, so the next brush part starts at its own
        // references either way.
        refs_used += s.points.size();
      }
    gpu::GpuTexture plane = pool.take(gpu::TextureFormat::R32Float);
    // Needs both a light plane and an automatic stroke. Otherwise the dummy texture fills the
    // binding and the kernel is told through light_on that it is off.
    const bool light = brush.light && any_auto;
    const gpu::Buffer segs = float_buffer(ctx, bb.segs), recs = float_buffer(ctx, bb.strokes);
    for (const BrushDispatch& d : bb.dispatches) {
      const MaskBrushParams prm{.width = float(f.width),
                                .height = float(f.height),
                                .part_x0 = float(f.x0),
                                .part_y0 = float(f.y0),
                                .pixel = f.px,
                                .tiles_across = float(bb.tiles_across),
                                .light_on = light ? 1.0f : 0.0f,
                                .light_range = 0.4f,
                                .colour_range = 0.03f,
                                .trust_from = -10.0f,
                                .trust_to = -6.0f,
                                .first_tile_row = float(d.first_row)};
      // Dispatched by tiles, not by pixels like the other kernels here. Every dispatch writes its
      // own rows of the same plane, and first_tile_row says where they begin.
      gpu::run_kernel(batch, "mask_brush",
                      {gpu::Binding::written(plane),
                       gpu::Binding::buf(gpu::gpu_params_buffer(ctx, gpu::floats_of(prm))),
                       gpu::Binding::buf(segs), gpu::Binding::buf(recs),
                       gpu::Binding::buf(gpu::gpu_params_buffer(ctx, d.tiles)),
                       gpu::Binding::read(light ? *brush.light : dummy)},
                      static_cast<uint32_t>(bb.tiles_across), static_cast<uint32_t>(d.rows));
    }
    // Refines the plane with a guided filter that takes its guide from the light. The unrefined
    // plane and the guide can be given back once the filter is recorded.
    if (light) {
      gpu::GpuTexture guide = pool.take(gpu::TextureFormat::R32Float);
      gpu::run_kernel_over(batch, "brush_guide", {gpu::Binding::read(*brush.light), gpu::Binding::written(guide)},
                           f.width, f.height);
      const uint64_t fw = pool.full_width ? pool.full_width : pool.width;
      const uint64_t fh = pool.full_height ? pool.full_height : pool.height;
      // The radius follows the full frame's longer side so that all pieces filter alike: 6000
      // pixels give 2.4, rounded to 2, and 1000 give 0.4, raised to 1.
      const uint32_t r = static_cast<uint32_t>(std::max<double>(1, std::round(0.0004 * double(std::max(fw, fh)))));
      gpu::GpuTexture refined = gpu::gpu_guided(batch, pool, guide, &plane, r, 0.002f);
      pool.give_back(std::move(guide));
      pool.give_back(std::move(plane));
      plane = std::move(refined);
    }
    // Same rules as for shape runs: mode 0 for the first part, and the mask's amount with the last
    // one alone.
    const MaskCombineParams prm{.first = before ? 0.0f : 1.0f,
                                .mode = i == 0 ? 0.0f : float(uint8_t(mask.parts[i].mode)),
                                .invert = mask.parts[i].invert ? 1.0f : 0.0f,
                                .amount = i + 1 == n ? amount : 1.0f};
    gpu::GpuTexture out = pool.take(gpu::TextureFormat::R32Float);
    gpu::run_kernel_over(
        batch, "mask_combine",
        {gpu::Binding::read(before ? *before : dummy), gpu::Binding::read(plane), gpu::Binding::written(out),
         gpu::Binding::buf(gpu::gpu_params_buffer(ctx, gpu::floats_of(prm)))},
        f.width, f.height);
    pool.give_back(std::move(plane));
    if (before) pool.give_back(std::move(*before));
    before = std::move(out);
    ++i;
  }
  if (!before) {
    // A mask without parts covers nothing.
    gpu::GpuTexture out = pool.take(gpu::TextureFormat::R32Float);
    const std::vector<float> prm = gpu::floats_of(MaskAlphaParams{.width = float(f.width),
                                                                  .height = float(f.height),
                                                                  .part_x0 = 0,
                                                                  .part_y0 = 0,
                                                                  .pixel = f.px,
                                                                  .amount = 0,
                                                                  .part_count = 0,
                                                                  .has_before = 0});
    gpu::run_kernel_over(
        batch, "mask_alpha",
        {gpu::Binding::written(out), gpu::Binding::buf(gpu::gpu_params_buffer(ctx, prm)), gpu::Binding::read(dummy)},
        f.width, f.height);
    return out;
  }
  return std::move(*before);
}

// Coverage is rendered once per mask and shared by the groups it acts on. The planes are taken
// from the pool, and the caller has to give them back.
std::vector<std::optional<gpu::GpuTexture>> local_planes(gpu::KernelBatch& batch, gpu::TexturePool& pool,
                                                         const rawmask::Masks& masks,
                                                         std::span<const KindGroup> kind_groups,
                                                         const BrushInput& brush) {
  std::vector<std::optional<gpu::GpuTexture>> planes(kind_groups.size());
  // Tells which groups any active mask uses. If there are none, the function returns empty slots
  // before touching the GPU.
  std::vector<bool> wanted(kind_groups.size(), false);
  bool any = false;
  for (size_t g = 0; g < kind_groups.size(); ++g) {
    std::vector<uint8_t> kinds;
    for (uint8_t k : kind_groups[g])
      if (k != NO_KIND) kinds.push_back(k);
    wanted[g] = !kinds.empty() && masks_use_any_kind(masks, kinds);
    any = any || wanted[g];
  }
  if (!any) return planes;
  const gpu::GpuContext& ctx = *batch.context;
  const auto& dummy = gpu::dummy_textures_init(ctx)[0];
  const FrameSpot f = spot_of(pool);
  const size_t total = brush.refs ? brush.refs->size() : 0;
  size_t points_before = 0;
  for (const rawmask::Mask* m : active_masks(masks)) {
    std::vector<std::array<float, 4>> values(kind_groups.size());
    std::vector<bool> live(kind_groups.size(), false);
    bool any_live = false;
    for (size_t g = 0; g < kind_groups.size(); ++g) {
      for (size_t c = 0; c < 4; ++c) {
        const uint8_t k = kind_groups[g][c];
        // Empty slots and kinds beyond the mask's values become 0, which leaves their channel
        // unchanged by this mask.
        values[g][c] = k == NO_KIND || k >= m->local.values.size() ? 0.0f : m->local.values[k] * local_scale(k);
        live[g] = live[g] || (wanted[g] && non_zero(values[g][c]));
      }
      any_live = any_live || live[g];
    }
    // With 10 automatic points in the first active mask and 5 in the second, the second starts at
    // 10. The cap keeps the start within the list; points past its end read as zeros.
    const size_t start = std::min(points_before, total);
    // Has to come before the skip below: a mask that acts on none of these groups still owns its
    // share of the references.
    points_before += auto_points(*m);
    if (!any_live) continue;
    gpu::GpuTexture coverage = mask_coverage(batch, pool, *m, brush, start);
    for (size_t g = 0; g < kind_groups.size(); ++g) {
      if (!live[g]) continue;
      gpu::GpuTexture out = pool.take(gpu::TextureFormat::Rgba32Float);
      // For the first mask of a group there is no earlier sum, so the dummy is bound and the flag
      // says so. Later masks read the previous sum and write a new texture, after which the old
      // one goes back to the pool.
      const MaskAccumParams prm{.first = planes[g] ? 0.0f : 1.0f,
                                .controls = {values[g][0], values[g][1], values[g][2], values[g][3]}};
      gpu::run_kernel_over(
          batch, "mask_accum",
          {gpu::Binding::read(coverage), gpu::Binding::read(planes[g] ? *planes[g] : dummy), gpu::Binding::written(out),
           gpu::Binding::buf(gpu::gpu_params_buffer(ctx, gpu::floats_of(prm)))},
          f.width, f.height);
      if (planes[g]) pool.give_back(std::move(*planes[g]));
      planes[g] = std::move(out);
    }
    pool.give_back(std::move(coverage));
  }
  return planes;
}

}  // namespace develop_gpu
