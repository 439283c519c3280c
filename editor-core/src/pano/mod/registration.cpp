#include "pano/mod/registration.h"

#include <algorithm>
#include <cmath>

#include "merge/total_order.h"
#include "pano/features/detect.h"
#include "pano/features/match.h"
#include "pano/geom/ransac.h"
#include "pano/geom/rotation.h"

namespace pano {

namespace {

constexpr size_t kFewestMatches = 20;
constexpr size_t kFewestInliers = 15;
constexpr size_t kRotationCheckBelow = 40;

using geom::Point2;

struct Correspondences {
  std::vector<Point2> a, b;
  geom::Homography h;
  std::vector<uint8_t> inliers;
  size_t count = 0;
  std::vector<Point2> overlap;  // the features of i that may fall inside j, centred
};

// The positions of the matched features, less the centres.
void matched_points(std::span<const features::PanoFeature> fa, std::span<const features::PanoFeature> fb,
                    const std::vector<features::FeatureMatch>& matches, Point2 ca, Point2 cb,
                    std::vector<Point2>& a, std::vector<Point2>& b) {
  a.clear();
  b.clear();
  for (const auto& m : matches) {
    a.push_back({double(fa[m.p].x) - ca.x, double(fa[m.p].y) - ca.y});
    b.push_back({double(fb[m.q].x) - cb.x, double(fb[m.q].y) - cb.y});
  }
}

size_t count_inliers(const std::vector<uint8_t>& flags) { return size_t(std::count(flags.begin(), flags.end(), 1)); }

geom::Mat3 as_matrix(const geom::Homography& h) {
  geom::Mat3 m;
  std::copy(h.h.begin(), h.h.end(), m.begin());
  return m;
}

// A second estimate from features re-detected in the overlap each photo's first estimate predicts; kept when it
// has more inliers than the first.
void closer_look(const RegistrationContext& ctx, uint64_t i, uint64_t j, uint64_t seed, Correspondences& c) {
  const auto inverse = geom::invert(as_matrix(c.h));
  if (!inverse) return;
  const auto window_i = overlap_rect(ctx, i, j, *inverse);
  const auto window_j = overlap_rect(ctx, j, i, as_matrix(c.h));
  if (!window_i || !window_j) return;
  const auto fi = detect_in_window(ctx, i, *window_i);
  const auto fj = detect_in_window(ctx, j, *window_j);
  const auto matches = features::match_features(fi, fj);
  if (matches.size() < kFewestMatches) return;
  std::vector<Point2> a, b;
  matched_points(fi, fj, matches, {0, 0}, {0, 0}, a, b);
  auto fit = geom::ransac_homography(a, b, seed + 1);
  if (!fit) return;
  const size_t n = count_inliers(fit->inliers);
  if (n <= c.count) return;
  c.a = std::move(a);
  c.b = std::move(b);
  c.h = fit->homography;
  c.inliers = std::move(fit->inliers);
  c.count = n;
  c.overlap = feature_positions(fi);
}

// Whether the inliers agree with a pure rotation of a camera of focal f (centred coordinates).
bool agrees_with_rotation(const Correspondences& c, double f) {
  auto unit = [f](Point2 p) {
    const double len = std::sqrt(p.x * p.x + p.y * p.y + f * f);
    return geom::Vec3{p.x / len, p.y / len, f / len};
  };
  const size_t n = std::min(c.a.size(), c.b.size());
  std::vector<geom::Vec3> a3(n), b3(n);
  for (size_t k = 0; k < n; ++k) a3[k] = unit(c.a[k]), b3[k] = unit(c.b[k]);
  std::vector<uint8_t> fitting = c.inliers;
  const double limit = 4.0 / f;
  size_t previous = 0, consistent = 0;
  for (int round = 1; round <= 4; ++round) {
    geom::Mat3 s{};
    for (size_t k = 0; k < n; ++k) {
      if (!fitting[k]) continue;
      for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col) s[size_t(r * 3 + col)] += b3[k][size_t(r)] * a3[k][size_t(col)];
    }
    const auto rot = geom::closest_rotation(s);
    if (!rot) return false;
    std::vector<uint8_t> agree(n, 0);
    consistent = 0;
    for (size_t k = 0; k < n; ++k) {
      if (!c.inliers[k]) continue;
      const geom::Vec3 ra = geom::mul(*rot, a3[k]);
      const double cosine = std::clamp(b3[k][0] * ra[0] + b3[k][1] * ra[1] + b3[k][2] * ra[2], -1.0, 1.0);
      if (std::acos(cosine) < limit) agree[k] = 1, ++consistent;
    }
    if (consistent == previous || consistent < 3 || round == 4) break;
    previous = consistent;
    fitting = std::move(agree);
  }
  return double(consistent) >= 0.8 * double(c.count);
}

// Sums of a plane over its top-left rectangles, one row and column larger than the plane.
std::vector<double> summed_area(const DetectionImage& d) {
  const uint64_t w = d.width, h = d.height;
  std::vector<double> s((w + 1) * (h + 1), 0.0);
  if (d.gamma.size() < w * h) return s;
  for (uint64_t y = 0; y < h; ++y) {
    double row = 0;
    for (uint64_t x = 0; x < w; ++x) {
      row += double(d.gamma[y * w + x]);
      s[(y + 1) * (w + 1) + x + 1] = s[y * (w + 1) + x + 1] + row;
    }
  }
  return s;
}

double block_mean(const std::vector<double>& s, uint64_t w, uint64_t x0, uint64_t y0, uint64_t side) {
  const uint64_t x1 = x0 + side, y1 = y0 + side, row = w + 1;
  return (s[y1 * row + x1] - s[y0 * row + x1] - s[y1 * row + x0] + s[y0 * row + x0]) / double(side * side);
}

float median(std::vector<float> v) {
  auto mid = v.begin() + ptrdiff_t(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end(), merge::total_less);
  return *mid;
}

// Matched points alone can agree on a placement that the pictures contradict: a stamp or a mark at the same
// place in two unrelated photos matches itself. So the pictures are compared where the homography lays photo i
// over photo j, by the rule the exposure merge tells one scene from two with: 8 x 8 blocks of i's detection
// picture and the blocks of j under their centres, each brighter or darker than its own picture's median over
// the overlap (so that photos at different exposures compare alike), only where both are clearly away from it.
bool pictures_agree(const RegistrationContext& ctx, uint64_t i, uint64_t j, const geom::Homography& h) {
  constexpr uint64_t kBlock = 8;
  constexpr float kCareMargin = 0.012f;
  constexpr uint64_t kFewestCompared = 200;
  constexpr double kMostDiffering = 0.38;
  const DetectionImage& di = ctx.pictures[i];
  const DetectionImage& dj = ctx.pictures[j];
  if (di.width < kBlock || di.height < kBlock || dj.width < kBlock || dj.height < kBlock) return true;
  const std::vector<double> si = summed_area(di), sj = summed_area(dj);
  const Point2 ci = detection_centre(ctx.pictures, i), cj = detection_centre(ctx.pictures, j);
  std::vector<float> vi, vj;
  for (uint64_t by = 0; by + kBlock <= di.height; by += kBlock)
    for (uint64_t bx = 0; bx + kBlock <= di.width; bx += kBlock) {
      const auto q = geom::map_point(h.h, double(bx) + kBlock / 2.0 - ci.x, double(by) + kBlock / 2.0 - ci.y);
      if (!q) continue;
      const double x0 = std::round(q->x + cj.x - kBlock / 2.0), y0 = std::round(q->y + cj.y - kBlock / 2.0);
      if (!(x0 >= 0 && y0 >= 0 && x0 + kBlock <= double(dj.width) && y0 + kBlock <= double(dj.height))) continue;
      vi.push_back(float(block_mean(si, di.width, bx, by, kBlock)));
      vj.push_back(float(block_mean(sj, dj.width, uint64_t(x0), uint64_t(y0), kBlock)));
    }
  if (vi.empty()) return true;
  const float ti = median(vi), tj = median(vj);
  uint64_t compared = 0, differing = 0;
  for (size_t k = 0; k < vi.size(); ++k) {
    if (std::fabs(vi[k] - ti) <= kCareMargin || std::fabs(vj[k] - tj) <= kCareMargin) continue;
    ++compared;
    if ((vi[k] > ti) != (vj[k] > tj)) ++differing;
  }
  // Views of one scene disagree on few blocks, even with things moving; unrelated pictures on about half. Too
  // few blocks compared (a sliver of overlap, flat pictures) cannot tell, and the points have the last word.
  return compared < kFewestCompared || double(differing) <= kMostDiffering * double(compared);
}

}  // namespace

