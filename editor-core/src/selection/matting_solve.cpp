/*
 * Refines a coverage estimate with a guided filter that models coverage as a linear function of
 * the guide colour. matting_solve copies the estimate, asks band_blocks which blocks hold band
 * pixels, runs solve_block on them in parallel and then writes the results over the copy.
 * solve_block works on a grown window of its own: it takes box means of the channels and their
 * products, solves a 3 x 3 system per pixel, averages the coefficients and applies them to the
 * guide. Blocks read only the inputs, so their order has no effect on the result.
 */
#include "selection/matting_solve.h"

#include <algorithm>

#include "filters/boxmean.h"
#include "raster/pool.h"

namespace {

// The linear model of one window: coverage is ar * R + ag * G + ab * B + b.
struct Coefficients {
  float ar = 0, ag = 0, ab = 0, b = 0;
};

// a = S^-1 c by the adjugate and one division, b = mP - a . mean; no pivoting, as the regularised S is
// positive definite for finite guides.
Coefficients guided_coefficients(float mr, float mg, float mb, float mp, float rr, float rg, float rb, float gg,
                                 float gb, float bb, float rp, float gp, float bp, float eps) {
  // Covariances are the mean of the product minus the product of the means. eps is added on the
  // diagonal only; in a flat window the covariances vanish up to rounding, S is about eps times
  // the identity, a comes out near 0 and b near mp, so the result falls back to the mean estimate.
  const float s11 = rr - mr * mr + eps, s12 = rg - mr * mg, s13 = rb - mr * mb;
  const float s22 = gg - mg * mg + eps, s23 = gb - mg * mb, s33 = bb - mb * mb + eps;
  const float c1 = rp - mr * mp, c2 = gp - mg * mp, c3 = bp - mb * mp;
  const float a11 = s22 * s33 - s23 * s23, a12 = s13 * s23 - s12 * s33, a13 = s12 * s23 - s13 * s22;
  const float a22 = s11 * s33 - s13 * s13, a23 = s12 * s13 - s11 * s23, a33 = s11 * s22 - s12 * s12;
  // The determinant is expanded along the first row, reusing the cofactors a11, a12 and a13. S is
  // symmetric, so six cofactors describe the whole adjugate.
  const float inv = 1.0f / (s11 * a11 + s12 * a12 + s13 * a13);
  Coefficients k;
  k.ar = (a11 * c1 + a12 * c2 + a13 * c3) * inv;
  k.ag = (a12 * c1 + a22 * c2 + a23 * c3) * inv;
  k.ab = (a13 * c1 + a23 * c2 + a33 * c3) * inv;
  k.b = mp - (k.ar * mr + k.ag * mg + k.ab * mb);
  return k;
}

// Fills a plane with f(i) in parallel. f runs on several chunks at once, so it may only read what
// it shares.
template <class F>
std::vector<float> plane_of(size_t n, F&& f) {
  std::vector<float> out(n);
  pool::parallel_for_chunks(n, 4096, [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) out[i] = f(i);
  });
  return out;
}

}  // namespace

std::vector<MattingBlock> band_blocks(std::span<const uint8_t> band, size_t w, size_t h) {
  std::vector<MattingBlock> out;
  const size_t bxs = (w + MATTING_BLOCK - 1) / MATTING_BLOCK, bys = (h + MATTING_BLOCK - 1) / MATTING_BLOCK;
  for (size_t by = 0; by < bys; ++by)
    for (size_t bx = 0; bx < bxs; ++bx) {
      const size_t x0 = bx * MATTING_BLOCK, x1 = std::min(w, x0 + MATTING_BLOCK);
      const size_t y0 = by * MATTING_BLOCK, y1 = std::min(h, y0 + MATTING_BLOCK);
      bool any = false;
      // Both loops stop at the first non-zero byte. Any non-zero value selects the block, while
      // alpha_in_band_par treats only the value 1 as band.
      for (size_t y = y0; y < y1 && !any; ++y)
        for (size_t x = x0; x < x1; ++x)
          if (band[y * w + x]) {
            any = true;
            break;
          }
      if (any) out.push_back({bx, by});
    }
  return out;
}

