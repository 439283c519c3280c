/*
 * Turns each step of the layer walk into kernels recorded in the part's batch, with results in
 * images taken from the part's pool. A backdrop is passed in by value and given back once the step
 * that reads it is recorded, so one owned image travels through the blends and adjustments, while
 * sources, masks and clip bases are only borrowed. An absent input is bound as a dummy image, and
 * flag bits or the window block tell the kernel it is absent. The document's size and the part's
 * origin must be set before a film adjustment is recorded on a cut part. The work waits for the
 * batch's owner to submit it.
 */
#pragma once
// The pixel work of the layer walk on the GPU: every step recorded into one part's kernel batch, images taken
// from the part's texture pool.
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "composite/composite_params.h"
#include "composite/film_passes.h"
#include "composite/layer_images.h"
#include "document/composite_walk.h"
#include "gpu/dispatch.h"
#include "gpu/param_block.h"

namespace gpu {

inline Buffer words_buffer(const GpuContext& ctx, std::initializer_list<int64_t> v) {
  std::vector<uint32_t> w;
  // Each value passes through 32 signed bits, so it has to fit them; a negative one keeps its
  // two's complement pattern, as -1 becomes 0xFFFFFFFF.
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
            const std::vector<LayerGpu>& layers, Buffer win, Buffer win_none, const DocumentModeBlock& block,
            bool k_lane)
      : ctx_(ctx), batch_(batch), pool_(pool), d_(part), layers_(layers), win_(std::move(win)),
        win_none_(std::move(win_none)), block_(block), k_lane_(k_lane), dummy_(dummy_textures_init(ctx)) {}

  // The whole document's size and the part's origin in it (film blurs and grain follow the document).
  void frame(uint64_t doc_w, uint64_t doc_h, int64_t ox, int64_t oy) {
    // While these are zero, adjust takes the part document's own size for the whole, which is
    // right only when the part is not cut.
    doc_w_ = doc_w;
    doc_h_ = doc_h;
    ox_ = ox;
    oy_ = oy;
  }

  // A hidden layer or an adjustment layer has no pixel image. The walk's steps read a layer's
  // image without a null test, so this is the question to ask first.
  bool has_image(size_t i) const { return layers_[i].image != nullptr; }

  std::optional<Img> derived_source(size_t i) {
    const LayerGpu& g = layers_[i];
    // In the K lane every pixel layer gets a derived image, also one without a K plane, which
    // binds a dummy and a zero flag. The lane is decided before the scan, so a scan conversion is
    // recorded only for colour. Returning nothing means that the layer's own image serves as the
    // source.
    if (k_lane_) {
      Img out = pool_.take(TextureFormat::Rgba32Float);
      const bool has_k = g.k_plane != nullptr;
      run_kernel_over(batch_, "cmp_klane",
                      {Binding::read(*g.image), Binding::read(has_k ? *g.k_plane : dummy_[0]), Binding::written(out),
                       Binding::buf(prm(KLaneParams{.has_k_plane = has_k ? 1.0f : 0.0f})), Binding::buf(win_)},
                      pool_.width, pool_.height);
      return out;
    }
    if (!g.scan) return std::nullopt;
    Img out = pool_.take(TextureFormat::Rgba32Float);
    run_kernel_over(batch_, "cmp_scan",
                    {Binding::read(*g.image), Binding::written(out), Binding::buf(prm(block_)), Binding::buf(g.scan),
                     Binding::buf(win_)},
                    pool_.width, pool_.height);
    return out;
  }

  Img owned(std::optional<Img> c) { return c ? std::move(*c) : clear(); }
  Img clear() {
    Img out = pool_.take(TextureFormat::Rgba32Float);
    run_kernel_over(batch_, "cmp_clear", {Binding::written(out)}, pool_.width, pool_.height);
    return out;
  }
  Img copy(const Img& a) {
    Img out = pool_.take(TextureFormat::Rgba32Float);
    // Recorded in the same encoder as the kernels, so the copy keeps its place in their order. It
    // covers a's own width and height.
    batch_.encoder.copy_image_to_image(a.texture, 0, 0, out.texture, 0, 0, static_cast<uint32_t>(a.width),
                                       static_cast<uint32_t>(a.height));
    return out;
  }

