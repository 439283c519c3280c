#pragma once
// Records of the file jobs and the content-aware fill that the App holds: the write and merge slots, the file
// pickers the interface installs, the content-aware fill session with its injected fill.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/background_op.h"
#include "host/feature.h"
#include "base/result.h"
#include "develop/rawlayer.h"
#include "selection/shape.h"
#include "fill/sampling.h"
#include "kit/file_browser.h"
#include "io/oneshot.h"
#include "raster/job.h"
#include "raster/region_edits.h"
#include "kit/save_names.h"

// The pickers of Open photo, Add image as layer and Save As. Each returns the user's choice, or none when the
// user cancelled; an absent picker counts as cancelled.
struct FilePickers {
  std::function<std::optional<std::vector<std::filesystem::path>>(const FileBrowserOptions&)> open_files;
  SaveDialog save_file;
};

// What a save or an export sends back: the text its toast shows, or the error.
using WriteMessage = Result<std::string, FileError>;
// What a merge sends back: the written file, or the failure's text.
using MergeMessage = std::variant<std::filesystem::path, std::string>;

// The record of a running file job of the App: a save's write, an opening or a merge. What the job is, is its
// task's (host/services/files/file_tasks.h, the merge feature): the record only carries what the task's poll reads.
class OpenReceiver;

struct FileJob {
  std::optional<io::OneShot<WriteMessage>::Receiver> write;
  std::optional<io::OneShot<MergeMessage>::Receiver> merge;
  std::shared_ptr<OpenReceiver> open;  // the open slot
  std::shared_ptr<Job> job;            // open slot: stops the open (and a raw photo's whole decode)
  std::string busy_label;              // open slot: "busy.opening" or "busy.placing" with the file name
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  uint64_t document_id = 0;  // Save: the tab being saved
  uint64_t saved_state = 0;  // Save: the history state the file will hold
  std::filesystem::path path;
  bool sixteen_bit = true;
  std::string status;  // translated "busy.saving" with the file name
  // Save: raw layers written with their last development, their photo unreadable (filled before the answer).
  std::shared_ptr<std::vector<std::string>> raw_kept = std::make_shared<std::vector<std::string>>();
};

// Writes a document to a PSD path (the program's PSD writer; tests install their own).
using PsdWriteFn = std::function<Result<void>(const Document&, const std::filesystem::path&, bool sixteen_bit)>;

// ---- Content-aware fill.
enum class FillError : uint8_t { NoSelection = 0, NoSource = 1, PixelsOnly = 2, Failed = 3 };
// The filled pixels of the document (RGBA, document size) or why there are none.
using ContentFillResult = std::variant<RasterRgba16, FillError>;
struct ContentFillInput {
  Shape selection;
  RasterU16 coverage;  // full size
  Document document;
  std::vector<fill::SamplingStroke> strokes;  // document pixels
  bool all_layers = false;
  bool new_layer = false;
  ChannelFlags channels;
};
// The synthesis itself; runs on the operation's thread.
using ContentFillFn = std::function<ContentFillResult(const ContentFillInput&, Job& job)>;
// The program's fill: the sampling band around the selection with the painted strokes on it, then the
// content-aware fill of the document. The job is read through the thread's current-job slot.
ContentFillResult run_content_fill(const ContentFillInput& input, Job& job);