std::vector<float> solve_block(MattingBlock blk, std::span<const RgbF32> guide, std::span<const float> p, size_t w,
                               size_t h, size_t r, float eps) {
  const size_t x0 = blk.bx * MATTING_BLOCK, x1 = std::min(w, x0 + MATTING_BLOCK);
  const size_t y0 = blk.by * MATTING_BLOCK, y1 = std::min(h, y0 + MATTING_BLOCK);
  const size_t m = 2 * r + 1;
  // Two box means run one after the other, each reaching r pixels, so a result depends on input up
  // to 2r away and the cut edge of the window cannot affect the block. With r = 10 and x0 = 64, m
  // is 21 and the window starts at 43. The comparison keeps the unsigned subtraction from wrapping
  // near 0.
  const size_t rx0 = x0 > m ? x0 - m : 0, rx1 = std::min(w, x1 + m);
  const size_t ry0 = y0 > m ? y0 - m : 0, ry1 = std::min(h, y1 + m);
  const size_t rw = rx1 - rx0, rh = ry1 - ry0, n = rw * rh;
  // Turns an index in the grown window into an index in the full w-wide input.
  auto at = [&](size_t i) { return (ry0 + i / rw) * w + rx0 + i % rw; };
  std::vector<float> R = plane_of(n, [&](size_t i) { return guide[at(i)].r; });
  std::vector<float> G = plane_of(n, [&](size_t i) { return guide[at(i)].g; });
  std::vector<float> B = plane_of(n, [&](size_t i) { return guide[at(i)].b; });
  std::vector<float> P = plane_of(n, [&](size_t i) { return p[at(i)]; });
  auto mean = [&](const std::vector<float>& v) { return box_mean_f32(v, rw, rh, r); };
  auto mean_of_product = [&](const std::vector<float>& a, const std::vector<float>& b) {
    std::vector<float> prod = plane_of(n, [&](size_t i) { return a[i] * b[i]; });
    return mean(prod);
  };
  const std::vector<float> mR = mean(R), mG = mean(G), mB = mean(B), mP = mean(P);
  const std::vector<float> mRP = mean_of_product(R, P), mGP = mean_of_product(G, P), mBP = mean_of_product(B, P);
  P = {};
  const std::vector<float> mRR = mean_of_product(R, R), mRG = mean_of_product(R, G), mRB = mean_of_product(R, B);
  const std::vector<float> mGG = mean_of_product(G, G), mGB = mean_of_product(G, B), mBB = mean_of_product(B, B);
  std::vector<Coefficients> k(n);
  pool::parallel_for_chunks(n, 4096, [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i)
      k[i] = guided_coefficients(mR[i], mG[i], mB[i], mP[i], mRR[i], mRG[i], mRB[i], mGG[i], mGB[i], mBB[i], mRP[i],
                                 mGP[i], mBP[i], eps);
  });
  // A pixel lies in many windows, each with its own model. Averaging the coefficients over those
  // windows before applying them to the pixel's own colour is what needs the second reach of r.
  const std::vector<float> maR = mean(plane_of(n, [&](size_t i) { return k[i].ar; }));
  const std::vector<float> maG = mean(plane_of(n, [&](size_t i) { return k[i].ag; }));
  const std::vector<float> maB = mean(plane_of(n, [&](size_t i) { return k[i].ab; }));
  const std::vector<float> mb = mean(plane_of(n, [&](size_t i) { return k[i].b; }));
  k = {};
  // Only the block's own pixels are needed from the output q.
  const size_t bw = x1 - x0, bh = y1 - y0, ox = x0 - rx0, oy = y0 - ry0;
  std::vector<float> out(bw * bh);
  // ox and oy skip the margin, which is narrower than m where the window was clipped at the image
  // edge.
  pool::parallel_for(bh, [&](size_t j) {
    for (size_t i = 0; i < bw; ++i) {
      const size_t q = (oy + j) * rw + ox + i;
      out[j * bw + i] = maR[q] * R[q] + maG[q] * G[q] + maB[q] * B[q] + mb[q];
    }
  });
  return out;
}

Result<MattingVec<float>, MattingError> matting_solve(std::span<const RgbF32> guide, std::span<const float> p,
                                                      std::span<const uint8_t> band, size_t w, size_t h, size_t r) {
  const size_t n = w * h;
  if (guide.size() < n || p.size() < n || band.size() < n) return fail(MattingError::ShortInput);
  MattingVec<float> out(p.size());
  // The buffer starts uninitialised, so all of p is copied, including entries past w * h when p is
  // longer. This also supplies the values of blocks that are not solved.
  pool::parallel_for_chunks(p.size(), 8192, [&](size_t b, size_t e) { std::copy(p.begin() + b, p.begin() + e, out.begin() + b); });
  if (n == 0) return out;
  const std::vector<MattingBlock> blocks = band_blocks(band, w, h);
  std::vector<std::vector<float>> results(blocks.size());
  pool::parallel_for(blocks.size(), [&](size_t i) {
    results[i] = solve_block(blocks[i], guide, p, w, h, r, MATTING_EPSILON);
  });
  for (size_t i = 0; i < blocks.size(); ++i) {
    const size_t x0 = blocks[i].bx * MATTING_BLOCK, y0 = blocks[i].by * MATTING_BLOCK;
    const size_t bw = std::min(w, x0 + MATTING_BLOCK) - x0;
    const std::vector<float>& v = results[i];
    // The result is as wide as the clipped block, not always 64. With w = 100, block column 1 has
    // bw = 36, so k = 40 lands in its row 1, column 4.
    for (size_t k = 0; k < v.size(); ++k) out[(y0 + k / bw) * w + x0 + k % bw] = v[k];
  }
  return out;
}
