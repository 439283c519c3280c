/*
 * Cuts a document into parts that fit the device's texture limit, records each part's layer walk
 * into one kernel batch, submits it and reads the result back into a raster of the document's
 * size. One function plans and runs the parts; the one around it checks layer sizes, clamps the
 * layer range, catches device errors and tries once more after a lost device. The public
 * composites are thin calls on that pair and differ in the layers, the region, the display
 * conversion and what they return on failure. Within a part the order is fixed: layer images,
 * recorded walk, submit, read back.
 */
#include "composite/gpu_composite.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <variant>

#include "color/srgb_table.h"
#include "base/core_log.h"
#include "color/cmyk.h"
#include "color/mode.h"
#include "color/mode_convert.h"
#include "document/mode_convert.h"
#include "document/adjust_pick.h"
#include "document/composite_walk.h"
#include "gpu/dispatch.h"
#include "gpu/fmt.h"
#include "gpu/param_block.h"
#include "gpu/seam.h"
#include "gpu/submit.h"
#include "gpu/transfer.h"
#include "composite/film_reach.h"
#include "composite/gpu_engine.h"
#include "composite/layer_images.h"

namespace gpu {

namespace {

constexpr uint64_t TILE = 256;

// Both helpers need m above zero, and m need not be a power of two. With m = 256, 700 goes down to
// 512 and up to 768, while 512 stays 512 in both.
uint64_t round_down(uint64_t v, uint64_t m) { return v / m * m; }
uint64_t round_up(uint64_t v, uint64_t m) { return (v + m - 1) / m * m; }

// A document of the part's size whose layers are the document's cut to the rectangle.
Document part_document(const Document& d, PixelRect r) {
  Document p;
  p.shown_selection = d.shown_selection;
  p.extra = d.extra;
  p.resources = d.resources;
  p.width = r.x1 - r.x0;
  p.height = r.y1 - r.y0;
  p.active = d.active;
  p.next_id = d.next_id;
  p.space = d.space;
  p.mode = d.mode;
  p.layers.reserve(d.layers.size());
  // Every layer is kept, hidden ones too, so the indices a and b chosen on the whole document name
  // the same layers in the part.
  for (const Layer& l : d.layers) p.layers.push_back(crop_to_part(l, r));
  return p;
}

// One attempt over every part; the results are written into out.
Status composite_parts(const ContextRef& ref, const Document& d, size_t a, size_t b, bool with_colour,
                       const std::optional<PixelRect>& region, bool display, DocumentComposite& out) {
  const GpuContext& ctx = *ref;
  const uint64_t W = d.width, H = d.height;
  // Film layers widen every part by their margins and align parts to their largest reduction.
  uint64_t A = TILE, M = 0;
  // Margins add up, because a later film reads pixels that an earlier film has already made from
  // its own neighbours. Alignments take the largest: the steps are powers of two, so the largest
  // is a multiple of the others.
  for (const FilmReach& r : film_reaches(d, a, b, W, H)) {
    M += r.margin(W, H);
    A = std::max(A, r.step(W, H));
  }
  const uint64_t limit = ctx.max_texture_dimension;
  // A part's padding takes up to M on each side and up to A more for aligning the left or top
  // edge. With a limit of 2048, A = 256 and M = 300, need is 856 and avail is 1192 rounded down to
  // 1024. A part from 1024 to 2048 then pads to 512..2348, which is 1836 wide and fits.
  const uint64_t need = A + 2 * M;
  const uint64_t avail = limit > need ? round_down(limit - need, TILE) : 0;
  if (avail == 0) return fail(GpuDevelopError::TooLarge);
  const uint64_t P = std::min<uint64_t>(avail, 2048);
  if (W == 0 || H == 0) return Status{};

  LayerTextureCache cache;
  // The layer images go to the shared pool at the end, where the next composite takes them again.
  struct Recycle {
    // Declared after the cache, so it is destroyed before it and still finds the images. As a
    // destructor it also runs on the early failure returns inside the part loop.
    LayerTextureCache& cache;
    const GpuContext& ctx;
    ~Recycle() { cache.recycle_images(ctx); }
  } recycle{cache, ctx};
  const DocumentModeBlock block = document_mode_block(d.space, d.mode);
  // Shown as RGB: Gray and Lab through their mode block, CMYK with its K lane through the grid of 17^4 nodes.
  std::optional<Buffer> grid;
  if (display && d.mode == Mode::Cmyk) {
    const std::vector<float>& g = cmyk::gpu_grid(d.space);
    grid = gpu_params_buffer(ctx, g.empty() ? std::vector<float>{0.0f} : g);
  }
  // The parts and their padded rectangles, planned first: every image is made at the largest padded size, so
  // that parts of different sizes refill the same layer and working images instead of making new ones.
  struct Planned {
    PixelRect part, padded;
  };
  std::vector<Planned> plan;
  uint64_t max_w = 0, max_h = 0;
  for (uint64_t y0 = 0; y0 < H; y0 += P) {
    for (uint64_t x0 = 0; x0 < W; x0 += P) {
      PixelRect part{x0, y0, std::min(x0 + P, W), std::min(y0 + P, H)};
      if (region) {
        // The region is rounded out to whole tiles before it cuts the part: x from 300 to 700 in a
        // part 0..1024 leaves 256..768. A part the region misses ends up with x1 <= x0 or y1 <= y0
        // and is left out of the plan.
        part.x0 = std::max(part.x0, round_down(region->x0, TILE));
        part.y0 = std::max(part.y0, round_down(region->y0, TILE));
        part.x1 = std::min(part.x1, round_up(region->x1, TILE));
        part.y1 = std::min(part.y1, round_up(region->y1, TILE));
        if (part.x1 <= part.x0 || part.y1 <= part.y0) continue;
      }
      // The subtraction is guarded because the values are unsigned. Only the left and top edges
      // are aligned to A, which keeps a reduced blur plane on the same grid in every part; the
      // right and bottom edges are just clipped to the document.
      const uint64_t px0 = round_down(part.x0 > M ? part.x0 - M : 0, A);
      const uint64_t py0 = round_down(part.y0 > M ? part.y0 - M : 0, A);
      const uint64_t px1 = std::min(part.x1 + M, W), py1 = std::min(part.y1 + M, H);
      plan.push_back({part, PixelRect{px0, py0, px1, py1}});
      max_w = std::max(max_w, px1 - px0);
      max_h = std::max(max_h, py1 - py0);
    }
  }
  // Kernels take an image of the document's size for a document-sized one (read at document positions), so a
  // shared size that happens to equal it while the parts are smaller is widened by a column.
  bool shared_size = plan.size() > 1;
  // A 2100 x 2000 document with a margin of 300 meets this case when P is 2048: the first part
  // pads to the full 2100 x 2000 and the second covers 1536 to 2100, so the shared width becomes
  // 2101.
  if (plan.size() > 1 && max_w == W && max_h == H) {
    if (max_w < limit)
      max_w += 1;
    else if (max_h < limit)
      max_h += 1;
    else
      shared_size = false;  // at the limit on both sides: every part makes images of its own size
  }
  // Zero stands for no shared size, both in the cache and in the texture pool of each part.
  if (!shared_size) max_w = max_h = 0;
  cache.texture_width = max_w;
  cache.texture_height = max_h;
  for (const Planned& planned : plan) {
    {
      const PixelRect part = planned.part;
      const uint64_t px0 = planned.padded.x0, py0 = planned.padded.y0;
      const uint64_t px1 = planned.padded.x1, py1 = planned.padded.y1;
      const uint64_t pw = px1 - px0, ph = py1 - py0;
      if (pw == 0 || ph == 0 || pw > limit || ph > limit) return fail(GpuDevelopError::TooLarge);
      // The padded rectangle starts at the origin and reaches both far edges, so it is the whole
      // document and cropping would change nothing.
      const bool whole = px0 == 0 && py0 == 0 && part.x1 + M >= W && part.y1 + M >= H;
      const Document pd = whole ? d.clone() : part_document(d, PixelRect{px0, py0, px1, py1});

      // W and H are the whole document's size, not the part's. The adjustment tables are keyed by
      // them, so the parts share the tables built for the first one.
      std::vector<LayerGpu> layers = prepare_layer_images(cache, ref, pd, W, H);
      // The two blocks differ only in the fifth word, 1 here and 0 in win_none. The engine binds
      // win_none for steps that have no backdrop.
      Buffer win = words_buffer(ctx, {int64_t(px0), int64_t(py0), int64_t(W), int64_t(H), 1, 0, 0});
      Buffer win_none = words_buffer(ctx, {int64_t(px0), int64_t(py0), int64_t(W), int64_t(H), 0, 0, 0});
      KernelBatch batch(ref, 0);
      TexturePool pool(batch.context, pw, ph, max_w, max_h);
      const std::vector<document::LayerEntry> entries = document::layer_entries(pd, a, b);

      std::optional<GpuTexture> colour, k_lane;
      // The walk gives back nothing when no layer left an image; owned then records a clear, so
      // the read back always has a texture. CMYK runs it twice, since the K lane needs an image of
      // its own.
      auto run_walk = [&](bool k) {
        GpuEngine engine(ctx, batch, pool, pd, layers, win, win_none, block, k);
        engine.frame(W, H, int64_t(px0), int64_t(py0));
        document::CompositeWalk<GpuEngine> walk(engine, pd);
        return engine.owned(walk.walk(std::nullopt, entries));
      };
      if (with_colour) colour = run_walk(false);
      if (d.mode == Mode::Cmyk) k_lane = run_walk(true);
      if (display && colour && d.mode != Mode::Rgb) {
        GpuTexture shown = pool.take(TextureFormat::Rgba32Float);
        if (grid && k_lane) {
          run_kernel_over(
              batch, "cmp_cmyk",
              {Binding::read(*colour), Binding::read(*k_lane), Binding::written(shown),
               Binding::buf(gpu_params_buffer(ctx, floats_of(CmykParams{.grid_size = 17.0f}))), Binding::buf(*grid)},
              pw, ph);
        } else {
          const ToRgbParams prm{.doc_space = mode::gpu_block(d.mode, d.space)};
          run_kernel_over(
              batch, "cmp_to_rgb",
              {Binding::read(*colour), Binding::written(shown), Binding::buf(gpu_params_buffer(ctx, floats_of(prm)))},
              pw, ph);
        }
        // The source image goes back only after the conversion that reads it has been recorded.
        // From here colour is the converted image and the K lane, already worked into it, is not
        // read back.
        pool.give_back(std::move(*colour));
        colour = std::move(shown);
        if (k_lane) pool.give_back(std::move(*k_lane));
        k_lane.reset();
      }
      if (Seam* s = seam()) s->part_recorded(ctx, part);
      batch.submit();
      // The results were moved out of the pool's hands, so releasing the pool leaves colour and
      // k_lane alive for the read back.
      pool.release_all();

      Status st = Status{};
      // Only the unpadded part is written to out. The padding lies in neighbouring parts and its
      // edge pixels lack their full surroundings.
      if (colour) st = read_back_into_raster(ctx, *colour, out.image, int64_t(px0), int64_t(py0), part);
      if (st && k_lane && out.k) st = read_back_into_raster(ctx, *k_lane, *out.k, int64_t(px0), int64_t(py0), part);
      std::vector<GpuTexture> back;
      if (colour) back.push_back(std::move(*colour));
      if (k_lane) back.push_back(std::move(*k_lane));
      // After a failed read the images are dropped with the vector and do not return to the shared
      // pool.
      if (!st) return fail(st.error());
      shared_texture_pool::put_back(ctx, std::move(back));
    }
  }
  return Status{};
}

}  // namespace

DocumentModeBlock document_mode_block(Space space, Mode mode) {
  return {.space_is_srgb = space == Space::Srgb ? 1.0f : 0.0f,
          .doc_space = mode::gpu_block(mode, space),
          .srgb_space = mode::gpu_block(Mode::Rgb, Space::Srgb)};
}

std::vector<float> scan_table(const PreparedScan& p) {
  // The lengths stored at 23 to 25 let a reader find the tables behind the head: the inverse
  // curves start at 32, the print curve at 32 + 3 * ni and the decode table at 32 + 3 * ni + no.
  const uint32_t ni = static_cast<uint32_t>(p.inverse[0].size());
  const uint32_t no = static_cast<uint32_t>(p.print.size());
  const auto& dec = color::srgb_decode_table();
  std::vector<float> t(32, 0.0f);
  t[0] = p.medium == ScanMedium::Bw ? 1.0f : 0.0f;
  t[1] = p.linear ? 1.0f : 0.0f;
  for (int c = 0; c < 3; ++c) {
    t[2 + c] = p.base[c];
    t[5 + c] = p.gain[c];
    t[8 + c] = p.offset[c];
    t[15 + c] = p.lab_shift[c];
    t[18 + c] = p.filtration[c];
  }
  t[11] = p.anchor;
  t[12] = p.contrast;
  t[13] = p.brightness;
  t[14] = p.saturation;
  t[21] = p.crosstalk;
  t[22] = p.shadow_blue;
  t[23] = static_cast<float>(ni);
  t[24] = static_cast<float>(no);
  t[25] = static_cast<float>(dec.size());
  t[26] = -0.4f;
  t[27] = 4.4f;
  t[28] = -8.0f;
  t[29] = 6.0f;
  for (int c = 0; c < 3; ++c) {
    std::vector<float> curve = p.inverse[c];
    // Those offsets need three curves of equal length, so each takes the first one's: a shorter
    // curve repeats its last value, a longer one is cut and an empty one becomes zeros.
    curve.resize(ni, curve.empty() ? 0.0f : curve.back());
    t.insert(t.end(), curve.begin(), curve.end());
  }
  t.insert(t.end(), p.print.begin(), p.print.end());
  t.insert(t.end(), dec.begin(), dec.end());
  return t;
}

Layer crop_to_part(const Layer& layer, PixelRect r) {
  // The rasters are replaced in a clone, so the document's own layer stays as it was.
  Layer c = layer.clone();
  if (RasterRgba16* px = c.pixels()) *px = tile_view(*px, r);
  if (c.is_pixels() && c.k_plane) c.k_plane = tile_view(*c.k_plane, r);
  if (c.mask) c.mask = tile_view(*c.mask, r);
  return c;
}

namespace {

Result<DocumentComposite> composite_attempts(const Document& document, size_t a, size_t b, bool with_colour,
                                             std::optional<PixelRect> region, bool display) {
  if (!layer_sizes_match(document)) {
    core_log("GPU: a composite with images of another size than the document's");
    return fail(GpuDevelopError::Failed);
  }
  // b is clamped first and a then to the clamped b, so a range past the end is empty: with 5
  // layers, 7..9 becomes 5..5.
  const size_t bb = std::min(b, document.layers.size());
  const size_t aa = std::min(a, bb);
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Made anew in each attempt, so parts read back before a device was lost cannot stay in the
    // second result.
    DocumentComposite out;
    out.image = RasterRgbaF32::filled_rgba_f32(document.width, document.height, RgbaF32{});
    if (document.mode == Mode::Cmyk && !display)
      out.k = RasterRgbaF32::filled_rgba_f32(document.width, document.height, RgbaF32{});
    Result<ContextRef> got = context();
    if (!got) return fail(got.error());
    ContextRef ctx = *got;
    Status st = Status{};
    {
      // Device errors may show only when the scopes are popped, so a composite that reported
      // success can still turn into Failed here. The block ends the scopes and the guard before
      // the context reference is dropped.
      GpuContext::DeviceGuard guard = ctx->device_guard();
      ErrorScopes scopes(*ctx);
      st = composite_parts(ctx, document, aa, bb, with_colour, region, display, out);
      const bool caught = scopes.pop_and_log();
      if (caught || (st && ctx->lost->load())) st = fail(GpuDevelopError::Failed);
    }
    const bool lost = ctx->lost->load();
    ctx.reset();
    if (!st) {
      // Only a Failed status together with a lost device earns the second attempt. TooLarge would
      // come out the same again and is returned at once.
      if (st.error() == GpuDevelopError::Failed && lost && attempt == 0) continue;
      return fail(st.error());
    }
    share_uniform_tiles(out.image);
    if (out.k) share_uniform_tiles(*out.k);
    return out;
  }
  return fail(GpuDevelopError::Failed);
}

}  // namespace

