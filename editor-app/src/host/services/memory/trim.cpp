// The memory service's steps: what is given back under memory pressure and after quiet periods, the undo budget
// and the pixel memory report.
#include "host/services/memory/memory.h"

#include <algorithm>
#include <unordered_set>

#include "host/app.h"
#include "host/app_store.h"
#include "canvas/canvas_view.h"
#include "document/develop_jobs.h"
#include "shell/window.h"
#include "gpu/done.h"
#include "host/memory_pressure.h"
#include "platform/memory.h"
#include "raster/freed_memory.h"
#include "raster/raster.h"

namespace {
constexpr uint64_t GIB = 1ull << 30;
// What the undo budget assumes when the machine's memory cannot be read.
constexpr uint64_t UNKNOWN_MEMORY = 10 * GIB;
constexpr double PRESSURE_TRIM_SECONDS = 2.0;
constexpr double FIRST_QUIET_SECONDS = 3.0;
constexpr double SECOND_QUIET_SECONDS = 10.0;
bool under_pressure(uint8_t level) { return level == PRESSURE_WARNING || level == PRESSURE_CRITICAL; }
// What the program may keep resident once quiet. Past it, the development's caches on the GPU (the uploaded
// photo, its kept frames and maps) go at the first quiet step instead of only under memory pressure: a software
// Vulkan device keeps them in the process's own memory, where one 24 MP photo's come to a gigabyte. The next
// change develops from the held decode again.
constexpr uint64_t QUIET_RESIDENT_BUDGET = uint64_t{1} << 30;
// Growth since the last quiet step that runs it again: work that ends without any input (a batch export, a
// thumbnail, a recovery copy) frees its buffers after the quiet step its start was followed by.
constexpr uint64_t REGROWTH_BYTES = uint64_t{64} << 20;

// The GPU images a tab keeps to draw its view again quickly; its view settings, guides and comparison stay, and
// the next drawing of the tab composites it again.
void drop_view_images(CanvasTab& t) {
  t.canvas_composite.reset();
  t.finishing.reset();
  ++t.canvas_generation;
  t.streamed.reset();
  t.streamed_region.reset();
  t.reduced_view.reset();
  t.parked_reduced_view.reset();
  t.reduced_finishing.reset();
  t.whole_notice.reset();
  t.parts_notice.reset();
  t.reduced_notice.reset();
  t.full_view.empty_gpu_objects();
  t.reduced_cache.empty_gpu_objects();
}

// The tabs' kept full-size and reduced views that were made from pixels their layers no longer have: a photo
// developed again since shows through its developed parts, and its kept view would hold the old development's
// tiles and images (for 24 MP, over half a gigabyte) until the next pan or zoom composites it again anyway.
void drop_stale_views(App& app) {
  std::shared_ptr<CanvasState>& canvas_state = app.view.canvas_state();
  if (!canvas_state) return;
  app.documents.for_each_document([&](OpenDocument& d) {
    auto it = canvas_state->tabs.find(d.id());
    if (it == canvas_state->tabs.end()) return;
    CanvasTab& t = *it->second;
    if (t.full_view.holds_stale_images(d.session.document)) t.full_view.empty_gpu_objects();
    if (t.reduced_cache.holds_stale_images(d.session.reduced.document)) t.reduced_cache.empty_gpu_objects();
  });
}

// The reduced views parked while a tab shows its full-resolution view, with the reduced copy's layer images:
// for a 24 MP photo about 170 MB kept only to be composited again at the next live preview, which sends the
// changed layers again anyway.
void drop_parked_reduced_views(CanvasState& canvas) {
  for (auto& [id, t] : canvas.tabs) {
    if (!t || !t->parked_reduced_view || t->reduced_view || t->reduced_finishing) continue;
    t->parked_reduced_view.reset();
    t->reduced_cache.empty_gpu_objects();
  }
}

// Whether a tab was closed since the last frame.
bool forget_closed_views(App& app) {
  std::shared_ptr<CanvasState>& canvas_state = app.view.canvas_state();
  if (!canvas_state || canvas_state->tabs.empty()) return false;
  std::unordered_set<uint64_t> open;
  app.documents.for_each_document([&](OpenDocument& d) { open.insert(d.id()); });
  // A closed tab's view images (its layer textures and composites, hundreds of megabytes for one photo) would
  // otherwise stay until the program ends.
  return std::erase_if(canvas_state->tabs, [&](const auto& e) { return open.count(e.first) == 0; }) > 0;
}

// The inactive tabs' view images; the active view stays as it is shown.
void drop_inactive_views(App& app) {
  std::shared_ptr<CanvasState>& canvas_state = app.view.canvas_state();
  if (!canvas_state) return;
  const std::optional<uint64_t> active =
      app.documents.active_tab ? std::optional<uint64_t>(app.documents.active_tab->id()) : std::nullopt;
  app.documents.for_each_document([&](OpenDocument& d) {
    if (d.id() == active) return;
    auto it = canvas_state->tabs.find(d.id());
    if (it == canvas_state->tabs.end()) return;
    drop_view_images(*it->second);
    d.drop_view_composites();
  });
}
}  // namespace

