#pragma once
// The open job: one file chosen, dropped or named on the command line becomes the pieces of an open document
// away from the UI thread, or the planes of a layer placed into an open document. PSD files are read by the
// reader the application hands in (the PSD reader sits above this layer); raw files are decoded by the decoders
// handed in likewise and developed on the GPU.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/file_error.h"
#include "base/result.h"
#include "develop/raw_job.h"
#include "document/document.h"
#include "io/oneshot.h"
#include "io/open_facts.h"
#include "io/raw_open.h"
#include "raster/job.h"

namespace io {

struct ImageOpened {
  Document document;
  Document reduced;
  std::string name;
  uint8_t sixteen_bit = 0;
};
struct Placed {
  uint64_t target_id = 0;
  RasterRgba16 pixels;
  std::optional<RasterRgba16> k_plane;
  std::string name;
  Mode mode = Mode::Rgb;
  Space space = Space::Srgb;
};
struct PsdOpened {
  Document document;
  Document reduced;
  std::filesystem::path path;
  // The UI text keys of what the file holds that the program cannot show, each with its count.
  std::vector<std::pair<std::string, uint64_t>> warnings;
  uint8_t sixteen_bit = 0;
};
// A raw photo: its document, the reduced copy, and what the development jobs start from. A photo longer than the
// raw limit arrives with a placeholder as its full-size pixels and `whole`, on which its whole decode comes.
struct RawOpened {
  Document document;
  Document reduced;
  float scale = 1.0f;
  std::string name;
  std::shared_ptr<const DecodedRaw> source;  // the whole decode; null while `whole` is awaited
  std::shared_ptr<OneShot<std::shared_ptr<const DecodedRaw>>::Receiver> whole;
  uint32_t damaged = 0;  // damaged parts the decoder met
};
using OpenOutcome = std::variant<ImageOpened, Placed, FileError, PsdOpened, RawOpened>;

// What the PSD reader gives the open job.
struct PsdRead {
  Document document;
  std::vector<std::pair<std::string, uint64_t>> warnings;
  bool sixteen_bit = false;
};
// (path, name of a background layer) -> the document read, or the reader's error.
using PsdReader = std::function<Result<PsdRead>(const std::filesystem::path&, const std::string&)>;

inline constexpr uint8_t NO_TARGET = 255;

struct OpenRequest {
  std::optional<OneShot<OpenOutcome>::Sender> result;
  std::string file_name;
  std::filesystem::path path;
  std::string background_name = "Background";
  uint64_t target_id = 0;
  uint64_t fit_width = 0, fit_height = 0;
  uint8_t target_space = NO_TARGET;
  uint8_t target_mode = 0;
  // The size the placed planes must have: the target document's own size, so that a place never arrives at
  // the reduced copy's resolution.
  uint64_t layer_width = 0, layer_height = 0;
  std::function<void()> repaint;
  // The PSD reader; without one a PSD file is refused as unsupported.
  PsdReader read_psd;
  // The raw decoders; without them a raw file is refused as unsupported.
  std::shared_ptr<const RawJobSteps> raw_steps;
  // A raw photo longer than this opens reduced to it from a decode at half the size, and its whole decode
  // follows on a thread of its own; 0 opens every photo whole.
  uint64_t raw_longest_side = 0;
  // The catalog's saved developments, asked when a photo has no sidecar.
  SavedDevelopLookup saved_develop;
  // The raw file's bytes once read, for the opening preview; called on the job's thread before the decode.
  std::function<void(std::shared_ptr<const std::vector<uint8_t>>)> raw_bytes_read;
  // Starts the raw load job's thread (name, body); false when it could not start.
  std::function<bool(const std::string&, std::function<void()>)> spawn;
  // Stops the decode and the development; its progress goes from 0 to 1000 as the open advances.
  std::shared_ptr<Job> job;
};

// Runs the whole job and sends its one outcome.
void open_job(OpenRequest request);
// The outcome without the channel (the job's body).
OpenOutcome run_open(const OpenRequest& request);

// The reduced copy of a just-opened document (one pixel layer, nothing else) whose reduced pixels were made
// during the decode: the same as its reduced_copy for their size.
Document reduced_with_pixels(const Document& doc, RasterRgba16 pixels);

}  // namespace io
