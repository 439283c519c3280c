/*
 * Makes a one-channel linear image of a black-and-white photo and writes it to a file.
 * write_monochrome_dng finds or makes the decode, narrows the masks, obtains the brush analyses
 * and then the model that needs them, and plans pieces that fit a texture. develop_gray runs the
 * pieces one by one through develop_piece, which develops a padded rectangle and reads back its
 * interior, and joins the interiors into one plane. The light gain is divided out of each value
 * and recorded as exposure instead. The preview takes a separate path with the layer's full
 * settings.
 */
#include "develop_gpu/mono_negative.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "base/version.h"
#include "color/gamut.h"
#include "develop/bw_model.h"
#include "develop/lens_answers.h"
#include "develop/light_params.h"
#include "develop/prepared.h"
#include "develop/raw_budget.h"
#include "develop/raw_followup.h"
#include "develop_gpu/brush_refs.h"
#include "develop_gpu/driver.h"
#include "develop_gpu/lens_step.h"
#include "develop_gpu/limits.h"
#include "develop_gpu/masks.h"
#include "develop_gpu/model_frame.h"
#include "develop_gpu/piece_rows.h"
#include "develop_gpu/plan.h"
#include "gpu/bw_pass.h"
#include "gpu/dev_params.h"
#include "gpu/dev_upload.h"
#include "gpu/fringe_pass.h"
#include "gpu/light_pass.h"
#include "gpu/submit.h"
#include "gpu/transfer.h"
#include "platform/atomic_write.h"
#include "raster/job.h"

