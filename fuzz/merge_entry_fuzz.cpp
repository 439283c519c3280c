// The HDR merge's entry on the chosen files, as the merge worker calls it: small photos written as linear DNGs
// from what the bytes say (how many, their size, scene, exposure, shift, camera, calibration, a damaged file),
// then merged. A merge either refuses with one of its errors (naming a photo of the list where it names one)
// or gives a DNG that our reader opens at the photos' size with finite, non-negative pixels; photos of one scene,
// one camera and one size, undamaged and unshifted, always merge.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "develop/lensprofile.h"
#include "dngwrite.h"
#include "gpu/seam.h"
#include "linear.h"
#include "merge/hdr_entry.h"
#include "merge_dng.h"

namespace {

struct NoGpu : gpu::Seam {
  std::optional<std::vector<gpu::Adapter>> adapters() override { return std::vector<gpu::Adapter>{}; }
};

struct Bytes {
  const uint8_t* p;
  size_t n, i = 0;
  uint8_t next() { return i < n ? p[i++] : 0; }
};

// A scene of 8-pixel blocks over about 10 stops; `seed` picks one of a few scenes.
float radiance(uint64_t x, uint64_t y, uint64_t seed) {
  uint64_t b = (x / 8 + seed * 7919) * 0x9E3779B97F4A7C15ull ^ ((y / 8 + seed * 104729) + 0x632BE59BD9B4E019ull);
  b = (b ^ (b >> 31)) * 0xBF58476D1CE4E5B9ull;
  b ^= b >> 29;
  return std::exp2(-5.0f + 10.0f * float(b % 1000) / 999.0f);
}

struct Photo {
  uint64_t seed = 0;
  float shutter = 0.01f;
  int dx = 0, dy = 0;
  bool other_camera = false, uncalibrated = false, smaller = false;
};

std::vector<uint8_t> write_photo(const Photo& ph, uint64_t w, uint64_t h) {
  if (ph.smaller) --w;
  std::vector<float> px(w * h * 3);
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      const float v = std::min(1.0f, radiance(x + 64 - ph.dx, y + 64 - ph.dy, ph.seed) * ph.shutter * 6.25f);
      for (int c = 0; c < 3; ++c) px[(y * w + x) * 3 + c] = v;
    }
  DngDesc d;
  d.make = "Kestrava";
  d.model = ph.other_camera ? "Other Camera" : "Bench Camera";
  d.width = w;
  d.height = h;
  d.iso = 100;
  d.exposure_time = ph.shutter;
  d.f_number = 4;
  std::optional<DngColour> colour;
  if (!ph.uncalibrated)
    colour = DngColour{{0.4124f, 0.3576f, 0.1805f, 0.2126f, 0.7152f, 0.0722f, 0.0193f, 0.1192f, 0.9505f}, {1, 1, 1}};
  auto bytes = write_linear_dng(d, DngPixels{DngPixels::Kind::Rgb, px}, colour);
  if (!bytes) std::abort();  // the writer takes every small photo
  return *bytes;
}

}  // namespace

// Once, before the first input's clock starts: the lens database every development looks its camera up in is
// unpacked and parsed on first use, which alone took most of the one-second limit of the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Never destroyed: the seam stays installed until the process ends.
  gpu::install_seam(new NoGpu());  // previews are left out: no GPU here
  (void)lensprofile::ensure_lens_db();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in{data, size};
  const size_t n = 2 + in.next() % 3;
  const uint64_t w = 8 + in.next() % 41, h = 8 + in.next() % 33;
  const uint8_t flags = in.next();
  const bool align = flags & 1;
  const auto ghost = static_cast<merge::GhostLevel>((flags >> 1) & 3);
  std::vector<Photo> photos(n);
  bool plain = true;  // one scene, one camera, one size, calibrated, unshifted, undamaged
  for (Photo& ph : photos) {
    const uint8_t a = in.next(), b = in.next(), c = in.next();
    ph.seed = a & 3;
    ph.shutter = std::exp2(float(int(a >> 2) % 9 - 4)) * 0.01f;
    ph.dx = int(b & 7) - 3;
    ph.dy = int(b >> 3 & 7) - 3;
    ph.other_camera = c & 1;
    ph.uncalibrated = c & 2;
    ph.smaller = c & 4;
    plain = plain && ph.seed == photos[0].seed && ph.dx == 0 && ph.dy == 0 && !(c & 7);
  }
  std::vector<std::vector<uint8_t>> files;
  for (const Photo& ph : photos) files.push_back(write_photo(ph, w, h));
  // The rest damages one file: pairs of (offset, value) bytes written into it.
  if (in.i < in.n) {
    std::vector<uint8_t>& f = files[in.next() % n];
    while (in.i + 1 < in.n) {
      const size_t at = (size_t(in.next()) * 257 + in.next()) % f.size();
      f[at] = in.next();
      plain = false;
    }
  }
  auto progress = merge::MergeProgress::create();
  auto r = merge::merge_hdr(files, align, ghost, *progress, raw_adapter::merge_steps());
  if (!r) {
    if (plain) std::abort();  // a bracket of one scene was refused
    const merge::MergeError& e = r.error();
    if (merge::error_key(e)[0] == '\0') std::abort();
    using K = merge::MergeError::Kind;
    if ((e.kind == K::Decode || e.kind == K::Camera) && e.photo >= n) std::abort();
    if (e.kind == K::Stitch || e.kind == K::Brackets || e.kind == K::Cancelled || e.kind == K::TooFew) std::abort();
    return 0;
  }
  if (progress->progress.load() != 1000) std::abort();
  auto back = read_linear_dng(*r, false, true);
  const uint64_t width = photos[0].smaller ? w - 1 : w;  // merged photos are all of the first one's size
  if (!back || back->meta.width != width || back->meta.height != h || back->pixels.size() != width * h)
    std::abort();
  for (const auto& p : back->pixels)
    for (float v : p)
      if (!(v >= 0.0f) || !std::isfinite(v)) std::abort();
  return 0;
}