Memory::Memory(App& app)
    : pressure_meter([] { return memory_pressure(); }), resident_meter([] { return read_resident_bytes(); }), app_(app) {}

uint64_t undo_budget(std::optional<uint64_t> physical_bytes, uint32_t history_gb) {
  return history_budget_for(history_gb, physical_bytes.value_or(UNKNOWN_MEMORY));
}

void Memory::apply_history_gb(uint32_t gb) {
  set_history_budget(undo_budget(platform::total_physical_memory(), gb));
  app_.documents.for_each_document([](OpenDocument& d) {
    d.session.history.budget = history_budget();
    d.session.history.trim_to_budget();
  });
}

void Memory::trim(WindowContext& window) {
  const double now = window.time();
  const uint8_t level = pressure_meter ? pressure_meter() : PRESSURE_UNKNOWN;
  // Under memory pressure, at most every 2 s: the resize cache, older undo steps and recovery parts go.
  if (under_pressure(level) && now - last_pressure_trim_at >= PRESSURE_TRIM_SECONDS) {
    last_pressure_trim_at = now;
    ResizedRasterCache::clear();
    const uint64_t third = history_budget() / 3;
    app_.documents.for_each_document([&](OpenDocument& d) {
      d.session.history.shrink_for_memory(third);
      d.session.save.recovery_parts.reset();
    });
    freed_memory::give_back();
  }
  // The development caches of a closed photo (its uploads, frames and models on the GPU) go with it.
  if (forget_closed_views(app_)) gpu::release_cached_resources();
  // Input, a running operation, or a view, edit or development still under way restarts the quiet time.
  const FrameInput& input = window.input();
  bool busy = input.pointer_held || input.any_event || app_.background.operation;
  if (!busy && app_.documents.active_tab) {
    const OpenDocument& d = *app_.documents.active_tab;
    // A view composite still finishing over frames counts too: once it ends, the reduced view shown meanwhile is
    // parked, and a quiet step run before that kept it (and the reduced copy's images) for good.
    busy = d.view_dirty[0] || d.view_changing || d.edit_in_progress() || app_.development.due(d) ||
           app_.view.in_progress(d.id());
  }
  if (busy) {
    quiet_since = now;
    trim_stage = 0;
  } else if (trim_stage >= 1 && resident_after_trim > 0) {
    const std::optional<uint64_t> resident = resident_meter ? resident_meter() : std::nullopt;
    if (resident && *resident > resident_after_trim + REGROWTH_BYTES) {
      quiet_since = now;
      trim_stage = 0;
    }
  }
  // Once quiet, GPU memory is trimmed; after a longer quiet under pressure its caches are released too.
  const double quiet = now - quiet_since;
  if (trim_stage == 0) {
    if (quiet >= FIRST_QUIET_SECONDS) {
      drop_inactive_views(app_);
      // A recovery copy's parts of layers changed since (an older development of a photo) can never be reused.
      app_.documents.for_each_document(
          [](OpenDocument& d) { d.session.save.drop_stale_recovery_parts(d.session.document); });
      drop_stale_views(app_);
      if (app_.view.canvas_state()) drop_parked_reduced_views(*app_.view.canvas_state());
      gpu::trim();
      // What the work just done freed (a closed or shrunk document, a development's working planes) goes back
      // to the system, or the process stays at its peak until memory runs short.
      freed_memory::give_back();
      std::optional<uint64_t> resident = resident_meter ? resident_meter() : std::nullopt;
      if (resident && *resident > QUIET_RESIDENT_BUDGET) {
        gpu::release_cached_resources();
        freed_memory::give_back();
        resident = resident_meter();
      }
      resident_after_trim = resident.value_or(0);
      trim_stage = 1;
    } else {
      window.request_repaint_after(std::max(FIRST_QUIET_SECONDS - quiet, 0.0) + 0.05);
    }
  }
  if (trim_stage == 1 && under_pressure(level)) {
    if (quiet >= SECOND_QUIET_SECONDS) {
      gpu::release_cached_resources();
      trim_stage = 2;
    } else {
      window.request_repaint_after(std::max(SECOND_QUIET_SECONDS - quiet, 0.0) + 0.05);
    }
  }
}

std::string Memory::pixel_summary() {
  std::unordered_set<uint64_t> seen;
  uint64_t docs = 0, reduced = 0, history = 0;
  app_.documents.for_each_document([&](OpenDocument& d) {
    auto [a, b, c] = d.session.tile_bytes(seen);
    docs += a;
    reduced += b;
    history += c;
  });
  auto mb = [](uint64_t b) { return std::to_string(b / 1048576u); };
  return "pixels: documents " + mb(docs) + " MB, reduced copies " + mb(reduced) + " MB, history " + mb(history) +
         " MB (layers in 16 bits); RAW light " + (app_.development.jobs ? mb(app_.development.jobs->held_light_bytes()) : "0") + " MB";
}