  std::pair<Img, Plane> clip(const Src& src, std::optional<size_t> mask) {
    Img buf = pool_.take(TextureFormat::Rgba32Float);
    Plane alpha = pool_.take(TextureFormat::R32Float);
    // A layer index without a mask image counts as no mask: the dummy is bound and has_mask is 0.
    // Both images returned belong to the caller.
    const GpuTexture* m = mask ? layers_[*mask].mask.get() : nullptr;
    run_kernel_over(
        batch_, "cmp_clip",
        {Binding::read(source(src)), Binding::read(m ? *m : dummy_[0]), Binding::written(buf), Binding::written(alpha),
         Binding::buf(prm(ClipParams{.has_mask = m ? 1.0f : 0.0f})), Binding::buf(win_)},
        pool_.width, pool_.height);
    return {std::move(buf), std::move(alpha)};
  }

  Img over(std::optional<Img> backdrop, const Src& src, const Plane* alpha, std::optional<size_t> own_mask,
           const Base& cb, float opacity, bool pass, uint8_t mode) {
    Img out = pool_.take(TextureFormat::Rgba32Float);
    const GpuTexture* om = own_mask ? layers_[*own_mask].mask.get() : nullptr;
    const GpuTexture* bi = base_image(cb);
    const GpuTexture* bm = cb.present && cb.mask_layer ? layers_[*cb.mask_layer].mask.get() : nullptr;
    // The bits name the bindings that are real: an own mask with a clip base's mask gives 1 + 4 =
    // 5. The backdrop has no bit; the choice between win_ and win_none_ carries that.
    const int flags = (om ? 1 : 0) | (bi ? 2 : 0) | (bm ? 4 : 0) | (alpha ? 8 : 0) | (pass ? 16 : 0);
    if (!backdrop && flags == 0) {
      // Over nothing, plainly (a photo's only layer): the same texels from a kernel without the blend modes.
      run_kernel_over(batch_, "cmp_put",
                      {Binding::read(source(src)), Binding::written(out),
                       Binding::buf(prm(PutParams{.opacity = opacity})), Binding::buf(win_none_)},
                      pool_.width, pool_.height);
      return out;
    }
    run_kernel_over(
        batch_, "cmp_over",
        {Binding::read(backdrop ? *backdrop : dummy_[0]), Binding::read(source(src)),
         Binding::read(om ? *om : dummy_[0]), Binding::read(bi ? *bi : dummy_[0]), Binding::read(bm ? *bm : dummy_[1]),
         Binding::read(alpha ? *alpha : dummy_[1]), Binding::written(out),
         Binding::buf(prm(OverParams{
             .blend_mode = static_cast<float>(mode), .opacity = opacity, .flags = static_cast<float>(flags)})),
         Binding::buf(backdrop ? win_ : win_none_)},
        pool_.width, pool_.height);
    // Given back after recording, since the kernel above reads it. The source, alpha and base stay
    // with their owners.
    if (backdrop) pool_.give_back(std::move(*backdrop));
    return out;
  }

