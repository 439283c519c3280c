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
#include "gpu/submit.h"
#include "gpu/transfer.h"

namespace gpu {

namespace {

std::atomic<CompositeObserver*> g_observer{nullptr};

constexpr uint64_t TILE = 256;
constexpr size_t TAB_FLOATS = 3 * 4097 + 5 * 1025;  // 17,416

uint64_t round_down(uint64_t v, uint64_t m) { return v / m * m; }
uint64_t round_up(uint64_t v, uint64_t m) { return (v + m - 1) / m * m; }

// The GPU form of one adjustment layer.
struct GpuAdjust {
  document::LayerAdjust adjust;
  Buffer tab;
  Buffer grade;
  Buffer scn;
};

// The layer images of one attempt, keyed by layer id, and the prepared tables by key text.
struct LayerTextureCache {
  std::vector<TileTextureEntry<Rgba16>> pixels;
  std::vector<TileTextureEntry<uint16_t>> masks;
  std::vector<TileTextureEntry<Rgba16>> k_planes;
  std::vector<std::pair<std::string, std::shared_ptr<GpuAdjust>>> adjusts;
  std::vector<std::pair<std::string, Buffer>> scans;
  uint64_t counter = 0;
};

// What one layer brings to the walk of a part.
struct LayerGpu {
  SharedTexture image;
  SharedTexture mask;
  SharedTexture k_plane;
  std::shared_ptr<GpuAdjust> adjust;
  Buffer scan;
};

template <class E>
SharedTexture texture_of(const std::vector<E>& entries, uint64_t key) {
  for (const auto& e : entries)
    if (e.key == key) return e.texture;
  return nullptr;
}

std::string adjust_key(const Document& d, const Layer& l, uint64_t W, uint64_t H, bool shows_scan) {
  std::string k = l.adjustments()->to_text();
  k += "|" + std::to_string(static_cast<int>(d.mode)) + "|" + std::to_string(static_cast<int>(d.space)) + "|(" +
       std::to_string(W) + ", " + std::to_string(H) + ")|";
  k += shows_scan ? "true" : "false";
  return k;
}

std::shared_ptr<GpuAdjust> make_gpu_adjust(const GpuContext& ctx, const Document& d, const Layer& l, uint64_t W,
                                           uint64_t H) {
  std::optional<document::LayerAdjust> la = document::layer_adjust(d, l, W, H);
  if (!la) return nullptr;
  auto g = std::make_shared<GpuAdjust>();
  g->adjust = std::move(*la);
  const Prepared& p = g->adjust.prepared;
  std::vector<float> tab(TAB_FLOATS, 0.0f);
  if (p.exposure_tables)
    for (int c = 0; c < 3; ++c)
      if ((*p.exposure_tables)[c].size() == 4097)
        std::copy((*p.exposure_tables)[c].begin(), (*p.exposure_tables)[c].end(), tab.begin() + 4097 * c);
  if (p.tone_tables)
    for (int j = 0; j < 5; ++j)
      if (p.tone_tables->tables[j] && p.tone_tables->tables[j]->size() == 1025)
        std::copy(p.tone_tables->tables[j]->begin(), p.tone_tables->tables[j]->end(),
                  tab.begin() + 12291 + 1025 * j);
  g->tab = gpu_params_buffer(ctx, tab);
  if (p.grade && p.grade->grid) {
    std::vector<float> grid;
    grid.reserve(p.grade->grid->entries.size() * 3);
    for (const auto& e : p.grade->grid->entries) grid.insert(grid.end(), e.begin(), e.end());
    g->grade = gpu_params_buffer(ctx, grid);
  }
  if (p.scan) g->scn = gpu_params_buffer(ctx, scan_table(*p.scan));
  return g;
}

// The layer-image step of a document composite: every visible layer's image, mask and K plane on the device,
// and the prepared tables of adjustment and scan layers.
std::vector<LayerGpu> prepare_layer_images(LayerTextureCache& cache, const GpuContext& ctx, const Document& d,
                                           uint64_t W, uint64_t H) {
  const uint64_t s = ++cache.counter;
  const bool doc_scan = adjust::document_shows_scan(d);
  std::vector<LayerGpu> out(d.layers.size());
  for (size_t i = 0; i < d.layers.size(); ++i) {
    const Layer& l = d.layers[i];
    if (!l.visible) continue;
    LayerGpu& g = out[i];
    if (const RasterRgba16* px = l.pixels(); px && px->width > 0 && px->height > 0) {
      upload_raster_texture(ctx, cache.pixels, l.id, *px, s);
      g.image = texture_of(cache.pixels, l.id);
    }
    if (document::mask_on(l) && l.mask->width > 0 && l.mask->height > 0) {
      upload_plane_texture(ctx, cache.masks, l.id, *l.mask, s);
      g.mask = texture_of(cache.masks, l.id);
    }
    if (d.mode == Mode::Cmyk && l.k_plane && l.k_plane->width > 0 && l.k_plane->height > 0) {
      upload_raster_texture(ctx, cache.k_planes, l.id, *l.k_plane, s);
      g.k_plane = texture_of(cache.k_planes, l.id);
    }
    if (document::shows_scan(d, l)) {
      Adjustments holder;  // the scan's text form is its part of the adjustments' text
      holder.scan = *l.scan;
      const std::string key = holder.to_text();
      auto it = std::find_if(cache.scans.begin(), cache.scans.end(), [&](const auto& e) { return e.first == key; });
      if (it == cache.scans.end()) {
        cache.scans.emplace_back(key, gpu_params_buffer(ctx, scan_table(*l.scan->prepare())));
        it = cache.scans.end() - 1;
      }
      g.scan = it->second;
    }
    if (l.is_adjust()) {
      const std::string key = adjust_key(d, l, W, H, doc_scan);
      auto it = std::find_if(cache.adjusts.begin(), cache.adjusts.end(), [&](const auto& e) { return e.first == key; });
      if (it == cache.adjusts.end()) {
        cache.adjusts.emplace_back(key, make_gpu_adjust(ctx, d, l, W, H));
        it = cache.adjusts.end() - 1;
      }
      g.adjust = it->second;
    }
  }
  // The cache keeps exactly the layers of the latest call.
  std::erase_if(cache.pixels, [&](const auto& e) { return e.last_used != s; });
  std::erase_if(cache.masks, [&](const auto& e) { return e.last_used != s; });
  std::erase_if(cache.k_planes, [&](const auto& e) { return e.last_used != s; });
  return out;
}

Buffer words_buffer(const GpuContext& ctx, std::initializer_list<int64_t> v) {
  std::vector<uint32_t> w;
  for (int64_t x : v) w.push_back(static_cast<uint32_t>(static_cast<int32_t>(x)));
  return gpu_params_buffer(ctx, w);
}

// The pixel work of the walk, recorded into the part's batch.
class GpuEngine {
 public:
  using Img = GpuTexture;
  using Plane = GpuTexture;
  using Base = document::ClipBase<Img>;
  using Src = document::Source<Img>;