namespace develop_gpu {

namespace {

using gpu::GpuDevelopError;
constexpr uint64_t BATCH_BUDGET = 8388608;
// The texture side the plan assumes when no GPU context can be had.
constexpr uint64_t NO_CONTEXT_SIDE = 16384;
constexpr float PREVIEW_SIDE = 1600.0f;
// LibRaw's input/output error: the code a source that fails its check is reported with.
constexpr int SOURCE_CHECK_CODE = -100009;
// The filter control of the development masks: only masks that set it take part in the gray.
constexpr size_t FILTER_KIND = 14;

// Zero and negative values are caught first, because converting a negative float to an unsigned
// integer is undefined.
uint64_t nearest(float v) { return v <= 0.0f ? 0 : static_cast<uint64_t>(std::round(v)); }

// A context without a lost flag counts as present.
bool lost(const gpu::GpuContext& c) { return c.lost && c.lost->load(); }

// The view setting switches the pass on even when both amounts are zero. negative_margin and
// develop_piece both ask here, so the margin and the pass agree.
bool fringes_on(const Develop& d) {
  return d.defringe.purple.amount > 0 || d.defringe.green.amount > 0 || d.defringe.view;
}

// A single automatic stroke in any active mask is enough, since the margin it adds does not grow
// with their number.
bool auto_stroke_painted(const Develop& d) {
  for (const rawmask::Mask* m : active_masks(d.masks))
    for (const rawmask::Part& p : m->parts)
      if (p.shape.tag == 2 && p.shape.brush.strokes)
        for (const rawmask::Stroke& s : *p.shape.brush.strokes)
          if (s.automatic) return true;
  return false;
}

// Only the masks that set the filter control (a NaN counts as set) take part in the gray, and they take part
// with all their values: the selection collect_active_masks makes, without its clearing of the other controls.
rawmask::Masks masks_with_filter(const rawmask::Masks& masks) {
  // A missing list becomes an empty one, so the result's list is never null.
  auto list = std::make_shared<std::vector<rawmask::Mask>>();
  if (masks.list)
    for (const rawmask::Mask& m : *masks.list)
      if (m.on && m.amount > 0.0f && !m.parts.empty() && !(m.local.values[FILTER_KIND] == 0.0f)) list->push_back(m);
  return rawmask::Masks{std::move(list)};
}

// The decode the application holds for this source and variant, else a fresh one made for this export only.
Result<std::shared_ptr<const DecodedRaw>, FileError> decoded_photo(const RawLayer& raw,
                                                                   std::span<const HeldDecode> held,
                                                                   const std::atomic<uint32_t>& cancel,
                                                                   const RawJobSteps& decoders) {
  // A held decode is matched by the identity of its source object, not by file contents, and must
  // also have a matching demosaic and quality.
  const DecodeKind kind = decode_kind_for(raw.develop);
  for (const HeldDecode& h : held)
    if (h.first && h.first == raw.source && h.second &&
        decode_kinds_match(kind, DecodeKind{h.second->demosaic, h.second->quality}))
      return h.second;
  if (!raw.source) return fail(FileError{"LibRaw " + std::to_string(SOURCE_CHECK_CODE) + ": no file",
                                         FileErrorKind::RawDevelop});
  auto bytes = verify_source_fingerprint(*raw.source);
  if (!bytes)
    return fail(FileError{"LibRaw " + std::to_string(SOURCE_CHECK_CODE) + ": " + bytes.error(),
                          FileErrorKind::RawDevelop});
  // Taken after the fingerprint check, so the time measured from it leaves that check out.
  const auto start = std::chrono::steady_clock::now();
  auto decode = decoders.decode(**bytes, kind, false, &cancel);
  if (!decode) {
    FileError e = std::move(decode).error();
    // Cancellation keeps its own kind so that the caller can tell a stop from a failure; the
    // decoder's other errors are reported as RawDevelop.
    if (e.kind != FileErrorKind::Cancelled) e.kind = FileErrorKind::RawDevelop;
    return fail(std::move(e));
  }
  FinishedDecode done = finish_raw_decode(std::move(*decode), **bytes, false, kind.choice, kind.quality, true, start);
  if (!done.raw) return fail(FileError{"LibRaw: the decode gave no photo", FileErrorKind::RawDevelop});
  return std::shared_ptr<const DecodedRaw>(std::move(done.raw));
}

// Holds references only, apart from refs, so it must not outlive the call to develop_gray it is
// built for.
struct Frame {
  const LinearImage& image;
  const DecodedRaw& m;
  const ShotInfo& shot;
  const Develop& d;  // prepared, masks narrowed
  const bw::Model& model;
  std::shared_ptr<const BrushRefs> refs;
};

// The gray of one piece's inner rectangle, read back as RGB floats (red carries the gray).
gpu::Result<std::vector<float>> develop_piece(const Frame& f, const Piece& p, const gpu::ContextRef& ctx,
                                              std::vector<gpu::GpuTexture>& carried, uint64_t& carried_context,
                                              bool last) {
  const uint64_t W = f.image.width, H = f.image.height;
  // The padded size, margin included; x0 to y1 bound the interior that is kept.
  const uint64_t pw = p.px1 - p.px0, ph = p.py1 - p.py0;
  // The model's map is a texture of the context it was uploaded in, so a piece running in another
  // context cannot use it.
  if (f.model.context != ctx->generation) return fail(GpuDevelopError::Failed);
  if (std::max(pw, ph) > texture_side(ctx->max_texture_dimension)) return fail(GpuDevelopError::TooLarge);
  gpu::TexturePool pool(ctx, pw, ph);
  // Gives the pool the full photo size and the piece's offset in it. The light parameters below
  // receive the same numbers, and the two must agree.
  pool.set_frame(W, H, p.px0, p.py0);
  // Textures left by the previous piece are reused only within the same context. Either way the
  // list is emptied, since its entries are moved from or stale.
  if (carried_context == ctx->generation)
    for (auto& t : carried) pool.give_back(std::move(t));
  carried.clear();
  gpu::KernelBatch batch(ctx, 1, BATCH_BUDGET);
  gpu::GpuTexture source = pool.take(gpu::TextureFormat::Rgba32Float);
  gpu::upload_rgb_chunked(*ctx, source, piece_rows(f.image, p.py0, p.px0, p.px1));

  LensResult lens = lens_pass(batch, pool, std::nullopt, source, f.shot, f.d, f.m.ca, false);
  const gpu::GpuTexture& lensed = lens.image.or_input(source);
  // There is no filter group here, unlike in model_job_driver: that control goes into the frame
  // the model is fitted on.
  const KindGroup groups[] = {{2, 0, 1, 3}, {4, 5, 8, 9}};
  auto planes = local_planes(batch, pool, f.d.masks, groups, {&lensed, f.refs});
  const light::Camera camera{f.m.camera_color ? &*f.m.camera_color : nullptr, f.m.white};
  const light::Params lp = light::light_params(f.shot, f.d, camera, {pw, ph, W, H, p.px0, p.py0}, false,
                                               planes[0].has_value(), planes[1].has_value());
  gpu::LightInputs li{&lp.prm, &lp.maps, &lp.grid, planes[0] ? &*planes[0] : nullptr,
                      planes[1] ? &*planes[1] : nullptr, false};
  gpu::LightResult light = gpu::record_light(batch, pool, lensed, li);
  // lensed may be the source itself, so neither texture goes back until the light pass, the last
  // to read them, has been recorded.
  lens.image.release(pool);
  pool.give_back(std::move(source));
  if (light.stops) pool.give_back(std::move(*light.stops));
  gpu::GpuTexture current = std::move(light.texture);
  if (fringes_on(f.d)) {
    const Defringe& fr = f.d.defringe;
    const gpu::FringeSettings fs{{fr.purple.amount, fr.purple.hue, fr.purple.range},
                                 {fr.green.amount, fr.green.hue, fr.green.range},
                                 fr.reach,
                                 fr.view};
    // The light pass gives linear ProPhoto.
    const color::OklabSpace& lab = color::oklab_space_data(Space::ProPhoto);
    current = gpu::record_fringes(batch, pool, current, fs, 1.0f, lab.rgb_to_lms, lab.lms_to_rgb);
  }
  // The cast relies on the map having been made by the upload step of model_steps, which stores a
  // GpuTexture behind the untyped pointer.
  const auto* map = static_cast<const gpu::GpuTexture*>(f.model.map.get());
  if (map)
    if (auto out = gpu::record_bw(batch, pool, current, {map, f.model.context})) current = std::move(*out);
  for (auto& plane : planes)
    if (plane) pool.give_back(std::move(*plane));
  batch.submit();

  // A read-back error leaves this value in place, whatever its own code was. develop_gray
  // considers a second attempt only for Failed.
  gpu::Result<std::vector<float>> got = fail(GpuDevelopError::Failed);
  if (job::is_cancelled()) {
    got = fail(GpuDevelopError::Cancelled);
  } else {
    // The rectangle is counted from the padded texture's corner, rows before columns. With px0 =
    // 900 and x0 = 1000, the interior starts at column 100.
    auto back = gpu::read_back_band(*ctx, current, p.y0 - p.py0, p.y1 - p.py0, p.x0 - p.px0, p.x1 - p.px0, true);
    if (back) got = std::move(back->rgb);
  }
  pool.give_back(std::move(current));
  if (last) {
    pool.release_all();
  } else {
    // The next piece often needs textures of the same sizes, so they are handed on with the
    // generation they belong to. The last piece releases them instead.
    carried = drain_pool(pool);
    carried_context = ctx->generation;
  }
  return got;
}

// The gray image, piece after piece, each piece tried once more on a fresh device after a lost one.
gpu::Result<std::vector<float>> develop_gray(const Frame& f, const NegativePlan& plan, float gain) {
  const uint64_t W = f.image.width, H = f.image.height;
  std::vector<float> gray(W * H, 0.0f);
  const Plan tiles{Plan::Kind::Tiles, 0, plan.piece_width, plan.piece_height};
  const std::vector<Piece> pieces = plan_pieces(tiles, W, H, plan.margin);
  std::vector<gpu::GpuTexture> carried;
  uint64_t carried_context = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const Piece& p = pieces[i];
    gpu::Result<std::vector<float>> got = fail(GpuDevelopError::Failed);
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto ctx_r = gpu::context();
      if (!ctx_r) return fail(ctx_r.error());
      const gpu::ContextRef ctx = *ctx_r;
      {
        gpu::ErrorScopes scopes(*ctx);
        got = develop_piece(f, p, ctx, carried, carried_context, i + 1 == pieces.size());
        // GPU errors may surface only here, after develop_piece has returned values, so they
        // override its result and the values are dropped.
        if (scopes.pop_and_log() || lost(*ctx)) got = fail(GpuDevelopError::Failed);
      }
      // A second attempt is made only after a lost device, and only once; other errors end the
      // export. The carried textures belong to the lost device and are dropped first.
      if (!got && got.error() == GpuDevelopError::Failed && attempt == 0 && lost(*ctx)) {
        carried.clear();
        continue;
      }
      break;
    }
    if (!got) return fail(got.error());
    job::set_progress(static_cast<float>(i + 1) / static_cast<float>(pieces.size()));
    const uint64_t iw = p.x1 - p.x0;
    const std::vector<float>& rgb = *got;
    for (uint64_t y = p.y0; y < p.y1; ++y)
      for (uint64_t x = p.x0; x < p.x1; ++x) {
        // Index of the pixel's red value in the interior. With iw = 500, the pixel two columns and
        // one row in lies at (500 + 2) * 3 = 1506.
        const size_t k = ((y - p.y0) * iw + (x - p.x0)) * 3;
        // Writes at the pixel's place in the whole photo; a value missing from a short read back
        // becomes 0.
        gray[y * W + x] = k < rgb.size() ? negative_gray(rgb[k], gain) : 0.0f;
      }
  }
  return gray;
}