Result<DocumentComposite> composite_on_gpu(const Document& document, size_t a, size_t b, bool with_colour,
                                           std::optional<PixelRect> region) {
  return composite_attempts(document, a, b, with_colour, region, false);
}

Result<RasterRgbaF32> composite_for_display(const Document& document) {
  Result<DocumentComposite> r = composite_attempts(document, 0, document.layers.size(), true, std::nullopt, true);
  if (!r) return fail(r.error());
  return std::move(r->image);
}

std::optional<RasterRgbaF32> composite_k_plane(const Document& document) {
  if (document.mode != Mode::Cmyk) return std::nullopt;
  Result<DocumentComposite> r = composite_on_gpu(document, 0, document.layers.size(), false);
  if (r && r->k) return std::move(*r->k);
  return composite_after_gpu_failure(document, r ? GpuDevelopError::Failed : r.error()).k;
}

DocumentComposite composite_after_gpu_failure(const Document& document, GpuDevelopError error) {
  core_log(detail::fmt("GPU: a composite failed ({})", to_string(error)));
  DocumentComposite c;
  c.image = RasterRgbaF32::filled_rgba_f32(document.width, document.height, RgbaF32{});
  if (document.mode == Mode::Cmyk) c.k = c.image;
  return c;
}

std::optional<DocumentComposite> composite_or_cpu(const Document& document, size_t a, size_t b) {
  Result<DocumentComposite> r = composite_on_gpu(document, a, b, true);
  if (r) return std::move(*r);
  // Layer images of the wrong size also arrive here as a GPU failure, so the CPU composite is
  // asked in that case too.
  core_log(detail::fmt("GPU: a composite failed ({}); compositing on the CPU", to_string(r.error())));
  return document::composite_tiles(document, a, b, true);
}

Result<RasterRgbaF32> composite_as_rgb(const Document& document) {
  auto composite = [](const Document& d) -> std::variant<mode::Composite, GpuDevelopError> {
    Result<DocumentComposite> r = composite_on_gpu(d, 0, d.layers.size(), true);
    if (!r) return r.error();
    return mode::Composite{std::move(r->image), std::move(r->k)};
  };
  auto rgb = mode::composite_as_rgb(document, composite);
  if (rgb.index() == 1) return fail(std::get<1>(rgb));
  return std::move(std::get<0>(rgb));
}

adjust::RegionCompositor pick_compositor() {
  return [](const Document& d, size_t end, PixelRect region) -> std::optional<RasterRgbaF32> {
    // The image still has the document's size; outside the tiles the region touches it is
    // transparent. A failure becomes nothing, without a CPU composite.
    Result<DocumentComposite> r = composite_on_gpu(d, 0, end, true, region);
    if (!r) return std::nullopt;
    return std::move(r->image);
  };
}

}  // namespace gpu
