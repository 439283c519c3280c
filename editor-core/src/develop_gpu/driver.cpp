#include "develop_gpu/driver.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>

#include "base/core_log.h"
#include "develop/lens_answers.h"
#include "develop/prepared.h"
#include "develop/scan_develop.h"
#include "develop_gpu/lens_capture.h"
#include "develop_gpu/lens_step.h"
#include "develop_gpu/limits.h"
#include "develop_gpu/map_step.h"
#include "develop_gpu/pass_sequence.h"
#include "develop_gpu/piece_rows.h"
#include "develop_gpu/plan.h"
#include "develop_gpu/write_back.h"
#include "gpu/dev_upload.h"
#include "gpu/fmt.h"
#include "gpu/foreground.h"
#include "gpu/helper_context.h"
#include "gpu/kept_images.h"
#include "gpu/stage_times.h"
#include "gpu/submit.h"
#include "gpu/transfer.h"
#include "platform/memory.h"
#include "platform/threads.h"
#include "raster/job.h"

namespace develop_gpu {

namespace {

using gpu::GpuDevelopError;
constexpr uint64_t BATCH_BUDGET = 8388608;
constexpr uint64_t NO_CONTEXT_SIDE = 16384;

struct Call {
  const LinearImage& image;
  const DecodedRaw& m;
  const ShotInfo& shot;
  const Develop& d;
  float scale;
  Space space;
};

bool lost(const gpu::GpuContext& c) { return c.lost && c.lost->load(); }

scan::Frame scan_frame(const Call& c) {
  return {c.image.width, c.image.height, c.m.white, c.d.vignette, c.space};
}

// A rectangle of read-back floats into the raster, through the film-scan conversion for a film scan.
template <class Px>
void stitch(Raster<Px>& raster, const Call& c, std::vector<float>& rgb, uint64_t x0, uint64_t y0, uint64_t w,
            uint64_t h) {
  if (c.d.scan) {
    std::vector<std::array<float, 3>> values(w * h);
    std::memcpy(values.data(), rgb.data(), std::min(values.size() * 12, rgb.size() * 4));
    const auto encoded = scan::scan_tile(values, w, x0, y0, scan_frame(c));
    std::memcpy(rgb.data(), encoded.data(), std::min(encoded.size() * 12, rgb.size() * 4));
  }
  write_rect(raster, rgb, x0, y0, w, h);
}

template <class Px>
DevelopOutputOf<Px> scan_on_cpu(const Call& c) {
  gpu::StageTimes times = gpu::StageTimes::start();
  const uint64_t W = c.image.width, H = c.image.height;
  Raster<Px> raster = Raster<Px>::filled(W, H, OutputPixels<Px>::opaque());
  const uint64_t rows = std::max<uint64_t>(1, SINGLE_FRAME_PIXELS / W);
  for (uint64_t y0 = 0; y0 < H; y0 += rows) {
    const uint64_t y1 = std::min(H, y0 + rows);
    const LinearImage::Rows r = c.image.rows(y0, y1);
    std::vector<float> rgb(W * (y1 - y0) * 3, 0.0f);
    std::memcpy(rgb.data(), r.pixels().data(), std::min(rgb.size() * 4, r.pixels().size() * 12));
    stitch(raster, c, rgb, 0, y0, W, y1 - y0);
  }
  times.mark_cpu("scan, on the CPU");
  times.report(W, H);
  return {std::move(raster), std::nullopt};
}

struct FrameBack {
  std::vector<float> rgb;
  std::optional<DevelopedTexture> gpu_source;
};

template <class Px>
gpu::Result<DevelopOutputOf<Px>> single_frame(const Call& c, const DevelopAnalyses& analyses,
                                              gpu::StageTimes first_times) {
  const uint64_t W = c.image.width, H = c.image.height;
  // Keyed by the image's serial and samples, never its address.
  const uint64_t key = c.image.fingerprint();
  gpu::Result<FrameBack> result = fail(GpuDevelopError::Failed);
  gpu::StageTimes times = std::move(first_times);
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto ctx_r = gpu::context();
    if (!ctx_r) return fail(ctx_r.error());
    gpu::ContextRef ctx = *ctx_r;
    if (attempt == 1) times = gpu::StageTimes::start();
    {
      gpu::ErrorScopes scopes(*ctx);
      const uint64_t side = texture_side(ctx->max_texture_dimension);
      if (W > side || H > side) {
        result = fail(GpuDevelopError::TooLarge);
      } else {
        gpu::TexturePool pool(ctx, W, H);
        pool.source = key;
        gpu::reclaim_recent_gpu_sources(pool);
        // The view's own part goes first, sending up and reading back included: both go through the device in
        // order.
        gpu::wait_for_foreground();
        gpu::SharedTexture source = gpu::upload_linear_cached(*ctx, key, W, H, piece_rows(c.image, 0, 0, W));
        gpu::KernelBatch batch(ctx, 1, BATCH_BUDGET);
        batch.background = true;
        times.mark(batch, "upload");
        SequenceInputs in{source.get(), key, &c.shot, &c.d, &c.m, c.scale, c.space, &analyses};
        auto out = pass_sequence(batch, pool, in, times);
        if (!out) {
          result = fail(out.error());
        } else {
          batch.submit();
          if (job::is_cancelled()) {
            out->release(pool);
            result = fail(GpuDevelopError::Cancelled);
          } else {
            gpu::wait_for_foreground();
            auto back = gpu::read_back_band(*ctx, out->or_input(*source), 0, H, 0, W, true);
            times.mark_cpu("read back");
            std::optional<DevelopedTexture> kept;
            // The finish's own new texture, held by nobody else yet, serves as the result's GPU source.
            if (!c.d.scan && out->shared && out->shared.use_count() == 1) {
              gpu::keep_recent_gpu_source(*ctx, out->shared);
              kept = DevelopedTexture{out->shared, ctx->generation, W, H};
              out->shared.reset();
            } else {
              out->release(pool);
            }
            if (back) result = FrameBack{std::move(back->rgb), std::move(kept)};
            else result = fail(GpuDevelopError::Failed);
          }
        }
        source.reset();
        pool.release_all();
      }
      if (scopes.pop_and_log() || lost(*ctx)) result = fail(GpuDevelopError::Failed);
    }
    if (!result && result.error() == GpuDevelopError::Failed && attempt == 0 && lost(*ctx)) continue;
    break;
  }
  if (!result) return fail(result.error());
  Raster<Px> raster = c.d.scan ? Raster<Px>::filled(W, H, OutputPixels<Px>::opaque()) : Raster<Px>::filled(W, H, Px{});
  stitch(raster, c, result->rgb, 0, 0, W, H);
  times.mark_cpu("to layer");
  times.report(W, H);
  return DevelopOutputOf<Px>{std::move(raster), std::move(result->gpu_source)};
}

// A developed piece's own rows, straight from the read-back chunks into the layer's tiles: no float copy.
template <class Px>
gpu::Status read_piece_back(Raster<Px>& raster, const gpu::GpuContext& ctx, const gpu::GpuTexture& shown,
                            const Piece& p) {
  const uint64_t sx = p.x0 - p.px0, w = std::min(p.x1 - p.x0, shown.width > sx ? shown.width - sx : 0);
  return gpu::read_back_rows(ctx, shown, p.y0 - p.py0, p.y1 - p.y0,
                             [&](uint64_t r, uint64_t n, const uint8_t* bytes, uint64_t pad) {
                               write_texel_rows(raster, bytes, pad, sx, p.x0, p.y0 + (r - (p.y0 - p.py0)), w, n);
                             });
}

// Sends a piece's rows up into its source and records the piece's passes in the batch.
gpu::Result<PassImage> record_piece(const Call& c, const Piece& p, const gpu::ContextRef& ctx, gpu::TexturePool& pool,
                                    gpu::GpuTexture& source, gpu::KernelBatch& batch, const DevelopAnalyses& analyses,
                                    gpu::StageTimes& times) {
  gpu::wait_for_foreground();
  gpu::upload_rgb_chunked(*ctx, source, piece_rows(c.image, p.py0, p.px0, p.px1));
  batch.background = true;
  times.mark(batch, "upload");
  SequenceInputs in{&source, std::nullopt, &c.shot, &c.d, &c.m, c.scale, c.space, &analyses};
  return pass_sequence(batch, pool, in, times);
}

// The working textures one piece leaves to the next piece of a lane on the same context and of the same padded
// size, so that a frame does not make its textures anew for each piece; a piece of another size drops them.
struct CarriedTextures {
  std::vector<gpu::GpuTexture> textures;
  uint64_t context = 0, width = 0, height = 0;
};

// What a lane asks of each piece: whether its textures go with it (the frame's last piece) or on to the lane's
// next piece.
struct PieceTurn {
  bool last = false;
};

// One piece on a context: its rows up, its passes, its rows back straight into the raster's tiles, or as floats
// (returned) for a film scan, whose conversion follows on the processor.
template <class Px>
gpu::Result<std::vector<float>> piece_on(const Call& c, const Piece& p, const gpu::ContextRef& ctx,
                                         const DevelopAnalyses& analyses, Raster<Px>& raster, gpu::StageTimes& times,
                                         CarriedTextures& carry, PieceTurn turn) {
  gpu::Result<std::vector<float>> got = fail(GpuDevelopError::Failed);
  gpu::ErrorScopes scopes(*ctx);
  const uint64_t pw = p.px1 - p.px0, ph = p.py1 - p.py0;
  const uint64_t side = texture_side(ctx->max_texture_dimension);
  if (pw == 0 || ph == 0 || pw > side || ph > side) {
    got = fail(GpuDevelopError::TooLarge);
  } else {
    gpu::TexturePool pool(ctx, pw, ph);
    pool.set_frame(c.image.width, c.image.height, p.px0, p.py0);
    if (carry.context == ctx->generation && carry.width == pw && carry.height == ph)
      for (auto& t : carry.textures)
        // Planes and four-pixel textures of other widths are looked up among the pool's others too.
        if ((t.width == pw && t.height == ph) || t.format == gpu::TextureFormat::R32Float ||
            t.format == gpu::TextureFormat::Rgba32Float)
          pool.give_back(std::move(t));
    carry.textures.clear();
    gpu::GpuTexture source = pool.take(gpu::TextureFormat::Rgba32Float);
    gpu::KernelBatch batch(ctx, 1, BATCH_BUDGET);
    auto out = record_piece(c, p, ctx, pool, source, batch, analyses, times);
    if (!out) {
      got = fail(out.error());
    } else {
      batch.submit();
      if (job::is_cancelled()) {
        got = fail(GpuDevelopError::Cancelled);
      } else {
        const gpu::GpuTexture& shown = out->or_input(source);
        gpu::wait_for_foreground();
        if (c.d.scan) {
          auto back =
              gpu::read_back_band(*ctx, shown, p.y0 - p.py0, p.y1 - p.py0, p.x0 - p.px0, p.x1 - p.px0, true);
          if (back) got = std::move(back->rgb);
        } else if (read_piece_back(raster, *ctx, shown, p)) {
          got = std::vector<float>{};
        }
      }
      out->release(pool);
    }
    pool.give_back(std::move(source));
    // After the frame's last piece no later stage reads its working textures: they go (with the pool) rather
    // than wait among the idle ones while the result is used.
    if (!turn.last) {
      carry.textures = drain_pool(pool);
      carry.context = ctx->generation;
      carry.width = pw;
      carry.height = ph;
    }
  }
  const bool caught = scopes.pop_and_log();
  if ((caught || lost(*ctx)) && (got.ok() || got.error() != GpuDevelopError::TooLarge))
    got = fail(GpuDevelopError::Failed);
  return got;
}

// A piece on the lane's context, tried once more on a fresh context when the device was lost during it; a film
// scan's piece then goes through its conversion into the raster.
template <class Px>
gpu::Status run_piece(const Call& c, const Piece& p, gpu::Result<gpu::ContextRef> (*context)(),
                      const DevelopAnalyses& analyses, Raster<Px>& raster, gpu::StageTimes& times,
                      CarriedTextures& carry, PieceTurn turn) {
  gpu::Result<std::vector<float>> got = fail(GpuDevelopError::Failed);
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto ctx_r = context();
    if (!ctx_r) return fail(ctx_r.error());
    const gpu::ContextRef ctx = *ctx_r;
    got = piece_on(c, p, ctx, analyses, raster, times, carry, turn);
    if (!got && got.error() == GpuDevelopError::Failed && attempt == 0 && lost(*ctx)) {
      carry.textures.clear();
      continue;
    }
    break;
  }
  if (!got) return fail(got.error());
  if (c.d.scan) stitch(raster, c, *got, p.x0, p.y0, p.x1 - p.x0, p.y1 - p.y0);
  return {};
}