  GpuEngine(const GpuContext& ctx, KernelBatch& batch, TexturePool& pool, const Document& part,
            const std::vector<LayerGpu>& layers, Buffer win, Buffer win_none, const std::array<float, 41>& block,
            bool k_lane)
      : ctx_(ctx), batch_(batch), pool_(pool), d_(part), layers_(layers), win_(std::move(win)),
        win_none_(std::move(win_none)), block_(block), k_lane_(k_lane), dummy_(dummy_textures_init(ctx)) {
    gx_ = static_cast<uint32_t>((pool.width + 15) / 16);
    gy_ = static_cast<uint32_t>((pool.height + 15) / 16);
  }

  bool has_image(size_t i) const { return layers_[i].image != nullptr; }

  std::optional<Img> derived_source(size_t i) {
    const LayerGpu& g = layers_[i];
    if (k_lane_) {
      Img out = pool_.take(TextureFormat::Rgba32Float);
      const bool has_k = g.k_plane != nullptr;
      run_kernel(batch_, "cmp_klane",
                 {Binding::read(*g.image), Binding::read(has_k ? *g.k_plane : dummy_[0]), Binding::written(out),
                  Binding::buf(prm({has_k ? 1.0f : 0.0f})), Binding::buf(win_)},
                 gx_, gy_);
      return out;
    }
    if (!g.scan) return std::nullopt;
    Img out = pool_.take(TextureFormat::Rgba32Float);
    run_kernel(batch_, "cmp_scan",
               {Binding::read(*g.image), Binding::written(out),
                Binding::buf(gpu_params_buffer(ctx_, std::vector<float>(block_.begin(), block_.end()))),
                Binding::buf(g.scan), Binding::buf(win_)},
               gx_, gy_);
    return out;
  }