// The preview: the photo at most 1600 pixels a side developed with all of the layer's settings; none when
// that development fails.
std::optional<RasterRgbaF32> preview_raster(const LinearImage& image, const DecodedRaw& m, const ShotInfo& shot,
                                            const Develop& develop) {
  const uint64_t W = image.width, H = image.height;
  // A 6000 x 4000 photo gives s = 0.267 and a 1600 x 1067 preview. The cap at 1 keeps small photos
  // at their own size.
  const float s = std::min(1.0f, PREVIEW_SIDE / static_cast<float>(std::max(W, H)));
  const uint64_t pw = std::max<uint64_t>(1, nearest(s * static_cast<float>(W)));
  const uint64_t ph = std::max<uint64_t>(1, nearest(s * static_cast<float>(H)));
  const std::vector<Rgb> rows = image.at_size(pw, ph);
  const LinearImage small = LinearImage::of_rows(rows, pw, ph);
  // The last argument is the preview's scale against the full photo, about 0.267 in that example.
  auto developed = develop_on_gpu_float(small, m, shot, develop, static_cast<float>(pw) / static_cast<float>(W));
  if (!developed) return std::nullopt;
  return std::move(developed->raster);
}

}  // namespace

// The terms add up, because each pass reads pixels around the ones it writes and the passes run in
// sequence. For 6000 x 4000 with a lens term of 4, an automatic stroke adds 2 * 2 + 2 = 6, and
// fringes with a reach of 3 add 18 - 1 + 1 = 18, making 28.
uint64_t negative_margin(const Develop& d, uint64_t width, uint64_t height, uint64_t lens_term) {
  uint64_t m = lens_term;
  if (auto_stroke_painted(d))
    m += 2 * std::max<uint64_t>(1, nearest(0.0004f * static_cast<float>(std::max(width, height)))) + 2;
  if (fringes_on(d)) {
    // std::clamp would pass a NaN through to the integer conversion in nearest, so it is replaced
    // by 1 first.
    const float reach = std::isnan(d.defringe.reach) ? 1.0f : std::clamp(d.defringe.reach, 1.0f, 12.0f);
    const uint64_t r = std::max<uint64_t>(1, nearest(reach));
    m += 6 * r - r / 2 + 1;
  }
  return m;
}