  std::optional<Img> adjust(std::optional<Img> backdrop, size_t i, const Base& cb) {
    const std::shared_ptr<GpuAdjust>& g = layers_[i].adjust;
    // A layer without a prepared adjustment hands the backdrop through untouched, whether there is
    // one or not.
    if (!g) return backdrop;
    const Layer& l = d_.layers[i];
    const GpuTexture* om = layers_[i].mask.get();
    const GpuTexture* bi = base_image(cb);
    const GpuTexture* bm = cb.present && cb.mask_layer ? layers_[*cb.mask_layer].mask.get() : nullptr;
    // A film never runs in the K lane (CMYK documents have none); its first pass is the toned backdrop.
    const bool film = g->film && g->flm && !k_lane_;
    // Bits 8 and 16 differ from those in over: here 8 is a film and 16 the K lane. A film layer
    // with its own mask has 1 + 8 = 9.
    const int flags = (om ? 1 : 0) | (k_lane_ ? 16 : 0) | (bi ? 2 : 0) | (bm ? 4 : 0) | (film ? 8 : 0);
    const Prepared& p = g->adjust.prepared;
    // The step counts are one less than the table lengths of 4097 and 1025 that make_gpu_adjust
    // packs into the tab buffer, so the two places must change together.
    const AdjustParams v{.blend_mode = static_cast<float>(static_cast<uint8_t>(l.blend)),
                         .opacity = l.opacity,
                         .flags = static_cast<float>(flags),
                         .on = static_cast<float>(g->adjust.on),
                         .contrast_slope = p.contrast_slope,
                         .highlights = p.highlights,
                         .shadows = p.shadows,
                         .whites = p.whites,
                         .blacks = p.blacks,
                         .vibrance = p.vibrance,
                         .saturation = p.saturation,
                         .grade_size = p.grade ? static_cast<float>(p.grade->n) : 2.0f,
                         .grade_mix = p.grade ? p.grade->mix : 1.0f,
                         .exposure_steps = 4096.0f,
                         .curve_steps = 1024.0f,
                         .spaces = block_};
    std::vector<float> prm_floats = floats_of(v);
    // These floats follow the fixed block only when the matte is shown; make_gpu_adjust sets the
    // ADJ_KEY_VIEW bit in `on` in the same step, which marks them as present.
    if (g->key_view) {
      const std::vector<float> key = floats_of(*g->key_view);
      prm_floats.insert(prm_floats.end(), key.begin(), key.end());
    }
    Buffer none = gpu_params_buffer(ctx_, std::vector<float>{0.0f});
    Img out = pool_.take(TextureFormat::Rgba32Float);
    run_kernel_over(batch_, "cmp_adjust",
                    {Binding::read(backdrop ? *backdrop : dummy_[0]), Binding::read(om ? *om : dummy_[0]),
                     Binding::read(bi ? *bi : dummy_[0]), Binding::read(bm ? *bm : dummy_[1]), Binding::written(out),
                     Binding::buf(gpu_params_buffer(ctx_, prm_floats)), Binding::buf(g->tab),
                     Binding::buf(g->grade ? g->grade : none), Binding::buf(g->scn ? g->scn : none),
                     Binding::buf(backdrop ? win_ : win_none_)},
                    pool_.width, pool_.height);
    // With a film the image just made is only an input. The masks, clip base, blend mode and
    // opacity are handed on for the film's passes to finish with.
    if (film) {
      FilmFinish fin;
      fin.own_mask = om;
      fin.base_image = bi;
      fin.base_mask = bm;
      fin.mode = static_cast<uint8_t>(l.blend);
      fin.opacity = l.opacity;
      fin.block = block_;
      fin.doc_width = doc_w_ ? doc_w_ : d_.width;
      fin.doc_height = doc_h_ ? doc_h_ : d_.height;
      fin.origin_x = ox_;
      fin.origin_y = oy_;
      // Chosen before the backdrop is moved into the call below, which takes over both the
      // backdrop and the toned image.
      fin.win = backdrop ? win_ : win_none_;
      return film_passes(ctx_, batch_, pool_, *g->film, g->flm, std::move(backdrop), std::move(out), fin);
    }
    if (backdrop) pool_.give_back(std::move(*backdrop));
    return out;
  }

  void give_back(Img img) { pool_.give_back(std::move(img)); }

 private:
  // An image made by the walk wins over the layer's own. Without one, s.layer must be set and that
  // layer must have an image.
  const GpuTexture& source(const Src& s) const { return s.image ? *s.image : *layers_[*s.layer].image; }
  const GpuTexture* base_image(const Base& cb) const {
    // A null result clears bit 2 of the flags in over and adjust, so a missing base is never read
    // as a real one.
    if (!cb.present) return nullptr;
    if (cb.image) return cb.image;
    if (cb.image_layer) return layers_[*cb.image_layer].image.get();
    return nullptr;
  }
  template <class P>
  Buffer prm(const P& p) const {
    return gpu_params_buffer(ctx_, floats_of(p));
  }

  // These are references, as is dummy_: the context, batch, pool, part document and layer images
  // must all outlive the engine.
  const GpuContext& ctx_;
  KernelBatch& batch_;
  TexturePool& pool_;
  const Document& d_;
  const std::vector<LayerGpu>& layers_;
  Buffer win_;
  Buffer win_none_;
  DocumentModeBlock block_;
  bool k_lane_;
  const std::array<GpuTexture, 2>& dummy_;
  uint64_t doc_w_ = 0, doc_h_ = 0;
  int64_t ox_ = 0, oy_ = 0;
};

}  // namespace gpu