// The frame's working textures, dropped with its last piece, are freed once the device has seen its work through
// (a wait runs what was retired). A processor-run device's textures are this process's memory, and those under the
// allocator's mapping threshold stay in its arenas when freed: they are given back here, before the result is used.
void free_dropped_textures(bool helped) {
  bool processor = false;
  for (const gpu::ContextRef& ctx : {gpu::peek_context(), helped ? gpu::peek_helper_context() : nullptr}) {
    if (!ctx) continue;
    ctx->wait_idle();
    processor = processor || ctx->processor_run;
  }
#if defined(__GLIBC__)
  if (processor) malloc_trim(0);
#endif
}

// A processor-run device runs one pass at a time, each worker thread taking a fixed share, so workers that end
// first wait for the last: two pieces at a time, one on the shared context and one on its helper, whose passes
// the same workers take up in those waits. Judged before the frame is cut, since each of the two pieces then has
// half the piece bytes.
bool two_at_once(const Call& c, const DevelopAnalyses& analyses) {
  // The analyses made on the GPU (the tone map, the haze planes, the black-and-white map) live on the shared
  // context alone.
  if (c.d.scan || analyses.tone_map || analyses.haze || analyses.bw || limits().pieces_at_once < 2) return false;
  // The second piece's textures come on top of the first's (a software device's are the machine's memory): left
  // to machines with four times both.
  const std::optional<uint64_t> memory = platform::total_physical_memory();
  if (!memory || *memory / 4 < limits().piece_bytes) return false;
  auto main_ctx = gpu::context();
  return main_ctx && (*main_ctx)->processor_run && gpu::helper_context();
}