  Img owned(std::optional<Img> c) { return c ? std::move(*c) : clear(); }
  Img clear() {
    Img out = pool_.take(TextureFormat::Rgba32Float);
    run_kernel(batch_, "cmp_clear", {Binding::written(out)}, gx_, gy_);
    return out;
  }
  Img copy(const Img& a) {
    Img out = pool_.take(TextureFormat::Rgba32Float);
    batch_.encoder.copy_image_to_image(a.texture, 0, 0, out.texture, 0, 0, static_cast<uint32_t>(a.width),
                                       static_cast<uint32_t>(a.height));
    return out;
  }

  std::pair<Img, Plane> clip(const Src& src, std::optional<size_t> mask) {
    Img buf = pool_.take(TextureFormat::Rgba32Float);
    Plane alpha = pool_.take(TextureFormat::R32Float);
    const GpuTexture* m = mask ? layers_[*mask].mask.get() : nullptr;
    run_kernel(batch_, "cmp_clip",
               {Binding::read(source(src)), Binding::read(m ? *m : dummy_[0]), Binding::written(buf),
                Binding::written(alpha), Binding::buf(prm({m ? 1.0f : 0.0f})), Binding::buf(win_)},
               gx_, gy_);
    return {std::move(buf), std::move(alpha)};
  }

  Img over(std::optional<Img> backdrop, const Src& src, const Plane* alpha, std::optional<size_t> own_mask,
           const Base& cb, float opacity, bool pass, uint8_t mode) {
    Img out = pool_.take(TextureFormat::Rgba32Float);
    const GpuTexture* om = own_mask ? layers_[*own_mask].mask.get() : nullptr;
    const GpuTexture* bi = base_image(cb);
    const GpuTexture* bm = cb.present && cb.mask_layer ? layers_[*cb.mask_layer].mask.get() : nullptr;
    const int flags = (om ? 1 : 0) | (bi ? 2 : 0) | (bm ? 4 : 0) | (alpha ? 8 : 0) | (pass ? 16 : 0);
    run_kernel(batch_, "cmp_over",
               {Binding::read(backdrop ? *backdrop : dummy_[0]), Binding::read(source(src)),
                Binding::read(om ? *om : dummy_[0]), Binding::read(bi ? *bi : dummy_[0]),
                Binding::read(bm ? *bm : dummy_[1]), Binding::read(alpha ? *alpha : dummy_[1]),
                Binding::written(out),
                Binding::buf(prm({static_cast<float>(mode), opacity, static_cast<float>(flags)})),
                Binding::buf(backdrop ? win_ : win_none_)},
               gx_, gy_);
    if (backdrop) pool_.give_back(std::move(*backdrop));
    return out;
  }

