// The demosaic driver and its entries for LibRaw's interpolation step.
#include "demosaic.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <variant>

#include "demosaic_passes.h"
#include "platform/threads.h"
#include "raster/pool.h"

namespace {

// Turns a raw colour-filter mosaic into RGB, either within the call or on a worker thread whose
// result is later blended into the image. The entries check the sizes and pattern, scale 16-bit
// samples to 0..1 floats in a separate plane, and hand that to the Bayer or X-Trans passes. A
// handle from demosaic_start goes once to demosaic_finish, which joins or abandons the worker.
// Worker and finisher share nothing but a Slot.
struct Outcome {
  std::optional<std::vector<Rgb>> result;  // empty: the driver refused
  float ms = 0;
  bool failed = false;
};

// Owned jointly by the handle and the worker, so an abandoned worker still has a place to store
// its outcome after the handle is deleted.
struct Slot {
  std::mutex mutex;
  Outcome outcome;
};

struct DemosaicHandle {
  platform::NamedThread thread;
  std::shared_ptr<Slot> slot;
  size_t pixels = 0;
};

// Whole seconds and the remainder are converted separately, so neither count is large when it
// becomes a float: 1.5 s gives 1 and 500000000, hence 1500 ms.
float ms_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  auto d = b - a;
  auto s = std::chrono::duration_cast<std::chrono::seconds>(d);
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d - s);
  return (static_cast<float>(s.count()) + static_cast<float>(ns.count()) / 1e9f) * 1000.0f;
}

std::optional<std::vector<Rgb>> demosaic_timed(Plane mosaic, size_t w, size_t h, const CfaPattern& p, float* ms) {
  auto t0 = std::chrono::steady_clock::now();
  auto out = demosaic_plane(mosaic, w, h, p);
  auto t1 = std::chrono::steady_clock::now();
  // Released after the second clock reading, so freeing the plane is not counted in the time.
  mosaic = Plane();
  *ms = ms_between(t0, t1);
  return out;
}

}  // namespace

std::optional<CfaPattern> check_cfa_pattern(const uint8_t* bytes, int32_t period) {
  if (period < 0) period = 0;
  if (period != 2 && period != 6) return std::nullopt;
  bool seen[3] = {false, false, false};
  CfaPattern p;
  p.period = static_cast<uint64_t>(period);
  // CfaPattern::at indexes modulo 6 whatever the period, so all 36 bytes are needed for period 2
  // as well.
  for (int i = 0; i < 36; ++i) {
    if (bytes[i] > 2) return std::nullopt;
    seen[bytes[i]] = true;
    p.bytes[i] = bytes[i];
  }
  if (!seen[0] || !seen[1] || !seen[2]) return std::nullopt;
  return p;
}

Plane mosaic_from_image(const uint16_t (*image)[4], size_t pixels, size_t width, const CfaPattern& pattern) {
  Plane m(pixels);
  // A zero width gives no rows instead of a division by zero.
  const size_t height = width ? pixels / width : 0;
  pool::parallel_for(height, [&](size_t y) {
    for (size_t x = 0; x < width; ++x) {
      const size_t i = y * width + x;
      m[i] = static_cast<float>(image[i][pattern.at(x, y)]) / 65535.0f;
    }
  });
  return m;
}

std::optional<std::vector<Rgb>> demosaic_plane(const Plane& mosaic, size_t width, size_t height,
                                               const CfaPattern& pattern) {
  // The Bayer passes index the plane by width and height alone, so its length has to be settled
  // here.
  if (mosaic.size() != width * height || width < 16 || height < 16) return std::nullopt;
  if (pattern.period == 2) {
    std::vector<Rgb> out(width * height);
    demosaic::demosaic_bayer(mosaic, width, height, pattern, {out.data(), nullptr});
    return out;
  }
  return demosaic::demosaic_xtrans(mosaic, width, height, pattern);
}

extern "C" int demosaic_image(uint16_t (*image)[4], int32_t width, int32_t height, const uint8_t* pattern,
                              int32_t period, const int32_t* cancel) {
  try {
    if (!image || !pattern || width < 16 || height < 16) return 1;
    auto p = check_cfa_pattern(pattern, period);
    if (!p) return 1;
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    Plane m = mosaic_from_image(image, w * h, w, *p);
    // Read once, between the copy and the costly passes. Cancelling returns 0 with the image
    // unchanged, so the return value alone does not tell it from success.
    if (cancel && *static_cast<const volatile int32_t*>(cancel) != 0) return 0;
    if (p->period == 2) {
      // With image as the only target, the passes write 16-bit pixels straight into it, without a
      // float RGB buffer. They read from m, so overwriting the image cannot disturb their input.
      demosaic::demosaic_bayer(m, w, h, *p, {nullptr, image});
      return 0;
    }
    auto out = demosaic_plane(m, w, h, *p);
    if (!out) return 1;
    const size_t n = std::min(out->size(), w * h);
    pool::parallel_for(h, [&](size_t y) {
      for (size_t x = 0; x < w; ++x) {
        const size_t i = y * w + x;
        if (i >= n) break;
        // to_u16 clamps and rounds halves up: 0.5 becomes 32767.5, stored as 32768.
        for (int c = 0; c < 3; ++c) image[i][c] = demosaic::to_u16((*out)[i][c] * 65535.0f);
        image[i][3] = 0;
      }
    });
    return 0;
  } catch (...) {
    // An allocation failure on a huge image: LibRaw's own interpolation takes over.
    return 1;
  }
}