// The pieces two at a time (see two_at_once). Each lane takes the next piece left and hands its working textures
// on to its own next piece; a failed piece stops both, and what is not marked done is developed one at a time
// afterwards, as without the helper.
template <class Px>
void develop_two_at_once(const Call& c, const std::vector<Piece>& pieces, const DevelopAnalyses& analyses,
                         Raster<Px>& raster, std::vector<uint8_t>& done, gpu::StageTimes& times, bool bands) {
  if (pieces.size() < 2) return;
  // The tiles that two pieces write into are made the raster's own first, so that the lanes write apart.
  std::vector<uint8_t> touched(raster.tiles.size(), 0);
  for (const Piece& p : pieces)
    for (size_t t : raster.tiles_in_rect(PixelRect{p.x0, p.y0, p.x1, p.y1}))
      if (touched[t]++ == 1) raster.tile_mut(t);
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  auto lane = [&](gpu::Result<gpu::ContextRef> (*context)(), gpu::StageTimes& t) {
    // A lane cannot tell which piece is its last: what its last piece leaves goes with `carry` at the end.
    CarriedTextures carry;
    while (!stop.load()) {
      const size_t i = next.fetch_add(1);
      if (i >= pieces.size() || job::is_cancelled()) return;
      if (run_piece(c, pieces[i], context, analyses, raster, t, carry, PieceTurn{false})) {
        done[i] = 1;
        t.mark_cpu(bands ? "band" : "tile");
      } else {
        stop.store(true);
      }
    }
  };
  std::exception_ptr helper_error, main_error;
  const std::shared_ptr<Job> job = job::current();
  gpu::StageTimes helper_times = gpu::StageTimes::start();
  // Recording a pass may build its kernel, which the device compiles on the recording thread: a large stack.
  platform::NamedThread second(
      "develop-helper",
      [&] {
        job::pool_thread_start(0, job, false);
        try {
          lane(&gpu::helper_context, helper_times);
        } catch (...) {
          helper_error = std::current_exception();
          stop.store(true);
        }
      },
      8u << 20);
  try {
    lane(&gpu::context, times);
  } catch (...) {
    main_error = std::current_exception();
    stop.store(true);
  }
  second.join();
  if (main_error) std::rethrow_exception(main_error);
  if (helper_error) std::rethrow_exception(helper_error);
}