  std::optional<Img> adjust(std::optional<Img> backdrop, size_t i, const Base& cb) {
    const std::shared_ptr<GpuAdjust>& g = layers_[i].adjust;
    if (!g) return backdrop;
    const Layer& l = d_.layers[i];
    const GpuTexture* om = layers_[i].mask.get();
    const GpuTexture* bi = base_image(cb);
    const GpuTexture* bm = cb.present && cb.mask_layer ? layers_[*cb.mask_layer].mask.get() : nullptr;
    const int flags = (om ? 1 : 0) | (k_lane_ ? 16 : 0) | (bi ? 2 : 0) | (bm ? 4 : 0);
    const Prepared& p = g->adjust.prepared;
    std::vector<float> v = {static_cast<float>(static_cast<uint8_t>(l.blend)),
                            l.opacity,
                            static_cast<float>(flags),
                            static_cast<float>(g->adjust.on),
                            p.contrast_slope,
                            p.highlights,
                            p.shadows,
                            p.whites,
                            p.blacks,
                            p.vibrance,
                            p.saturation,
                            p.grade ? static_cast<float>(p.grade->n) : 2.0f,
                            p.grade ? p.grade->mix : 1.0f,
                            4096.0f,
                            1024.0f};
    v.insert(v.end(), block_.begin(), block_.end());
    Buffer none = gpu_params_buffer(ctx_, std::vector<float>{0.0f});
    Img out = pool_.take(TextureFormat::Rgba32Float);
    run_kernel(batch_, "cmp_adjust",
               {Binding::read(backdrop ? *backdrop : dummy_[0]), Binding::read(om ? *om : dummy_[0]),
                Binding::read(bi ? *bi : dummy_[0]), Binding::read(bm ? *bm : dummy_[1]), Binding::written(out),
                Binding::buf(gpu_params_buffer(ctx_, v)), Binding::buf(g->tab),
                Binding::buf(g->grade ? g->grade : none), Binding::buf(g->scn ? g->scn : none),
                Binding::buf(backdrop ? win_ : win_none_)},
               gx_, gy_);
    if (backdrop) pool_.give_back(std::move(*backdrop));
    return out;
  }

  void give_back(Img img) { pool_.give_back(std::move(img)); }

 private:
  const GpuTexture& source(const Src& s) const { return s.image ? *s.image : *layers_[*s.layer].image; }
  const GpuTexture* base_image(const Base& cb) const {
    if (!cb.present) return nullptr;
    if (cb.image) return cb.image;
    if (cb.image_layer) return layers_[*cb.image_layer].image.get();
    return nullptr;
  }
  Buffer prm(std::vector<float> v) const { return gpu_params_buffer(ctx_, v); }

