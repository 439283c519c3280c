/*
 * Develops one small sRGB preview of a photo per black-and-white kind and packs each as 8-bit
 * RGBA. The photo is reduced once, and each development then starts from those same rows with only
 * the look and the kind changed.
 */
#include <algorithm>
#include <cmath>
#include <utility>

#include "color/pixels.h"
#include "develop_gpu/analysis_bodies.h"
#include "develop_gpu/develop_raw.h"

namespace develop_gpu {

namespace {

// Never 0: a 6000 x 10 layer scales by 0.032 to a height of 0.32, which rounds to 0 and becomes 1.
uint64_t rounded_side(double v) {
  const double r = std::round(v);
  return r >= 1 ? static_cast<uint64_t>(r) : 1;
}

}  // namespace

PreviewSize bw_preview_size(uint64_t width, uint64_t height) {
  const uint64_t side = std::max<uint64_t>(1, std::max(width, height));
  // A 6000 x 4000 layer gives 0.032 and so 192 x 128; a 100 x 80 layer is capped at 1 and keeps
  // its size.
  const float p = std::min(192.0f / static_cast<float>(side), 1.0f);
  return {p, rounded_side(double(width) * p), rounded_side(double(height) * p)};
}

std::vector<uint8_t> raster_to_rgba8(const RasterRgba16& raster) {
  std::vector<uint8_t> out(static_cast<size_t>(raster.width * raster.height * 4));
  copy_rows_to_rgba8_kernel(raster, nullptr, 0, 0, out);
  return out;
}

std::shared_ptr<const BwTypePreviews> bw_types_job_body(const BwTypesJobInput& input) {
  if (!input.decoded || input.width == 0 || input.height == 0) return nullptr;
  const DecodedRaw& decoded = *input.decoded;
  const PreviewSize size = bw_preview_size(input.width, input.height);
  // The photo is brought to the previews' scale once for all eleven kinds.
  const LinearImage whole = LinearImage::of(decoded, input.raw.develop.dust);
  // The decoded photo's own sides are scaled here, not the layer's, as the two sizes can differ.
  const uint64_t w = rounded_side(double(decoded.width) * size.scale);
  const uint64_t h = rounded_side(double(decoded.height) * size.scale);
  const std::vector<Rgb> rows = whole.at_size(w, h);
  const LinearImage image = LinearImage::of_rows(rows, w, h);

  auto out = std::make_shared<BwTypePreviews>();
  out->key = input.key;
  out->width = size.width;
  out->height = size.height;
  RawLayer raw = input.raw;
  for (size_t k = 0; k < BW_KINDS; ++k) {
    // Starts again from the caller's settings, so nothing set for the previous kind carries over.
    raw.develop = input.raw.develop;
    raw.develop.bw = Bw::for_kind(static_cast<BwKind>(k));
    if (raw.develop.look == Look::Monochrome) raw.develop.look = Look::Standard;
    auto developed = develop_raw(raw, image, decoded, size.scale, Mode::Rgb, Space::Srgb, size.width, size.height);
    if (!developed) return nullptr;
    out->previews[k] = raster_to_rgba8(developed->pixels);
  }
  return out;
}

}  // namespace develop_gpu
