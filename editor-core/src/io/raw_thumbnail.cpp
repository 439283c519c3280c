/*
 * Turns the bytes of a raw file into a small developed document. The file is decoded at half size,
 * and a raw layer carrying the saved edits is built on that decode, which also gives the size the
 * photo develops to. One scale fits that size to the bound and also reduces the linear image
 * before the GPU development. A failed decode or development ends the job with its error.
 */
#include "io/raw_thumbnail.h"

#include <algorithm>
#include <cmath>

#include "develop_gpu/develop_raw.h"
#include "gpu/error.h"
#include "io/raw_open.h"

namespace io {

namespace {

uint64_t scaled(uint64_t side, float s) {
  const double v = std::round(double(float(side) * s));
  // Written as a negated test so that NaN gives 1 as well.
  if (!(v >= 1.0)) return 1;
  if (v >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<uint64_t>(v);
}

}  // namespace

Result<Document, FileError> develop_raw_for_thumbnail(const std::vector<uint8_t>& file_bytes,
                                                      const std::filesystem::path& path,
                                                      const std::optional<PhotoSidecar>& saved,
                                                      const RawJobSteps& steps, uint32_t bound) {
  const uint8_t process = std::clamp<uint8_t>(saved ? saved->develop.process : 4, 1, 4);
  auto finished = finish_raw_bytes(file_bytes, process, steps, nullptr, true);
  if (!finished) return fail(std::move(finished).error());
  const DecodedRaw& raw = *finished->raw;
  // The half-size decode stands for a photo twice its size: the saved edits and sizes are in the photo's pixels.
  const uint64_t full_w = raw.width * 2, full_h = raw.height * 2;
  RawLayer layer = new_raw_source(photo_fingerprint(file_bytes), path.filename().string(), process, raw,
                                  std::move(finished->shot), full_w, full_h);
  const auto [W, H] = build_raw_layer(layer, path, saved, full_w, full_h);
  // The decode was made with the clamped process, so the layer must develop with the same one,
  // whatever the saved settings held.
  layer.develop.process = process;
  // With a bound of 512 and a developed size of 8192 x 5464, s is 0.0625 and the result is 512 x
  // 342. The cap at 1 keeps a small photo from being enlarged.
  const float s = std::min(float(bound) / float(std::max<uint64_t>({W, H, 1})), 1.0f);
  // The scale applies to the full photo size, so near 1 it would ask for more pixels than the
  // half-size decode has; the decode's own sides are the ceiling.
  const uint64_t lw = std::min(scaled(full_w, s), raw.width), lh = std::min(scaled(full_h, s), raw.height);
  const LinearImage whole = LinearImage::of(raw, layer.develop.dust && raw.has_infrared);
  const std::vector<Rgb> small = whole.at_size(lw, lh);
  auto developed = develop_gpu::develop_raw(layer, LinearImage::of_rows(small, lw, lh), raw, s, Mode::Rgb, Space::ProPhoto, scaled(W, s), scaled(H, s));
  if (!developed) return fail(gpu::file_error_from_gpu(developed.error()));
  Document doc = Document::new_with_layer(std::move(developed->pixels), "RAW");
  doc.space = Space::ProPhoto;
  doc.mode = Mode::Rgb;
  return doc;
}

}  // namespace io