  const GpuContext& ctx_;
  KernelBatch& batch_;
  TexturePool& pool_;
  const Document& d_;
  const std::vector<LayerGpu>& layers_;
  Buffer win_;
  Buffer win_none_;
  std::array<float, 41> block_;
  bool k_lane_;
  const std::array<GpuTexture, 2>& dummy_;
  uint32_t gx_ = 0, gy_ = 0;
};

bool sizes_match(const Document& d) {
  for (const Layer& l : d.layers) {
    if (const RasterRgba16* px = l.pixels()) {
      if (px->width != d.width || px->height != d.height) return false;
      if (l.k_plane && (l.k_plane->width != d.width || l.k_plane->height != d.height)) return false;
    }
    if ((l.is_pixels() || l.is_group()) && document::mask_on(l) &&
        (l.mask->width != d.width || l.mask->height != d.height))
      return false;
  }
  return true;
}

// A document of the part's size whose layers are the document's cut to the rectangle.
Document part_document(const Document& d, PixelRect r) {
  Document p;
  p.extra = d.extra;
  p.resources = d.resources;
  p.width = r.x1 - r.x0;
  p.height = r.y1 - r.y0;
  p.active = d.active;
  p.next_id = d.next_id;
  p.space = d.space;
  p.mode = d.mode;
  p.layers.reserve(d.layers.size());
  for (const Layer& l : d.layers) p.layers.push_back(crop_to_part(l, r));
  return p;
}

// One attempt over every part; the results are written into out.
Status composite_parts(const ContextRef& ref, const Document& d, size_t a, size_t b, bool with_colour,
                       const std::optional<PixelRect>& region, bool display, DocumentComposite& out) {
  const GpuContext& ctx = *ref;
  const uint64_t W = d.width, H = d.height;
  const uint64_t A = TILE, M = 0;  // film layers widen and align the parts; none are composited here yet
  const uint64_t limit = ctx.max_texture_dimension;
  const uint64_t need = A + 2 * M;
  const uint64_t avail = limit > need ? round_down(limit - need, TILE) : 0;
  if (avail == 0) return fail(GpuDevelopError::TooLarge);
  const uint64_t P = std::min<uint64_t>(avail, 2048);
  if (W == 0 || H == 0) return Status{};

  LayerTextureCache cache;
  const std::array<float, 41> block = document_mode_block(d.space, d.mode);
  // Shown as RGB: Gray and Lab through their mode block, CMYK with its K lane through the grid of 17^4 nodes.
  std::optional<Buffer> grid;
  if (display && d.mode == Mode::Cmyk) {
    const std::vector<float>& g = cmyk::gpu_grid(d.space);
    grid = gpu_params_buffer(ctx, g.empty() ? std::vector<float>{0.0f} : g);
  }
  for (uint64_t y0 = 0; y0 < H; y0 += P) {
    for (uint64_t x0 = 0; x0 < W; x0 += P) {
      PixelRect part{x0, y0, std::min(x0 + P, W), std::min(y0 + P, H)};
      if (region) {
        part.x0 = std::max(part.x0, round_down(region->x0, TILE));
        part.y0 = std::max(part.y0, round_down(region->y0, TILE));
        part.x1 = std::min(part.x1, round_up(region->x1, TILE));
        part.y1 = std::min(part.y1, round_up(region->y1, TILE));
        if (part.x1 <= part.x0 || part.y1 <= part.y0) continue;
      }
      const uint64_t px0 = round_down(part.x0 > M ? part.x0 - M : 0, A);
      const uint64_t py0 = round_down(part.y0 > M ? part.y0 - M : 0, A);
      const uint64_t px1 = std::min(part.x1 + M, W), py1 = std::min(part.y1 + M, H);
      const uint64_t pw = px1 - px0, ph = py1 - py0;
      if (pw == 0 || ph == 0 || pw > limit || ph > limit) return fail(GpuDevelopError::TooLarge);
      const bool whole = px0 == 0 && py0 == 0 && part.x1 + M >= W && part.y1 + M >= H;
      const Document pd = whole ? d.clone() : part_document(d, PixelRect{px0, py0, px1, py1});

      std::vector<LayerGpu> layers = prepare_layer_images(cache, ctx, pd, W, H);
      Buffer win = words_buffer(ctx, {int64_t(px0), int64_t(py0), int64_t(W), int64_t(H), 1, 0, 0});
      Buffer win_none = words_buffer(ctx, {int64_t(px0), int64_t(py0), int64_t(W), int64_t(H), 0, 0, 0});
      KernelBatch batch(ref, 0);
      TexturePool pool(batch.context, pw, ph);
      const std::vector<document::LayerEntry> entries = document::layer_entries(pd, a, b);

      std::optional<GpuTexture> colour, k_lane;
      auto run_walk = [&](bool k) {
        GpuEngine engine(ctx, batch, pool, pd, layers, win, win_none, block, k);
        document::CompositeWalk<GpuEngine> walk(engine, pd);
        return engine.owned(walk.walk(std::nullopt, entries));
      };
      if (with_colour) colour = run_walk(false);
      if (d.mode == Mode::Cmyk) k_lane = run_walk(true);
      if (display && colour && d.mode != Mode::Rgb) {
        GpuTexture shown = pool.take(TextureFormat::Rgba32Float);
        const uint32_t gx = static_cast<uint32_t>((pw + 15) / 16), gy = static_cast<uint32_t>((ph + 15) / 16);
        if (grid && k_lane) {
          run_kernel(batch, "cmp_cmyk",
                     {Binding::read(*colour), Binding::read(*k_lane), Binding::written(shown),
                      Binding::buf(gpu_params_buffer(ctx, std::vector<float>{17.0f})), Binding::buf(*grid)},
                     gx, gy);
        } else {
          const std::array<float, 20> mb = mode::gpu_block(d.mode, d.space);
          run_kernel(batch, "cmp_to_rgb",
                     {Binding::read(*colour), Binding::written(shown),
                      Binding::buf(gpu_params_buffer(ctx, std::vector<float>(mb.begin(), mb.end())))},
                     gx, gy);
        }
        pool.give_back(std::move(*colour));
        colour = std::move(shown);
        if (k_lane) pool.give_back(std::move(*k_lane));
        k_lane.reset();
      }
      if (CompositeObserver* o = g_observer.load()) o->part_recorded(ctx, part);
      batch.submit();
      pool.release_all();

      Status st = Status{};
      if (colour) st = read_back_into_raster(ctx, *colour, out.image, int64_t(px0), int64_t(py0), part);
      if (st && k_lane && out.k) st = read_back_into_raster(ctx, *k_lane, *out.k, int64_t(px0), int64_t(py0), part);
      std::vector<GpuTexture> back;
      if (colour) back.push_back(std::move(*colour));
      if (k_lane) back.push_back(std::move(*k_lane));
      if (!st) return fail(st.error());
      shared_texture_pool::put_back(ctx, std::move(back));
    }
  }
  return Status{};
}

}  // namespace

std::array<float, 41> document_mode_block(Space space, Mode mode) {
  std::array<float, 41> b{};
  b[0] = space == Space::Srgb ? 1.0f : 0.0f;
  const std::array<float, 20> own = mode::gpu_block(mode, space);
  const std::array<float, 20> srgb = mode::gpu_block(Mode::Rgb, Space::Srgb);
  std::copy(own.begin(), own.end(), b.begin() + 1);
  std::copy(srgb.begin(), srgb.end(), b.begin() + 21);
  return b;
}

std::vector<float> scan_table(const PreparedScan& p) {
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
    curve.resize(ni, curve.empty() ? 0.0f : curve.back());
    t.insert(t.end(), curve.begin(), curve.end());
  }
  t.insert(t.end(), p.print.begin(), p.print.end());
  t.insert(t.end(), dec.begin(), dec.end());
  return t;
}

