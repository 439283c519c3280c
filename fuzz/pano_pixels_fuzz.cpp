// The panorama stitch's first stages on arbitrary photo pixels and point sets: two small photos of any half-float
// patterns (NaN and infinity among them) through detection pictures, features and pair registration, and raw
// doubles through the robust homography and the rotation and focal estimates. Nothing may fault, and what comes
// back must keep its promised shape.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pano/geom/ransac.h"
#include "pano/geom/rotation.h"
#include "pano/mod/pair_loops.h"

namespace {

struct Bytes {
  const uint8_t* data;
  size_t size, at = 0;
  uint8_t byte() { return size ? data[at++ % size] : 0; }
  uint16_t u16() { return uint16_t(byte() | (byte() << 8)); }
  double f64() {
    uint8_t b[8];
    for (uint8_t& x : b) x = byte();
    double d;
    std::memcpy(&d, b, 8);
    return d;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  Bytes in{data, size};
  std::vector<merge::PanoPhoto> photos;
  for (int k = 0; k < 2; ++k) {
    // Just past the detector's 64-pixel floor: bigger photos add no new paths, only time per input.
    const uint64_t w = 64 + in.byte() % 9, h = 64 + in.byte() % 9;
    merge::PanoPhoto p{std::vector<uint16_t>(w * h * 3), w, h, 1.0f};
    for (auto& v : p.pixels) v = in.u16();
    photos.push_back(std::move(p));
  }
  const auto pictures = pano::detection_pictures(photos);
  Job job;
  const auto features = pano::detect_all_features(pictures, job);
  for (size_t k = 0; k < features.size(); ++k)
    for (const auto& f : features[k])
      if (features[k].size() > 1500 || !(f.x >= 0 && f.x < float(pictures[k].width)) ||
          !(f.y >= 0 && f.y < float(pictures[k].height)))
        std::abort();
  const std::vector<double> scales{1.0, 1.0};
  std::optional<double> focal;
  if (in.byte() & 1) focal = 50.0 + in.byte();
  const pano::RegistrationContext ctx{features, pictures, photos, scales, focal};
  if (const auto m = pano::register_pair(ctx, 0, 1))
    if (m->a.size() != m->b.size() || m->a.size() < 15) std::abort();

  std::vector<pano::geom::Point2> a, b;
  const size_t n = in.byte() % 40;
  for (size_t k = 0; k < n; ++k) {
    a.push_back({in.f64(), in.f64()});
    b.push_back({in.f64(), in.f64()});
  }
  if (const auto fit = pano::geom::ransac_homography(a, b, in.u16()))
    if (fit->inliers.size() != n || fit->homography.h[8] != 1.0) std::abort();
  pano::geom::Mat3 m;
  for (double& v : m) v = in.f64();
  if (const auto r = pano::geom::closest_rotation(m))
    if (!(pano::geom::det(*r) > 0)) std::abort();
  pano::geom::Homography h;
  for (double& v : h.h) v = in.f64();
  if (const auto f = pano::geom::focal_from_homography(h))
    if (!(*f > 0)) std::abort();
  return 0;
}
