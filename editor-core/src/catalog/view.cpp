/*
 * Keeps the browser's visible list and selection in step with its records, filter and sort.
 * Records enter through set_records, which rebuilds the id lookup, drops selection state of photos
 * that are gone and derives the folder list. A change of records, filter or sort just marks the
 * view dirty; refresh filters and sorts later, when visible order is needed. The selection is held
 * by id and can include photos the filter hides, so counts and targets go through visible.
 */
#include "catalog/view.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "base/settings_text.h"

namespace fs = std::filesystem;

namespace library {

// Works one code point at a time and can change the byte length: "É" (two bytes) becomes é and
// then the single byte "e". Both sides of a search have to be folded to match.
std::string fold_search_text(std::string_view text) {
  static const char32_t FROM[] = U"àáâäèéêëìíîïñòóôöùúûü";
  static const char TO[] = "aaaaeeeeiiiinoooouuuu";
  std::string out;
  out.reserve(text.size());
  auto put = [&](char32_t c) {
    // FROM and TO pair up by position, and 21 leaves out their terminators; a letter added to one
    // needs its partner in the other and a new count here.
    for (size_t k = 0; k < 21; ++k)
      if (c == FROM[k]) {
        out.push_back(TO[k]);
        return;
      }
    settings_text::append_utf8(out, c);
  };
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = settings_text::next_char(text, pos);
    if (c < 128) {
      out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    } else if (c < 192) {
      settings_text::append_utf8(out, c);
    } else {
      // Each character mapped on its own: full lower case without context rules.
      icu::UnicodeString s(static_cast<UChar32>(c));
      s.toLower(icu::Locale::getRoot());
      // Lower case can be longer than one code point (U+0130 gives i and a combining dot), so the
      // whole result is walked.
      for (int32_t i = 0; i < s.length();) {
        UChar32 lc = s.char32At(i);
        put(static_cast<char32_t>(lc));
        i += U16_LENGTH(lc);
      }
    }
  }
  return out;
}

// Whole components are compared, so /photos/2024 is not inside /photos/20. The folder itself
// counts as inside, and an empty folder accepts any path.
bool path_in_folder(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f) {
    if (f->empty()) continue;  // a trailing separator names the same folder
    if (p == path.end() || *p != *f) return false;
    ++p;
  }
  return true;
}

namespace {

bool filters_equal(const LibraryFilter& a, const LibraryFilter& b) {
  return a.show == b.show && a.min_rating == b.min_rating && a.search == b.search &&
         a.folder.has_value() == b.folder.has_value() && (!a.folder || *a.folder == *b.folder) &&
         a.label == b.label;
}

// thumb_at is not compared: it affects neither filter nor order, so a new thumbnail alone does not
// count as a changed list.
bool same_listing(const PhotoRecord& a, const PhotoRecord& b) {
  return a.id == b.id && a.offline == b.offline && a.added == b.added && a.opened == b.opened &&
         a.rating == b.rating && a.has_develop == b.has_develop && a.label == b.label && a.path == b.path &&
         a.fingerprint == b.fingerprint;
}

// Folds before splitting, so the words can be looked up directly in folded paths: "Été  2024"
// gives "ete" and "2024", and blank text gives no words.
std::vector<std::string> search_words(const std::string& search) {
  std::string folded = fold_search_text(search);
  std::vector<std::string> words;
  std::string cur;
  size_t pos = 0;
  while (pos < folded.size()) {
    size_t start = pos;
    char32_t c = settings_text::next_char(folded, pos);
    if (u_isUWhiteSpace(static_cast<UChar32>(c))) {
      if (!cur.empty()) words.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.append(folded, start, pos - start);
    }
  }
  if (!cur.empty()) words.push_back(std::move(cur));
  return words;
}

}  // namespace

void LibraryView::set_records(std::vector<PhotoRecord> list) {
  if (list.size() == records.size()) {
    bool same = true;
    for (size_t i = 0; i < list.size() && same; ++i) same = same_listing(list[i], records[i]);
    // Same photos in the same order: index and visible still hold, so swapping the records is
    // enough to bring in new thumb_at values.
    if (same) {
      records = std::move(list);
      return;
    }
  }
  index.clear();
  for (size_t i = 0; i < list.size(); ++i) index[list[i].id] = i;
  records = std::move(list);
  // visible is not pruned here; it can hold removed ids until refresh runs.
  for (auto it = selected.begin(); it != selected.end();) it = index.count(*it) ? std::next(it) : selected.erase(it);
  if (anchor && !index.count(*anchor)) anchor.reset();
  if (current && !index.count(*current)) current.reset();
  std::vector<fs::path> parents;
  for (const PhotoRecord& r : records)
    if (r.path.has_parent_path()) parents.push_back(r.path.parent_path());
  // unique drops adjacent equals, hence the sort by path first. The stable sort below then keeps
  // folders with equal folded names in path order.
  std::sort(parents.begin(), parents.end());
  parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
  std::vector<std::pair<std::string, fs::path>> keyed;
  for (fs::path& p : parents) keyed.emplace_back(fold_search_text(p.native()), std::move(p));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  folders.clear();
  for (auto& k : keyed) folders.push_back(std::move(k.second));
  dirty = true;
}

void LibraryView::set_filter(LibraryFilter f) {
  if (filters_equal(f, filter)) return;
  filter = std::move(f);
  dirty = true;
}

