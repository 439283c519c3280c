/*
 * Works out how far a film's blurs read around a part and how strongly they reduce it, and packs a
 * prepared film into one flat float table. film_reaches prepares the visible adjustment layers of
 * a range and keeps a FilmReach for each film, on which margin and step are then asked. Both
 * mirror the blurs and limits of film_passes, so a change there must be made here too.
 */
#include "composite/film_reach.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "color/gamut.h"
#include "document/composite_cpu.h"

namespace gpu {

namespace {

uint64_t ceil_div(uint64_t a, uint64_t b) { return (a + b - 1) / b; }
bool halo_on(float h) { return h >= 0.005f; }
bool adjacency_on(float amount, float radius) { return amount > 0.0f && radius >= 0.5f; }

}  // namespace

uint64_t FilmReach::margin(uint64_t W, uint64_t H) const {
  using namespace film_blur;
  const uint64_t kh = reduction(near);
  const uint64_t W2 = ceil_div(W, kh), H2 = ceil_div(H, kh);
  const float khf = static_cast<float>(kh);
  uint64_t d = 0;
  for (uint32_t l = 0; l < layers && l < 3; ++l) {
    const uint64_t spread_reach = reach(spread[l], W, H);
    // Measured on the reduced grid and scaled back to full pixels: reaches of 5 and 9 with kh = 4
    // give (9 + 2) * 4 = 44.
    uint64_t halo = 0;
    if (halo_on(halation[l]))
      halo = (std::max(plan_reach(plan(near / khf)), reach(skirt / khf, W2, H2)) + 2) * kh;
    // Spread and halation both start from the exposure pass, so the larger counts, while adjacency
    // blurs what follows from them and is added: 6, 44 and 5 give 49.
    uint64_t r = std::max(spread_reach, halo);
    if (adjacency_on(adjacency_amount[l], adjacency_radius[l])) r += reach(adjacency_radius[l], W, H);
    d = std::max(d, r);
  }
  // The area radius counts twice: the level and its square are blurred, then the guided filter's model.
  return 2 * reach(area, W, H) + d + 2;
}

uint64_t FilmReach::step(uint64_t W, uint64_t H) const {
  using namespace film_blur;
  uint64_t s = 1;
  auto raise = [&](float sigma) {
    const uint64_t k = reduction(sigma);
    if (usable(k, W, H)) s = std::max(s, k);
  };
  if (area >= 0.35f) raise(area);
  bool halo = false;
  for (uint32_t l = 0; l < layers && l < 3; ++l) {
    if (spread[l] >= 0.35f) raise(spread[l]);
    if (adjacency_on(adjacency_amount[l], adjacency_radius[l])) raise(adjacency_radius[l]);
    halo = halo || halo_on(halation[l]);
  }
  if (halo) {
    const uint64_t kh = reduction(near);
    const uint64_t W2 = ceil_div(W, kh), H2 = ceil_div(H, kh);
    const float sk = skirt / static_cast<float>(kh);
    // The skirt's planes are reduced twice, so the factors multiply: 4 and then 2 give 8.
    const uint64_t k = reduction(sk);
    if (sk >= 0.35f && usable(k, W2, H2)) s = std::max(s, kh * k);
  }
  return s;
}

FilmReach film_reach(const PreparedFilm& f) {
  FilmReach r;
  r.layers = f.kind == 2 ? 1 : 3;
  r.spread = f.spread;
  r.adjacency_amount = f.adjacency_amount;
  r.adjacency_radius = f.adjacency_spread;
  r.halation = f.halation;
  r.near = f.halation_radii[0];
  r.skirt = f.halation_radii[1];
  r.area = f.area_sigma;
  r.epsilon = f.area_epsilon;
  return r;
}

FilmTable film_table(const PreparedFilm& f) {
  FilmTable out;
  out.reach = film_reach(f);
  std::vector<float>& t = out.table;
  t.assign(128, 0.0f);
  const Unrender& un = f.unrender ? *f.unrender : film::unrender();
  t[0] = f.strength;
  t[1] = static_cast<float>(f.kind);
  // Rows of three from slots 2 and 11: row 1, column 2 lands in slots 7 and 16.
  for (int l = 0; l < 3; ++l)
    for (int c = 0; c < 3; ++c) {
      t[2 + 3 * l + c] = f.exposure_rows[l][c];
      t[11 + 3 * l + c] = f.interlayer[l][c];
    }
  t[20] = f.gray_log_exposure;
  for (int l = 0; l < 3; ++l) {
    t[21 + l] = f.layer_offsets[l];
    t[24 + l] = f.dmin[l];
    t[27 + l] = f.gammas[l];
    t[30 + l] = f.gray[l];
    t[33 + l] = f.grain_sigma[l];
  }
  t[36] = f.grain_shared;
  t[37] = f.grain_cell;
  // The first curve of each kind sets the length for all three; the counts stored here tell where
  // the blocks behind the fixed slots begin.
  const size_t n = f.densities[0].size(), no = f.outputs[0].size();
  t[38] = static_cast<float>(n);
  t[39] = static_cast<float>(no);
  t[40] = static_cast<float>(un.tone.size());
  t[41] = -7.0f;
  t[42] = 2.0f;
  t[43] = -6.0f;
  t[44] = 6.0f;
  t[45] = 4.5f;
  t[46] = static_cast<float>(un.inverse.size());
  t[47] = f.scene_scale;
  t[48] = -16.0f;
  t[49] = 4.0f;
  t[50] = -20.0f;
  t[51] = 0.8f;
  t[52] = 0.5f;
  std::copy(f.to_prophoto.begin(), f.to_prophoto.end(), t.begin() + 53);
  std::copy(f.from_prophoto.begin(), f.from_prophoto.end(), t.begin() + 62);
  std::copy(un.oklab_prophoto.rgb_to_lms.begin(), un.oklab_prophoto.rgb_to_lms.end(), t.begin() + 71);
  std::copy(un.oklab_prophoto.lms_to_rgb.begin(), un.oklab_prophoto.lms_to_rgb.end(), t.begin() + 80);
  const Rendering& rd = un.rendering;
  std::copy(rd.chroma_gain.begin(), rd.chroma_gain.end(), t.begin() + 89);
  t[100] = rd.knee_start;
  t[101] = rd.knee_end;
  t[102] = rd.lightness_from_chroma;
  t[103] = 0.9f;
  t[104] = 0.4f;
  t[105] = 0.55f;
  t[106] = 1.0f / 3.0f;
  // From slot 128 on, blocks are appended and their order is the layout. These 36 triples fill
  // slots 128 to 235, so the densities start at 236 and, with n = 64, the outputs at 428.
  for (int i = 0; i < 36; ++i) {
    t.push_back(rd.hue_shift[i]);
    t.push_back(rd.chroma[i]);
    t.push_back(rd.lightness[i]);
  }
  // A black-and-white film still has three curves of each kind.
  for (int l = 0; l < 3; ++l) {
    std::vector<float> c = f.densities[l];
    // Pads with the last value, or with zeros for an empty curve, and cuts a longer one, so that
    // curve l starts l * n floats into its block.
    c.resize(n, c.empty() ? 0.0f : c.back());
    t.insert(t.end(), c.begin(), c.end());
  }
  for (int l = 0; l < 3; ++l) {
    std::vector<float> c = f.outputs[l];
    c.resize(no, c.empty() ? 0.0f : c.back());
    t.insert(t.end(), c.begin(), c.end());
  }
  t.insert(t.end(), un.tone.begin(), un.tone.end());
  t.insert(t.end(), un.slopes.begin(), un.slopes.end());
  t.insert(t.end(), un.inverse.begin(), un.inverse.end());
  return out;
}

std::vector<FilmReach> film_reaches(const Document& d, size_t a, size_t b, uint64_t W, uint64_t H) {
  std::vector<FilmReach> out;
  // Clamping b first and then a to it makes a range past the end empty: 7 to 9 of 5 layers becomes
  // 5 to 5.
  b = std::min(b, d.layers.size());
  for (size_t i = std::min(a, b); i < b; ++i) {
    const Layer& l = d.layers[i];
    const Adjustments* adj = l.adjustments();
    if (!l.visible || !adj) continue;
    const Prepared p = document::prepare_layer_adjustment(d, *adj, W, H);
    // Other adjustments add nothing, so positions in the result are not layer indices.
    if (p.film) out.push_back(film_reach(*p.film));
  }
  return out;
}

}  // namespace gpu
