/*
 * Builds the two lookup directions of a four-ink print model: inks to Lab through curves and a
 * grid (AToB), and Lab to inks through a second grid (BToA). build runs the stages in a fixed
 * order: ink curves, a physical printer model fitted to measured aims, a smooth correction of its
 * grid, then a numerical inversion of the finished forward tables. The inversion evaluates the
 * quantized 16-bit tables through eval_atob rather than the printer model, so it compensates for
 * their rounding and interpolation. Total ink is capped in the solver and once more when inks
 * become codes.
 */
#include "model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>

namespace cmyk_model {

namespace {

constexpr double WHITE[3] = {0.9642, 1.0, 0.8249};
// The cubic and straight branches of the Lab curve meet here: t = 6/29 gives t^3 = 216/24389 =
// 0.008856, and the straight branch gives (24 - 16) / 903.3, the same value.
constexpr double LAB_EPS = 216.0 / 24389.0;
constexpr double LAB_KAPPA = 24389.0 / 27.0;

// XYZ here is relative to the paper: the paper is (1, 1, 1).
std::array<double, 3> lab_to_rel_xyz(const Lab& c) {
  const double fy = (c.L + 16.0) / 116.0;
  const double fx = fy + c.a / 500.0;
  const double fz = fy - c.b / 200.0;
  auto finv = [](double t) { return t * t * t > LAB_EPS ? t * t * t : (116.0 * t - 16.0) / LAB_KAPPA; };
  return {finv(fx), finv(fy), finv(fz)};
}

// Inverse of lab_to_rel_xyz. With the paper at (1, 1, 1) all three f values are 1, so the paper
// comes out as exactly L 100, a 0, b 0.
Lab rel_xyz_to_lab(const std::array<double, 3>& x) {
  auto f = [](double t) { return t > LAB_EPS ? std::cbrt(t) : (LAB_KAPPA * t + 16.0) / 116.0; };
  const double fx = f(x[0]), fy = f(x[1]), fz = f(x[2]);
  return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

// Monotone cubic through the given points (Fritsch and Carlson); xs ascending.
struct Pchip {
  // ms holds the curve's slope at each point. The constructor needs at least two points and
  // strictly ascending xs, since it divides by each interval's width.
  std::vector<double> xs, ys, ms;
  Pchip(std::vector<double> x, std::vector<double> y) : xs(std::move(x)), ys(std::move(y)) {
    const size_t n = xs.size();
    std::vector<double> d(n - 1);
    for (size_t i = 0; i + 1 < n; ++i) d[i] = (ys[i + 1] - ys[i]) / (xs[i + 1] - xs[i]);
    ms.assign(n, 0.0);
    ms[0] = d[0];
    ms[n - 1] = d[n - 2];
    for (size_t i = 1; i + 1 < n; ++i) {
      // Where the neighbouring chords change direction or one is flat, a zero slope keeps the
      // curve from overshooting the point.
      if (d[i - 1] * d[i] <= 0.0) {
        ms[i] = 0.0;
      } else {
        const double w1 = 2.0 * (xs[i + 1] - xs[i]) + (xs[i] - xs[i - 1]);
        const double w2 = (xs[i + 1] - xs[i]) + 2.0 * (xs[i] - xs[i - 1]);
        // A weighted harmonic mean leans toward the gentler chord, which keeps the piece between
        // two points monotone. With equal spacing and chords 1 and 3 it gives 6 / (3 + 1) = 1.5,
        // not 2.
        ms[i] = (w1 + w2) / (w1 / d[i - 1] + w2 / d[i]);
      }
    }
    // Flat ends stay flat.
    if (d[0] == 0.0) ms[0] = 0.0;
    if (d[n - 2] == 0.0) ms[n - 1] = 0.0;
  }
  double operator()(double x) const {
    if (x <= xs.front()) return ys.front();
    if (x >= xs.back()) return ys.back();
    // The search stops at the last interval, so xs[i + 1] exists. Inputs at or beyond either end
    // have already returned the end value.
    size_t i = 0;
    while (i + 2 < xs.size() && x > xs[i + 1]) ++i;
    const double h = xs[i + 1] - xs[i];
    const double t = (x - xs[i]) / h;
    const double t2 = t * t, t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * ys[i] + (t3 - 2 * t2 + t) * h * ms[i] + (-2 * t3 + 3 * t2) * ys[i + 1] +
           (t3 - t2) * h * ms[i + 1];
  }
};

// Tone value increase aims at 25, 50 and 75 % for cyan, magenta, yellow and black.
constexpr double TVI[4][3] = {
    {0.353, 0.637, 0.848},
    {0.321, 0.592, 0.814},
    {0.377, 0.658, 0.856},
    {0.302, 0.566, 0.789},
};

Pchip tvi_curve(int ink) {
  return Pchip({0.0, 0.25, 0.5, 0.75, 1.0}, {0.0, TVI[ink][0], TVI[ink][1], TVI[ink][2], 1.0});
}

// Goes from node number to 16-bit code to L. Code 65280 stands for L 100, so the last node, code
// 65535, lies slightly above it at L 100.39.
double node_L(int i) { return (static_cast<double>(i) * 65535.0 / (BTOA_NODES - 1)) / 65280.0 * 100.0; }
double node_ab(int i) { return (static_cast<double>(i) * 65535.0 / (BTOA_NODES - 1)) / 256.0 - 128.0; }

// Curve lookup as the reader does it: input saturated to 16 bits, linear between table entries.
double eval_curve16(const std::array<uint16_t, CURVE_ENTRIES>& t, double v) {
  double x = std::round(std::clamp(v, 0.0, 1.0) * 65535.0);
  const double pos = x * (CURVE_ENTRIES - 1) / 65535.0;
  int i = static_cast<int>(std::floor(pos));
  // An input of 1 lands exactly on the last entry; stepping back one interval gives f = 1 and
  // keeps t[i + 1] inside the table.
  if (i >= CURVE_ENTRIES - 1) i = CURVE_ENTRIES - 2;
  const double f = pos - i;
  return (t[i] + f * (static_cast<double>(t[i + 1]) - t[i])) / 65535.0;
}

// Grid positions of one AToB lookup: 8 nodes with weights. Linear along cyan, tetrahedral over the rest.
struct Weights {
  // The eight weights add up to 1. Some may be zero when a lookup falls on a grid plane, but their
  // nodes are still valid indices.
  std::array<int, 8> node{};
  std::array<double, 8> w{};
};

// Black varies fastest and cyan slowest; the stride arrays in fit_correction and build depend on
// this order.
int atob_index(int c, int m, int y, int k) { return ((c * ATOB_NODES + m) * ATOB_NODES + y) * ATOB_NODES + k; }

Weights grid_weights(const std::array<double, 4>& area) {
  int base[4];
  double fr[4];
  for (int i = 0; i < 4; ++i) {
    const double p = std::clamp(area[i], 0.0, 1.0) * (ATOB_NODES - 1);
    int b = static_cast<int>(std::floor(p));
    if (b >= ATOB_NODES - 1) b = ATOB_NODES - 2;
    base[i] = b;
    fr[i] = p - b;
  }
  // Order magenta, yellow, black by falling fraction for the tetrahedron.
  int ax[3] = {1, 2, 3};
  // Breaking ties by axis number gives the sort a strict order and makes equal fractions pick the
  // same tetrahedron each time.
  std::sort(ax, ax + 3, [&](int p, int q) { return fr[p] > fr[q] || (fr[p] == fr[q] && p < q); });
  Weights out;
  int slot = 0;
  for (int cs = 0; cs < 2; ++cs) {
    const double wc = cs ? fr[0] : 1.0 - fr[0];
    int pos[4] = {base[0] + cs, base[1], base[2], base[3]};
    // Weights along the path from the base corner to the opposite one, adding one axis per step in
    // falling order. Fractions of magenta 0.7, yellow 0.2 and black 0.5 order as magenta, black,
    // yellow and give 0.3, 0.2, 0.3, 0.2.
    const double tw[4] = {1.0 - fr[ax[0]], fr[ax[0]] - fr[ax[1]], fr[ax[1]] - fr[ax[2]], fr[ax[2]]};
    for (int v = 0; v < 4; ++v) {
      if (v > 0) pos[ax[v - 1]] += 1;
      out.node[slot] = atob_index(pos[0], pos[1], pos[2], pos[3]);
      out.w[slot] = wc * tw[v];
      ++slot;
    }
  }
  return out;
}

// Reads the input curves alone, so build can call it before the grid exists.
std::array<double, 4> areas_of(const Tables& t, const std::array<double, 4>& ink) {
  std::array<double, 4> a{};
  for (int i = 0; i < 4; ++i) a[i] = eval_curve16(t.atob_in[i], ink[i]);
  return a;
}

// Neugebauer primaries indexed by ink mask (bit 0 cyan .. bit 3 black), XYZ relative to the paper.
struct Printer {
  std::array<std::array<double, 3>, 16> xyz{};
  double n = 2.0;                         // Yule-Nielsen factor
  std::array<double, 4> extra{0, 0, 0, 0};  // extra mechanical gain inside the grid

  // The added term vanishes at 0 and 1, so paper and solids do not move: extra 0.2 turns 0.5 into
  // 0.55 and leaves 1 at 1. For extra between -1 and 1 the result still rises with a.
  double gained(int ink, double a) const { return a + extra[ink] * a * (1.0 - a); }

  Lab eval(const std::array<double, 4>& area) const {
    double g[4];
    for (int i = 0; i < 4; ++i) g[i] = gained(i, std::clamp(area[i], 0.0, 1.0));
    std::array<double, 3> acc{0, 0, 0};
    for (int mask = 0; mask < 16; ++mask) {
      double w = 1.0;
      for (int i = 0; i < 4; ++i) w *= (mask >> i & 1) ? g[i] : 1.0 - g[i];
      // Averaging happens on the 1/n power and is undone by the n power below; n = 1 would be a
      // plain area-weighted mean of the primaries.
      for (int c = 0; c < 3; ++c) acc[c] += w * std::pow(xyz[mask][c], 1.0 / n);
    }
    for (int c = 0; c < 3; ++c) acc[c] = std::pow(acc[c], n);
    return rel_xyz_to_lab(acc);
  }
};

Printer make_printer() {
  Printer p;
  const auto& aims = atob_aims();
  // Exact comparison is intended: only aims with every ink at literal 0 or 1 are solids. A
  // half-tone aim gives -1 and is skipped.
  auto mask_of = [](const std::array<double, 4>& ink) {
    int m = 0;
    for (int i = 0; i < 4; ++i)
      if (ink[i] == 1.0) m |= 1 << i;
      else if (ink[i] != 0.0) return -1;
    return m;
  };
  std::array<bool, 16> known{};
  for (const auto& a : aims) {
    const int m = mask_of(a.ink);
    if (m < 0) continue;
    p.xyz[m] = lab_to_rel_xyz(a.lab);
    known[m] = true;
  }
  // Black over other inks, in density: the denser layer counts whole and the lighter one by the share that
  // the four-colour solid shows over black on three-colour grey.
  auto density = [](double v) { return -std::log10(std::max(v, 1e-6)); };
  // Worked per XYZ channel. With densities 1.3 for the three-colour grey, 1.5 for black and 2.0
  // for all four, the share is (2.0 - 1.5) / 1.3 = 0.38.
  std::array<double, 3> share{};
  for (int c = 0; c < 3; ++c) {
    const double d_cmy = density(p.xyz[7][c]), d_k = density(p.xyz[8][c]), d_all = density(p.xyz[15][c]);
    share[c] = std::clamp((d_all - std::max(d_cmy, d_k)) / std::min(d_cmy, d_k), 0.0, 1.0);
  }
  // Masks 9 to 14 are black over one or two other inks, which the aims do not measure. Masks 7, 8
  // and 15 must be known by now because the share comes from them.
  for (int m = 9; m < 15; ++m) {
    if (known[m]) continue;
    const int under = m & 7;
    for (int c = 0; c < 3; ++c) {
      const double d_s = density(p.xyz[under][c]), d_k = density(p.xyz[8][c]);
      const double d = std::max(d_s, d_k) + share[c] * std::min(d_s, d_k);
      p.xyz[m][c] = std::pow(10.0, -d);
    }
  }
  return p;
}

// Conjugate gradients on a symmetric positive definite operator.
void conjugate_gradients(const std::function<void(const std::vector<double>&, std::vector<double>&)>& apply,
                         const std::vector<double>& rhs, std::vector<double>& x, int max_iter) {
  // x is both the starting guess and the result. apply must overwrite its whole output, since ap
  // is reused between iterations.
  const size_t n = rhs.size();
  std::vector<double> r(n), p(n), ap(n);
  apply(x, ap);
  for (size_t i = 0; i < n; ++i) r[i] = rhs[i] - ap[i];
  p = r;
  double rr = 0;
  for (double v : r) rr += v * v;
  double rr0 = 0;
  for (double v : rhs) rr0 += v * v;
  // The limit is relative to the squared size of the right-hand side. A zero residual never enters
  // the loop, which avoids 0 / 0 in alpha.
  for (int it = 0; it < max_iter && rr > 1e-26 * std::max(rr0, 1e-30); ++it) {
    apply(p, ap);
    double pap = 0;
    for (size_t i = 0; i < n; ++i) pap += p[i] * ap[i];
    const double alpha = rr / pap;
    for (size_t i = 0; i < n; ++i) {
      x[i] += alpha * p[i];
      r[i] -= alpha * ap[i];
    }
    double rr_new = 0;
    for (double v : r) rr_new += v * v;
    const double beta = rr_new / rr;
    rr = rr_new;
    for (size_t i = 0; i < n; ++i) p[i] = r[i] + beta * p[i];
  }
}

// One desired lookup result: target is in 16-bit code units like the grid, and a channel with use
// false puts no demand on that lookup.
struct Constraint {
  Weights w;
  double target[3];
  bool use[3];
  double weight;
};

// Fits a smooth correction of the model grid so that the lookups at the aims land on them.
void fit_correction(std::vector<double>& grid, const std::vector<Constraint>& cons) {
  // Each Lab channel is solved by itself. The unknown is the change to every node, so smoothness
  // is asked of the correction and not of the printer model's own shape.
  const int n = ATOB_NODES * ATOB_NODES * ATOB_NODES * ATOB_NODES;
  // lambda prices bending, yellow_flat prices change along yellow, and the tiny mu prices size. mu
  // makes the operator positive definite even where neither the aims nor the smoothness terms fix
  // a node, as conjugate gradients require.
  const double lambda = 2e-3, mu = 1e-7, yellow_flat = 2e-2;
  for (int ch = 0; ch < 3; ++ch) {
    std::vector<double> resid(cons.size());
    for (size_t k = 0; k < cons.size(); ++k) {
      double v = 0;
      for (int j = 0; j < 8; ++j) v += cons[k].w.w[j] * grid[cons[k].w.node[j] * 3 + ch];
      resid[k] = cons[k].target[ch] - v;
    }
    auto apply = [&](const std::vector<double>& x, std::vector<double>& y) {
      std::fill(y.begin(), y.end(), 0.0);
      for (size_t k = 0; k < cons.size(); ++k) {
        if (!cons[k].use[ch]) continue;
        double v = 0;
        for (int j = 0; j < 8; ++j) v += cons[k].w.w[j] * x[cons[k].w.node[j]];
        for (int j = 0; j < 8; ++j) y[cons[k].w.node[j]] += cons[k].weight * cons[k].w.w[j] * v;
      }
      // Second differences along every axis.
      const int stride[4] = {ATOB_NODES * ATOB_NODES * ATOB_NODES, ATOB_NODES * ATOB_NODES, ATOB_NODES, 1};
      for (int idx = 0; idx < n; ++idx) {
        for (int axis = 0; axis < 4; ++axis) {
          const int coord = (idx / stride[axis]) % ATOB_NODES;
          // End nodes have no neighbour on one side. A correction that is a straight ramp along an
          // axis has zero second difference and costs nothing here.
          if (coord == 0 || coord == ATOB_NODES - 1) continue;
          const int a = idx - stride[axis], b = idx, c = idx + stride[axis];
          const double d = x[a] - 2.0 * x[b] + x[c];
          // Spreading d back with the same 1, -2, 1 pattern applies the transpose of the
          // difference, which keeps the operator symmetric. Changing one side alone would break
          // the solver's precondition.
          y[a] += lambda * d;
          y[b] -= 2.0 * lambda * d;
          y[c] += lambda * d;
        }
        // Yellow hardly moves lightness: a correction that varies along it would undo the order of
        // lightness, so changes along yellow cost more.
        if ((idx / stride[2]) % ATOB_NODES != ATOB_NODES - 1) {
          const int a = idx, b = idx + stride[2];
          const double d = x[b] - x[a];
          y[a] -= yellow_flat * d;
          y[b] += yellow_flat * d;
        }
        y[idx] += mu * x[idx];
      }
    };
    std::vector<double> rhs(n, 0.0);
    for (size_t k = 0; k < cons.size(); ++k) {
      if (!cons[k].use[ch]) continue;
      for (int j = 0; j < 8; ++j) rhs[cons[k].w.node[j]] += cons[k].weight * cons[k].w.w[j] * resid[k];
    }
    std::vector<double> d(n, 0.0);
    conjugate_gradients(apply, rhs, d, 20000);
    for (int i = 0; i < n; ++i) grid[i * 3 + ch] += d[i];
  }
}

// ---- Inversion ----

struct Solver {
  // Held by reference, so the tables must outlive the solver. It reads the AToB parts alone, which
  // lets build fill btoa_grid while solving.
  const Tables& t;

  Lab eval(const std::array<double, 4>& ink) const { return eval_atob(t, ink); }

  // Clamps each ink to 0..1, then shares any excess over the limit equally among the inks above
  // zero. When k_free is false black keeps its value and the other three give way.
  static void project(std::array<double, 4>& x, bool k_free) {
    for (double& v : x) v = std::clamp(v, 0.0, 1.0);
    for (int round = 0; round < 8; ++round) {
      double sum = x[0] + x[1] + x[2] + x[3];
      const double excess = sum - TOTAL_INK_LIMIT;
      if (excess <= 1e-12) return;
      // An ink that reaches zero cannot give its full share, hence the rounds: an excess of 0.3
      // over three inks takes 0.1 each, but one at 0.05 leaves 0.05 for the next round. Each round
      // clears the excess or empties an ink, so eight suffice.
      int active = 0;
      for (int i = 0; i < (k_free ? 4 : 3); ++i)
        if (x[i] > 0.0) ++active;
      if (active == 0) return;
      for (int i = 0; i < (k_free ? 4 : 3); ++i)
        if (x[i] > 0.0) x[i] = std::max(0.0, x[i] - excess / active);
    }
  }

  // Least squares: Lab error plus, when k_free, a pull of black toward k_aim with the given weight.
  double solve(const Lab& target, std::array<double, 4>& x, bool k_free, double k_aim, double k_pull) const {
    // Damped Gauss-Newton (Levenberg-Marquardt) that improves x in place. With black fixed there
    // are three unknowns, and k_aim and k_pull have no effect.
    const int nv = k_free ? 4 : 3;
    auto residual = [&](const std::array<double, 4>& p, double r[4]) {
      const Lab l = eval(p);
      r[0] = l.L - target.L;
      r[1] = l.a - target.a;
      r[2] = l.b - target.b;
      r[3] = k_free ? k_pull * (p[3] - k_aim) : 0.0;
    };
    auto cost = [](const double r[4]) { return r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]; };
    project(x, k_free);
    double r[4];
    residual(x, r);
    double c = cost(r);
    double damp = 1e-3;
    for (int it = 0; it < 60 && c > 1e-10; ++it) {
      double jac[4][4] = {};
      for (int v = 0; v < nv; ++v) {
        std::array<double, 4> xp = x;
        // Steps toward the inside of the range. A forward step from full ink would be clamped by
        // the lookup, and the derivative would wrongly come out as zero.
        const double h = x[v] > 0.5 ? -1e-3 : 1e-3;
        xp[v] += h;
        double rp[4];
        residual(xp, rp);
        for (int e = 0; e < 4; ++e) jac[e][v] = (rp[e] - r[e]) / h;
      }
      double jtj[4][4] = {}, jtr[4] = {};
      for (int p = 0; p < nv; ++p) {
        for (int q = 0; q < nv; ++q)
          for (int e = 0; e < 4; ++e) jtj[p][q] += jac[e][p] * jac[e][q];
        for (int e = 0; e < 4; ++e) jtr[p] += jac[e][p] * r[e];
      }
      bool improved = false;
      for (int tries = 0; tries < 12; ++tries) {
        double a[4][5];
        for (int p = 0; p < nv; ++p) {
          // Damping scales with each diagonal entry, so it adapts to how strongly an ink acts. The
          // 1e-6 keeps an ink with no effect from leaving a zero pivot.
          for (int q = 0; q < nv; ++q) a[p][q] = jtj[p][q] + (p == q ? damp * (jtj[p][p] + 1e-6) : 0.0);
          a[p][nv] = -jtr[p];
        }
        // Gaussian elimination with partial pivoting.
        bool ok = true;
        for (int col = 0; col < nv; ++col) {
          int piv = col;
          for (int row = col + 1; row < nv; ++row)
            if (std::fabs(a[row][col]) > std::fabs(a[piv][col])) piv = row;
          if (std::fabs(a[piv][col]) < 1e-300) {
            ok = false;
            break;
          }
          for (int q = 0; q <= nv; ++q) std::swap(a[col][q], a[piv][q]);
          for (int row = col + 1; row < nv; ++row) {
            const double f = a[row][col] / a[col][col];
            for (int q = col; q <= nv; ++q) a[row][q] -= f * a[col][q];
          }
        }
        if (!ok) {
          damp *= 10.0;
          continue;
        }
        double dx[4] = {0, 0, 0, 0};
        for (int row = nv - 1; row >= 0; --row) {
          double s = a[row][nv];
          for (int q = row + 1; q < nv; ++q) s -= a[row][q] * dx[q];
          dx[row] = s / a[row][row];
        }
        std::array<double, 4> xn = x;
        for (int v = 0; v < nv; ++v) xn[v] += dx[v];
        project(xn, k_free);
        double rn[4];
        residual(xn, rn);
        const double cn = cost(rn);
        // A step counts only if the cost after projection falls, so x never gets worse. Success
        // relaxes the damping by 3; failure multiplies it by 4 and retries with a shorter step.
        if (cn < c) {
          const double moved = std::fabs(xn[0] - x[0]) + std::fabs(xn[1] - x[1]) + std::fabs(xn[2] - x[2]) +
                               std::fabs(xn[3] - x[3]);
          x = xn;
          std::copy(rn, rn + 4, r);
          c = cn;
          damp = std::max(damp / 3.0, 1e-9);
          improved = true;
          // Pushes the counter past its bound, ending the outer loop once the inks have
          // practically stopped moving.
          if (moved < 1e-9) it = 1000;
          break;
        }
        damp *= 4.0;
      }
      if (!improved) break;
    }
    const Lab l = eval(x);
    // Returns the colour distance without the black pull, so callers can compare fixed-black and
    // free-black results against the same tolerance.
    return delta_e(l, target);
  }
};

}  // namespace

// Order matters: build picks the black and cyan half tones as entries 5 and 6, so new aims belong
// at the end.
const std::vector<Aim>& atob_aims() {
  static const std::vector<Aim> aims = {
      {{0, 0, 0, 0}, {100.0, 0.0, 0.0}},   {{1, 0, 0, 0}, {59.2, -39.0, -44.9}},
      {{0, 1, 0, 0}, {50.2, 74.9, -3.2}},  {{0, 0, 1, 0}, {91.1, -4.9, 88.9}},
      {{0, 0, 0, 1}, {20.5, 0.6, -0.1}},   {{0, 0, 0, 0.5}, {62.1, 0.2, 0.0}},
      {{0.5, 0, 0, 0}, {75.5, -21.2, -26.4}}, {{0, 1, 1, 0}, {50.1, 68.8, 45.3}},
      {{1, 0, 1, 0}, {55.6, -65.2, 29.3}}, {{1, 1, 0, 0}, {27.3, 21.7, -45.2}},
      {{1, 1, 1, 0}, {25.7, 2.0, 0.1}},    {{1, 1, 1, 1}, {9.0, 0.2, 0.0}},
  };
  return aims;
}

// l_node is a node number on the BToA lightness axis. Entries must run from light to dark, because
// build reverses them into ascending curve points, and it takes entries 10 and 11 as the recipes
// for nodes 2 and 0.
const std::vector<NeutralAim>& neutral_aims() {
  static const std::vector<NeutralAim> aims = {
      {32, {0, 0, 0, 0}},
      {30, {0.059, 0.038, 0.030, 0}},
      {26, {0.190, 0.131, 0.104, 0}},
      {24, {0.259, 0.186, 0.147, 0}},
      {22, {0.303, 0.223, 0.176, 0.04}},
      {20, {0.352, 0.265, 0.210, 0.08}},
      {16, {0.435, 0.342, 0.273, 0.20}},
      {12, {0.477, 0.383, 0.310, 0.40}},
      {8, {0.330, 0.239, 0.205, 0.76}},
      {6, {0.259, 0.172, 0.165, 0.88}},
      {2, {0.574, 0.479, 0.436, 0.88}},
      {0, {0.704, 0.625, 0.614, 0.92}},
  };
  return aims;
}

// L 50 becomes 32640 and L 100 becomes 65280; values above about 100.39 saturate at 65535 instead
// of wrapping.
uint16_t encode_L(double L) {
  return static_cast<uint16_t>(std::lround(std::clamp(L / 100.0 * 65280.0, 0.0, 65535.0)));
}
uint16_t encode_ab(double v) {
  return static_cast<uint16_t>(std::lround(std::clamp((v + 128.0) * 256.0, 0.0, 65535.0)));
}
double decode_L(uint16_t v) { return v / 65280.0 * 100.0; }
double decode_ab(uint16_t v) { return v / 256.0 - 128.0; }

double delta_e(const Lab& x, const Lab& y) {
  return std::sqrt((x.L - y.L) * (x.L - y.L) + (x.a - y.a) * (x.a - y.a) + (x.b - y.b) * (x.b - y.b));
}

// The forward lookup: inks through the curves to areas, areas to eight weighted nodes, then codes
// back to Lab. Both atob_in and atob_grid must be filled.
Lab eval_atob(const Tables& t, const std::array<double, 4>& ink) {
  const Weights w = grid_weights(areas_of(t, ink));
  double acc[3] = {0, 0, 0};
  for (int j = 0; j < 8; ++j)
    for (int c = 0; c < 3; ++c) acc[c] += w.w[j] * t.atob_grid[w.node[j] * 3 + c];
  return {acc[0] / 65280.0 * 100.0, acc[1] / 256.0 - 128.0, acc[2] / 256.0 - 128.0};
}

// Expects inks already capped as Solver::project leaves them. Rounding four inks adds at most half
// a code each, so the loop below has about two codes to remove.
std::array<uint16_t, 4> ink_codes(const std::array<double, 4>& ink) {
  std::array<double, 4> exact{};
  std::array<uint16_t, 4> q{};
  uint32_t sum = 0;
  for (int c = 0; c < 4; ++c) {
    exact[c] = std::clamp(ink[c], 0.0, 1.0) * 65535.0;
    q[c] = static_cast<uint16_t>(std::lround(exact[c]));
    sum += q[c];
  }
  // Rounding each ink on its own can carry a node capped at the limit just over it: take the excess off the
  // inks that were rounded up the most (the first such ink on a tie), one code at a time.
  while (sum > TOTAL_INK_CODES) {
    int pick = -1;
    double most = -2.0;
    for (int c = 0; c < 4; ++c)
      if (q[c] > 0 && q[c] - exact[c] > most) {
        most = q[c] - exact[c];
        pick = c;
      }
    --q[pick];
    --sum;
  }
  return q;
}

// Checks the stored codes as integers, free of rounding. The sum is 32 bits wide because four
// 16-bit codes can exceed 65535; an empty grid passes.
bool ink_limit_holds(const Tables& t) {
  for (size_t i = 0; i + 3 < t.btoa_grid.size(); i += 4) {
    const uint32_t sum = uint32_t(t.btoa_grid[i]) + t.btoa_grid[i + 1] + t.btoa_grid[i + 2] + t.btoa_grid[i + 3];
    if (sum > TOTAL_INK_CODES) return false;
  }
  return true;
}

// Each stage reads what earlier ones stored in t, so their order cannot change. verbose adds
// reports on stderr and does not affect the tables.
Tables build(bool verbose) {
  Tables t;
  // Input curves: tone value increase.
  std::array<Pchip, 4> curves = {tvi_curve(0), tvi_curve(1), tvi_curve(2), tvi_curve(3)};
  for (int ink = 0; ink < 4; ++ink)
    for (int i = 0; i < CURVE_ENTRIES; ++i)
      t.atob_in[ink][i] =
          static_cast<uint16_t>(std::lround(std::clamp(curves[ink](i / 255.0), 0.0, 1.0) * 65535.0));

  // The printer: primaries from the solids, then the Yule-Nielsen factor and the extra gain from the
  // half-tone aims.
  Printer pr = make_printer();
  const Aim& k50 = atob_aims()[5];
  const Aim& c50 = atob_aims()[6];
  auto area_at = [&](const std::array<double, 4>& ink) { return areas_of(t, ink); };
  auto fit_extra = [&](Printer& p, int ink, const Aim& aim) {
    // Bisection on the extra gain until the half tone prints at the aim's L. An aim out of reach
    // leaves the gain at one end of the range.
    double lo = -0.9, hi = 0.9;
    for (int i = 0; i < 80; ++i) {
      p.extra[ink] = 0.5 * (lo + hi);
      // More gain prints darker.
      if (p.eval(area_at(aim.ink)).L > aim.lab.L) lo = p.extra[ink];
      else hi = p.extra[ink];
    }
    p.extra[ink] = 0.5 * (lo + hi);
  };
  auto fit_extras = [&](Printer& p) {
    fit_extra(p, 3, k50);
    fit_extra(p, 0, c50);
    // Magenta and yellow have no half-tone aim, so they take the mean of the cyan and black gains.
    p.extra[1] = p.extra[2] = 0.5 * (p.extra[0] + p.extra[3]);
  };
  // The Yule-Nielsen factor that best prints the neutral recipes, each factor with its own extra gain.
  auto neutral_error = [&](double n) {
    // Works on a copy, so trying a factor leaves pr untouched. The error is the sum of squared
    // distances from neutral at each recipe's node, without the paper and the nodes below 6.
    Printer p = pr;
    p.n = n;
    fit_extras(p);
    double e = 0;
    for (const NeutralAim& g : neutral_aims())
      if (g.l_node >= 6 && g.l_node < BTOA_NODES - 1) {
        const Lab l = p.eval(area_at(g.ink));
        e += delta_e(l, {node_L(g.l_node), 0.0, 0.0}) * delta_e(l, {node_L(g.l_node), 0.0, 0.0});
      }
    return e;
  };
  {
    // Ternary search: each round drops the third next to the worse probe. It relies on the error
    // having a single minimum between 1 and 12.
    double lo = 1.0, hi = 12.0;
    for (int i = 0; i < 80; ++i) {
      const double m1 = lo + (hi - lo) / 3.0, m2 = hi - (hi - lo) / 3.0;
      if (neutral_error(m1) < neutral_error(m2)) hi = m2;
      else lo = m1;
    }
    pr.n = 0.5 * (lo + hi);
    fit_extras(pr);
  }
  if (verbose)
    std::fprintf(stderr, "model: n %.4f extra C %.4f K %.4f\n", pr.n, pr.extra[0], pr.extra[3]);

  // Model grid in double, then the fitted correction.
  const int n_nodes = ATOB_NODES * ATOB_NODES * ATOB_NODES * ATOB_NODES;
  std::vector<double> grid(n_nodes * 3);
  for (int c = 0; c < ATOB_NODES; ++c)
    for (int m = 0; m < ATOB_NODES; ++m)
      for (int y = 0; y < ATOB_NODES; ++y)
        for (int k = 0; k < ATOB_NODES; ++k) {
          const double s = 1.0 / (ATOB_NODES - 1);
          // Grid nodes are areas after the input curves, so no curve is applied here. The results
          // are kept as unrounded codes for the fit.
          const Lab l = pr.eval({c * s, m * s, y * s, k * s});
          const int i = atob_index(c, m, y, k);
          grid[i * 3 + 0] = l.L / 100.0 * 65280.0;
          grid[i * 3 + 1] = (l.a + 128.0) * 256.0;
          grid[i * 3 + 2] = (l.b + 128.0) * 256.0;
        }
  std::vector<Constraint> cons;
  auto add = [&](const std::array<double, 4>& ink, const Lab& lab, bool use_L, double weight) {
    Constraint k;
    k.w = grid_weights(area_at(ink));
    k.target[0] = lab.L / 100.0 * 65280.0;
    k.target[1] = (lab.a + 128.0) * 256.0;
    k.target[2] = (lab.b + 128.0) * 256.0;
    k.use[0] = use_L;
    k.use[1] = k.use[2] = true;
    k.weight = weight;
    cons.push_back(k);
  };
  for (const Aim& a : atob_aims()) add(a.ink, a.lab, true, 1.0);
  // The solids of every ink combination stay where the printer puts them.
  for (int mask = 0; mask < 16; ++mask) {
    // Ink and area coincide for solids because the curves map 0 to 0 and 1 to 1, so ink can go to
    // the printer directly.
    std::array<double, 4> ink{};
    for (int i = 0; i < 4; ++i) ink[i] = (mask >> i & 1) ? 1.0 : 0.0;
    add(ink, pr.eval(ink), true, 1.0);
  }
  for (const NeutralAim& g : neutral_aims()) {
    if (g.l_node == BTOA_NODES - 1) continue;  // the paper, already an aim
    // Recipes for nodes darker than the darkest print only have to be neutral.
    const bool printable = g.l_node >= 6;
    add(g.ink, {node_L(g.l_node), 0.0, 0.0}, printable, 1.0);
  }
  fit_correction(grid, cons);
  // More ink never prints lighter: pool any neighbours that the correction left out of order.
  {
    const int stride[4] = {ATOB_NODES * ATOB_NODES * ATOB_NODES, ATOB_NODES * ATOB_NODES, ATOB_NODES, 1};
    for (int round = 0; round < 500; ++round) {
      bool changed = false;
      for (int idx = 0; idx < n_nodes; ++idx)
        for (int axis = 0; axis < 4; ++axis) {
          if ((idx / stride[axis]) % ATOB_NODES == ATOB_NODES - 1) continue;
          double& lo = grid[idx * 3];
          double& hi = grid[(idx + stride[axis]) * 3];
          // The pair moves to one code either side of its mean, so rounding cannot reverse it:
          // 30000 and 30010 become 30006 and 30004. A change can disturb other neighbours, hence
          // the repeated rounds, 500 at most.
          if (hi > lo) {
            const double mid = 0.5 * (lo + hi);
            lo = mid + 1.0;
            hi = mid - 1.0;
            changed = true;
          }
        }
      if (!changed) break;
    }
  }
  t.atob_grid.resize(grid.size());
  for (size_t i = 0; i < grid.size(); ++i)
    t.atob_grid[i] = static_cast<uint16_t>(std::lround(std::clamp(grid[i], 0.0, 65535.0)));

  if (verbose) {
    for (const Aim& a : atob_aims()) {
      const Lab l = eval_atob(t, a.ink);
      std::fprintf(stderr, "aim %.2f %.2f %.2f %.2f -> %.2f %.2f %.2f (dE %.3f)\n", a.ink[0], a.ink[1], a.ink[2],
                   a.ink[3], l.L, l.a, l.b, delta_e(l, a.lab));
    }
    for (const NeutralAim& g : neutral_aims()) {
      const Lab l = eval_atob(t, g.ink);
      std::fprintf(stderr, "neutral node %d (L %.2f) recipe -> %.2f %.2f %.2f\n", g.l_node, node_L(g.l_node), l.L,
                   l.a, l.b);
    }
  }

  // Black generation along L, through the recipes' black.
  std::vector<double> kx, ky;
  // Walks the recipes backwards because Pchip needs ascending L.
  for (auto it = neutral_aims().rbegin(); it != neutral_aims().rend(); ++it) {
    kx.push_back(node_L(it->l_node));
    ky.push_back(it->ink[3]);
  }
  const Pchip black(kx, ky);

  // Targets darker than the darkest print are rendered along the recipes' shadow ramp.
  const double l_knee = node_L(6);
  const double l_0 = eval_atob(t, neutral_aims()[11].ink).L;
  const double l_2 = eval_atob(t, neutral_aims()[10].ink).L;
  // Squeezes node lightness from 0 up to the knee into what the darkest recipes print, meeting the
  // unchanged targets at the knee. The min keeps the middle point at least 0.5 below the knee.
  const Pchip shadow({0.0, node_L(2), l_knee}, {l_0, std::min(l_2, l_knee - 0.5), l_knee});
  if (verbose) std::fprintf(stderr, "shadow ramp: L0 -> %.2f, L6.3 -> %.2f\n", l_0, l_2);

  t.btoa_grid.assign(static_cast<size_t>(BTOA_NODES) * BTOA_NODES * BTOA_NODES * 4, 0);
  const Solver solver{t};
  // Finds the inks for one Lab node and writes them to btoa_grid. warm supplies the starting inks
  // and receives the answer for the next node in the row.
  auto solve_node = [&](int li, int ai, int bi, std::array<double, 4>& warm) {
    const double L = node_L(li);
    // The top node lies at L 100.39, lighter than paper, so its target is cut to 100.
    Lab target{std::min(L, 100.0), node_ab(ai), node_ab(bi)};
    if (L < l_knee) target.L = shadow(L);
    const double k_aim = black(L);
    std::array<double, 4> best{};
    // Black at its aim when the colour can be printed so.
    std::array<double, 4> x = warm;
    // Two starts are tried, the neighbour's inks and a neutral mix, because the solver can stop in
    // a local minimum. The better one is kept.
    x[3] = k_aim;
    double err = solver.solve(target, x, false, k_aim, 0.0);
    {
      std::array<double, 4> y = {0.3, 0.3, 0.3, k_aim};
      const double e2 = solver.solve(target, y, false, k_aim, 0.0);
      if (e2 < err) {
        err = e2;
        x = y;
      }
    }
    const double tol = 0.02;
    if (err < tol) {
      best = x;
    } else {
      // Free black with a weak pull toward the aim: the nearest printable colour.
      std::array<double, 4> j = x;
      double ej = solver.solve(target, j, true, k_aim, 0.05);
      {
        std::array<double, 4> y = {0.5, 0.5, 0.5, 0.5};
        const double e2 = solver.solve(target, y, true, k_aim, 0.05);
        if (e2 < ej) {
          ej = e2;
          j = y;
        }
      }
      if (ej < tol) {
        // Printable with another black: the black nearest to the aim that still prints it.
        double good = j[3], bad = k_aim;
        std::array<double, 4> at_good = j;
        for (int i = 0; i < 20; ++i) {
          std::array<double, 4> y = at_good;
          y[3] = 0.5 * (good + bad);
          if (solver.solve(target, y, false, k_aim, 0.0) < tol) {
            good = y[3];
            at_good = y;
          } else {
            bad = y[3];
          }
        }
        best = at_good;
      } else {
        best = j;
      }
    }
    warm = best;
    // L varies slowest and b fastest, with four ink codes per node.
    const size_t o = ((static_cast<size_t>(li) * BTOA_NODES + ai) * BTOA_NODES + bi) * 4;
    const std::array<uint16_t, 4> codes = ink_codes(best);
    for (int c = 0; c < 4; ++c) t.btoa_grid[o + c] = codes[c];
  };
  // Rows are independent (each starts cold), so the threads do not change the result.
  std::vector<std::thread> threads;
  // hardware_concurrency may return 0 when the count is unknown; the outer max still leaves one
  // worker.
  const unsigned workers = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  for (unsigned w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      // Worker w takes every workers-th row, so no two threads write the same nodes and no lock is
      // needed. The shared forward tables and curves are only read.
      for (int row = static_cast<int>(w); row < BTOA_NODES * BTOA_NODES; row += static_cast<int>(workers)) {
        const int li = row / BTOA_NODES, ai = row % BTOA_NODES;
        std::array<double, 4> warm = {0.3, 0.3, 0.3, 0.0};
        // Walk outward from the neutral column so that the warm start follows the colour.
        for (int bi = BTOA_NODES / 2; bi < BTOA_NODES; ++bi) solve_node(li, ai, bi, warm);
        warm = {0.3, 0.3, 0.3, 0.0};
        for (int bi = BTOA_NODES / 2 - 1; bi >= 0; --bi) solve_node(li, ai, bi, warm);
      }
    });
  }
  // The threads use build's locals by reference, so all must finish before the report reads the
  // grid and the function returns.
  for (auto& th : threads) th.join();

  if (verbose) {
    double max_ink = 0;
    for (size_t i = 0; i < t.btoa_grid.size(); i += 4) {
      double s = 0;
      for (int c = 0; c < 4; ++c) s += t.btoa_grid[i + c] / 65535.0;
      max_ink = std::max(max_ink, s);
    }
    std::fprintf(stderr, "max total ink %.1f %%\n", max_ink * 100.0);
    for (int li = 0; li < BTOA_NODES; ++li) {
      // Node 16 on both colour axes is the neutral column when BTOA_NODES is 33: code 32767.5
      // gives a and b of about -0.002.
      const size_t o = ((static_cast<size_t>(li) * BTOA_NODES + 16) * BTOA_NODES + 16) * 4;
      std::array<double, 4> ink;
      for (int c = 0; c < 4; ++c) ink[c] = t.btoa_grid[o + c] / 65535.0;
      const Lab l = eval_atob(t, ink);
      std::fprintf(stderr, "L %6.2f: %5.1f %5.1f %5.1f %5.1f -> %.2f %.2f %.2f\n", node_L(li), ink[0] * 100,
                   ink[1] * 100, ink[2] * 100, ink[3] * 100, l.L, l.a, l.b);
    }
  }
  return t;
}

}  // namespace cmyk_model
