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
using OpenOutcome = std::variant<ImageOpened, Placed, FileError, PsdOpened>;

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
  // A raw photo longer than this is opened reduced to it; 0 opens it at full size.
  uint64_t raw_longest_side = 0;
};

// Runs the whole job and sends its one outcome.
void open_job(OpenRequest request);
// The outcome without the channel (the job's body).
OpenOutcome run_open(const OpenRequest& request);

}  // namespace io
