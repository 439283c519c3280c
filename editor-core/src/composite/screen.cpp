#include "composite/screen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>

#include "color/gamut.h"
#include "color/space.h"
#include "gpu/dispatch.h"
#include "gpu/gamut_block.h"
#include "gpu/param_block.h"
#include "gpu/seam.h"
#include "gpu/submit.h"
#include "raster/pool.h"

namespace gpu::screen {

namespace {

// Per-space tables of the presentation, kept in the context's list: 16-bit steps of an encoded value to
// linear light, and of linear light to 255 x the sRGB encoding.
struct DisplayTables {
  Space space;
  Buffer dec;
  Buffer enc;
};

std::shared_ptr<DisplayTables> display_tables(const GpuContext& ctx, Space space) {
  std::lock_guard lk(ctx.screen_tables_mutex);
  for (const auto& e : ctx.screen_tables) {
    auto t = std::static_pointer_cast<DisplayTables>(e);
    if (t->space == space) return t;
  }
  const mode::Curve& curve = color::space_data(space).curve;
  std::vector<float> dec(65536), enc(65536);
  for (uint32_t i = 0; i < 65536; ++i) {
    const float v = static_cast<float>(i) / 65535.0f;
    dec[i] = color::curve_decode(curve, v);
    enc[i] = 255.0f * color::srgb_encode(v);
  }
  auto t = std::make_shared<DisplayTables>(DisplayTables{space, gpu_params_buffer(ctx, dec), gpu_params_buffer(ctx, enc)});
  ctx.screen_tables.push_back(t);
  return t;
}

constexpr uint64_t TILE_TEXELS = 65536;

// Sends tiles (by index) of a raster to the texture: three or more through mapped staging buffers of up to 64
// tiles filled in parallel, fewer by direct writes. `fill` writes one tile's texels in the texture's format.
template <class Fill>
void upload_tiles(const GpuContext& ctx, const GpuTexture& tex, uint64_t tiles_x, const std::vector<uint64_t>& which,
                  uint64_t bytes_per_texel, Fill&& fill) {
  const uint64_t tile_bytes = TILE_TEXELS * bytes_per_texel;
  auto region = [&](uint64_t i, uint32_t& x, uint32_t& y, uint32_t& w, uint32_t& h) {
    x = uint32_t((i % tiles_x) * TILE_SIDE);
    y = uint32_t((i / tiles_x) * TILE_SIDE);
    w = uint32_t(std::min<uint64_t>(TILE_SIDE, tex.width > x ? tex.width - x : 0));
    h = uint32_t(std::min<uint64_t>(TILE_SIDE, tex.height > y ? tex.height - y : 0));
  };
  if (which.size() < 3) {
    std::vector<uint8_t> buf(tile_bytes);
    for (uint64_t i : which) {
      uint32_t x, y, w, h;
      region(i, x, y, w, h);
      if (w == 0 || h == 0) continue;
      fill(i, buf.data());
      ctx.device->write_image(tex.texture, x, y, w, h, buf.data(), uint32_t(TILE_SIDE * bytes_per_texel));
      if (Seam* s = seam()) s->direct_write();
    }
    return;
  }
  for (size_t start = 0; start < which.size(); start += 64) {
    const size_t n = std::min<size_t>(64, which.size() - start);
    Buffer staging = ctx.device->create_buffer(n * tile_bytes, BufferUsage::Upload);
    if (!staging->host) return;  // the failed allocation is in the caller's scopes
    auto* mapped = static_cast<uint8_t*>(staging->host);
    pool::parallel_for(n, [&](size_t k) { fill(which[start + k], mapped + k * tile_bytes); });
    ctx.device->unmap(staging);
    Encoder enc(ctx.device);
    for (size_t k = 0; k < n; ++k) {
      uint32_t x, y, w, h;
      region(which[start + k], x, y, w, h);
      if (w && h) enc.copy_buffer_to_image(staging, k * tile_bytes, TILE_SIDE, TILE_SIDE, tex.texture, x, y, w, h);
    }
    ctx.submit(enc.finish());
    if (Seam* s = seam()) s->staging_batch(n);
  }
}

// The kernels' parameter block, member for member: whether the colours are converted from the document's
// space, the gamut warning, the clipping map (0 none, 1 whites, 2 blacks), the matrix to linear sRGB and the fit
// into it; where the first screen pixel starts in the image and how many image pixels one spans, the source's
// size, the sampling (0 area mean, 1 smooth, 2 squares) and what is shown (0 colour, 1 a plane, 2 + c channel c).
struct PresentParams {
  float convert, gamut_warning, clip_map;
  std::array<float, 9> to_srgb;
  GamutFitBlock fit;
  float origin_x, origin_y, step, source_width, source_height;
  float sampling, what;
};
static_assert(sizeof(PresentParams) == 42 * sizeof(float));

PresentParams present_block(bool colour, Space space, bool gamut_warning, uint8_t clip_map, ViewGeometry geometry,
                            uint64_t source_width, uint64_t source_height, uint32_t what) {
  const Space from = colour ? space : Space::Srgb;
  const color::GamutFit fit = color::GamutFit::create(from, Space::Srgb);
  const double s = geometry.per_pixel > 1e-6 ? geometry.per_pixel : 1e-6;
  return {.convert = colour && space != Space::Srgb ? 1.0f : 0.0f,
          .gamut_warning = colour && gamut_warning ? 1.0f : 0.0f,
          .clip_map = !colour ? 0.0f : clip_map == ClipWhites ? 1.0f : clip_map == ClipBlacks ? 2.0f : 0.0f,
          .to_srgb = color::space_to_space_matrix(from, Space::Srgb),
          .fit = {.luma = fit.luma,
                  .reach = fit.reach,
                  .scale = fit.scale(),
                  .to_lms = fit.target.rgb_to_lms,
                  .from_lms = fit.target.lms_to_rgb},
          .origin_x = static_cast<float>(geometry.x),
          .origin_y = static_cast<float>(geometry.y),
          .step = static_cast<float>(s),
          .source_width = static_cast<float>(source_width),
          .source_height = static_cast<float>(source_height),
          .sampling = s >= 0.999999 ? 0.0f : s > 0.5 ? 1.0f : 2.0f,
          .what = static_cast<float>(what)};
}

// Parameters of a step of exactly 1 from whole offsets, small enough that the kernel's float sums stay whole.
bool whole_pixels(const PresentParams& p) {
  auto whole = [](float v) { return std::floor(v) == v && std::fabs(v) < 4194304.0f; };
  return p.sampling == 0.0f && p.step == 1.0f && whole(p.origin_x) && whole(p.origin_y);
}

}  // namespace

void Screen::reset() {
  width = height = 0;
  colour_upload.reset();
  colour_id = 0;
  output.reset();
  context.reset();
  plane_upload.reset();
  plane_tiles.clear();
  plane_width = plane_height = plane_tiles_x = plane_tiles_y = 0;
  readback.reset();
}

std::vector<float> present_params(bool colour, Space space, bool gamut_warning, uint8_t clip_map,
                                  ViewGeometry geometry, uint64_t source_width, uint64_t source_height,
                                  uint32_t what) {
  return floats_of(present_block(colour, space, gamut_warning, clip_map, geometry, source_width, source_height, what));
}

Status show_view(const ContextRef& ref, Screen& screen, const ScreenSource& source, uint64_t width,
                 uint64_t height, ViewGeometry geometry, ShowOptions options) {
  const GpuContext& ctx = *ref;
  ErrorScopes scopes(ctx);
  std::optional<GpuDevelopError> reason;
  auto finish = [&]() -> Status {
    const bool caught = scopes.pop_and_log();
    if (caught || ctx.lost->load()) return fail(GpuDevelopError::Failed);
    if (reason) return fail(*reason);
    return Status{};
  };
  if (width == 0 || height == 0 || width > ctx.max_texture_dimension || height > ctx.max_texture_dimension) {
    reason = GpuDevelopError::TooLarge;
    return finish();
  }
  if (options.direct && !ctx.shared) {
    reason = GpuDevelopError::Unavailable;
    return finish();
  }
  const GpuTexture* composite = nullptr;
  const GpuTexture* plane = nullptr;
  if (const auto* g = std::get_if<GpuComposite>(&source)) {
    if (g->context.get() != &ctx || !g->texture) reason = GpuDevelopError::Failed;
    composite = g->texture.get();
  } else if (const auto* c = std::get_if<GpuChannel>(&source)) {
    if (c->context.get() != &ctx || !c->texture) reason = GpuDevelopError::Failed;
    composite = c->texture.get();
    plane = c->plane.get();
  }
  if (reason) return finish();

  if (screen.context.lock().get() != &ctx) screen.reset();
  if (!screen.output || screen.width != width || screen.height != height) {
    screen.output = GpuTexture::create_uncounted(ctx.device, width, height, TextureFormat::Rgba8Unorm);
    screen.width = width;
    screen.height = height;
    screen.context = ref;
  }

  const GpuTexture* read = nullptr;
  uint32_t what = 0;
  bool colour = false;
  if (std::holds_alternative<GpuComposite>(source)) {
    screen.colour_upload.reset();
    screen.plane_upload.reset();
    screen.plane_tiles.clear();
    read = composite;
    colour = true;
  } else if (const auto* c = std::get_if<GpuChannel>(&source)) {
    screen.colour_upload.reset();
    screen.plane_upload.reset();
    screen.plane_tiles.clear();
    if (c->channel == 3 && plane) {
      read = plane;
      what = 2;
    } else {
      read = composite;
      what = c->channel <= 1 ? 2 + c->channel : 4;
    }
  } else if (const auto* f = std::get_if<FloatTiles>(&source)) {
    const RasterRgbaF32& r = *f->raster;
    const bool same_size = screen.colour_upload && screen.colour_upload->width == r.width &&
                           screen.colour_upload->height == r.height;
    if (!(same_size && screen.colour_id == f->content_id) && r.width > 0 && r.height > 0) {
      if (!same_size) screen.colour_upload = GpuTexture::create(ctx.device, r.width, r.height, TextureFormat::Rgba32Float);
      screen.colour_id = f->content_id;
      std::vector<uint64_t> all(r.tiles.size());
      for (uint64_t i = 0; i < all.size(); ++i) all[i] = i;
      upload_tiles(ctx, *screen.colour_upload, r.tiles_x, all, 16,
                   [&](uint64_t i, uint8_t* dst) { std::memcpy(dst, r.tiles[i].data(), TILE_TEXELS * 16); });
    }
    screen.plane_upload.reset();
    screen.plane_tiles.clear();
    if (!screen.colour_upload) reason = GpuDevelopError::Failed;
    read = screen.colour_upload ? &*screen.colour_upload : nullptr;
    colour = true;
  } else if (const auto* p = std::get_if<PlaneTiles>(&source)) {
    const RasterU16& r = *p->raster;
    std::vector<uint64_t> changed;
    const bool same = screen.plane_upload && screen.plane_upload->width == r.width &&
                      screen.plane_upload->height == r.height && screen.plane_width == r.width &&
                      screen.plane_height == r.height && screen.plane_tiles.size() == r.tiles.size();
    if (same) {
      for (uint64_t i = 0; i < r.tiles.size(); ++i)
        if (screen.plane_tiles[i].identity() != r.tiles[i].identity()) changed.push_back(i);
    } else if (r.width > 0 && r.height > 0) {
      screen.plane_upload = GpuTexture::create(ctx.device, r.width, r.height, TextureFormat::R32Float);
      for (uint64_t i = 0; i < r.tiles.size(); ++i) changed.push_back(i);
    }
    if (screen.plane_upload)
      upload_tiles(ctx, *screen.plane_upload, r.tiles_x, changed, 4, [&](uint64_t i, uint8_t* dst) {
        const uint16_t* s = r.tiles[i].data();
        auto* o = reinterpret_cast<float*>(dst);
        for (uint64_t k = 0; k < TILE_TEXELS; ++k) o[k] = static_cast<float>(s[k]) / 65535.0f;
      });
    screen.plane_tiles = r.tiles;
    screen.plane_width = r.width;
    screen.plane_height = r.height;
    screen.plane_tiles_x = r.tiles_x;
    screen.plane_tiles_y = r.tiles_y;
    screen.colour_upload.reset();
    if (!screen.plane_upload) reason = GpuDevelopError::Failed;
    read = screen.plane_upload ? &*screen.plane_upload : nullptr;
    what = 1;
  }
  if (reason || !read) {
    if (!reason) reason = GpuDevelopError::Failed;
    return finish();
  }

  // Channels and planes are shown as they are: no conversion, warning or clipping map.
  const Space space = colour ? options.space : Space::Srgb;
  const std::shared_ptr<DisplayTables> tables = display_tables(ctx, space);
  const PresentParams prm = present_block(colour, space, options.gamut_warning, options.clip_map, geometry,
                                         read->width, read->height, what);
  KernelBatch batch(ref, 0);
  const Buffer params = gpu_params_buffer(ctx, floats_of(prm));
  // Without a conversion the kernel that has none: a software device would run the conversion's table
  // look-ups and gamut fit for every pixel only to throw them away.
  // And at a step of 1 from whole offsets (a view at 100 %, panned by whole pixels) the one that takes each
  // pixel's texel as it is, with no sampling to choose.
  // A float source (a developed part, an uploaded float raster) is read as a storage image: the same texels.
  if (prm.convert != 0.0f)
    run_kernel_over(batch, read->format == TextureFormat::Rgba32Float ? "present_f32" : "present",
                    {Binding::read(*read), Binding::written(*screen.output), Binding::buf(params),
                     Binding::buf(tables->dec), Binding::buf(tables->enc)},
                    width, height);
  else
    run_kernel_over(batch, whole_pixels(prm) ? "present_px" : "present_srgb",
                    {Binding::read(*read), Binding::written(*screen.output), Binding::buf(params)}, width, height);
  batch.submit();
  return finish();
}

Status show_view_retry(Screen& screen, const ScreenSource& source, uint64_t width, uint64_t height,
                       ViewGeometry geometry, ShowOptions options) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    Result<ContextRef> got = context();
    if (!got) return fail(got.error());
    ContextRef ctx = *got;
    Status st = Status{};
    {
      GpuContext::DeviceGuard guard = ctx->device_guard();
      st = show_view(ctx, screen, source, width, height, geometry, options);
    }
    const bool lost = ctx->lost->load();
    ctx.reset();
    if (!st && st.error() == GpuDevelopError::Failed && lost && attempt == 0) continue;
    return st;
  }
  return fail(GpuDevelopError::Failed);
}

}  // namespace gpu::screen