extern "C" int demosaic_bayer_mosaic(const uint16_t* mosaic, int32_t width, int32_t height, const uint8_t* pattern,
                                     int32_t period, const int32_t* cancel, uint16_t (*out)[3]) {
  try {
    if (!mosaic || !out || !pattern || width < 16 || height < 16) return 1;
    auto p = check_cfa_pattern(pattern, period);
    if (!p || p->period != 2) return 1;
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    Plane m(w * h);
    pool::parallel_for(h, [&](size_t y) {
      // The input already has one sample per pixel, so no colour lookup is needed to pick a
      // channel.
      for (size_t i = y * w, e = i + w; i < e; ++i) m[i] = static_cast<float>(mosaic[i]) / 65535.0f;
    });
    if (cancel && *static_cast<const volatile int32_t*>(cancel) != 0) return 0;
    demosaic::demosaic_bayer(m, w, h, *p, {nullptr, nullptr, out});
    return 0;
  } catch (...) {
    // An allocation failure on a huge image: the caller goes LibRaw's way instead.
    return 1;
  }
}

extern "C" void* demosaic_start(uint16_t (*image)[4], int32_t width, int32_t height, const uint8_t* pattern,
                                int32_t period) {
  try {
    if (!image || !pattern || width < 16 || height < 16) return nullptr;
    auto p = check_cfa_pattern(pattern, period);
    if (!p) return nullptr;
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    // Copied before the thread starts, so the worker never reads the image and the caller may
    // change it meanwhile.
    auto mosaic = std::make_shared<Plane>(mosaic_from_image(image, w * h, w, *p));
    auto handle = std::make_unique<DemosaicHandle>();
    handle->slot = std::make_shared<Slot>();
    handle->pixels = w * h;
    auto slot = handle->slot;
    CfaPattern pat = *p;
    // The captures hold shared owners and plain values, with no reference to the handle or to
    // locals, so the worker can outlive both.
    handle->thread = platform::NamedThread("demosaic", [slot, mosaic, w, h, pat]() mutable {
      Outcome o;
      try {
        o.result = demosaic_timed(std::move(*mosaic), w, h, pat, &o.ms);
      } catch (...) {
        // The exception is kept as a flag for demosaic_finish instead of leaving the thread
        // function.
        o.result.reset();
        o.failed = true;
      }
      mosaic.reset();
      std::lock_guard<std::mutex> g(slot->mutex);
      slot->outcome = std::move(o);
    });
    if (!handle->thread.joinable()) return nullptr;
    // Ownership passes to the caller until demosaic_finish takes it back.
    return handle.release();
  } catch (...) {
    return nullptr;
  }
}

extern "C" void demosaic_finish(void* h, uint16_t (*image)[4], int32_t width, int32_t height, float* timings) {
  if (!h) return;
  std::unique_ptr<DemosaicHandle> handle(static_cast<DemosaicHandle*>(h));
  if (!image) {
    // A null image abandons the work without waiting; the worker runs on and stores its outcome in
    // the Slot it co-owns.
    handle->thread.detach();
    return;
  }
  handle->thread.join();
  Outcome o;
  {
    std::lock_guard<std::mutex> g(handle->slot->mutex);
    o = std::move(handle->slot->outcome);
  }
  // Negative sides count as zero instead of wrapping to huge sizes. On any mismatch or failure the
  // image and timings stay untouched.
  const size_t n = size_t(std::max(width, 0)) * size_t(std::max(height, 0));
  if (o.failed || !o.result || o.result->size() != n) return;
  const auto& res = *o.result;
  auto t0 = std::chrono::steady_clock::now();
  const size_t w = static_cast<size_t>(width);
  pool::parallel_for(static_cast<size_t>(height), [&](size_t y) {
    for (size_t x = 0; x < w; ++x) {
      const size_t i = y * w + x;
      for (int c = 0; c < 3; ++c) {
        // An equal blend with what the image holds now: a result of 0.5 over a sample of 10000
        // gives 16383.75 + 5000, stored as 21384. The fourth channel is left alone.
        const float v = res[i][c] * 0.5f * 65535.0f + static_cast<float>(image[i][c]) * 0.5f;
        image[i][c] = demosaic::to_u16(v);
      }
    }
  });
  auto t1 = std::chrono::steady_clock::now();
  if (timings) {
    // Two floats in milliseconds: the worker's passes, then the blend.
    timings[0] = o.ms;
    timings[1] = ms_between(t0, t1);
  }
}

const DemosaicHooks DEMOSAIC_HOOKS_FULL = {demosaic_image, demosaic_start, demosaic_finish, demosaic_bayer_mosaic};
const DemosaicHooks DEMOSAIC_HOOKS_SYNC = {demosaic_image, nullptr, nullptr, demosaic_bayer_mosaic};

const DemosaicHooks* demosaic_hooks_for_mode(int mode) {
  if (mode == 0) return &DEMOSAIC_HOOKS_FULL;
  if (mode == 1) return &DEMOSAIC_HOOKS_SYNC;
  return nullptr;
}