Layer crop_to_part(const Layer& layer, PixelRect r) {
  Layer c = layer.clone();
  if (RasterRgba16* px = c.pixels()) *px = tile_view(*px, r);
  if (c.is_pixels() && c.k_plane) c.k_plane = tile_view(*c.k_plane, r);
  if (c.mask) c.mask = tile_view(*c.mask, r);
  return c;
}

namespace {

Result<DocumentComposite> composite_attempts(const Document& document, size_t a, size_t b, bool with_colour,
                                             std::optional<PixelRect> region, bool display) {
  if (!sizes_match(document)) {
    core_log("GPU: a composite with images of another size than the document's");
    return fail(GpuDevelopError::Failed);
  }
  const size_t bb = std::min(b, document.layers.size());
  const size_t aa = std::min(a, bb);
  for (int attempt = 0; attempt < 2; ++attempt) {
    DocumentComposite out;
    out.image = RasterRgbaF32::filled_rgba_f32(document.width, document.height, RgbaF32{});
    if (document.mode == Mode::Cmyk && !display)
      out.k = RasterRgbaF32::filled_rgba_f32(document.width, document.height, RgbaF32{});
    Result<ContextRef> got = context();
    if (!got) return fail(got.error());
    ContextRef ctx = *got;
    Status st = Status{};
    {
      GpuContext::DeviceGuard guard = ctx->device_guard();
      ErrorScopes scopes(*ctx);
      st = composite_parts(ctx, document, aa, bb, with_colour, region, display, out);
      const bool caught = scopes.pop_and_log();
      if (caught || (st && ctx->lost->load())) st = fail(GpuDevelopError::Failed);
    }
    const bool lost = ctx->lost->load();
    ctx.reset();
    if (!st) {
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
    Result<DocumentComposite> r = composite_on_gpu(d, 0, end, true, region);
    if (!r) return std::nullopt;
    return std::move(r->image);
  };
}

void set_composite_observer(CompositeObserver* observer) { g_observer.store(observer); }

}  // namespace gpu
