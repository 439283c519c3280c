#include "color/cmyk.h"

#include <array>
#include <lcms2.h>
#include <lcms2_plugin.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "base/core_log.h"
#include "base/numeric.h"
#include "raster/pool.h"
#include "platform/thread_owned.h"

namespace cmyk {

namespace {

// lcms2 counts ink in percent for float pixels.
constexpr float INK_SCALE = 100.0f;

// Building takes this lock: lcms2 reads profile tags lazily and a profile must not be read by two threads at
// once. Once a slot is filled it is read without it.
std::mutex& build_lock() {
  static std::mutex m;
  return m;
}

cmsHPROFILE parsed_profile_locked() {
  static cmsHPROFILE p = [] {
    cmsHPROFILE h = cmsOpenProfileFromMem(PROFILE_BYTES.data(), static_cast<cmsUInt32Number>(PROFILE_BYTES.size()));
    if (!h) core_log("internal error: the bundled CMYK profile is valid");
    return h;
  }();
  return p;
}

struct Slots {
  std::array<std::once_flag, 4> once;
  std::array<std::unique_ptr<CmykTransforms>, 4> pairs;
};
Slots& slots() {
  static Slots s;
  return s;
}

// Relative colorimetric: the three intents share one table here, and lcms2 would force black point
// compensation on the perceptual intent against a version 4 RGB profile, lifting every print's black to RGB 0.
std::unique_ptr<CmykTransforms> build_pair(Space space) {
  auto pair = std::make_unique<CmykTransforms>();
  std::lock_guard<std::mutex> lock(build_lock());
  color::IccProfile rgb = color::built_in_profile(space);
  cmsHPROFILE cmyk = parsed_profile_locked();
  if (!rgb || !cmyk) {
    core_log("internal error: RGB → CMYK");
    return pair;
  }
  pair->rgb_to_cmyk = color::IccTransform(
      cmsCreateTransform(rgb.get(), TYPE_RGB_FLT, cmyk, TYPE_CMYK_FLT, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE));
  if (!pair->rgb_to_cmyk) core_log("internal error: RGB → CMYK");
  pair->cmyk_to_rgb = color::IccTransform(
      cmsCreateTransform(cmyk, TYPE_CMYK_FLT, rgb.get(), TYPE_RGB_FLT, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE));
  if (!pair->cmyk_to_rgb) core_log("internal error: CMYK → RGB");
  return pair;
}


// --- The 16-bit route: lcms2's own stages, the first one looked up ---
//
// A 16-bit raster gives each channel only 65536 possible inputs, and the first stage of both transforms is a set of
// per-channel curves (the sRGB curve's powers on the way in, the printer's curves on the way back). The stages
// lcms2 evaluates for a transform are captured once, the first stage's output is tabulated for every 16-bit value
// and the rest is evaluated as lcms2 evaluates it: the results are the very same floats, at a fraction of the
// cost of the curves.

thread_local cmsPipeline** t_capture = nullptr;

// Keeps a copy of the pipeline lcms2 is about to run, as its own simplification left it, and declines: lcms2
// then finishes its usual transform (no other optimisation applies to float pixels), which the caller drops.
cmsBool capture_pipeline(cmsPipeline** lut, cmsUInt32Number, cmsUInt32Number*, cmsUInt32Number*, cmsUInt32Number*) {
  if (t_capture && lut && *lut) *t_capture = cmsPipelineDup(*lut);
  return FALSE;
}

cmsContext capture_context() {
  static cmsContext ctx = [] {
    static cmsPluginOptimization plugin{};
    plugin.base.Magic = cmsPluginMagicNumber;
    plugin.base.ExpectedVersion = 2000;
    plugin.base.Type = cmsPluginOptimizationSig;
    plugin.base.Next = nullptr;
    plugin.OptimizePtr = capture_pipeline;
    return cmsCreateContext(&plugin, nullptr);
  }();
  return ctx;
}

struct SplitRoute {
  cmsPipeline* rest = nullptr;  // every stage after the first; kept for the process
  std::vector<float> first;     // per channel, 65536 entries: the first stage's output for 16-bit value q
  unsigned channels = 0;
  const float* table(unsigned c) const { return first.data() + size_t{c} * 65536; }
};

// input(q) is the float the transform's input formatter hands the first stage for a 16-bit value q. Called under
// the build lock; an empty route when the pipeline does not start with a curve per channel.
SplitRoute split_route(cmsHPROFILE from, cmsUInt32Number format_in, cmsHPROFILE to, cmsUInt32Number format_out,
                       float (*input)(uint16_t)) {
  SplitRoute route;
  cmsContext ctx = capture_context();
  if (!ctx || !from || !to) return route;
  cmsPipeline* lut = nullptr;
  t_capture = &lut;
  cmsHTRANSFORM xf =
      cmsCreateTransformTHR(ctx, from, format_in, to, format_out, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
  t_capture = nullptr;
  if (xf) cmsDeleteTransform(xf);
  if (!lut) return route;
  const unsigned n = cmsPipelineInputChannels(lut);
  cmsStage* head = cmsPipelineGetPtrToFirstStage(lut);
  if (!head || n == 0 || n > 4 || cmsStageType(head) != cmsSigCurveSetElemType || cmsStageInputChannels(head) != n ||
      cmsStageOutputChannels(head) != n || cmsPipelineStageCount(lut) < 2) {
    cmsPipelineFree(lut);
    return route;
  }
  cmsStage* first = nullptr;
  cmsPipelineUnlinkStage(lut, cmsAT_BEGIN, &first);
  cmsPipeline* one = cmsPipelineAlloc(ctx, n, n);
  if (!one || !first || !cmsPipelineInsertStage(one, cmsAT_END, first)) {
    if (one) cmsPipelineFree(one);
    else if (first) cmsStageFree(first);
    cmsPipelineFree(lut);
    return route;
  }
  route.first.resize(size_t{n} * 65536);
  for (uint32_t q = 0; q < 65536; ++q) {
    float in[4], out[4];
    const float x = input(static_cast<uint16_t>(q));
    for (unsigned c = 0; c < n; ++c) in[c] = x;
    cmsPipelineEvalFloat(in, out, one);  // the curves act channel by channel
    for (unsigned c = 0; c < n; ++c) route.first[size_t{c} * 65536 + q] = out[c];
  }
  cmsPipelineFree(one);
  route.rest = lut;
  route.channels = n;
  return route;
}

// What lcms2's float formatters do: ink arrives in percent and is divided back, and leaves multiplied by 100.
float rgb_input(uint16_t q) { return unorm16(q); }
float ink_input(uint16_t q) { return ((1.0f - unorm16(q)) * INK_SCALE) / INK_SCALE; }
inline float ink_output(float v) { return static_cast<float>(static_cast<double>(v) * 100.0); }

struct SplitPair {
  SplitRoute to_cmyk, to_rgb;
};

const SplitPair& split_pair(Space space) {
  static std::array<std::once_flag, 4> once;
  static std::array<SplitPair, 4> pairs;
  const unsigned i = color::space_index(space);
  std::call_once(once[i], [&] {
    std::lock_guard<std::mutex> lock(build_lock());
    color::IccProfile rgb = color::built_in_profile(static_cast<Space>(i));
    cmsHPROFILE cmyk = parsed_profile_locked();
    if (!rgb || !cmyk) return;
    pairs[i].to_cmyk = split_route(rgb.get(), TYPE_RGB_FLT, cmyk, TYPE_CMYK_FLT, rgb_input);
    pairs[i].to_rgb = split_route(cmyk, TYPE_CMYK_FLT, rgb.get(), TYPE_RGB_FLT, ink_input);
  });
  return pairs[i];
}

template <class T>
float lane(const T& px, int i) {
  if constexpr (std::is_same_v<T, Rgba16>) return unorm16(px[i]);
  else return px[i];
}

template <class T>
void store(T& px, int i, float v) {
  if constexpr (std::is_same_v<T, Rgba16>) px[i] = quantize16(v);
  else px[i] = v;
}


// Per-thread float lists for one tile, kept between tiles: a tile's lists are 1.75 MB, too large to take from
// the allocator for every tile.
float* tile_floats(int which, size_t n) {
  thread_local std::array<std::vector<float>, 2>* lists = nullptr;
  std::vector<float>& v = platform::thread_owned(lists)[static_cast<size_t>(which)];
  if (v.size() < n) v.resize(n);
  return v.data();
}

// The quantisations of a tile's values as one flat list, so that they run many lanes at a time; built with and
// without AVX2 and chosen when the program loads, the same f32 operations either way.
__attribute__((target_clones("avx2", "default"))) void clamped16_run(const float* v, uint16_t* q, size_t n) {
  for (size_t i = 0; i < n; ++i) q[i] = quantize16(clamp01(v[i]));
}
// Ink from percent to 0..1 as run_rgb_to_cmyk gives it, then the light value.
__attribute__((target_clones("avx2", "default"))) void light16_run(const float* ink, uint16_t* q, size_t n) {
  for (size_t i = 0; i < n; ++i) q[i] = quantize16(1.0f - ink[i] / INK_SCALE);
}
uint16_t* tile_words(size_t n) {
  thread_local std::vector<uint16_t>* words_slot = nullptr;
  std::vector<uint16_t>& words = platform::thread_owned(words_slot);
  if (words.size() < n) words.resize(n);
  return words.data();
}

// The RGB tile from the transform's output, alpha from the colour tile (a 16-bit value read as v / 65535 and
// quantised again is v, so 16-bit alpha is copied).
template <class T>
Tile<T> rgb_tile(const T* c, const float* rgb) {
  Tile<T> result = Tile<T>::uninitialized();
  T* o = result.make_mut();
  if constexpr (std::is_same_v<T, Rgba16>) {
    uint16_t* q = tile_words(TILE_SAMPLES * 3);
    clamped16_run(rgb, q, TILE_SAMPLES * 3);
    for (size_t i = 0; i < TILE_SAMPLES; ++i) o[i] = {q[i * 3], q[i * 3 + 1], q[i * 3 + 2], c[i].a};
    return result;
  }
  for (size_t i = 0; i < TILE_SAMPLES; ++i) {
    T px{};
    for (int ch = 0; ch < 3; ++ch) store(px, ch, clamp01(rgb[i * 3 + ch]));
    store(px, 3, lane(c[i], 3));
    o[i] = px;
  }
  return result;
}

template <class T>
Raster<T> to_rgb_impl(const Raster<T>& colour, const Raster<T>* k, Space space) {
  const CmykTransforms& tr = transforms(space);
  const SplitRoute& split = split_pair(space).to_rgb;
  Raster<T> out = map_distinct_tile_pairs<T>(colour, k, [&](const Tile<T>& ct, const Tile<T>* kt) {
    // The ink goes to the transform in lcms2's percent scale at once (the same product run_cmyk_to_rgb forms),
    // and the transform writes every RGB value, so the list needs no zeros first.
    float* ink = tile_floats(0, TILE_SAMPLES * 4);
    float* rgb = tile_floats(1, TILE_SAMPLES * 3);
    const T* c = ct.data();
    const T* kp = kt ? kt->data() : nullptr;
    if constexpr (std::is_same_v<T, Rgba16>) {
      if (split.channels == 4 && tr.cmyk_to_rgb) {
        const float *t0 = split.table(0), *t1 = split.table(1), *t2 = split.table(2), *t3 = split.table(3);
        // No K raster is no ink: the value 65535 is light 1, ink 0.
        for (size_t i = 0; i < TILE_SAMPLES; ++i) {
          const float in[4] = {t0[c[i].r], t1[c[i].g], t2[c[i].b], t3[kp ? kp[i].r : uint16_t{65535}]};
          cmsPipelineEvalFloat(in, rgb + i * 3, split.rest);
        }
        return rgb_tile(c, rgb);
      }
    }
    for (size_t i = 0; i < TILE_SAMPLES; ++i) {
      ink[i * 4 + 0] = (1.0f - lane(c[i], 0)) * INK_SCALE;
      ink[i * 4 + 1] = (1.0f - lane(c[i], 1)) * INK_SCALE;
      ink[i * 4 + 2] = (1.0f - lane(c[i], 2)) * INK_SCALE;
      ink[i * 4 + 3] = (kp ? 1.0f - lane(kp[i], 0) : 0.0f) * INK_SCALE;
    }
    if (tr.cmyk_to_rgb)
      cmsDoTransform(tr.cmyk_to_rgb.get(), ink, rgb, static_cast<cmsUInt32Number>(TILE_SAMPLES));
    else
      std::fill_n(rgb, TILE_SAMPLES * 3, 0.0f);
    return rgb_tile(c, rgb);
  });
  share_uniform_tiles(out);
  return out;
}

template <class T>
std::pair<Raster<T>, Raster<T>> from_rgb_impl(const Raster<T>& rgb, Space space) {
  const CmykTransforms& tr = transforms(space);
  const SplitRoute& split = split_pair(space).to_cmyk;
  raster_detail::DistinctList d = raster_detail::distinct_tiles(rgb);
  std::vector<std::pair<Tile<T>, Tile<T>>> results(d.first.size());
  pool::parallel_for(d.first.size(), [&](size_t n) {
    const T* src = rgb.tiles[d.first[n]].data();
    float* in = tile_floats(0, TILE_SAMPLES * 3);
    float* ink = tile_floats(1, TILE_SAMPLES * 4);
    bool done = false;
    if constexpr (std::is_same_v<T, Rgba16>) {
      if (split.channels == 3 && tr.rgb_to_cmyk) {
        const float *t0 = split.table(0), *t1 = split.table(1), *t2 = split.table(2);
        for (size_t i = 0; i < TILE_SAMPLES; ++i) {
          const float lin[3] = {t0[src[i].r], t1[src[i].g], t2[src[i].b]};
          float out[4];
          cmsPipelineEvalFloat(lin, out, split.rest);
          for (int ch = 0; ch < 4; ++ch) ink[i * 4 + ch] = ink_output(out[ch]);
        }
        done = true;
      }
    }
    if (!done) {
      for (size_t i = 0; i < TILE_SAMPLES; ++i)
        for (int ch = 0; ch < 3; ++ch) in[i * 3 + ch] = lane(src[i], ch);
    }
    // The transform writes every ink value; without one the pixels carry no ink.
    if (done) {
    } else if (tr.rgb_to_cmyk)
      cmsDoTransform(tr.rgb_to_cmyk.get(), in, ink, static_cast<cmsUInt32Number>(TILE_SAMPLES));
    else
      std::fill_n(ink, TILE_SAMPLES * 4, 0.0f);
    Tile<T> colour = Tile<T>::uninitialized();
    Tile<T> black = Tile<T>::uninitialized();
    T* co = colour.make_mut();
    T* ko = black.make_mut();
    if constexpr (std::is_same_v<T, Rgba16>) {
      uint16_t* q = tile_words(TILE_SAMPLES * 4);
      light16_run(ink, q, TILE_SAMPLES * 4);
      for (size_t i = 0; i < TILE_SAMPLES; ++i) {
        const uint16_t a = src[i].a, k = q[i * 4 + 3];
        co[i] = {q[i * 4], q[i * 4 + 1], q[i * 4 + 2], a};
        ko[i] = {k, k, k, a};
      }
      results[n] = {std::move(colour), std::move(black)};
      return;
    }
    for (size_t i = 0; i < TILE_SAMPLES; ++i) {
      const float alpha = lane(src[i], 3);
      T c{}, k{};
      // Ink from percent to 0..1 as run_rgb_to_cmyk gives it, then the light value.
      for (int ch = 0; ch < 3; ++ch) store(c, ch, 1.0f - ink[i * 4 + ch] / INK_SCALE);
      store(c, 3, alpha);
      const float kl = 1.0f - ink[i * 4 + 3] / INK_SCALE;
      for (int ch = 0; ch < 3; ++ch) store(k, ch, kl);
      store(k, 3, alpha);
      co[i] = c;
      ko[i] = k;
    }
    results[n] = {std::move(colour), std::move(black)};
  });
  Raster<T> colour = raster_detail::empty_like<T>(rgb);
  Raster<T> black = raster_detail::empty_like<T>(rgb);
  for (size_t i = 0; i < rgb.tiles.size(); ++i) {
    colour.tiles.push_back(results[d.slot[i]].first);
    black.tiles.push_back(results[d.slot[i]].second);
  }
  share_uniform_tiles(colour);
  share_uniform_tiles(black);
  return {std::move(colour), std::move(black)};
}

}  // namespace

cmsHPROFILE profile() {
  std::lock_guard<std::mutex> lock(build_lock());
  return parsed_profile_locked();
}

bool CmykTransforms::run_rgb_to_cmyk(std::span<const float> rgb, std::span<float> ink) const {
  if (!rgb_to_cmyk || rgb.size() % 3 != 0 || ink.size() % 4 != 0 || rgb.size() / 3 != ink.size() / 4) return false;
  const size_t n = rgb.size() / 3;
  if (n == 0) return true;
  if (n > 0xFFFFFFFFu) return false;
  cmsDoTransform(rgb_to_cmyk.get(), rgb.data(), ink.data(), static_cast<cmsUInt32Number>(n));
  for (float& v : ink) v /= INK_SCALE;
  return true;
}

bool CmykTransforms::run_cmyk_to_rgb(std::span<const float> ink, std::span<float> rgb) const {
  if (!cmyk_to_rgb || rgb.size() % 3 != 0 || ink.size() % 4 != 0 || rgb.size() / 3 != ink.size() / 4) return false;
  const size_t n = rgb.size() / 3;
  if (n == 0) return true;
  if (n > 0xFFFFFFFFu) return false;
  // Scaled in cache-sized pieces rather than one copy of the whole slice.
  constexpr size_t PIECE = 1024;
  std::array<float, PIECE * 4> scaled;
  for (size_t start = 0; start < n; start += PIECE) {
    const size_t count = std::min(PIECE, n - start);
    for (size_t i = 0; i < count * 4; ++i) scaled[i] = ink[start * 4 + i] * INK_SCALE;
    cmsDoTransform(cmyk_to_rgb.get(), scaled.data(), rgb.data() + start * 3, static_cast<cmsUInt32Number>(count));
  }
  return true;
}

const CmykTransforms& transforms(Space space) {
  const unsigned i = color::space_index(space);
  Slots& s = slots();
  std::call_once(s.once[i], [&] { s.pairs[i] = build_pair(static_cast<Space>(i)); });
  return *s.pairs[i];
}

std::array<float, 3> to_rgb_color(const std::array<float, 3>& cmy, float k, Space space) {
  const std::array<float, 4> ink = {1.0f - cmy[0], 1.0f - cmy[1], 1.0f - cmy[2], 1.0f - k};
  std::array<float, 3> rgb = {0.0f, 0.0f, 0.0f};
  if (!transforms(space).run_cmyk_to_rgb(ink, rgb)) rgb = {0.0f, 0.0f, 0.0f};
  for (float& v : rgb) v = clamp01(v);
  return rgb;
}

std::array<float, 4> from_rgb_color(const std::array<float, 3>& rgb, Space space) {
  std::array<float, 4> ink = {0.0f, 0.0f, 0.0f, 0.0f};
  if (!transforms(space).run_rgb_to_cmyk(rgb, ink)) ink = {0.0f, 0.0f, 0.0f, 0.0f};
  return {1.0f - ink[0], 1.0f - ink[1], 1.0f - ink[2], 1.0f - ink[3]};
}

const std::vector<float>& gpu_grid(Space space) {
  static std::array<std::once_flag, 4> once;
  static std::array<std::vector<float>, 4> grids;
  const unsigned s = color::space_index(space);
  std::call_once(once[s], [&] {
    const CmykTransforms& tr = transforms(static_cast<Space>(s));
    constexpr size_t nodes = GPU_GRID_FLOATS / 3;
    std::vector<float> grid(GPU_GRID_FLOATS, 0.0f);
    pool::parallel_for_chunks(nodes, 4096, [&](size_t begin, size_t end) {
      // Node by node the same as to_rgb_color, one transform run per chunk.
      std::vector<float> ink((end - begin) * 4);
      std::vector<float> rgb((end - begin) * 3, 0.0f);
      for (size_t p = begin; p < end; ++p) {
        const float c = static_cast<float>(p % 17) / 16.0f;
        const float m = static_cast<float>((p / 17) % 17) / 16.0f;
        const float y = static_cast<float>((p / 289) % 17) / 16.0f;
        const float k = static_cast<float>(p / 4913) / 16.0f;
        float* in = &ink[(p - begin) * 4];
        in[0] = 1.0f - c;
        in[1] = 1.0f - m;
        in[2] = 1.0f - y;
        in[3] = 1.0f - k;
      }
      if (!tr.run_cmyk_to_rgb(ink, rgb)) std::fill(rgb.begin(), rgb.end(), 0.0f);
      for (size_t i = 0; i < rgb.size(); ++i) grid[begin * 3 + i] = clamp01(rgb[i]);
    });
    grids[s] = std::move(grid);
  });
  return grids[s];
}

RasterRgba16 image_to_rgb(const RasterRgba16& colour, const RasterRgba16* k, Space space) {
  return to_rgb_impl(colour, k, space);
}
RasterRgbaF32 image_to_rgb(const RasterRgbaF32& colour, const RasterRgbaF32* k, Space space) {
  return to_rgb_impl(colour, k, space);
}

std::pair<RasterRgba16, RasterRgba16> image_from_rgb_with_k(const RasterRgba16& rgb, Space space) {
  return from_rgb_impl(rgb, space);
}
std::pair<RasterRgbaF32, RasterRgbaF32> image_from_rgb_with_k(const RasterRgbaF32& rgb, Space space) {
  return from_rgb_impl(rgb, space);
}

RasterU16 luminance_plane(const RasterRgbaF32& composite) {
  RasterU16 out = map_distinct_tiles<uint16_t>(composite, [](const Tile<RgbaF32>& t) {
    Tile<uint16_t> r = Tile<uint16_t>::uninitialized();
    uint16_t* o = r.make_mut();
    const RgbaF32* s = t.data();
    for (size_t i = 0; i < TILE_SAMPLES; ++i) {
      const float v = (0.3f * s[i].r + 0.59f * s[i].g + 0.11f * s[i].b) * s[i].a;
      o[i] = quantize16(v);
    }
    return r;
  });
  share_uniform_tiles(out);
  return out;
}

RasterU16 channel_plane(const RasterRgbaF32& composite, const RasterRgbaF32* k_lane, unsigned channel) {
  const RasterRgbaF32* k = channel == 3 ? k_lane : nullptr;
  const int lane_index = static_cast<int>(std::min(channel, 2u));
  RasterU16 out =
      map_distinct_tile_pairs<uint16_t>(composite, k, [&](const Tile<RgbaF32>& t, const Tile<RgbaF32>* kt) {
        Tile<uint16_t> r = Tile<uint16_t>::uninitialized();
        uint16_t* o = r.make_mut();
        const RgbaF32* s = t.data();
        const RgbaF32* kp = kt ? kt->data() : nullptr;
        for (size_t i = 0; i < TILE_SAMPLES; ++i) {
          const float v = kp ? kp[i].r * s[i].a : s[i][lane_index] * s[i].a;
          o[i] = quantize16(v);
        }
        return r;
      });
  share_uniform_tiles(out);
  return out;
}

}  // namespace cmyk
