/*
 * Holds a decoded photo's pixels and the borrowed view through which they are read as float rows,
 * resampled windows, balanced ranges or a cache fingerprint. A view made by LinearImage::of points
 * into the photo's buffers and, when dust is asked for, into its patch list, so the photo must
 * outlive the view. The first request for dust runs the installed repair and stores its list
 * sorted by pixel index; the row and window readers rely on that order to find their patches by
 * binary search. Stored pixels are never altered: patches are laid over copies as they are read.
 */
#include "develop/decoded_raw.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "raster/pool.h"
#include "raster/raster_hash.h"

namespace {

// Guards g_repair, which may be replaced on one thread while a photo on another is about to use
// it.
std::mutex g_repair_lock;
DustRepair g_repair;

}  // namespace

uint64_t DecodedRaw::next_serial() {
  // Starts at 1, so the 0 of a default LinearImage never equals an early photo's serial. Relaxed
  // order is enough because the number has to be unique and orders no other memory.
  static std::atomic<uint64_t> counter{1};
  return counter.fetch_add(1, std::memory_order_relaxed);
}

size_t DecodedRaw::pixel_count() const {
  return std::visit([](const auto& p) { return p.pixels.size(); }, pixels);
}

const std::vector<DustPatch>& DecodedRaw::dust_patches() const {
  // Concurrent first callers wait here for one run. If the repair throws, the flag stays unset and
  // the next call tries again, with the infrared plane still present because it is released only
  // after the repair returns. A run that finds no repair installed also counts, so the repair has
  // to be set before a photo's first request.
  std::call_once(dust_once_, [&] {
    DustRepair repair;
    {
      std::lock_guard<std::mutex> g(g_repair_lock);
      // Copied so that the lock is not held during the repair, which would block set_dust_repair
      // for as long as it runs.
      repair = g_repair;
    }
    if (repair && has_infrared) {
      auto list = repair(*this);
      infrared.reset();
      const uint64_t n = pixel_count();
      // Sorting puts equal indices side by side, so comparing with the last kept patch is enough
      // to drop duplicates.
      std::sort(list.begin(), list.end(), [](const DustPatch& a, const DustPatch& b) { return a.index < b.index; });
      // One entry per pixel, every index inside the image.
      std::vector<DustPatch> clean;
      for (const DustPatch& p : list)
        if (p.index < n && (clean.empty() || clean.back().index != p.index)) clean.push_back(p);
      dust_ = std::move(clean);
    }
  });
  return dust_;
}

void set_dust_repair(DustRepair repair) {
  std::lock_guard<std::mutex> g(g_repair_lock);
  g_repair = std::move(repair);
}

LinearImage LinearImage::of(const DecodedRaw& raw, bool with_dust) {
  LinearImage v;
  if (const auto* f = std::get_if<LinearPixelsF32>(&raw.pixels)) {
    v.kind = 1;
    v.f32 = f->pixels.data();
    v.count = f->pixels.size();
  } else {
    const auto& u = std::get<LinearPixelsU16>(raw.pixels);
    v.kind = 0;
    v.scale = u.scale;
    v.u16 = u.pixels.data();
    v.count = u.pixels.size();
  }
  v.width = raw.width;
  v.height = raw.height;
  v.serial = raw.serial;
  // May run the whole dust repair on this thread, or wait for another thread's run. The span
  // borrows the photo's own list.
  if (with_dust && raw.has_infrared) v.patches = raw.dust_patches();
  return v;
}

Rgb LinearImage::at(uint64_t i) const {
  // Reads the stored pixel without its dust patch; rows and resampled lay the patches over
  // afterwards.
  if (i >= count) return {0, 0, 0};
  if (kind == 1) return f32[i];
  const Rgb16& p = u16[i];
  return {static_cast<float>(p[0]) * scale, static_cast<float>(p[1]) * scale, static_cast<float>(p[2]) * scale};
}

LinearImage::Rows LinearImage::rows_f32(uint64_t y0, uint64_t y1) const {
  Rows r;
  const uint64_t s = std::min(y0, height) * width, e = std::min(y1, height) * width;
  // An empty or reversed range, or one wholly below the image, gives no rows.
  if (e <= s) return r;
  // A decode shorter than its size is read as zeros past its end, never past the buffer.
  if (kind == 1 && e <= count) {
    r.view = std::span<const Rgb>(f32 + s, e - s);
    return r;
  }
  r.owned.resize(e - s);
  const uint64_t n = e - s;
  auto fill = [&](uint64_t b, uint64_t en) {
    for (uint64_t i = b; i < en; ++i) r.owned[i] = at(s + i);
  };
  // Up to 65536 pixels are converted on the calling thread, for example ten rows of 6000; longer
  // ranges are split over the pool.
  if (n <= 65536)
    fill(0, n);
  else
    pool::parallel_for_chunks(n, 16384, [&](size_t b, size_t en) { fill(b, en); });
  return r;
}