std::vector<Point2> feature_positions(std::span<const features::PanoFeature> f) {
  std::vector<Point2> out;
  out.reserve(f.size());
  for (const auto& p : f) out.push_back({double(p.x), double(p.y)});
  return out;
}

std::optional<OverlapRect> overlap_rect(const RegistrationContext& ctx, uint64_t b, uint64_t a, const geom::Mat3& m) {
  const Point2 ha = detection_centre(ctx.pictures, a), hb = detection_centre(ctx.pictures, b);
  const Point2 corners[4] = {{-ha.x, -ha.y}, {ha.x, -ha.y}, {ha.x, ha.y}, {-ha.x, ha.y}};
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  for (int k = 0; k < 4; ++k) {
    const auto p = geom::map_point(m, corners[k].x, corners[k].y);
    if (!p) return std::nullopt;
    if (k == 0) {
      min_x = max_x = p->x;
      min_y = max_y = p->y;
    } else {
      min_x = std::min(min_x, p->x), max_x = std::max(max_x, p->x);
      min_y = std::min(min_y, p->y), max_y = std::max(max_y, p->y);
    }
  }
  const double margin = 0.1 * std::max(hb.x, hb.y);
  const double v = ctx.scales[b];
  const double w = double(ctx.photos[b].width), h = double(ctx.photos[b].height);
  const double x0 = std::max(min_x + hb.x - margin, 0.0) / v, y0 = std::max(min_y + hb.y - margin, 0.0) / v;
  const double x1 = std::min((max_x + hb.x + margin) / v, w), y1 = std::min((max_y + hb.y + margin) / v, h);
  if (!(x1 - x0 >= 64) || !(y1 - y0 >= 64)) return std::nullopt;
  auto whole = [](double d) { return d > 0 ? uint64_t(d) : uint64_t{0}; };
  return OverlapRect{whole(x0), whole(y0), whole(x1), whole(y1)};
}

