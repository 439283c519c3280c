#pragma once
// The before/after comparison: its identity key over the document state, the scheduling decision of each
// frame, the worker slot on the thread "compare", and the geometry of its divider and labels.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/full_preview.h"
#include "raster/job.h"
#include "raster/raster.h"
#include "kit/view_mapping.h"

struct Document;

enum class CompareMode : uint8_t { Off = 0, Before = 1, Split = 2 };

// The commands' effect on the mode.
CompareMode toggle_compare_before(CompareMode m);
CompareMode toggle_compare_split(CompareMode m);

// Key of the document state a "before" image was made from: identities only (ids, flags, sizes, the tiles'
// identity keys, text forms of settings), never pixel contents and never addresses. Development settings are
// left out, so development edits never restart the comparison.
uint64_t compare_key(uint64_t tab_id, const Document& document);

// The "before" image: RGB in the document's space, with its scale relative to the document.
struct BeforeImage {
  RasterRgbaF32 raster;
  float scale = 1.0f;
};

// The running worker of a tab.
struct CompareJobSlot {
  std::optional<io::OneShot<std::optional<BeforeImage>>::Receiver> receiver;
  std::shared_ptr<Job> cancel;  // the job's stop flag: developments and pixel loops stop early through it
  uint64_t key = 0;
  bool full = false;
};

// The comparison state of a tab.
struct CompareState {
  CompareMode mode = CompareMode::Off;
  float split = 0.5f;
  bool split_dragging = false;
  std::optional<CompareJobSlot> job;
  std::optional<BeforeImage> result;
  uint64_t result_key = 0;
  uint8_t result_full = 2;  // 0 reduced, 1 full size, 2 none yet
  // The key for which a photo could not be decoded: no run is asked for again until the key changes.
  std::optional<uint64_t> undecodable_key;

  // Drops the result and the job (a running worker finishes and its result is discarded).
  void reset();
};

// One frame's inputs of the scheduling.
struct CompareFrame {
  bool session_open = false;        // perspective, refine edge, content-aware fill or liquify
  bool comparable = true;           // active layer is RAW and the mask is not the paint target
  uint64_t key = 0;
  double seconds_since_input = 0.0;
  float reduced_scale = 1.0f;
  float zoom = 1.0f;
  float pixels_per_point = 1.0f;
};

enum class CompareAction : uint8_t { None, StartReduced, StartFull };
struct CompareDecision {
  CompareAction action = CompareAction::None;
  std::optional<int> repaint_ms;
  bool result_changed = false;
};

// The scheduling of one frame: polls the running job, then decides whether to start a run. Starting is the
// caller's (it needs the decoded sources of the RAW layers); it calls `start_compare_job` on StartReduced or
// StartFull.
CompareDecision schedule_compare(CompareState& state, const CompareFrame& frame);

// The job body runs on the thread "compare", inside a private pool of one thread per processor whose threads
// carry the job, and inside a catch-all: a thrown body is an empty result.
using CompareWork = std::function<std::optional<BeforeImage>(const Job& job)>;
bool start_compare_job(CompareState& state, uint64_t key, bool full, CompareWork work,
                       const ThreadSpawner& spawn = spawn_worker);

// Where the before image is presented: the visible image rectangle (points) snapped out to physical pixels,
// and where in the before raster its first pixel starts and how many raster pixels one physical pixel spans.
struct BeforeMapping {
  uint64_t width = 1, height = 1;
  double source_x = 0.0, source_y = 0.0, step = 1.0;
  RectF target;  // the snapped rectangle in points
};
BeforeMapping before_mapping(RectF visible, Vec2f image_origin, float zoom, float pixels_per_point,
                             float result_scale);

// The divider's screen x for a split fraction (NaN counts as 0).
float compare_divider_x(float image_left, float image_right, float split);
// The fraction a divider drag gives.
float compare_split_from_pointer(float pointer_x, float image_left, float image_width);