gpu::Result<NegativePlan> negative_plan(uint64_t W, uint64_t H, uint64_t m, uint64_t D) {
  (void)H;
  // The interior left once both margins and 64 spare pixels are taken off the side, or 0 where the
  // subtraction would wrap. A side of 16384 with a margin of 100 leaves 16120.
  const uint64_t room = D > 2 * m + 64 ? D - 2 * m - 64 : 0;
  NegativePlan plan;
  plan.margin = m;
  // A photo no wider than a texture is cut into rows only, so its pieces need no side margins.
  if (W <= D) {
    plan.piece_width = W;
  } else {
    if (room < std::min<uint64_t>(W, 512)) return fail(GpuDevelopError::TooLarge);
    plan.piece_width = std::min<uint64_t>(room, 8192);
  }
  // The padded width cannot exceed the photo. W must be above zero, since the division below uses
  // this width; write_monochrome_dng turns empty photos away earlier.
  const uint64_t padded = std::min(plan.piece_width + 2 * m, W);
  const uint64_t pixels = limits().single_frame_pixels;
  const uint64_t q = padded > pixels ? 0 : pixels / padded;
  // Takes as many rows as the pixel limit allows, but at least 64 and at least four margins, so
  // that small pieces are not mostly margin. That floor wins over the limit. If the limit were
  // 16,000,000 pixels, W = 6000 and a margin of 100 would give q = 2666 and 2466 rows.
  const uint64_t rows = std::max({uint64_t{64}, 4 * m, q > 2 * m ? q - 2 * m : 0});
  // The height is at least 1 even when no room is left; develop_piece still checks the padded size
  // against the texture limit and answers TooLarge.
  plan.piece_height = std::max<uint64_t>(1, std::min(room, rows));
  return plan;
}

// With a gain of 4, a red of 0.5 becomes 0.125. A zero gain gives infinity or NaN, and both end as
// 0.
float negative_gray(float red, float gain) {
  const float g = red / gain;
  return std::isfinite(g) && g >= 0.0f ? g : 0.0f;
}