std::vector<features::PanoFeature> detect_in_window(const RegistrationContext& ctx, uint64_t b, const OverlapRect& r) {
  const uint64_t rw = r.x1 - r.x0, rh = r.y1 - r.y0;
  if (r.x1 <= r.x0 || r.y1 <= r.y0) return {};
  const double l = std::min(1600.0 / double(std::max(rw, rh)), 1.0);
  const uint64_t w2 = std::max<uint64_t>(1, uint64_t(std::round(double(rw) * l)));
  const uint64_t h2 = std::max<uint64_t>(1, uint64_t(std::round(double(rh) * l)));
  const std::vector<float> plane = window_luminance(ctx.photos[b], r.x0, r.y0, rw, rh, w2, h2);
  std::vector<features::PanoFeature> found = features::detect_features(plane, w2, h2);
  const double v = ctx.scales[b];
  const DetectionImage& d = ctx.pictures[b];
  for (auto& f : found) {
    f.x = float((double(f.x) / l + double(r.x0)) * v - double(d.width) / 2);
    f.y = float((double(f.y) / l + double(r.y0)) * v - double(d.height) / 2);
  }
  return found;
}

std::optional<PairMatch> register_pair(const RegistrationContext& ctx, uint64_t i, uint64_t j) {
  const auto& fi = ctx.features[i];
  const auto& fj = ctx.features[j];
  const auto matches = features::match_features(fi, fj);
  if (matches.size() < kFewestMatches) return std::nullopt;
  const Point2 ci = detection_centre(ctx.pictures, i), cj = detection_centre(ctx.pictures, j);
  Correspondences c;
  matched_points(fi, fj, matches, ci, cj, c.a, c.b);
  const uint64_t seed = i * 7919 + j * 104729;
  auto fit = geom::ransac_homography(c.a, c.b, seed);
  if (!fit) return std::nullopt;
  c.h = fit->homography;
  c.inliers = std::move(fit->inliers);
  c.count = count_inliers(c.inliers);
  c.overlap = feature_positions(fi);
  for (Point2& p : c.overlap) p.x -= ci.x, p.y -= ci.y;

  if (c.count >= 8 && c.count <= 39) closer_look(ctx, i, j, seed, c);

  const DetectionImage& dj = ctx.pictures[j];
  size_t overlap = 0;
  for (const Point2& p : c.overlap) {
    const auto q = geom::map_point(c.h.h, p.x, p.y);
    if (q && std::fabs(q->x) < double(dj.width) / 2 && std::fabs(q->y) < double(dj.height) / 2) ++overlap;
  }
  if (c.count < kFewestInliers || 5.0 + 0.05 * double(overlap) > double(c.count)) return std::nullopt;
  if (c.count < kRotationCheckBelow && ctx.focal && !agrees_with_rotation(c, *ctx.focal)) return std::nullopt;
  if (!pictures_agree(ctx, i, j, c.h)) return std::nullopt;

  PairMatch out{{}, {}, i, j, c.h};
  for (size_t k = 0; k < c.inliers.size(); ++k) {
    if (!c.inliers[k]) continue;
    out.a.push_back({c.a[k].x + ci.x, c.a[k].y + ci.y});
    out.b.push_back({c.b[k].x + cj.x, c.b[k].y + cj.y});
  }
  return out;
}

}  // namespace pano