template <class Px>
gpu::Result<Raster<Px>> develop_pieces(const Call& c, const Plan& plan, uint64_t margin,
                                       const DevelopAnalyses& analyses, bool two, gpu::StageTimes& times) {
  const uint64_t W = c.image.width, H = c.image.height;
  const bool bands = plan.kind == Plan::Kind::Bands;
  Raster<Px> raster = Raster<Px>::filled(W, H, OutputPixels<Px>::opaque());
  const std::vector<Piece> pieces = plan_pieces(plan, W, H, margin);
  std::vector<uint8_t> done(pieces.size(), 0);
  if (two) develop_two_at_once(c, pieces, analyses, raster, done, times, bands);
  CarriedTextures carry;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (job::is_cancelled()) return fail(GpuDevelopError::Cancelled);
    if (done[i]) continue;
    const gpu::Status s =
        run_piece(c, pieces[i], &gpu::context, analyses, raster, times, carry, PieceTurn{i + 1 == pieces.size()});
    if (!s) return fail(s.error());
    if (job::is_cancelled()) return fail(GpuDevelopError::Cancelled);
    times.mark_cpu(bands ? "band" : "tile");
  }
  return raster;
}

template <class Px>
gpu::Result<DevelopOutputOf<Px>> develop(const LinearImage& image, const DecodedRaw& m, const ShotInfo& shot,
                                         const Develop& develop_in, float scale, Space space) {
  const PreparedDevelop prepared = prepare_develop(develop_in);
  const Develop& d = prepared.get();
  const uint64_t W = image.width, H = image.height;
  if (W == 0 || H == 0)
    return DevelopOutputOf<Px>{Raster<Px>::filled(std::max<uint64_t>(W, 1), std::max<uint64_t>(H, 1), Px{}),
                               std::nullopt};
  const bool changes = lens::lens_changes_image(shot, d, m.ca, W, H);
  // std::fmax and std::fmin take a NaN scale to the lower bound.
  const float s = std::fmin(std::fmax(scale, 0.01f), 1.0f);
  const Call c{image, m, shot, d, s, space};

  gpu::Result<DevelopOutputOf<Px>> result = fail(GpuDevelopError::Failed);
  if (d.scan && !changes) {
    result = scan_on_cpu<Px>(c);
  } else if (W * H <= piece_pixels()) {
    gpu::StageTimes times = gpu::StageTimes::start();
    DevelopAnalyses analyses;
    if (!d.scan) {
      auto a = map_sequence(image, m, shot, d, s);
      if (!a) return fail(a.error());
      analyses = std::move(*a);
    }
    times.mark_cpu("highlights/shadows map");
    result = single_frame<Px>(c, analyses, std::move(times));
  } else {
    uint64_t reach = 0;
    if (changes) {
      auto r = lens::lens_reach(shot, d, m.ca, W, H, gpu_correct_frame(d));
      if (!r) return fail(r.error());
      reach = *r;
    }
    const uint64_t margin = band_margin(d, W, H, s, reach + capture_margin(capture_sigma(d, m, s)));
    uint64_t side = texture_side(NO_CONTEXT_SIDE);
    if (auto ctx = gpu::context()) side = texture_side((*ctx)->max_texture_dimension);
    DevelopAnalyses analyses;
    if (!d.scan) {
      auto a = map_sequence(image, m, shot, d, s);
      if (!a) return fail(a.error());
      analyses = std::move(*a);
    }
    const bool two = two_at_once(c, analyses);
    auto plan = plan_frame(W, H, margin, side, piece_pixels(two ? 2 : 1));
    if (!plan) return fail(plan.error());
    gpu::StageTimes times = gpu::StageTimes::start();
    const uint64_t live_before = gpu::reset_gpu_bytes_peak();
    auto raster = develop_pieces<Px>(c, *plan, margin, analyses, two, times);
    free_dropped_textures(two);
    if (!raster) return fail(raster.error());
    times.report(W, H);
    if (gpu::gpu_profile_init()) {
      const bool bands = plan->kind == Plan::Kind::Bands;
      core_log(gpu::detail::fmt("develop {}x{}: {} {} of {}x{}, margin {}, working textures at most {} MB", W, H,
                                plan_pieces(*plan, W, H, margin).size(), bands ? "bands" : "tiles",
                                bands ? W : plan->tile_width, bands ? plan->band_rows : plan->tile_height, margin,
                                (gpu::GPU_BYTES_PEAK.load() - live_before) / 1048576));
    }
    result = DevelopOutputOf<Px>{std::move(*raster), std::nullopt};
  }
  if (result && job::is_cancelled()) return fail(GpuDevelopError::Cancelled);
  return result;
}

}  // namespace

gpu::Result<DevelopOutput> develop_on_gpu(const LinearImage& image, const DecodedRaw& measurements,
                                          const ShotInfo& shot, const Develop& develop_settings, float scale,
                                          Space target_space) {
  return develop<Rgba16>(image, measurements, shot, develop_settings, scale, target_space);
}

gpu::Result<DevelopOutputF32> develop_on_gpu_float(const LinearImage& image, const DecodedRaw& measurements,
                                                  const ShotInfo& shot, const Develop& develop_settings,
                                                  float scale) {
  return develop<RgbaF32>(image, measurements, shot, develop_settings, scale, Space::Srgb);
}

}  // namespace develop_gpu