Result<void, FileError> write_monochrome_dng(const RawLayer& raw, std::span<const HeldDecode> decoded_images,
                                             const std::filesystem::path& path, const std::atomic<uint32_t>& cancel,
                                             const NegativeSteps& steps) {
  auto decoded_r = decoded_photo(raw, decoded_images, cancel, steps.decoders);
  if (!decoded_r) return fail(std::move(decoded_r).error());
  const std::shared_ptr<const DecodedRaw> decoded = std::move(*decoded_r);
  const DecodedRaw& m = *decoded;
  const Develop& develop = raw.develop;
  const ShotInfo& shot = raw.shot;

  if (!develop.bw) return fail(FileError{"not in black and white", FileErrorKind::RawDevelop});
  const PreparedDevelop prepared_raw = prepare_develop(develop);
  if (develop.scan) return fail(FileError{"a film scan", FileErrorKind::RawDevelop});
  // A copy, so narrowing the masks leaves the layer's own settings intact for the preview.
  Develop d = prepared_raw.get();
  d.masks = masks_with_filter(d.masks);

  const LinearImage image = LinearImage::of(m, develop.dust);
  const uint64_t W = image.width, H = image.height;
  if (W == 0 || H == 0) return fail(gpu::file_error_from_gpu(GpuDevelopError::Failed));

  const light::Camera camera{m.camera_color ? &*m.camera_color : nullptr, m.white};
  // Computed for the whole frame and without mask planes, just to read the gain. Every piece is
  // divided by this one number, so the gain must not vary from piece to piece.
  const light::Params lp = light::light_params(shot, d, camera, light::Frame::whole(W, H), false, false, false);
  const float gain = gpu::block_of<gpu::LightParams>(lp.prm)->gain;

  std::vector<float> gray;
  {
    // The analyses live until the gray is made.
    auto refs = brush_refs_pass(image, m, shot, d);
    if (!refs) return fail(gpu::file_error_from_gpu(refs.error()));
    const std::shared_ptr<const BrushRefs> brush = *refs ? **refs : nullptr;
    // No haze model is used, and the key and the steps must both say so. The steps refer to image,
    // m, shot and d, which all outlive this call.
    auto model = bw::bw_model(ModelKey::of(image, m, shot, d, false), d, model_steps(image, m, shot, d, brush, nullptr));
    if (!model) return fail(gpu::file_error_from_gpu(model.error()));
    if (!*model || !**model) return fail(gpu::file_error_from_gpu(GpuDevelopError::Failed));
    uint64_t lens_term = 4;
    if (lens::lens_changes_image(shot, d, m.ca, W, H)) {
      auto reach = lens::lens_reach(shot, d, m.ca, W, H, gpu_correct_frame(d));
      if (!reach) return fail(gpu::file_error_from_gpu(reach.error()));
      // The base of 4 pixels stays even when the lens step moves pixels; its reach comes on top.
      lens_term = *reach + 4;
    }
    const uint64_t margin = negative_margin(d, W, H, lens_term);
    uint64_t side = texture_side(NO_CONTEXT_SIDE);
    // Without a context the plan still goes ahead on the assumed side, and develop_gray reports
    // the context's error when it asks for one.
    if (auto ctx = gpu::context()) side = texture_side((*ctx)->max_texture_dimension);
    auto plan = negative_plan(W, H, margin, side);
    if (!plan) return fail(gpu::file_error_from_gpu(plan.error()));
    auto made = develop_gray({image, m, shot, d, ***model, brush}, *plan, gain);
    if (!made) return fail(gpu::file_error_from_gpu(made.error()));
    gray = std::move(*made);
  }

  NegativeFile file;
  if (m.camera_color) {
    file.make = m.camera_color->maker;
    file.model = m.camera_color->model;
  } else {
    // Without camera colour data the make stays empty and the shot's camera name serves as the
    // model.
    file.model = shot.camera;
  }
  file.lens = shot.lens;
  file.software = std::string("Kestrava ") + version::TEXT;
  file.private_text = "negative=bw\n" + develop.bw->to_text();
  file.width = W;
  file.height = H;
  // Exposure is in stops, so a gain of 2 gives 1 + 0.5 = 1.5. It puts back the brightness that
  // negative_gray divided out, plus half a stop.
  file.baseline_exposure = std::log2(gain) + 0.5f;
  file.iso = shot.iso;
  file.shutter = shot.shutter;
  file.aperture = shot.aperture;
  file.focal = shot.focal;
  // Uses the unnarrowed settings. A failed preview leaves this empty and does not stop the export.
  file.preview = preview_raster(image, m, shot, develop);
  file.gray = std::move(gray);

  auto bytes = steps.encode(file);
  if (!bytes) return fail(std::move(bytes).error());
  // The last chance to stop: nothing has been written to the path yet.
  if (cancel.load(std::memory_order_relaxed) != 0) return fail(FileError{"cancelled", FileErrorKind::Cancelled});
  return write_file_atomic(path, *bytes);
}

}  // namespace develop_gpu
