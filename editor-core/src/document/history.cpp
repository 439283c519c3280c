/*
 * Keeps undo and redo as lists of whole-document snapshots and drops the oldest undo steps when a
 * step count or a byte budget is exceeded. A push stores the state before an edit and sets the old
 * redo list aside, so that discard_last can take that push back completely. The size of a step
 * counts just the tiles that its next newer step does not share.
 */
#include "document/history.h"

#include <unordered_set>

namespace {
constexpr uint64_t GIB = uint64_t{1} << 30;
// Until the application has read the settings and the machine's memory.
std::atomic<uint64_t> g_history_budget{3 * GIB};
}  // namespace

uint64_t history_budget() { return g_history_budget.load(std::memory_order_relaxed); }
void set_history_budget(uint64_t bytes) { g_history_budget.store(bytes, std::memory_order_relaxed); }

uint64_t history_budget_for(uint64_t history_gb, uint64_t physical_bytes) {
  // With 16 GiB of memory and a setting of 3 the result is min(4, 3) = 3 GiB; with 2 GiB of memory
  // it is 1 GiB whatever the setting. The cap of 64 also keeps the product from overflowing.
  uint64_t g = history_gb == 0 ? 1 : std::min<uint64_t>(history_gb, 64);
  return std::min(std::max(physical_bytes / 4, GIB), g * GIB);
}

void Snapshot::strip_raw_pixels(Snapshot& snapshot) {
  for (Layer& l : snapshot.document.layers) {
    RasterRgba16* px = l.pixels();
    if (!px || !l.raw || !l.raw->source_can_decode()) continue;
    l.raw->developed_key = DEVELOPED_KEY_STRIPPED;
    *px = RasterRgba16::filled_rgba16(px->width, px->height, Rgba16{32768, 32768, 32768, 65535});
    if (l.k_plane)
      l.k_plane = RasterRgba16::filled_rgba16(l.k_plane->width, l.k_plane->height, Rgba16{0, 0, 0, 65535});
  }
}

void History::push(std::string label, Snapshot snapshot) {
  if (prepare) prepare(snapshot);
  HistoryEntry e{std::move(snapshot), std::nullopt, std::move(label), state_id};
  // The last entry can carry a size measured against a neighbour that discard_last has since
  // removed; it must be measured again against the new entry.
  if (!undo.empty()) undo.back().own_bytes.reset();
  undo.push_back(std::move(e));
  state_id = next_id;
  next_id += 1;
  if (undo.size() > limit) undo.erase(undo.begin());
  previous_redo = std::move(redo);
  redo.clear();
  trim_to_budget();
}

void History::discard_last() {
  if (undo.empty()) return;
  HistoryEntry e = std::move(undo.back());
  undo.pop_back();
  // next_id is not turned back, so the id of the discarded state is not handed out again.
  state_id = e.state_id;
  redo = std::move(previous_redo);
  previous_redo.clear();
}

void History::shrink_for_memory(uint64_t cap) {
  previous_redo.clear();
  if (!measure) return;
  // The lower budget holds for this one trim; later pushes work with the session's own budget
  // again.
  uint64_t saved = budget;
  budget = std::min(budget, cap);
  trim_to_budget();
  budget = saved;
}

void History::trim_to_budget() {
  if (!measure || undo.size() <= 2) return;
  for (size_t i = 1; i < undo.size(); ++i) {
    HistoryEntry& older = undo[i - 1];
    if (older.own_bytes) continue;
    std::unordered_set<uint64_t> newer;
    measure(undo[i].snapshot, [&](uint64_t id, uint64_t) { newer.insert(id); });
    std::unordered_set<uint64_t> counted;
    uint64_t sum = 0;
    measure(older.snapshot, [&](uint64_t id, uint64_t bytes) {
      // With tiles {1, 2, 3} here and {2, 3} in the newer step, only tile 1 counts. The second set
      // keeps a tile used twice in the snapshot from being added twice.
      if (newer.count(id) == 0 && counted.insert(id).second) sum += bytes;
    });
    older.own_bytes = sum;
  }
  size_t n = undo.size();
  uint64_t sum = undo[n - 2].own_bytes.value_or(0);
  // Walks from newer to older and cuts at the first step that breaks the budget. Sizes 4, 5, 6
  // (oldest first) before the last step and a budget of 10: 6 fits, 6 + 5 does not, so the steps
  // of 4 and 5 go. The two newest steps stay even when they alone exceed the budget.
  for (size_t j = n - 2; j-- > 0;) {
    sum += undo[j].own_bytes.value_or(0);
    if (sum > budget) {
      undo.erase(undo.begin(), undo.begin() + static_cast<ptrdiff_t>(j + 1));
      return;
    }
  }
}
