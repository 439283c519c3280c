/*
 * Records a film layer's passes into the batch: level and guided filter, exposure, a loop over the
 * film's layers for spread and halation, densities, a second loop for adjacency, and the final
 * mix. Passes wraps the batch and the pool and keeps the blurred coverages that both loops share.
 * Its helpers take over a texture passed by value and leave one passed by reference to the caller.
 * Intermediate textures go back to the pool once the last pass reading them is recorded.
 */
#include "composite/film_passes.h"

#include <cmath>
#include <vector>

#include "gpu/param_block.h"

namespace gpu {

namespace {

// The film kernels' parameter blocks, member for member.
struct PickParams {  // film_pick
  float channel, times_alpha;
};
struct FactorParams {  // film_down
  float factor;
};
struct UpParams {  // film_up
  float factor, gain;
};
struct RadiusParams {  // film_conv_h/_v and film_box_h/_v
  float radius;
};
struct EpsilonParams {  // film_gf_ab
  float epsilon;
};
struct HalationParams {  // film_mix
  float halation;
};
struct JoinParams {  // film_join
  float layer, has_blurred, halation, has_spread;
};
struct AdjacencyParams {  // film_adj
  float layer, amount;
};
struct FinishParams {  // film_finish
  float blend_mode, opacity, flags;
  DocumentModeBlock spaces;
  float origin_x, origin_y;
};

// Rounds up so that a partly filled last block keeps its pixel: 1001 by 4 gives 251.
uint64_t ceil_div(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

class Passes {
 public:
  Passes(const GpuContext& ctx, KernelBatch& batch, TexturePool& pool)
      : ctx_(ctx), batch_(batch), pool_(pool), dummy_(dummy_textures_init(ctx)) {}

  const GpuTexture& dummy(int i) const { return dummy_[i]; }
  uint64_t pw() const { return pool_.width; }
  uint64_t ph() const { return pool_.height; }
  // Planes of exactly their size: the blurs clamp at the plane's edges.
  GpuTexture plane(uint64_t w, uint64_t h) { return pool_.take_plane(w, h); }
  GpuTexture image() { return pool_.take(TextureFormat::Rgba32Float); }
  void back(GpuTexture t) { pool_.give_back(std::move(t)); }
  template <class P>
  Buffer prm(const P& p) {
    return gpu_params_buffer(ctx_, floats_of(p));
  }
  void run(std::string_view name, const std::vector<Binding>& b, uint64_t w, uint64_t h) {
    run_kernel_over(batch_, name, b, w, h);
  }

  GpuTexture pick(const GpuTexture& img, int channel, bool times_alpha) {
    GpuTexture out = plane(pw(), ph());
    const PickParams prm_pick{.channel = float(channel), .times_alpha = times_alpha ? 1.0f : 0.0f};
    run("film_pick", {Binding::read(img), Binding::written(out), Binding::buf(prm(prm_pick))}, pw(), ph());
    return out;
  }
  GpuTexture down(const GpuTexture& p, uint64_t k) {
    GpuTexture out = plane(ceil_div(p.width, k), ceil_div(p.height, k));
    run("film_down", {Binding::read(p), Binding::written(out), Binding::buf(prm(FactorParams{.factor = float(k)}))},
        out.width, out.height);
    return out;
  }
  // The target size has to be passed in because the reduced plane cannot tell it: 251 pixels at
  // factor 4 may stand for 1001 to 1004.
  GpuTexture up(GpuTexture p, uint64_t k, uint64_t w, uint64_t h) {
    GpuTexture out = plane(w, h);
    const UpParams prm_up{.factor = float(k), .gain = 1.0f};
    run("film_up", {Binding::read(p), Binding::written(out), Binding::buf(prm(prm_up))}, w, h);
    back(std::move(p));
    return out;
  }
  GpuTexture copy(const GpuTexture& p) {
    GpuTexture out = plane(p.width, p.height);
    batch_.encoder.copy_image_to_image(p.texture, 0, 0, out.texture, 0, 0, uint32_t(p.width), uint32_t(p.height));
    return out;
  }
  // Blurs p on its own grid, without reducing it, in the way the plan for s chooses. The result
  // may be p itself or another plane, so callers must go on with the returned texture and not with
  // the argument.
  GpuTexture at_scale(GpuTexture p, float s) {
    const film_blur::BlurPlan plan = film_blur::plan(s);
    if (plan.kind == film_blur::Plan::None) return p;
    const Buffer r = prm(RadiusParams{.radius = float(plan.radius)});
    if (plan.kind == film_blur::Plan::Kernel) {
      const Buffer w = gpu_params_buffer(ctx_, plan.weights);
      GpuTexture n = plane(p.width, p.height);
      run("film_conv_h", {Binding::read(p), Binding::written(n), Binding::buf(r), Binding::buf(w)}, p.width, p.height);
      run("film_conv_v", {Binding::read(n), Binding::written(p), Binding::buf(r), Binding::buf(w)}, p.width, p.height);
      back(std::move(n));
      return p;
    }
    // Three box passes in each direction approximate a Gaussian. Each writes another plane, and
    // the old one is given back only after its pass is recorded, so no pass reads and writes the
    // same plane.
    for (const char* name : {"film_box_h", "film_box_h", "film_box_h", "film_box_v", "film_box_v", "film_box_v"}) {
      GpuTexture n = plane(p.width, p.height);
      run(name, {Binding::read(p), Binding::written(n), Binding::buf(r)}, p.width, p.height);
      back(std::move(p));
      p = std::move(n);
    }
    return p;
  }
  GpuTexture blur(GpuTexture p, float s, uint64_t W, uint64_t H) {
    // Written as a negation so that a NaN radius also leaves the plane unblurred, as does a radius
    // under 0.35 or an empty document.
    if (W == 0 || H == 0 || !(s >= 0.35f)) return p;
    const uint64_t k = film_blur::reduction(s);
    if (film_blur::usable(k, W, H)) {
      const uint64_t w = p.width, h = p.height;
      GpuTexture r = down(p, k);
      back(std::move(p));
      const float kf = static_cast<float>(k);
      // The subtracted k * k / 12 is the variance of a box k wide, the blur counted for the
      // reduction itself; the rest is applied in reduced pixels. For s = 8 and k = 4 this is
      // sqrt(64 - 1.33) / 4, about 1.98. The max keeps the root from a negative value.
      GpuTexture b = at_scale(std::move(r), std::sqrt(std::max(s * s - kf * kf / 12.0f, 0.0f)) / kf);
      return up(std::move(b), k, w, h);
    }
    return at_scale(std::move(p), s);
  }

  // The blurred coverage of each radius, made once per film layer.
  struct Cached {
    float radius;
    GpuTexture plane;
  };
  std::vector<Cached> cache;

  // Layer l's exposure times coverage, blurred, with the index of the blurred coverage of the same radius.
  std::optional<std::pair<GpuTexture, size_t>> visible(const GpuTexture& img, int l, const GpuTexture& cov, float s,
                                                       uint64_t W, uint64_t H) {
    if (W == 0 || H == 0 || !(s >= 0.35f)) return std::nullopt;
    GpuTexture blurred = blur(pick(img, l, true), s, W, H);
    // Radii are compared exactly: spreads of 2, 2 and 3 make two cached planes. An index is
    // returned and not a reference, since a later push_back may move the entries.
    for (size_t i = 0; i < cache.size(); ++i)
      if (cache[i].radius == s) return std::pair{std::move(blurred), i};
    // blur takes over its input, and the coverage is needed again for other radii, so a copy is
    // blurred.
    cache.push_back({s, blur(copy(cov), s, W, H)});
    return std::pair{std::move(blurred), cache.size() - 1};
  }

 private:
  const GpuContext& ctx_;
  KernelBatch& batch_;
  TexturePool& pool_;
  const std::array<GpuTexture, 2>& dummy_;
};

}  // namespace

GpuTexture film_passes(const GpuContext& ctx, KernelBatch& batch, TexturePool& pool, const FilmReach& r,
                       const Buffer& flm, std::optional<GpuTexture> backdrop, GpuTexture toned,
                       const FilmFinish& fin) {
  Passes ps(ctx, batch, pool);
  const uint64_t W = fin.doc_width, H = fin.doc_height, pw = ps.pw(), ph = ps.ph();

  // The level of each area: a guided filter over the shown light's level.
  GpuTexture un = ps.image();
  GpuTexture lv = ps.plane(pw, ph), lv2 = ps.plane(pw, ph);
  ps.run("film_level", {Binding::read(toned), Binding::written(un), Binding::written(lv), Binding::written(lv2), Binding::buf(flm)},
         pw, ph);
  // The guided filter takes the local means of the level and of its square, makes a and b from
  // them with epsilon, and blurs both again before film_expose reads them.
  GpuTexture m = ps.blur(std::move(lv), r.area, W, H);
  GpuTexture mm = ps.blur(std::move(lv2), r.area, W, H);
  GpuTexture a = ps.plane(pw, ph), b = ps.plane(pw, ph);
  ps.run("film_gf_ab",
         {Binding::read(m), Binding::read(mm), Binding::written(a), Binding::written(b),
          Binding::buf(ps.prm(EpsilonParams{.epsilon = r.epsilon}))},
         pw, ph);
  ps.back(std::move(m));
  ps.back(std::move(mm));
  GpuTexture ma = ps.blur(std::move(a), r.area, W, H);
  GpuTexture mb = ps.blur(std::move(b), r.area, W, H);

  // Exposure of the film's layers and the light that halates.
  GpuTexture e = ps.image(), halo = ps.image();
  ps.run("film_expose",
         {Binding::read(toned), Binding::read(un), Binding::read(ma), Binding::read(mb), Binding::written(e), Binding::written(halo),
          Binding::buf(flm)},
         pw, ph);
  ps.back(std::move(un));
  ps.back(std::move(ma));
  ps.back(std::move(mb));
  // The exposure's fourth channel is the coverage. Both loops below use it, so it is picked before
  // them and released after the second.
  GpuTexture cov = ps.pick(e, 3, false);

  // Halation works on planes reduced by kh, so its radii and the document's size are divided
  // alike: with kh = 4, a near radius of 12 becomes 3 and a width of 1001 becomes 251. The skirt's
  // blur then judges its own further reduction by this smaller size.
  const uint64_t kh = film_blur::reduction(r.near);
  const uint64_t W2 = ceil_div(W, kh), H2 = ceil_div(H, kh);
  const float near2 = r.near / float(kh), skirt2 = r.skirt / float(kh);
  // Held within 1 to 3: film_dens needs exposures[0] even when the reach names no layer, and the
  // settings are per film layer.
  const uint32_t layers = std::min<uint32_t>(std::max<uint32_t>(r.layers, 1), 3);
  std::vector<GpuTexture> exposures;
  for (uint32_t l = 0; l < layers; ++l) {
    std::optional<std::pair<GpuTexture, size_t>> blurred = ps.visible(e, int(l), cov, r.spread[l], W, H);
    std::optional<GpuTexture> spread;
    // The same limit as halo_on in film_reach.cpp; lowering it here alone would let halation read
    // beyond the margin worked out there.
    if (r.halation[l] >= 0.005f) {
      GpuTexture h = ps.pick(halo, int(l), false);
      GpuTexture d = ps.down(h, kh);
      // at_scale takes over d and may write into it, so the skirt's copy must be recorded first.
      GpuTexture d2 = ps.copy(d);
      GpuTexture nr = ps.at_scale(std::move(d), near2);
      GpuTexture sk = ps.blur(std::move(d2), skirt2, W2, H2);
      GpuTexture mix = ps.plane(sk.width, sk.height);
      ps.run("film_mix",
             {Binding::read(nr), Binding::read(sk), Binding::written(mix),
              Binding::buf(ps.prm(HalationParams{.halation = r.halation[l]}))},
             mix.width, mix.height);
      ps.back(std::move(nr));
      ps.back(std::move(sk));
      spread = ps.up(std::move(mix), kh, h.width, h.height);
      ps.back(std::move(h));
    }
    GpuTexture out = ps.plane(pw, ph);
    ps.run("film_join",
           {Binding::read(e), Binding::read(blurred ? blurred->first : ps.dummy(0)),
            Binding::read(blurred ? ps.cache[blurred->second].plane : ps.dummy(0)), Binding::read(spread ? *spread : ps.dummy(0)),
            Binding::read(halo), Binding::written(out),
            Binding::buf(ps.prm(JoinParams{.layer = float(l),
                                           .has_blurred = blurred ? 1.0f : 0.0f,
                                           .halation = r.halation[l],
                                           .has_spread = spread ? 1.0f : 0.0f}))},
           pw, ph);
    if (blurred) ps.back(std::move(blurred->first));
    if (spread) ps.back(std::move(*spread));
    exposures.push_back(std::move(out));
  }
  ps.back(std::move(halo));

  // Development into densities, then the adjacency effect.
  GpuTexture dens = ps.image();
  // The pass binds three exposures whatever the film has: one layer gives the indices 0, 0, 0 and
  // three give 0, 1, 2.
  ps.run("film_dens",
         {Binding::read(exposures[0]), Binding::read(exposures[std::min<size_t>(1, layers - 1)]),
          Binding::read(exposures[std::min<size_t>(2, layers - 1)]), Binding::read(e), Binding::written(dens), Binding::buf(flm)},
         pw, ph);
  // Goes through the list and not the bindings, so an exposure bound three times is given back
  // once.
  for (GpuTexture& x : exposures) ps.back(std::move(x));
  ps.back(std::move(e));
  for (uint32_t l = 0; l < layers; ++l) {
    if (!(r.adjacency_amount[l] > 0.0f && r.adjacency_radius[l] >= 0.5f)) continue;
    std::optional<std::pair<GpuTexture, size_t>> blurred = ps.visible(dens, int(l), cov, r.adjacency_radius[l], W, H);
    // The radius is at least 0.5 here, above the 0.35 limit in visible, so this happens only for a
    // document of zero width or height.
    if (!blurred) continue;
    // Each pass reads the densities the previous one left and writes a new image that replaces
    // them, so the next layer's pick must come after the swap.
    GpuTexture next = ps.image();
    ps.run("film_adj",
           {Binding::read(dens), Binding::read(blurred->first), Binding::read(ps.cache[blurred->second].plane), Binding::written(next),
            Binding::buf(ps.prm(AdjacencyParams{.layer = float(l), .amount = r.adjacency_amount[l]}))},
           pw, ph);
    ps.back(std::move(blurred->first));
    ps.back(std::move(dens));
    dens = std::move(next);
  }
  for (auto& c : ps.cache) ps.back(std::move(c.plane));
  ps.cache.clear();
  ps.back(std::move(cov));

  // Grain and print, mixed into the backdrop by the layer's mode, opacity and coverage.
  const int flags = (fin.own_mask ? 1 : 0) | (fin.base_image ? 2 : 0) | (fin.base_mask ? 4 : 0);
  // flags has one bit for each optional input, sent as a float: an own mask and a base mask
  // without a base image give 1 + 4 = 5.
  const FinishParams p{.blend_mode = float(fin.mode),
                       .opacity = fin.opacity,
                       .flags = float(flags),
                       .spaces = fin.block,
                       .origin_x = float(fin.origin_x),
                       .origin_y = float(fin.origin_y)};
  GpuTexture out = ps.image();
  ps.run("film_finish",
         {Binding::read(backdrop ? *backdrop : ps.dummy(0)), Binding::read(fin.own_mask ? *fin.own_mask : ps.dummy(0)),
          Binding::read(fin.base_image ? *fin.base_image : ps.dummy(0)), Binding::read(fin.base_mask ? *fin.base_mask : ps.dummy(1)),
          Binding::read(dens), Binding::read(toned), Binding::written(out), Binding::buf(ps.prm(p)), Binding::buf(flm),
          Binding::buf(fin.win)},
         pw, ph);
  // The textures handed over by value are released here; the masks and the base image in fin are
  // borrowed and stay with the caller.
  ps.back(std::move(dens));
  ps.back(std::move(toned));
  if (backdrop) ps.back(std::move(*backdrop));
  return out;
}

}  // namespace gpu