void LibraryView::set_sort(LibrarySort s) {
  if (s == sort) return;
  sort = s;
  dirty = true;
}

void LibraryView::refresh() {
  if (!dirty) return;
  dirty = false;
  const std::vector<std::string> words = search_words(filter.search);
  std::vector<const PhotoRecord*> kept;
  for (const PhotoRecord& r : records) {
    // In this switch, continue goes on to the next record, while break leads to the tests below.
    switch (filter.show) {
      case LibraryShow::All: break;
      case LibraryShow::Developed: if (!r.has_develop) continue; break;
      case LibraryShow::NotDeveloped: if (r.has_develop) continue; break;
      case LibraryShow::Offline: if (!r.offline) continue; break;
    }
    if (filter.folder && !path_in_folder(r.path, *filter.folder)) continue;
    if (r.rating < filter.min_rating) continue;
    if (filter.label && r.label != *filter.label) continue;
    if (!words.empty()) {
      const std::string hay = fold_search_text(r.path.native());
      bool all = true;
      for (const std::string& w : words)
        if (hay.find(w) == std::string::npos) {
          all = false;
          break;
        }
      if (!all) continue;
    }
    kept.push_back(&r);
  }
  // The sorts are stable, so ties keep the order of records. Recent goes by the later of two
  // times: added 100, opened 50 comes before added 10, opened 90.
  switch (sort) {
    case LibrarySort::Recent:
      std::stable_sort(kept.begin(), kept.end(), [](const PhotoRecord* a, const PhotoRecord* b) {
        return std::max(a->added, a->opened) > std::max(b->added, b->opened);
      });
      break;
    case LibrarySort::Added:
      std::stable_sort(kept.begin(), kept.end(),
                       [](const PhotoRecord* a, const PhotoRecord* b) { return a->added > b->added; });
      break;
    case LibrarySort::Name: {
      std::vector<std::pair<std::string, const PhotoRecord*>> keyed;
      keyed.reserve(kept.size());
      for (const PhotoRecord* r : kept) keyed.emplace_back(fold_search_text(r->path.filename().native()), r);
      std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (size_t i = 0; i < keyed.size(); ++i) kept[i] = keyed[i].second;
      break;
    }
  }
  visible.clear();
  for (const PhotoRecord* r : kept) visible.push_back(r->id);
}

// Range modes take everything from the anchor to id in visible order and leave the anchor in
// place, so the next range pivots on the same photo. With visible 7, 4, 9, 2 and anchor 9, a Range
// click on 7 selects 7, 4 and 9.
void LibraryView::click(int64_t id, SelectMode mode) {
  if (mode == SelectMode::Range || mode == SelectMode::RangeAdd) {
    refresh();
    auto a = anchor ? std::find(visible.begin(), visible.end(), *anchor) : visible.end();
    auto b = std::find(visible.begin(), visible.end(), id);
    if (anchor && a != visible.end() && b != visible.end()) {
      if (mode == SelectMode::Range) selected.clear();
      auto lo = std::min(a, b), hi = std::max(a, b);
      for (auto it = lo; it <= hi; ++it) selected.insert(*it);
      current = id;
      return;
    }
    // When the anchor or id is not visible, both range modes act as a plain click, so RangeAdd too
    // drops the earlier selection.
    mode = SelectMode::Replace;
  }
  if (mode == SelectMode::Replace) {
    selected.clear();
    selected.insert(id);
  } else if (!selected.erase(id)) {
    selected.insert(id);
  }
  // Also set when a toggle has just deselected id, so current need not be selected.
  anchor = id;
  current = id;
}

void LibraryView::select_ids() {
  refresh();
  selected = std::set<int64_t>(visible.begin(), visible.end());
}

// Hidden photos are not counted: if the filter hides the whole selection the answer is 0. current
// stands in only when nothing is selected.
size_t LibraryView::selection_count() {
  if (!selected.empty()) {
    refresh();
    size_t n = 0;
    for (int64_t id : visible) n += selected.count(id);
    return n;
  }
  return current_record() ? 1 : 0;
}

const PhotoRecord* LibraryView::current_record() const {
  if (!current) return nullptr;
  auto it = index.find(*current);
  return it == index.end() ? nullptr : &records[it->second];
}

// The pointer is good until the next set_records. Writing through it does not set dirty, so a
// changed rating does not by itself update visible.
PhotoRecord* LibraryView::record(int64_t id) {
  auto it = index.find(id);
  return it == index.end() ? nullptr : &records[it->second];
}

// Follows the rule of selection_count, but gives targets in visible order. They are copies, so
// they outlast a change of records.
std::vector<PhotoTarget> LibraryView::selected_targets() {
  std::vector<int64_t> ids;
  if (!selected.empty()) {
    refresh();
    for (int64_t id : visible)
      if (selected.count(id)) ids.push_back(id);
  } else if (current) {
    ids.push_back(*current);
  }
  std::vector<PhotoTarget> out;
  for (int64_t id : ids) {
    auto it = index.find(id);
    if (it == index.end()) continue;
    const PhotoRecord& r = records[it->second];
    out.push_back({r.path, r.fingerprint, r.id});
  }
  return out;
}

std::vector<PhotoRecord> LibraryView::records_without(const std::unordered_set<int64_t>& ids) const {
  std::vector<PhotoRecord> out;
  for (const PhotoRecord& r : records)
    if (!ids.count(r.id)) out.push_back(r);
  return out;
}

}  // namespace library
