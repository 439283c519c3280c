#pragma once
// The open slot's side of the open job, in terms the application applies: the job runs on the thread "load"
// and answers with one outcome. Kept apart from the job's own header, whose request record shares its name with
// the application's queue entry.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/file_error.h"
#include "develop/decoded_raw.h"
#include "document/document.h"
#include "io/oneshot.h"
#include "raster/job.h"

struct OpenedDocument {
  Document document;
  Document reduced;
  std::string name;
  uint8_t sixteen_bit = 0;
  // A layered file opens as itself: Save writes back to it, unless it holds what a save would lose.
  std::optional<std::filesystem::path> file;
  // What a layered file holds that cannot be shown: UI text keys with their counts, in the warning's order.
  std::vector<std::pair<std::string, uint64_t>> warnings;
  // A raw photo: what its developments start from.
  struct Raw {
    float scale = 1.0f;  // the reduced copy's
    std::shared_ptr<const DecodedRaw> source;  // the whole decode, none while `whole` is awaited
    std::shared_ptr<io::OneShot<std::shared_ptr<const DecodedRaw>>::Receiver> whole;
    uint32_t damaged = 0;
    std::shared_ptr<Job> job;  // the open's, which also stops the whole decode
  };
  std::optional<Raw> raw;
};
struct PlacedLayer {
  uint64_t target = 0;
  RasterRgba16 pixels;
  std::optional<RasterRgba16> k_plane;
  std::string name;
  Mode mode = Mode::Rgb;
  Space space = Space::Srgb;
};
using OpenResult = std::variant<OpenedDocument, PlacedLayer, FileError>;

// What a place needs of its target document.
struct PlaceTarget {
  uint64_t id = 0;
  uint64_t width = 0, height = 0;
  Mode mode = Mode::Rgb;
  Space space = Space::Srgb;
};

// The receiving end of one running open job.
class OpenReceiver {
 public:
  virtual ~OpenReceiver() = default;
  // The outcome once it has come; none while the job runs.
  virtual std::optional<OpenResult> try_take() = 0;
  // No outcome and none can come any more.
  virtual bool closed() = 0;
};

// The bytes of the distinct tiles of the open documents, written before each open starts: the open job's
// memory budget reads it.
std::atomic<uint64_t>& open_documents_tile_bytes();

// What a raw photo's open adds: the longest side of its reduced preview (longer photos open reduced first) and
// the receiver of the raw bytes for the opening preview.
struct RawOpenOptions {
  uint64_t longest_side = 0;
  std::function<void(std::shared_ptr<const std::vector<uint8_t>>)> bytes_read;
};

// Starts the open job on a thread through the spawner: as a new document, or placed into the target. `job`
// stops it.
std::shared_ptr<OpenReceiver> start_open_job(
    const std::filesystem::path& path, std::string background_name, std::optional<PlaceTarget> target,
    const std::function<bool(const std::string&, std::function<void()>)>& spawn, std::function<void()> repaint,
    std::shared_ptr<Job> job = nullptr, RawOpenOptions raw = {});