LinearImage::Rows LinearImage::rows(uint64_t y0, uint64_t y1) const {
  Rows r = rows_f32(y0, y1);
  const uint64_t s = std::min(y0, height) * width, e = std::min(y1, height) * width;
  // The patches from lo up to hi are those with s <= index < e.
  auto lo = std::lower_bound(patches.begin(), patches.end(), s, [](const DustPatch& p, uint64_t v) { return p.index < v; });
  auto hi = std::lower_bound(patches.begin(), patches.end(), e, [](const DustPatch& p, uint64_t v) { return p.index < v; });
  if (lo == hi) return r;
  // Borrowed rows are the shared photo itself, so they are copied before a patch is written.
  // Ranges without patches returned above and stay borrowed.
  if (r.owned.empty()) r.owned.assign(r.view.begin(), r.view.end());
  r.view = {};
  for (auto it = lo; it != hi; ++it) r.owned[it->index - s] = it->rgb;
  return r;
}

std::vector<Rgb> LinearImage::at_size(uint64_t out_w, uint64_t out_h) const {
  if (out_w == width && out_h == height) {
    Rows r = rows(0, height);
    if (!r.owned.empty()) return std::move(r.owned);
    return std::vector<Rgb>(r.view.begin(), r.view.end());
  }
  return resampled(out_w, out_h, 0, 0, out_w, out_h);
}

// Weights of the source pixels that output pixel i covers, each in proportion to the overlap. From
// 5 pixels to 2, the step is 2.5: output 0 covers 0 to 2.5 and gets 0.4, 0.4, 0.2 from pixel 0 on;
// output 1 gets 0.2, 0.4, 0.4 from pixel 2 on. n_src must be at least 1, as n_src - 1 would wrap.
AreaFilter area_filter(uint64_t i, uint64_t n_out, uint64_t n_src) {
  const double step = static_cast<double>(n_src) / static_cast<double>(std::max<uint64_t>(n_out, 1));
  const double a = static_cast<double>(i) * step;
  const double b = std::min(static_cast<double>(i + 1) * step, static_cast<double>(n_src));
  AreaFilter f;
  f.first = std::min(static_cast<uint64_t>(std::floor(a)), n_src - 1);
  uint64_t end = std::min(static_cast<uint64_t>(std::ceil(b)), n_src);
  // Keeps at least one source pixel in the filter.
  if (static_cast<uint64_t>(std::ceil(b)) <= f.first) end = f.first + 1;
  std::vector<double> w;
  double sum = 0;
  for (uint64_t j = f.first; j < end; ++j) {
    double v = std::max(0.0, std::min(b, static_cast<double>(j + 1)) - std::max(a, static_cast<double>(j)));
    w.push_back(v);
    sum += v;
  }
  sum = std::max(sum, 1e-12);
  for (double v : w) f.weights.push_back(static_cast<float>(v / sum));
  return f;
}

