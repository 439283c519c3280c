#pragma once
// The model behind the library browser: the listed photos, the filter, the photos that pass it in sort order,
// the folder list of the filter bar and the selection. UI thread only; it never reads the catalog itself.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace library {

struct PhotoRecord {
  std::filesystem::path path;
  std::string fingerprint;
  std::string label;
  int64_t id = 0;
  uint64_t added = 0;
  uint64_t opened = 0;
  uint64_t thumb_at = 0;
  bool offline = false;
  bool has_develop = false;
  uint8_t rating = 0;
};

enum class LibraryShow : uint8_t { All = 0, Developed = 1, NotDeveloped = 2, Offline = 3 };
enum class LibrarySort : uint8_t { Recent = 0, Added = 1, Name = 2 };
enum class SelectMode : uint8_t { Replace = 0, Toggle = 1, Range = 2, RangeAdd = 3 };

struct LibraryFilter {
  std::string search;
  std::optional<std::filesystem::path> folder;
  std::optional<std::string> label;
  LibraryShow show = LibraryShow::All;
  uint8_t min_rating = 0;
};

struct PhotoTarget {
  std::filesystem::path path;
  std::string fingerprint;
  int64_t id = 0;
};

// Lower case (ASCII letters; full Unicode lower case from U+00C0 on), then à á â ä è é ê ë ì í î ï ñ ò ó ô ö ù
// ú û ü to their plain letters. Invalid UTF-8 reads as U+FFFD.
std::string fold_search_text(std::string_view text);

// True when `path` lies in `folder` or below it, compared component by component.
bool path_in_folder(const std::filesystem::path& path, const std::filesystem::path& folder);

class LibraryView {
 public:
  std::optional<int64_t> anchor;
  std::optional<int64_t> current;
  std::vector<PhotoRecord> records;
  LibraryFilter filter;
  std::vector<int64_t> visible;
  std::vector<std::filesystem::path> folders;
  std::unordered_map<int64_t, size_t> index;
  std::set<int64_t> selected;
  bool dirty = false;
  LibrarySort sort = LibrarySort::Recent;

  void set_records(std::vector<PhotoRecord> list);
  void set_filter(LibraryFilter f);
  void set_sort(LibrarySort s);
  void refresh();
  void click(int64_t id, SelectMode mode);
  void select_ids();
  void clear_selection() { selected.clear(); }
  size_t selection_count();
  const PhotoRecord* current_record() const;
  PhotoRecord* record(int64_t id);
  std::vector<PhotoTarget> selected_targets();
  std::vector<PhotoRecord> records_without(const std::unordered_set<int64_t>& ids) const;
};

}  // namespace library
