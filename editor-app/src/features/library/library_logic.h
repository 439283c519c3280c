#pragma once
// The library browser's rules without a window: the grid's columns and rows, which rows are in view, where to
// scroll, which thumbnail textures to free, when to list the catalog again, what the keys of a frame ask for,
// how the filter bar wraps, the texts of its boxes, dates, and what the export dialog hands the job. The
// drawing code (library_browser.cpp) only measures, draws and applies these.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalog/view.h"
#include "catalog/workers.h"
#include "kit/frame_input.h"

namespace libui {

// ---- Colours and the label table.
struct LabelInfo {
  const char* name;
  uint8_t r, g, b;
  std::optional<Key> key;
};
inline constexpr size_t LABEL_COUNT = 5;
extern const LabelInfo LIBRARY_LABELS[LABEL_COUNT];
// The entry whose name is exactly `label`; none for any other text.
const LabelInfo* find_label(std::string_view label);

// ---- Grid geometry.
inline constexpr float GRID_GAP = 10.0f;
inline constexpr float CELL_EXTRA_HEIGHT = 40.0f;
// A size below 100 (a damaged setting) becomes 180.
float normalised_cell_size(float cell_size);
// max(1, floor((width - 16 + 10) / (cell + 10))).
size_t grid_columns(float width, float cell_size);
size_t grid_rows(size_t photos, size_t columns);
float grid_row_height(float cell_size);
// Rows drawn for a visible band [top, bottom) of the content: first inclusive, last exclusive.
std::pair<size_t, size_t> rows_in_view(float top, float bottom, float row_height, size_t rows);
// Where the grid scrolls so that the row of position k is in sight (its top 30 % down the view); none when the
// row is already wholly in sight.
std::optional<float> scroll_to_position(size_t k, size_t columns, float row_height, float offset, float view_height);
// Scale that fits a w x h picture into a box (enlarging allowed).
float fit_scale(float w, float h, float box_w, float box_h);

// ---- Thumbnail textures.
struct TextureUse {
  int64_t id = 0;
  uint64_t last_use = 0;
};
// The ids to free so that at most max(240, 3 x cells drawn) stay: least recently drawn first, then lower id.
std::vector<int64_t> textures_to_evict(std::vector<TextureUse> entries, size_t cells_drawn);

// ---- Thumbnail requests of one cell (the workers' request states are locked for one insertion each).
struct CellThumbState {
  std::optional<uint64_t> texture_version;  // the cached texture's version, when there is one
  bool load_failed = false;                 // (id, thumb_at) is in the failed set
  bool make_failed = false;                 // (id, 0) is in the failed set
  bool made = false;                        // the make worker reported this photo's thumbnail as stored
};
enum class ThumbAsk : uint8_t { Nothing, Load, Make };
ThumbAsk thumbnail_request(const library::PhotoRecord& record, const CellThumbState& state, bool workers_running);
// Puts the request into the state unless it is in flight (the stamp of a pending one is renewed) and wakes one
// worker.
void ask_load(library::ThumbLoadRequests& requests, int64_t id, uint64_t version);
void ask_make(library::ThumbMakeRequests& requests, int64_t id, const std::filesystem::path& path);
// One frame: the generation moves on and requests not renewed for two frames are dropped.
void age_requests(library::ThumbLoadRequests& requests);
void age_requests(library::ThumbMakeRequests& requests);

// ---- Catalog listing cadence.
struct ListingState {
  uint64_t listed_revision = 0;
  std::optional<double> listed_at;  // seconds of the browser's clock; none: never, or the last answer was stale
  bool list_now = false;
};
enum class ListStep : uint8_t { Nothing, WaitASecond, Request };
// What the browser does this frame. `Request` also updates the state (revision, time, list_now cleared).
ListStep listing_step(ListingState& state, bool in_flight, uint64_t revision, double now);
// The offline re-check is due when a listed photo is offline and more than 5 s passed since the last start.
bool offline_recheck_due(const std::optional<double>& last_start, double now, bool any_offline);

// ---- Keys of the photo area.
struct KeyPlan {
  std::optional<int64_t> move;  // positions to move by
  bool shift = false;           // Shift held with the counted arrow
  std::optional<uint8_t> rating;
  std::optional<std::string> label;
  bool open = false;
};
// The frame's presses (repeats included) without Alt, Ctrl or the command key: the last arrow, the last rating
// and the last label key count, each once.
KeyPlan plan_keys(const std::vector<KeyEvent>& events, size_t columns);
// The position an arrow move reaches: from the current photo's position (0 when it has none or is hidden),
// clamped to the visible photos. None when nothing is visible.
std::optional<size_t> moved_position(const library::LibraryView& view, int64_t move);

// The reduced working copy's longest side while the library is shown.
uint32_t preview_side_for(float width, float height, float pixels_per_point);

// ---- Filter bar.
inline constexpr float FILTER_MIN_WIDTH[4] = {170, 120, 84, 96};
// Kind indices of each planned row of the boxes (Folder, Show, Rating, Label), greedily from x = 8.
std::vector<std::vector<int>> plan_filter_rows(float available, float spacing, const float widths[4]);
// The left group and the four boxes fit one row.
bool bar_fits_one_row(float available, float left_group, float spacing, const float widths[4]);
// The left group's width: 8 + open button + s + add button + s + 6 + s + 160 (buttons with their margins).
float left_group_width(float open_text, float add_text, float button_margin, float spacing);
// "Photos/2023" style: the last two components joined by "/", the root written "\".
std::string folder_short_name(const std::filesystem::path& path);
// n stars and " +"; "" for 0.
std::string rating_entry_text(uint8_t n);
std::string show_text(uint8_t lang, library::LibraryShow show);
std::string label_text(uint8_t lang, std::string_view name);
// The texts on the closed Folder, Show, Rating and Label boxes.
std::vector<std::string> filter_box_texts(uint8_t lang, const library::LibraryFilter& filter);
// "1 photo", "40 photos", "40 photos · 5 selected": each number with its own singular or plural.
std::string count_text(uint8_t lang, size_t visible, size_t selected);
// A library job's result as its toast: the key filled with the values, in the singular ("<key>.one", where the
// table has it) when the first value is 1.
std::string job_result_text(uint8_t lang, std::string_view key, const std::vector<uint64_t>& values);

// ---- Cells and side panel.
// Five characters: a star for each point of the rating, a middle dot for the rest.
std::string stars_text(uint8_t rating);
// The new rating of a click on star i (1..5): 0 when it is the current rating.
uint8_t star_click(uint8_t i, uint8_t current);
// "dd/mm/yyyy" in UTC, or "lib.never" for 0.
std::string library_date_text(uint8_t lang, uint64_t seconds);
// The file name and the folder as shown (invalid UTF-8 replaced).
std::string file_name_text(const std::filesystem::path& path);
std::string folder_text(const std::filesystem::path& path);

// ---- Batch export dialog.
enum class LibraryExportFormat : uint8_t { Jpeg = 0, Tiff16 = 1, Png = 2 };
struct ExportChoice {
  uint8_t format_kind = 1;
  uint8_t format_value = 90;
  uint64_t long_side = 0;
};
ExportChoice export_choice(LibraryExportFormat format, uint8_t quality, bool limit_long_side, uint64_t long_side);

}  // namespace libui
