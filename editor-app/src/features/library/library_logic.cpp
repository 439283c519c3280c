/*
 * Turns measurements, clocks, key events and catalog records into decisions the drawing code can
 * apply: cell positions, thumbnail requests, listing steps and texts. Most functions compute from
 * their arguments alone; listing_step also updates the state it is handed, and ask_load, ask_make
 * and age_requests change request queues shared with the workers under the queue's mutex. For a
 * cell, thumbnail_request picks what to ask for, ask_load or ask_make queues it, and age_requests
 * drops what is no longer asked for. This works only if visible cells repeat their requests and
 * the generation advances once a frame.
 */
#include "features/library/library_logic.h"

#include <algorithm>
#include <cmath>

#include "catalog/files.h"
#include "kit/i18n.h"
#include "kit/one_line_label.h"

namespace fs = std::filesystem;

namespace libui {

// The names double as the last part of the text keys built in label_text, so renaming one needs a
// matching "lib.label." entry. Purple has no key: plan_keys gives digits 0 to 5 to the rating,
// which leaves four digits for labels.
const LabelInfo LIBRARY_LABELS[LABEL_COUNT] = {
    {"red", 224, 85, 79, Key::Digit6},     {"yellow", 232, 197, 58, Key::Digit7},
    {"green", 92, 184, 92, Key::Digit8},   {"blue", 79, 143, 224, Key::Digit9},
    {"purple", 160, 108, 216, std::nullopt},
};

const LabelInfo* find_label(std::string_view label) {
  for (const LabelInfo& l : LIBRARY_LABELS)
    if (label == l.name) return &l;
  return nullptr;
}

// The isfinite test is what catches NaN, for which the comparison is false, and infinity.
float normalised_cell_size(float cell_size) { return cell_size < 100.0f || !std::isfinite(cell_size) ? 180.0f : cell_size; }

size_t grid_columns(float width, float cell_size) {
  // One gap is added to the width because n cells have only n - 1 gaps between them. Width 1000
  // with cells of 180 gives 994 / 190 = 5.2, so 5 columns.
  const float c = std::floor((width - 16.0f + GRID_GAP) / (cell_size + GRID_GAP));
  return c >= 1.0f ? static_cast<size_t>(c) : 1;
}

size_t grid_rows(size_t photos, size_t columns) { return columns == 0 ? 0 : (photos + columns - 1) / columns; }

float grid_row_height(float cell_size) { return cell_size + CELL_EXTRA_HEIGHT + GRID_GAP; }

std::pair<size_t, size_t> rows_in_view(float top, float bottom, float row_height, size_t rows) {
  if (rows == 0 || row_height <= 0) return {0, 0};
  const float f = std::floor(std::max(0.0f, top) / row_height);
  // One row beyond the band is included. With rows of 230 and a band from 500 to 1100, first is 2
  // and last is 5 + 1 = 6, so rows 2 to 5 are drawn. Both ends are then capped at the row count,
  // which makes a band past the end an empty range.
  const float l = std::ceil(std::max(0.0f, bottom) / row_height) + 1.0f;
  const size_t first = std::min(rows, static_cast<size_t>(f));
  const size_t last = std::min(rows, static_cast<size_t>(l));
  return {first, std::max(first, last)};
}

std::optional<float> scroll_to_position(size_t k, size_t columns, float row_height, float offset, float view_height) {
  const float y = static_cast<float>(k / std::max<size_t>(1, columns)) * row_height;
  // Position 23 in 5 columns is row 4; at 230 per row its top is 920. From offset 0 in a view of
  // 600 it ends at 1150, out of sight, so the result is 920 - 180 = 740.
  if (y < offset || y + row_height > offset + view_height) return std::max(0.0f, y - 0.3f * view_height);
  return std::nullopt;
}

float fit_scale(float w, float h, float box_w, float box_h) {
  // An empty picture gets scale 0, which also keeps the divisions below away from zero.
  if (w <= 0 || h <= 0) return 0.0f;
  return std::min(box_w / w, box_h / h);
}

std::vector<int64_t> textures_to_evict(std::vector<TextureUse> entries, size_t cells_drawn) {
  const size_t keep = std::max<size_t>(240, 3 * cells_drawn);
  std::vector<int64_t> out;
  if (entries.size() <= keep) return out;
  // The id breaks ties, since cells drawn in the same frame share last_use. With 300 textures and
  // 50 cells drawn, keep is 240 and the first 60 after sorting are freed.
  std::sort(entries.begin(), entries.end(), [](const TextureUse& a, const TextureUse& b) {
    return a.last_use != b.last_use ? a.last_use < b.last_use : a.id < b.id;
  });
  for (size_t i = 0; i < entries.size() - keep; ++i) out.push_back(entries[i].id);
  return out;
}

ThumbAsk thumbnail_request(const library::PhotoRecord& r, const CellThumbState& s, bool workers_running) {
  if (!workers_running) return ThumbAsk::Nothing;
  if (s.texture_version && *s.texture_version == r.thumb_at) return ThumbAsk::Nothing;
  // A thumb_at other than 0 means a stored thumbnail exists, so it is loaded, never made again,
  // even after a failed load. A cached texture of another version also ends up here and gets
  // replaced.
  if (r.thumb_at != 0) return s.load_failed ? ThumbAsk::Nothing : ThumbAsk::Load;
  // The made flag matters while the record still shows thumb_at 0 after the worker has stored the
  // thumbnail; without it the same photo would be requested again.
  if (r.offline || s.make_failed || s.made) return ThumbAsk::Nothing;
  return ThumbAsk::Make;
}

void ask_load(library::ThumbLoadRequests& q, int64_t id, uint64_t version) {
  {
    std::lock_guard<std::mutex> lock(q.m);
    // The version is part of the key, so a newer thumbnail of the same photo can be queued while
    // the older one is in flight.
    const auto key = std::make_pair(id, version);
    if (q.in_flight.count(key)) return;
    q.pending[key] = q.generation;
  }
  // The lock's scope ends before the notify, so the woken worker does not run straight into a held
  // mutex.
  q.cv.notify_one();
}

void ask_make(library::ThumbMakeRequests& q, int64_t id, const fs::path& path) {
  {
    std::lock_guard<std::mutex> lock(q.m);
    if (q.in_flight.count(id)) return;
    // Make requests are keyed by photo alone, so a repeated ask replaces the path as well as the
    // stamp.
    q.pending[id] = {path, q.generation};
  }
  q.cv.notify_one();
}

template <class Requests>
void age(Requests& q) {
  std::lock_guard<std::mutex> lock(q.m);
  ++q.generation;
  for (auto it = q.pending.begin(); it != q.pending.end();) {
    uint64_t stamp;
    // The load queue stores the bare stamp, the make queue a pair of path and stamp.
    if constexpr (std::is_same_v<Requests, library::ThumbLoadRequests>) stamp = it->second;
    else stamp = it->second.second;
    // A request stamped at generation 7 survives 8 and 9 and is dropped at 10. Requests in flight
    // are not touched.
    if (stamp + 2 < q.generation) it = q.pending.erase(it);
    else ++it;
  }
}
void age_requests(library::ThumbLoadRequests& q) { age(q); }
void age_requests(library::ThumbMakeRequests& q) { age(q); }

ListStep listing_step(ListingState& s, bool in_flight, uint64_t revision, double now) {
  if (in_flight) return ListStep::Nothing;
  if (s.listed_at) {
    // An unchanged revision wins over list_now: the flag is cleared without a request. Otherwise
    // list_now only skips the one-second wait.
    if (revision == s.listed_revision) {
      s.list_now = false;
      return ListStep::Nothing;
    }
    if (!s.list_now) {
      const double since = now - *s.listed_at;
      if (since < 1.0) return ListStep::WaitASecond;  // also when the clock went backwards
    }
  }
  // Revision and time are recorded when the request is made, not when its answer arrives. If
  // revision 7 was requested at 10.0 s, revision 8 seen at 10.4 s waits and is requested from 11.0
  // s on.
  s.listed_revision = revision;
  s.listed_at = now;
  s.list_now = false;
  return ListStep::Request;
}

bool offline_recheck_due(const std::optional<double>& last_start, double now, bool any_offline) {
  if (!any_offline) return false;
  return !last_start || now - *last_start > 5.0;
}

KeyPlan plan_keys(const std::vector<KeyEvent>& events, size_t columns) {
  KeyPlan plan;
  const int64_t cols = static_cast<int64_t>(std::max<size_t>(1, columns));
  for (const KeyEvent& e : events) {
    if (e.kind != KeyEvent::Kind::Press || e.consumed) continue;
    if (e.mods.alt || e.mods.ctrl || e.mods.command || e.mods.mac_command) continue;
    std::optional<int64_t> move;
    switch (e.special) {
      case SpecialKey::ArrowDown: move = cols; break;
      case SpecialKey::ArrowUp: move = -cols; break;
      case SpecialKey::ArrowRight: move = 1; break;
      case SpecialKey::ArrowLeft: move = -1; break;
      default: break;
    }
    if (move) {
      plan.move = move;
      // Shift is overwritten along with the move, so it belongs to the last arrow and not to an
      // earlier one.
      plan.shift = e.mods.shift;
      continue;
    }
    if (!e.key) continue;
    const Key k = *e.key;
    if (k == Key::Enter) {
      plan.open = true;
    } else if (k >= Key::Digit0 && k <= Key::Digit5) {
      // The subtraction relies on Digit0 to Digit5 being consecutive in Key.
      plan.rating = static_cast<uint8_t>(static_cast<int>(k) - static_cast<int>(Key::Digit0));
    } else {
      for (const LabelInfo& l : LIBRARY_LABELS)
        if (l.key && *l.key == k) plan.label = l.name;
    }
  }
  return plan;
}

std::optional<size_t> moved_position(const library::LibraryView& view, int64_t move) {
  const size_t n = view.visible.size();
  if (n == 0) return std::nullopt;
  int64_t i = 0;
  if (view.current) {
    auto it = std::find(view.visible.begin(), view.visible.end(), *view.current);
    if (it != view.visible.end()) i = it - view.visible.begin();
  }
  // The sum is signed so that a move up from the first row can go below 0 before clamping. With 12
  // photos, position 10 and a move of 5 ends at 11.
  return static_cast<size_t>(std::clamp<int64_t>(i + move, 0, static_cast<int64_t>(n) - 1));
}

uint32_t preview_side_for(float width, float height, float pixels_per_point) {
  const double side = static_cast<double>(std::max(width, height)) * pixels_per_point;
  // Written as a negation so that NaN also gives 2560 and never reaches the integer cast.
  if (!(side > 2560.0)) return 2560;
  if (side >= 4096.0) return 4096;
  return static_cast<uint32_t>(side);
}

std::vector<std::vector<int>> plan_filter_rows(float available, float s, const float w[4]) {
  const float a = available - 16.0f;
  std::vector<std::vector<int>> rows{{0}};
  float x = 8.0f + w[0] + s;
  for (int k = 1; k < 4; ++k) {
    // A box that overflows opens a new row even if it is wider than the row itself. With 500
    // available, spacing 8 and widths 170, 120, 84 and 96, the last box would end at 502, past
    // 484, which gives {0, 1, 2} and {3}.
    if (x + w[k] > a) {
      rows.emplace_back();
      x = 8.0f;
    }
    rows.back().push_back(k);
    x += w[k] + s;
  }
  return rows;
}

bool bar_fits_one_row(float available, float left, float s, const float w[4]) {
  return available - 16.0f >= left + s + w[0] + w[1] + w[2] + w[3] + 3 * s;
}

float left_group_width(float open_text, float add_text, float margin, float s) {
  return 8.0f + (open_text + 2 * margin) + s + (add_text + 2 * margin) + s + 6.0f + s + 160.0f;
}

namespace {
std::string component_text(const fs::path& c) {
  if (c == "/" ) return "\\";
  return catalog::path_text_lossy(c);
}
}  // namespace

std::string folder_short_name(const fs::path& path) {
  std::vector<fs::path> parts;
  for (const fs::path& c : path)
    if (!c.empty()) parts.push_back(c);
  // A trailing separator gives an empty last component, skipped above.
  if (parts.empty()) return "";
  if (parts.size() == 1) return component_text(parts[0]);
  return component_text(parts[parts.size() - 2]) + "/" + component_text(parts.back());
}

std::string rating_entry_text(uint8_t n) {
  if (n == 0) return "";
  std::string s;
  for (uint8_t i = 0; i < std::min<uint8_t>(n, 5); ++i) s += "\xe2\x98\x85";
  return s + " +";
}

std::string show_text(uint8_t lang, library::LibraryShow show) {
  static const char* keys[] = {"lib.show.all", "lib.show.developed", "lib.show.raw", "lib.show.offline"};
  // The enum's number is the index, so the keys must follow the order of LibraryShow; values past
  // the end use the last key.
  return std::string(i18n::tr(lang, keys[std::min<size_t>(static_cast<size_t>(show), 3)]));
}

std::string label_text(uint8_t lang, std::string_view name) {
  return std::string(i18n::tr(lang, "lib.label." + std::string(name)));
}

std::vector<std::string> filter_box_texts(uint8_t lang, const library::LibraryFilter& f) {
  // The order must match the width indices in plan_filter_rows: Folder, Show, Rating, Label.
  std::vector<std::string> t;
  t.push_back(f.folder ? folder_short_name(*f.folder) : std::string(i18n::tr(lang, "lib.folder.all")));
  t.push_back(show_text(lang, f.show));
  t.push_back(f.min_rating == 0 ? std::string(i18n::tr(lang, "lib.rating.any")) : rating_entry_text(f.min_rating));
  t.push_back(f.label ? label_text(lang, *f.label) : std::string(i18n::tr(lang, "lib.label.any")));
  return t;
}

std::string count_text(uint8_t lang, size_t visible, size_t selected) {
  // Each of the two numbers takes its own singular: "1 photo · 3 selected", "40 photos · 1 selected".
  if (selected > 0) {
    static constexpr const char* SEL_KEYS[2][2] = {{"lib.count.sel", "lib.count.sel.one"},
                                                   {"lib.count.one.sel", "lib.count.one.sel.one"}};
    return i18n::tr_args(lang, SEL_KEYS[visible == 1][selected == 1], {visible, selected});
  }
  return i18n::tr_args(lang, visible == 1 ? "lib.count.one" : "lib.count", {visible});
}

std::string job_result_text(uint8_t lang, std::string_view key, const std::vector<uint64_t>& values) {
  std::vector<i18n::Arg> args;
  for (uint64_t v : values) args.emplace_back(static_cast<unsigned long long>(v));
  std::string_view text = i18n::tr(lang, key);
  if (!values.empty() && values[0] == 1)
    if (const std::string_view one = i18n::tr(lang, std::string(key) + ".one"); one != "?") text = one;
  return i18n::fill_placeholders(text, args);
}

std::string stars_text(uint8_t rating) {
  std::string s;
  for (int i = 1; i <= 5; ++i) s += i <= rating ? "\xe2\x98\x85" : "\xc2\xb7";
  return s;
}

uint8_t star_click(uint8_t i, uint8_t current) { return i == current ? 0 : i; }

std::string library_date_text(uint8_t lang, uint64_t seconds) {
  if (seconds == 0) return std::string(i18n::tr(lang, "lib.never"));
  // Days to a proleptic Gregorian civil date (the days-from-civil inverse).
  int64_t z = static_cast<int64_t>(seconds / 86400) + 719468;
  const int64_t era = z / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the March-based year, so they belong to the next calendar year.
  if (m <= 2) ++y;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%lld", static_cast<int>(d), static_cast<int>(m),
                static_cast<long long>(y));
  return buf;
}

std::string file_name_text(const fs::path& path) {
  return path.has_filename() ? kit::one_line_label(catalog::path_text_lossy(path.filename())) : std::string();
}

std::string folder_text(const fs::path& path) {
  return path.has_parent_path() && path.has_filename() ? catalog::path_text_lossy(path.parent_path()) : std::string();
}

ExportChoice export_choice(LibraryExportFormat format, uint8_t quality, bool limit, uint64_t long_side) {
  ExportChoice c;
  switch (format) {
    case LibraryExportFormat::Jpeg: c = {1, quality, 0}; break;
    case LibraryExportFormat::Tiff16: c = {2, 1, 0}; break;
    case LibraryExportFormat::Png: c = {0, 0, 0}; break;
  }
  // Set after the switch because each case assigns the whole struct and would reset it. Only JPEG
  // carries the quality.
  c.long_side = limit ? long_side : 0;
  return c;
}

}  // namespace libui
