#pragma once
// A raw photo opened as a document: its file read with care (a regular file of a sane length only), the
// development saved for this very photo found (its sidecar first, then the catalog, else the defaults), the
// pixels decoded by the decoders handed in, and the raw layer built with its settings and geometry edits,
// validated against the photo's size.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/file_error.h"
#include "base/result.h"
#include "develop/raw_job.h"
#include "develop/sidecar.h"
#include "document/document.h"
#include "raster/job.h"

namespace io {

// Raw files longer than this are no photos this program can hold.
inline constexpr uint64_t RAW_FILE_LIMIT = uint64_t{2} << 30;
// The longest side a saved size or edit may give a layer.
inline constexpr uint64_t RAW_SIDE_LIMIT = 30000;

// The file's bytes; FIFOs, devices, folders and files over the limit are refused without reading them.
Result<std::vector<uint8_t>, FileError> read_raw_file(const std::filesystem::path& path,
                                                      uint64_t limit = RAW_FILE_LIMIT);

// The reduced size that fits the longest side: w x h scaled by limit / max(w, h), each side at least 1; the size
// itself when it fits (or limit is 0).
std::pair<uint64_t, uint64_t> reduced_pair(uint64_t width, uint64_t height, uint64_t limit);

// The catalog's newest development saved for a photo fingerprint, none when there is none or the lookup fails.
// The catalog sits above this layer: the application hands the lookup in; an empty function means no catalog.
using SavedDevelopLookup = std::function<std::optional<PhotoSidecar>(const std::string& fingerprint)>;

struct RawOpenInfo {
  uint64_t width = 0, height = 0;  // from the metadata
  std::string fingerprint;
  std::optional<PhotoSidecar> saved;
};

// The metadata's size (a file no decoder opens: Unsupported, "LibRaw {code}: {text}"), the memory check at 30
// bytes a pixel, and the saved settings: the matching sidecar, else (only then) the catalog's.
Result<RawOpenInfo, FileError> open_raw_with_settings(const std::filesystem::path& path,
                                                      const std::vector<uint8_t>& file_bytes,
                                                      const RawJobSteps& steps, const SavedDevelopLookup& catalog);

// The development a photo starts with when nothing is saved for it.
Develop default_develop_for_raw(const DecodedRaw& finished);

// A finished decode: the photo developments start from and its shot information.
struct FinishedRaw {
  std::shared_ptr<const DecodedRaw> raw;
  ShotInfo shot;
};
// Decodes the bytes whole or at half the size with the demosaic of the process version (0 counts as 1, above
// 4 as 4) and finishes the decode. `cancel` (may be null) stops LibRaw: kind Cancelled.
Result<FinishedRaw, FileError> finish_raw_bytes(const std::vector<uint8_t>& file_bytes, uint8_t process,
                                                const RawJobSteps& steps, const std::atomic<uint32_t>* cancel,
                                                bool half);

struct DecodedRawImage {
  RawLayer layer;  // default settings of that process; its source holds the bytes
  std::shared_ptr<const DecodedRaw> finished;
};
Result<DecodedRawImage, FileError> decode_raw_image(std::shared_ptr<const std::vector<uint8_t>> file_bytes,
                                                    std::string file_name, uint8_t process, const RawJobSteps& steps,
                                                    const std::atomic<uint32_t>* cancel);

// A raw layer with the default development of the decode and the given process, a source known only by its
// fingerprint (no path, no bytes, not present), the decoded size given (the photo's whole size even when the
// decode was made at half of it).
RawLayer new_raw_source(std::string fingerprint, std::string file_name, uint8_t process, const DecodedRaw& finished,
                        ShotInfo shot, uint64_t width, uint64_t height);

// Hands out saved geometry edits one by one, each clamped or dropped against the size the edits before it give.
struct SavedGeometry {
  const std::vector<GeomOp>* ops = nullptr;
  size_t next = 0;
  uint64_t width = 0, height = 0;  // the current size; starts at the decoded size
};
std::optional<GeomOp> saved_geometry_next(SavedGeometry& state);

// Points the layer's source at the file by path (present when the file there has its fingerprint), applies the
// saved settings (all but `scan`) and their edits, and gives the size the layer develops to.
std::pair<uint64_t, uint64_t> build_raw_layer(RawLayer& layer, const std::filesystem::path& path,
                                              const std::optional<PhotoSidecar>& saved, uint64_t width,
                                              uint64_t height);

struct OpenedRaw {
  Document document;  // one layer holding the developed pixels and the raw layer; Rgb, ProPhoto
  std::shared_ptr<const DecodedRaw> source;
};
// Opens the raw photo at full size: saved settings, decode, layer, one development on the GPU. `job` (may be
// null) stops the decode and the development: kind Cancelled.
Result<OpenedRaw, FileError> open_raw_document(const std::filesystem::path& path, std::vector<uint8_t> file_bytes,
                                               const std::string& layer_name, const RawJobSteps& steps,
                                               const SavedDevelopLookup& catalog, const std::shared_ptr<Job>& job);

// Runs the body with the job in the thread's slot (the development's kernels read it), or as it is without one.
template <class F>
auto with_job(const std::shared_ptr<Job>& job, F&& body) -> decltype(body()) {
  if (!job) return body();
  return job::run(job, false, std::forward<F>(body));
}

}  // namespace io
