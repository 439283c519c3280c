#include "io/raw_reduced.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "develop_gpu/develop_raw.h"

namespace io {

namespace {

// v x s rounded half away from zero, at least 1.
uint64_t scaled(uint64_t v, float s) {
  const double r = std::round(double(float(v) * s));
  return r >= 1.0 ? uint64_t(r) : 1;
}

Document raw_document(RasterRgba16 pixels, const std::string& name, RawLayer layer) {
  Document d = Document::new_with_layer(std::move(pixels), name);
  d.space = Space::ProPhoto;
  d.mode = Mode::Rgb;
  d.layers[0].raw = std::move(layer);
  return d;
}

}  // namespace

gpu::Result<RawDocuments> build_raw_document_limited(RawLayer layer, const DecodedRaw& source,
                                                     const std::vector<Rgb>& reduced_pixels, uint64_t rw, uint64_t rh,
                                                     uint64_t width, uint64_t height, const std::string& layer_name,
                                                     uint64_t limit) {
  const uint64_t longest = std::max(width, height);
  float x = 1.0f;
  uint64_t w = width, h = height;
  if (limit < longest) {
    x = float(limit) / float(longest);
    w = scaled(width, x);
    h = scaled(height, x);
  }
  LinearImage image;
  image.f32 = reduced_pixels.data();
  image.count = reduced_pixels.size();
  image.width = rw;
  image.height = rh;
  image.serial = DecodedRaw::next_serial();
  auto developed = develop_gpu::develop_raw(layer, image, source, x, Mode::Rgb, Space::ProPhoto, w, h);
  if (!developed) return fail(developed.error());
  RawLayer shown = layer;
  shown.developed_key = develop_key(shown, Mode::Rgb, Space::ProPhoto, w, h);
  // The full document's own development has not happened yet: the scheduler makes it. Not the unset key: a
  // session takes that for pixels read from a file, already developed, and the grey would stay for good.
  layer.developed_key = DEVELOPED_KEY_NONE;
  RawDocuments out;
  out.reduced = raw_document(std::move(developed->pixels), layer_name, std::move(shown));
  // One shared tile stands for the whole full-size placeholder.
  out.full = raw_document(RasterRgba16::filled(width, height, RAW_PLACEHOLDER), layer_name, std::move(layer));
  out.scale = x;
  return out;
}

gpu::Result<OpenedRawPair> open_raw_document_reduced(RawLayer layer, std::shared_ptr<const DecodedRaw> source,
                                                     uint64_t width, uint64_t height, const std::string& layer_name,
                                                     uint64_t limit) {
  const uint64_t longest = std::max(width, height);
  const bool dust = layer.develop.dust && source->has_infrared;
  const LinearImage whole = LinearImage::of(*source, dust);
  OpenedRawPair pair;
  if (limit >= longest || !(float(limit) / float(longest) < 1.0f)) {
    auto developed = develop_gpu::develop_raw(layer, whole, *source, 1.0f, Mode::Rgb, Space::ProPhoto, width, height);
    if (!developed) return fail(developed.error());
    RasterRgba16 pixels = std::move(developed->pixels);
    layer.developed_key = develop_key(layer, Mode::Rgb, Space::ProPhoto, pixels.width, pixels.height);
    pair.full = raw_document(std::move(pixels), layer_name, std::move(layer));
    std::tie(pair.reduced, pair.scale) = pair.full.reduced_copy(limit);
    pair.source = std::move(source);
    return pair;
  }
  // Sized against the layer's decoded size, which is the photo's whole size even when the decode in hand was
  // made at half of it.
  const float s = float(limit) / float(longest);
  const uint64_t rw = std::min(scaled(layer.width ? layer.width : source->width, s), std::max<uint64_t>(source->width, 1));
  const uint64_t rh =
      std::min(scaled(layer.height ? layer.height : source->height, s), std::max<uint64_t>(source->height, 1));
  auto pixels = std::make_shared<const std::vector<Rgb>>(whole.at_size(rw, rh));
  auto docs = build_raw_document_limited(layer, *source, *pixels, rw, rh, width, height, layer_name, limit);
  if (!docs) return fail(docs.error());
  pair.full = std::move(docs->full);
  pair.reduced = std::move(docs->reduced);
  pair.scale = docs->scale;
  pair.source = std::move(source);
  pair.reduced_input = ReducedLinear{std::move(pixels), rw, rh, dust};
  return pair;
}

}  // namespace io