// Returns the window x0..x1, y0..y1 of the photo scaled to out_w by out_h. Filters are built from
// positions in the full output, so neighbouring windows computed apart join without a seam.
std::vector<Rgb> LinearImage::resampled(uint64_t out_w, uint64_t out_h, uint64_t x0, uint64_t y0, uint64_t x1,
                                        uint64_t y1) const {
  x1 = std::min(x1, out_w);
  y1 = std::min(y1, out_h);
  if (x0 >= x1 || y0 >= y1 || width == 0 || height == 0) return {};
  const uint64_t ow = x1 - x0, oh = y1 - y0;
  std::vector<Rgb> out(ow * oh, Rgb{0, 0, 0});
  // Reads one source span with the dust patches that fall in it.
  auto read_span = [&](uint64_t row, uint64_t c0, uint64_t c1, Rgb* dst) {
    const uint64_t base = row * width;
    for (uint64_t c = c0; c < c1; ++c) dst[c - c0] = at(base + c);
    auto lo = std::lower_bound(patches.begin(), patches.end(), base + c0,
                               [](const DustPatch& p, uint64_t v) { return p.index < v; });
    for (auto it = lo; it != patches.end() && it->index < base + c1; ++it) dst[it->index - base - c0] = it->rgb;
  };
  if (out_w == width && out_h == height) {
    pool::parallel_for(oh, [&](size_t r) { read_span(y0 + r, x0, x1, &out[r * ow]); });
    return out;
  }
  std::vector<AreaFilter> cols(ow);
  uint64_t span_end = 0;
  for (uint64_t x = x0; x < x1; ++x) {
    cols[x - x0] = area_filter(x, out_w, width);
    span_end = std::max(span_end, cols[x - x0].first + cols[x - x0].weights.size());
  }
  // Filter starts never decrease with x, so the first column's start is the leftmost source pixel
  // needed.
  const uint64_t span0 = cols[0].first;
  span_end = std::min(width, span_end);
  const uint64_t sw = span_end - span0;
  // Each task sums its source rows into acc, then filters acc across, and writes only its own
  // output row.
  pool::parallel_for(oh, [&](size_t r) {
    const AreaFilter rf = area_filter(y0 + r, out_h, height);
    std::vector<Rgb> acc(sw, Rgb{0, 0, 0}), line(sw);
    for (size_t k = 0; k < rf.weights.size(); ++k) {
      const float v = rf.weights[k];
      read_span(rf.first + k, span0, span_end, line.data());
      for (uint64_t c = 0; c < sw; ++c)
        for (int ch = 0; ch < 3; ++ch) acc[c][ch] += v * line[c][ch];
    }
    for (uint64_t x = 0; x < ow; ++x) {
      const AreaFilter& cf = cols[x];
      Rgb s{0, 0, 0};
      for (size_t k = 0; k < cf.weights.size(); ++k) {
        const uint64_t src = cf.first - span0 + k;
        if (src >= sw) break;
        for (int ch = 0; ch < 3; ++ch) s[ch] += cf.weights[k] * acc[src][ch];
      }
      out[r * ow + x] = s;
    }
  });
  return out;
}

uint64_t LinearImage::fingerprint() const {
  std::vector<uint8_t> bytes;
  auto u64 = [&](uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto f = [&](float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(b >> (8 * i)));
  };
  u64(width);
  u64(height);
  u64(serial);
  u64(count);
  u64(patches.size());
  // Bounds the sampling to fewer than 8192 pixels: 10000 pixels give a step of 2 and 5000 samples.
  // Changes between samples go unseen, so the serial above is what tells buffers apart.
  const uint64_t s = std::max<uint64_t>(1, count / 4096);
  for (uint64_t i = 0; i < count; i += s) {
    u64(3);
    Rgb p = at(i);
    f(p[0]);
    f(p[1]);
    f(p[2]);
  }
  // Patches are hashed in full, since at() leaves them out of the samples.
  for (const DustPatch& p : patches) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(p.index >> (8 * i)));
    u64(3);
    f(p.rgb[0]);
    f(p.rgb[1]);
    f(p.rgb[2]);
  }
  return raster_detail::siphash13(bytes.data(), bytes.size());
}

// Pixels start..end times the channel gains, without dust patches; indices past the stored pixels
// give black.
std::vector<Rgb> balanced_pixels(const LinearPixels& pixels, uint64_t start, uint64_t end, const std::array<float, 3>& gains) {
  if (end <= start) return {};
  std::vector<Rgb> out(end - start);
  std::visit(
      [&](const auto& p) {
        const uint64_t n = p.pixels.size();
        pool::parallel_for_chunks(end - start, 16384, [&](size_t b, size_t e) {
          for (size_t i = b; i < e; ++i) {
            const uint64_t idx = start + i;
            Rgb v{0, 0, 0};
            if (idx < n) {
              if constexpr (std::is_same_v<std::decay_t<decltype(p)>, LinearPixelsF32>)
                v = p.pixels[idx];
              else
                v = {p.pixels[idx][0] * p.scale, p.pixels[idx][1] * p.scale, p.pixels[idx][2] * p.scale};
            }
            out[i] = {v[0] * gains[0], v[1] * gains[1], v[2] * gains[2]};
          }
        });
      },
      pixels);
  return out;
}

LinearImage LinearImage::of_rows(const std::vector<Rgb>& rows, uint64_t width, uint64_t height) {
  LinearImage image;
  image.kind = 1;
  image.f32 = rows.data();
  image.count = rows.size();
  image.width = width;
  image.height = height;
  // Each call takes a new serial, so two views of the same rows have different fingerprints.
  image.serial = DecodedRaw::next_serial();
  return image;
}
