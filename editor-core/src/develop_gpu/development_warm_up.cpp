#include "develop_gpu/development_warm_up.h"

#include <optional>

#include "develop/camcolor.h"
#include "develop/decoded_raw.h"
#include "develop/develop.h"
#include "develop_gpu/driver.h"

namespace develop_gpu {

namespace {

// A colour matrix profile under one daylight illuminant, as most raw files carry.
std::optional<CameraColor> matrix_profile() {
  CameraColorInput in;
  in.is_color = true;
  in.as_shot_multipliers = {2.0f, 1.0f, 1.5f};
  CameraColorInput::Dng dng;
  dng.color_matrix[0] = {0.7f, -0.1f, -0.05f, -0.4f, 1.2f, 0.2f, -0.05f, 0.15f, 0.6f};
  dng.camera_calibration = {color::IDENTITY, color::IDENTITY};
  dng.illuminant = {21, 0};  // D65
  in.dng = dng;
  return CameraColor::from_metadata(in);
}

// Gradients with some fine detail, so no pass meets a flat image. Large enough to take a photo's paths: at
// 64 x 48 the passes take other ones, and a 1500 x 1000 first development still spent about 1 s more than a
// second one on a software device, against none at this size.
void small_photo(DecodedRaw& raw) {
  constexpr uint64_t W = 600, H = 400;
  LinearPixelsF32 px;
  px.pixels.resize(W * H);
  for (uint64_t y = 0; y < H; ++y)
    for (uint64_t x = 0; x < W; ++x) {
      const float u = float(x) / float(W), v = float(y) / float(H), fine = 0.05f * float((x * 7 + y * 13) % 11) / 11.0f;
      px.pixels[y * W + x] = Rgb{0.05f + 0.4f * u + fine, 0.08f + 0.3f * v, 0.1f + 0.2f * u * v + fine};
    }
  raw.pixels = std::move(px);
  raw.width = W;
  raw.height = H;
}

}  // namespace

bool warm_up_default_development() {
  DecodedRaw raw;
  small_photo(raw);
  const ShotInfo shot;
  const Develop settings;
  bool ok = true;
  for (const bool profiled : {false, true}) {
    raw.camera_color = profiled ? matrix_profile() : std::nullopt;
    const LinearImage image = LinearImage::of(raw, false);
    for (Space space : {Space::Srgb, Space::AdobeRgb, Space::ProPhoto, Space::DisplayP3})
      ok = develop_on_gpu(image, raw, shot, settings, 1, space).ok() && ok;
  }
  return ok;
}

}  // namespace develop_gpu
