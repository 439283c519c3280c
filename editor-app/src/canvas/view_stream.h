#pragma once
// The decisions of the view step: whether a document streams, the prefetch region around the visible area,
// the base bound of a composite, how many parts a frame may run, what is learned from finished GPU work, and
// how the visible area splits into what is ready at full resolution and what is still refining.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/view_mapping.h"

struct Document;

// Streaming is on unless the variable holds exactly "0".
bool stream_switch_from(const char* value);
// The process's switch, read once from the environment.
bool stream_switch();
// Documents this large keep no whole-layer images on the GPU for the view.
bool document_streams(uint64_t width, uint64_t height, bool stream_switch_on);

// The visible rectangle widened so that together about 12,000,000 pixels are prepared (a margin of 10 % to
// 35 % on each side), clamped to the document.
DocRect prefetch_widened(DocRect visible, uint64_t width, uint64_t height);
// The margin fraction for a visible area.
double prefetch_fraction(DocRect visible);

// The registered prefetch request of a document's full-resolution view.
struct PrefetchRequest {
  bool pending = false;
  DocRect region;
};
// Registers (request true) or takes (request false) the prefetch region. `region_composite` is the region of
// the composite already prepared, when one exists. Returns what the view step reads: for a registration,
// whether a region composite exists (false when nothing new was registered); for a take, whether a request
// was pending and a region composite exists.
bool view_prefetch_region(PrefetchRequest& request, bool request_new, bool zoomed, DocRect visible,
                          uint64_t width, uint64_t height, std::optional<DocRect> region_composite);

// The layers below the bound form the base of a composite: the lowest layer of the outermost item holding the
// active layer, moved down past clipped items to their base. With `slow` and a previous bound, the previous
// one stays while the same walk still arrives at it.
uint64_t base_bound(const Document& document, bool slow, std::optional<uint64_t> previous);
// What the preparation receives: the bound limited to the layers, below 2 as 0.
uint64_t bound_for_preparation(uint64_t bound, uint64_t layer_count);

// Parts a frame may run; `nullopt` means no limit.
struct BudgetInput {
  uint64_t remaining = 0;  // parts of the visible rectangle not done
  uint64_t available = 0;  // parts of the region of interest not done
  bool composite_flag = false;
  bool slow_view = false;
  double part_time_gpu = 0.0;
  double part_time_cpu = 0.0;
};
// 0 means stop (nothing available).
std::optional<uint64_t> parts_budget(const BudgetInput& in);

// Whether a frame that spent `spent` seconds on steps of a view composite, the longest of which took `longest`,
// runs another: only while one more as long still ends within `share`, so that a step begun late in the share
// never carries the frame far past it.
bool another_view_step(double spent, double longest, double share);

// A moving estimate of one part's time: the first sample, then the mean of the old value and the new.
double learn_part_time(double current, double seconds, uint64_t parts_run);
bool slow_from_estimate(double part_time_gpu, uint64_t parts_of_whole_view);
// The profiling lines of the full-resolution view: a whole composite's device time with the parts it ran of the
// whole view's, and a streamed composite finished with the learned time per part.
std::string full_composite_line(double device_ms, uint64_t parts_run, uint64_t whole_parts);
std::string full_composite_done_line(double part_time_gpu, uint64_t whole_parts);
// The profiling line of one composite of the view: the document's size, the milliseconds that preparing the
// full-resolution composite took and those of the reduced view.
std::string view_times_line(uint64_t width, uint64_t height, double preparing_ms, double reduced_ms);
// The layers the next step of a long composite walks, from the last step's layers and the device's seconds for it:
// sized for WALK_STEP_SECONDS of device work, at most doubling a step, between 32 and 256 layers (fewer would
// spend a busy machine's frames on the steps' own cost and hold the first view back).
inline constexpr double WALK_STEP_SECONDS = 0.02;
uint64_t next_walk_step(uint64_t last_layers, double device_seconds);
// Parts of the whole view: rows of parts times parts per row, twice with a second set.
uint64_t parts_of_whole_view(uint64_t composite_height, uint64_t row_height, uint64_t per_row, bool second_set);

// The region the parts step prepares: the visible rectangle, widened by half of it on each side once the
// user has been idle for 0.4 s with no button held.
DocRect region_of_interest(DocRect visible, uint64_t width, uint64_t height, double idle_seconds, bool held);
// Zoomed out: the full-resolution images go after 3 idle seconds or under memory pressure.
bool release_full_resolution(double idle_seconds, uint8_t memory_level);

// The rectangles of `pending` (still to refine) that overlap the visible rectangle.
std::vector<DocRect> overlapping(const std::vector<DocRect>& pending, DocRect visible);
// The visible rectangle minus the rectangles still to refine, cut in bands at their top and bottom edges.
std::vector<DocRect> refined_rects(DocRect visible, const std::vector<DocRect>& pending);

// A piece of the refined-parts overlay: where it is painted (screen points) and the texture coordinates of its
// place within the overlay's target rectangle.
struct OverlayPiece {
  RectF screen;
  RectF uv;
};
// The ready rectangles in screen points (document position x zoom + origin, rounded at physical pixels),
// clipped to the target rectangle; empty pieces are left out.
std::vector<OverlayPiece> refined_overlay_pieces(const std::vector<DocRect>& ready, Vec2f origin, float zoom,
                                                 float pixels_per_point, RectF target);

// The progress of the badge: never 100 while a part remains.
uint64_t refine_progress(DocRect visible, uint64_t composite_width, uint64_t composite_height, uint64_t part_size,
                         uint64_t remaining);
