#include "io/raw_open.h"

#include <sys/stat.h>

#include <cmath>
#include <fstream>

#include "develop/sidecar.h"
#include "develop_gpu/develop_raw.h"

namespace io {

Result<std::vector<uint8_t>, FileError> read_raw_file(const std::filesystem::path& path, uint64_t limit) {
  struct stat st {};
  // stat, not open: opening a FIFO would wait for a writer.
  if (::stat(path.c_str(), &st) != 0) return fail(FileError{"cannot open " + path.string(), FileErrorKind::NotFound});
  if (!S_ISREG(st.st_mode))
    return fail(FileError{"not a regular file: " + path.string(), FileErrorKind::Unsupported});
  if (uint64_t(st.st_size) > limit)
    return fail(FileError{"too large for a raw photo: " + path.string(), FileErrorKind::TooLarge});
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
  if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size())))
    return fail(FileError{"cannot read " + path.string(), FileErrorKind::ReadFailed});
  return bytes;
}

std::pair<uint64_t, uint64_t> reduced_pair(uint64_t w, uint64_t h, uint64_t limit) {
  const uint64_t side = std::max(w, h);
  if (limit == 0 || side <= limit) return {w, h};
  const double s = double(limit) / double(side);
  const auto fit = [&](uint64_t v) { return std::max<uint64_t>(1, uint64_t(std::llround(double(v) * s))); };
  return {std::min(fit(w), limit), std::min(fit(h), limit)};
}

Result<RawDocument, FileError> open_raw_document(const std::filesystem::path& path, const RawJobSteps& steps,
                                                 uint64_t longest_side) {
  auto read = read_raw_file(path);
  if (!read) return fail(std::move(read).error());
  auto bytes = std::make_shared<const std::vector<uint8_t>>(std::move(*read));
  const std::string fingerprint = photo_fingerprint(*bytes);
  if (!steps.open || !steps.open(*bytes))
    return fail(FileError{"LibRaw could not read " + path.filename().string() + " as a camera raw photo",
                          FileErrorKind::Unsupported});
  // The decode reads the bytes in hand; the layer's source keeps the path and fingerprint for later decodes.
  RawSource held{fingerprint, path.string(), bytes, true};
  std::shared_ptr<const DecodedRaw> decoded = raw_decode_job_body(held, DecodeKind{}, steps);
  if (!decoded || decoded->width == 0 || decoded->height == 0)
    return fail(FileError{"LibRaw could not decode " + path.filename().string(), FileErrorKind::Corrupt});

  RawLayer raw;
  raw.name = path.filename().string();
  raw.source = std::make_shared<const RawSource>(RawSource{fingerprint, path.string(), nullptr, true});
  raw.width = decoded->width;
  raw.height = decoded->height;
  // Plain names, not a structured binding: the lambda below captures them.
  const std::pair<uint64_t, uint64_t> size = reduced_pair(decoded->width, decoded->height, longest_side);
  const uint64_t w = size.first, h = size.second;
  const bool reduced = w != decoded->width || h != decoded->height;
  const LinearImage whole = LinearImage::of(*decoded, false);
  gpu::Result<develop_gpu::DevelopedLayer> developed = [&] {
    if (!reduced) return develop_gpu::develop_raw(raw, whole, *decoded, 1.0f, Mode::Rgb, Space::ProPhoto, w, h);
    std::vector<Rgb> small = whole.at_size(w, h);
    LinearImage image;
    image.f32 = small.data();
    image.count = small.size();
    image.width = w;
    image.height = h;
    image.serial = DecodedRaw::next_serial();
    const float scale = float(double(w) / double(decoded->width));
    return develop_gpu::develop_raw(raw, image, *decoded, scale, Mode::Rgb, Space::ProPhoto, w, h);
  }();
  if (!developed) return fail(gpu::file_error_from_gpu(developed.error()));
  raw.developed_key = develop_key(raw, Mode::Rgb, Space::ProPhoto, w, h);
  Document doc = Document::new_with_layer(std::move(developed->pixels), raw.name);
  doc.space = Space::ProPhoto;
  doc.mode = Mode::Rgb;
  doc.layers[0].raw = std::move(raw);
  return RawDocument{std::move(doc), decoded->width, decoded->height, reduced};
}

}  // namespace io
