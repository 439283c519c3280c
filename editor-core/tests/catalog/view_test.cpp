// The library view: text folding, filters, sort orders, listings that only move thumbnails, and selection.
#include <gtest/gtest.h>

#include "catalog/view.h"

using library::LibraryFilter;
using library::LibraryShow;
using library::LibrarySort;
using library::LibraryView;
using library::PhotoRecord;
using library::SelectMode;

namespace {

// The defaults let a test name just the fields it is about. The fingerprint is derived from the
// id, so records with different ids never share one.
PhotoRecord rec(int64_t id, const std::string& path, uint64_t added = 0, uint64_t opened = 0, uint8_t rating = 0,
                const std::string& label = "", bool developed = false, bool offline = false) {
  PhotoRecord r;
  r.id = id;
  r.path = path;
  r.fingerprint = "1 " + std::to_string(id);
  r.added = added;
  r.opened = opened;
  r.rating = rating;
  r.label = label;
  r.has_develop = developed;
  r.offline = offline;
  return r;
}

// The filter is set before the refresh, which brings the visible list up to date with it.
std::vector<int64_t> visible_with(LibraryView& v, const LibraryFilter& f) {
  v.set_filter(f);
  v.refresh();
  return v.visible;
}

}  // namespace

TEST(LibraryView, FoldSearchText) {
  // Accents are removed from the listed vowels and from Ñ, while ã, å, æ, ç, õ, ø and ý stay as
  // they are. A capital sigma at the end of a word becomes σ, not the final form. İ turns into i
  // plus a combining dot, and an invalid byte becomes the replacement character.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ÉTÉ", "ete"},  {"ÀÁÂÄ ìíîï Ñ ÒÓÔÖ ÙÚÛÜ", "aaaa iiii n oooo uuuu"},
      {"ãåæçõøý", "ãåæçõøý"}, {"ABC-xyz_09", "abc-xyz_09"}, {"µ", "µ"},
      {"ΣΑΣ", "σασ"},  {"İ", "i\xCC\x87"}, {"bad\xff", "bad\xEF\xBF\xBD"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(library::fold_search_text(in), out) << in;
}

TEST(LibraryView, FiltersAndSearch) {
  LibraryView v;
  // Photo 3 lies in /photos2, which begins with the same letters as /photos, so a folder filter
  // that compared plain text would wrongly take it in. The rising added times put the higher ids
  // first.
  v.set_records({rec(1, "/photos/Été/a.jpg", 1, 0, 3, "red", true), rec(2, "/photos/2023/b.jpg", 2, 0, 5),
                 rec(3, "/photos2/c.jpg", 3, 0, 1, "", false, true), rec(4, "/photos/2023/ete d.png", 4, 0, 4, "red")});
  struct Case {
    const char* name;
    LibraryFilter filter;
    std::vector<int64_t> want;  // in Recent order: larger time first
  };
  auto f = [](auto fill) {
    LibraryFilter x;
    fill(x);
    return x;
  };
  // "ÉTÉ" finds photo 1 by its folder and photo 4 by its file name. The rating limit is inclusive:
  // with 4 as the minimum, the photos rated 4 and 5 both pass.
  const std::vector<Case> cases = {
      {"nothing", {}, {4, 3, 2, 1}},
      {"only spaces", f([](auto& x) { x.search = "   \t "; }), {4, 3, 2, 1}},
      {"accent folded", f([](auto& x) { x.search = "ÉTÉ"; }), {4, 1}},
      {"ã is not a", f([](auto& x) { x.search = "ã"; }), {}},
      {"folder name matches its photos", f([](auto& x) { x.search = "2023"; }), {4, 2}},
      {"words in any order", f([](auto& x) { x.search = "d.png 2023"; }), {4}},
      {"folder and below", f([](auto& x) { x.folder = "/photos"; }), {4, 2, 1}},
      {"trailing separator", f([](auto& x) { x.folder = "/photos/"; }), {4, 2, 1}},
      {"min rating", f([](auto& x) { x.min_rating = 4; }), {4, 2}},
      {"label", f([](auto& x) { x.label = "red"; }), {4, 1}},
      {"developed", f([](auto& x) { x.show = LibraryShow::Developed; }), {1}},
      {"not developed", f([](auto& x) { x.show = LibraryShow::NotDeveloped; }), {4, 3, 2}},
      {"offline", f([](auto& x) { x.show = LibraryShow::Offline; }), {3}},
  };
  for (const Case& c : cases) EXPECT_EQ(visible_with(v, c.filter), c.want) << c.name;
  // The folder list ignores the filter: the last case shows photo 3 alone, yet all three folders
  // are here. Each appears once, and /photos is absent because no photo lies directly in it.
  EXPECT_EQ(v.folders, (std::vector<std::filesystem::path>{"/photos/2023", "/photos/Été", "/photos2"}));
}

TEST(LibraryView, SortOrdersAreStable) {
  LibraryView v;
  // List order: most recently opened first, then higher id.
  v.set_records({rec(5, "/x/b.jpg", 10, 50), rec(4, "/x/A.jpg", 50, 0), rec(3, "/x/a.JPG", 20, 40),
                 rec(2, "/y/c.jpg", 30, 0)});
  v.refresh();
  EXPECT_EQ(v.visible, (std::vector<int64_t>{5, 4, 3, 2}));  // 50, 50 (stable), 40, 30
  // Opening times no longer count: photo 5 was opened at 50 but added at 10, so it moves from
  // first to last.
  v.set_sort(LibrarySort::Added);
  v.refresh();
  EXPECT_EQ(v.visible, (std::vector<int64_t>{4, 2, 3, 5}));
  v.set_sort(LibrarySort::Name);
  v.refresh();
  EXPECT_EQ(v.visible, (std::vector<int64_t>{4, 3, 5, 2}));  // A.jpg and a.JPG keep their list order
}

TEST(LibraryView, SelectionByClicks) {
  LibraryView v;
  // The falling added times give the order 1, 2, 3, 4. This test never calls refresh, so a click
  // has to work on the current order by itself.
  v.set_records({rec(1, "/a.jpg", 5), rec(2, "/b.jpg", 4), rec(3, "/c.jpg", 3), rec(4, "/d.jpg", 2)});
  v.click(3, SelectMode::Range);  // no anchor: acts as Replace
  EXPECT_EQ(v.selected, (std::set<int64_t>{3}));
  EXPECT_EQ(v.anchor, 3);
  v.click(1, SelectMode::Range);
  EXPECT_EQ(v.selected, (std::set<int64_t>{1, 2, 3}));
  // A range click leaves the anchor in place, so a further range would again start from photo 3.
  EXPECT_EQ(v.anchor, 3);
  v.click(4, SelectMode::Toggle);
  EXPECT_EQ(v.selected, (std::set<int64_t>{1, 2, 3, 4}));
  // Toggling a photo off still moves the anchor to it, and the RangeAdd below depends on that.
  v.click(2, SelectMode::Toggle);
  EXPECT_EQ(v.selected, (std::set<int64_t>{1, 3, 4}));
  v.click(1, SelectMode::RangeAdd);  // from anchor 2
  EXPECT_EQ(v.selected, (std::set<int64_t>{1, 2, 3, 4}));
  // Anchor filtered out: Range acts as Replace.
  LibraryFilter only_cd;
  only_cd.search = "d.jpg";
  // Makes photo 3 the anchor, which the filter then hides, so the next range has no visible start.
  v.click(3, SelectMode::Replace);
  v.set_filter(only_cd);
  v.click(4, SelectMode::Range);
  EXPECT_EQ(v.selected, (std::set<int64_t>{4}));
  // Selected but hidden photos are not counted; nothing selected falls back to the current photo.
  v.set_filter({});
  v.click(1, SelectMode::Replace);
  v.click(2, SelectMode::Toggle);
  v.set_filter(only_cd);
  EXPECT_EQ(v.selection_count(), 0u);
  // Photo 2 was clicked last and is the current one. It becomes the target although the filter
  // still hides it, unlike a hidden photo in the selection.
  v.clear_selection();
  EXPECT_EQ(v.selection_count(), 1u);
  ASSERT_EQ(v.selected_targets().size(), 1u);
  EXPECT_EQ(v.selected_targets()[0].id, 2);
}

TEST(LibraryView, ListingsThatOnlyMoveThumbnailsKeepEverything) {
  LibraryView v;
  std::vector<PhotoRecord> list = {rec(1, "/a.jpg", 5), rec(2, "/b.jpg", 4)};
  v.set_records(list);
  v.click(2, SelectMode::Replace);
  // Leaves the view up to date, so a dirty flag seen later can come from nothing but the listing
  // that follows.
  v.refresh();
  // A new thumbnail stamp affects neither order nor filtering, so the visible list needs no
  // rebuild, but the record must still take over the new value.
  list[0].thumb_at = 77;
  v.set_records(list);
  EXPECT_FALSE(v.dirty);
  EXPECT_EQ(v.records[0].thumb_at, 77u);
  EXPECT_EQ(v.selected, (std::set<int64_t>{2}));
  // A real change (a forget) drops the forgotten ids from the selection and the current photo.
  v.set_records(v.records_without({2}));
  EXPECT_TRUE(v.dirty);
  EXPECT_TRUE(v.selected.empty());
  EXPECT_FALSE(v.current.has_value());
  // With the current photo gone as well, there is nothing left to fall back to.
  EXPECT_EQ(v.selection_count(), 0u);
}
