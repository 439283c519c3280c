#pragma once
// The open job: one file chosen, dropped or named on the command line becomes the pieces of an open document
// away from the UI thread, or the planes of a layer placed into an open document. Raw files wait for the raw
// decoder and PSD files for the PSD reader: both are refused with an unsupported-file error until then.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "base/file_error.h"
#include "document/document.h"
#include "io/oneshot.h"

// The longer side, in physical pixels, of first views and reduced copies: 2560 at start, 2560..4096 later.
extern std::atomic<uint64_t> preview_target;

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
using OpenOutcome = std::variant<ImageOpened, Placed, FileError>;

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
};

// PSD by name (".psd" in any case) or by its first bytes "8BPS".
bool looks_like_psd(const std::filesystem::path& path);

// Runs the whole job and sends its one outcome.
void open_job(OpenRequest request);
// The outcome without the channel (the job's body).
OpenOutcome run_open(const OpenRequest& request);
