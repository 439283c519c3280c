// The library browser's rules on plain inputs: grid geometry, texture eviction, listing cadence on a fake clock,
// keys, the filter bar's row plan and texts, dates, sizes and what the export dialog hands the job.
#include <gtest/gtest.h>

#include "kit/i18n.h"
#include "features/library/library_logic.h"

namespace fs = std::filesystem;
using namespace libui;

namespace {

constexpr uint8_t EN = i18n::ENGLISH;

library::LibraryView view_of(size_t n) {
  library::LibraryView v;
  std::vector<library::PhotoRecord> recs;
  for (size_t i = 0; i < n; ++i) {
    library::PhotoRecord r;
    r.id = static_cast<int64_t>(i + 1);
    r.path = "/p/" + std::to_string(i) + ".jpg";
    r.added = 1000 - i;  // list order is recent order
    recs.push_back(r);
  }
  v.set_records(std::move(recs));
  v.refresh();
  return v;
}

}  // namespace

TEST(LibraryLogic, GridGeometry) {
  EXPECT_EQ(normalised_cell_size(50.0f), 180.0f);
  EXPECT_EQ(normalised_cell_size(120.0f), 120.0f);
  EXPECT_EQ(grid_columns(1016, 180), 5u);
  EXPECT_EQ(grid_columns(956, 180), 5u);
  EXPECT_EQ(grid_columns(955, 180), 4u);
  EXPECT_EQ(grid_columns(100, 180), 1u);  // narrower than one cell
  EXPECT_EQ(grid_rows(11, 5), 3u);
  EXPECT_EQ(grid_rows(10, 5), 2u);
  EXPECT_EQ(grid_row_height(180), 230.0f);
  // Rows in view: from floor(top / h) to ceil(bottom / h) + 1, capped at the row count.
  EXPECT_EQ(rows_in_view(0, 500, 230, 10), std::make_pair(size_t{0}, size_t{4}));
  EXPECT_EQ(rows_in_view(460, 700, 230, 10), std::make_pair(size_t{2}, size_t{5}));
  EXPECT_EQ(rows_in_view(0, 5000, 230, 3), std::make_pair(size_t{0}, size_t{3}));
  EXPECT_EQ(rows_in_view(0, 500, 230, 0), std::make_pair(size_t{0}, size_t{0}));
  // Scrolling to a photo: only when its row is not wholly in sight, landing 30 % down the view.
  EXPECT_FALSE(scroll_to_position(6, 5, 230, 0, 600).has_value());       // row 1: 230..460 in 0..600
  EXPECT_FLOAT_EQ(*scroll_to_position(15, 5, 230, 0, 600), 690 - 180);   // row 3 below
  EXPECT_FLOAT_EQ(*scroll_to_position(0, 5, 230, 300, 600), 0.0f);       // row 0 above, clamped at 0
  // Side panel thumbnail: as wide as the panel, at most 260 high, small ones enlarged.
  EXPECT_FLOAT_EQ(384 * fit_scale(384, 256, 300, 260), 300.0f);
  EXPECT_FLOAT_EQ(256 * fit_scale(384, 256, 300, 260), 200.0f);
  EXPECT_NEAR(256 * fit_scale(256, 384, 300, 260), 173.33f, 0.01f);
  EXPECT_FLOAT_EQ(384 * fit_scale(256, 384, 300, 260), 260.0f);
  EXPECT_FLOAT_EQ(fit_scale(50, 50, 104, 104), 104.0f / 50.0f);
}

TEST(LibraryLogic, TextureEvictionKeepsTheMostRecentlyDrawn) {
  std::vector<TextureUse> uses;
  for (int64_t id = 1; id <= 300; ++id) uses.push_back({id, static_cast<uint64_t>(1000 - id)});  // id 300 oldest
  auto evicted = textures_to_evict(uses, 40);  // keep max(240, 120)
  ASSERT_EQ(evicted.size(), 60u);
  for (int64_t id : evicted) EXPECT_GT(id, 240);
  EXPECT_TRUE(textures_to_evict(uses, 100).empty());  // keep 300
  // Equal last use: the lower id goes first.
  std::vector<TextureUse> ties(242, {0, 5});
  for (size_t i = 0; i < ties.size(); ++i) ties[i].id = static_cast<int64_t>(1000 - i);
  EXPECT_EQ(textures_to_evict(ties, 0), (std::vector<int64_t>{759, 760}));
}

TEST(LibraryLogic, ListingCadenceOnAFakeClock) {
  {
    // A catalog that changes 30 times in one second is listed at most twice in that second.
    ListingState s;
    int requests = 0, waits = 0;
    uint64_t revision = 0;
    for (int frame = 0; frame < 30; ++frame) {
      ++revision;
      const ListStep step = listing_step(s, false, revision, 10.0 + frame / 30.0);
      requests += step == ListStep::Request;
      waits += step == ListStep::WaitASecond;
    }
    EXPECT_LE(requests, 2);
    EXPECT_GE(requests, 1);
    EXPECT_GT(waits, 0);
    // A second later the latest change is listed.
    EXPECT_EQ(listing_step(s, false, revision, 11.01), ListStep::Request);
    EXPECT_EQ(s.listed_revision, revision);
    // Unchanged: nothing, and list_now is spent.
    s.list_now = true;
    EXPECT_EQ(listing_step(s, false, revision, 11.5), ListStep::Nothing);
    EXPECT_FALSE(s.list_now);
  }
  {
    ListingState s;
    EXPECT_EQ(listing_step(s, false, 7, 0.0), ListStep::Request);  // never listed: at once
    EXPECT_EQ(listing_step(s, true, 8, 5.0), ListStep::Nothing);   // one in flight
    EXPECT_EQ(listing_step(s, false, 8, 0.5), ListStep::WaitASecond);
    s.list_now = true;  // a job ended, or the library tab was chosen
    EXPECT_EQ(listing_step(s, false, 8, 0.6), ListStep::Request);
    EXPECT_FALSE(s.list_now);
    EXPECT_EQ(listing_step(s, false, 9, 0.1), ListStep::WaitASecond);  // the clock went backwards
    s.listed_at.reset();  // a stale answer was dropped: ask again at once
    EXPECT_EQ(listing_step(s, false, 9, 0.2), ListStep::Request);
  }
  EXPECT_FALSE(offline_recheck_due(std::nullopt, 0.0, false));
  EXPECT_TRUE(offline_recheck_due(std::nullopt, 0.0, true));
  EXPECT_FALSE(offline_recheck_due(10.0, 15.0, true));  // exactly 5 s is not enough
  EXPECT_TRUE(offline_recheck_due(10.0, 15.001, true));
}

TEST(LibraryLogic, KeysOfAFrame) {
  auto press = [](SpecialKey k, bool shift = false) { return KeyEvent::press(k, Modifiers{false, false, shift}); };
  auto key = [](Key k, Modifiers m = {}) { return KeyEvent::press(k, m); };
  {
    // The last arrow counts once, with its own Shift; the last rating and label keys count.
    KeyPlan p = plan_keys({press(SpecialKey::ArrowRight), press(SpecialKey::ArrowDown, true), key(Key::Digit2),
                           key(Key::Digit0), key(Key::Digit6), key(Key::Digit9)},
                          5);
    EXPECT_EQ(p.move, 5);
    EXPECT_TRUE(p.shift);
    EXPECT_EQ(p.rating, 0);
    EXPECT_EQ(p.label, "blue");
    EXPECT_FALSE(p.open);
  }
  {
    Modifiers ctrl;
    ctrl.ctrl = ctrl.command = true;
    Modifiers alt;
    alt.alt = true;
    KeyPlan p = plan_keys({key(Key::Digit3, ctrl), key(Key::Digit7, alt), press(SpecialKey::ArrowUp), key(Key::Enter)}, 4);
    EXPECT_FALSE(p.rating.has_value());  // Ctrl and Alt presses are the shortcuts'
    EXPECT_FALSE(p.label.has_value());
    EXPECT_EQ(p.move, -4);
    EXPECT_TRUE(p.open);
  }
  KeyEvent consumed = key(Key::Digit1);
  consumed.consumed = true;
  EXPECT_FALSE(plan_keys({consumed}, 3).rating.has_value());
  EXPECT_EQ(plan_keys({key(Key::Digit8)}, 3).label, "green");

  library::LibraryView v = view_of(11);  // 5 columns: rows of 5, 5, 1
  EXPECT_EQ(moved_position(v, -1), 0u);  // no current photo: from the first
  v.current = 11;                        // the last photo, alone on the last row
  EXPECT_EQ(moved_position(v, 5), 10u);  // Down on the last row stays
  EXPECT_EQ(moved_position(v, 1), 10u);  // Right from the last stays
  EXPECT_EQ(moved_position(v, -5), 5u);
  v.current = 99;                        // not visible: from the first
  EXPECT_EQ(moved_position(v, 1), 1u);
  library::LibraryView empty;
  EXPECT_FALSE(moved_position(empty, 1).has_value());
}

TEST(LibraryLogic, PreviewSide) {
  EXPECT_EQ(preview_side_for(1000, 800, 1.0f), 2560u);
  EXPECT_EQ(preview_side_for(1500, 800, 2.0f), 3000u);
  EXPECT_EQ(preview_side_for(3000, 800, 2.0f), 4096u);
}

TEST(LibraryLogic, FilterBarRowPlan) {
  const float s = 8;
  const float w[4] = {170, 120, 84, 96};
  // Wide: everything fits one row after the left group.
  const float left = left_group_width(100, 110, 6, s);
  EXPECT_FLOAT_EQ(left, 8 + 112 + 8 + 122 + 8 + 6 + 8 + 160);
  EXPECT_TRUE(bar_fits_one_row(16 + left + s + 470 + 3 * s, left, s, w));
  EXPECT_FALSE(bar_fits_one_row(16 + left + s + 470 + 3 * s - 1, left, s, w));
  // The boxes alone, greedily: a box ending exactly at A stays in its row.
  const float a_exact = 8 + 170 + s + 120 + s + 84 + s + 96;  // all four end exactly at A
  EXPECT_EQ(plan_filter_rows(a_exact + 16, s, w), (std::vector<std::vector<int>>{{0, 1, 2, 3}}));
  EXPECT_EQ(plan_filter_rows(a_exact + 15, s, w), (std::vector<std::vector<int>>{{0, 1, 2}, {3}}));
  EXPECT_EQ(plan_filter_rows(16 + 8 + 170 + s + 100, s, w), (std::vector<std::vector<int>>{{0}, {1, 2}, {3}}));
  EXPECT_EQ(plan_filter_rows(100, s, w), (std::vector<std::vector<int>>{{0}, {1}, {2}, {3}}));
  // A long folder name measured last frame pushes Show to the next row.
  const float wide[4] = {400, 120, 84, 96};
  EXPECT_EQ(plan_filter_rows(16 + 8 + 400 + s + 119, s, wide), (std::vector<std::vector<int>>{{0}, {1, 2, 3}}));
}

TEST(LibraryLogic, TextsOfTheBarCellsAndPanel) {
  struct Folder {
    const char* path;
    const char* shown;
  };
  for (const Folder& f : std::initializer_list<Folder>{{"/home/u/Photos/2023", "Photos/2023"},
                                                        {"/home/u/Photos/2023/", "Photos/2023"},
                                                        {"/Photos", "\\/Photos"},
                                                        {"Photos", "Photos"},
                                                        {"", ""},
                                                        {"../x", "../x"}})
    EXPECT_EQ(folder_short_name(f.path), f.shown) << f.path;
  EXPECT_EQ(rating_entry_text(3), "\xe2\x98\x85\xe2\x98\x85\xe2\x98\x85 +");
  EXPECT_EQ(stars_text(3), "\xe2\x98\x85\xe2\x98\x85\xe2\x98\x85\xc2\xb7\xc2\xb7");
  EXPECT_EQ(stars_text(0), "\xc2\xb7\xc2\xb7\xc2\xb7\xc2\xb7\xc2\xb7");
  EXPECT_EQ(star_click(3, 3), 0);
  EXPECT_EQ(star_click(5, 3), 5);
  EXPECT_EQ(star_click(1, 0), 1);

  library::LibraryFilter f;
  EXPECT_EQ(filter_box_texts(EN, f), (std::vector<std::string>{"All folders", "All", "Any rating", "Any label"}));
  f.folder = fs::path("/home/u/Photos/2023");
  f.show = library::LibraryShow::NotDeveloped;
  f.min_rating = 2;
  f.label = "purple";
  EXPECT_EQ(filter_box_texts(EN, f), (std::vector<std::string>{"Photos/2023", "Not developed",
                                                                "\xe2\x98\x85\xe2\x98\x85 +", "Purple"}));
  EXPECT_EQ(count_text(EN, 40, 5), "40 photos \xc2\xb7 5 selected");
  EXPECT_EQ(count_text(EN, 1, 0), "1 photo");
  EXPECT_EQ(count_text(EN, 0, 0), "0 photos");

  EXPECT_EQ(library_date_text(EN, 0), "never");
  EXPECT_EQ(library_date_text(EN, 1700000000), "14/11/2023");
  EXPECT_EQ(library_date_text(EN, 1709596800), "05/03/2024");  // 5 March 2024, midnight UTC
  EXPECT_EQ(library_date_text(EN, 86399), "01/01/1970");
  EXPECT_EQ(library_date_text(EN, 951782400), "29/02/2000");

  EXPECT_EQ(file_name_text("/a/b/c.jpg"), "c.jpg");
  EXPECT_EQ(folder_text("/a/b/c.jpg"), "/a/b");
  EXPECT_EQ(folder_text("c.jpg"), "");
  EXPECT_EQ(file_name_text(std::string("/a/\xff.jpg")), "\xef\xbf\xbd.jpg");

  ASSERT_NE(find_label("green"), nullptr);
  EXPECT_EQ(find_label("green")->g, 184);
  EXPECT_EQ(find_label("Green"), nullptr);
  EXPECT_EQ(find_label(""), nullptr);
}

// One photo or one selected photo reads in the singular, each number on its own, in both languages; the
// selected count may pass the visible one (the filter hides some).
TEST(LibraryLogic, CountTextSingulars) {
  constexpr uint8_t ES = i18n::SPANISH;
  struct Case {
    size_t visible, selected;
    const char* es;
    const char* en;
  };
  const Case cases[] = {
      {1, 0, "1 foto", "1 photo"},
      {2, 0, "2 fotos", "2 photos"},
      {1, 1, "1 foto \xc2\xb7 1 seleccionada", "1 photo \xc2\xb7 1 selected"},
      {40, 1, "40 fotos \xc2\xb7 1 seleccionada", "40 photos \xc2\xb7 1 selected"},
      {1, 3, "1 foto \xc2\xb7 3 seleccionadas", "1 photo \xc2\xb7 3 selected"},
      {0, 1, "0 fotos \xc2\xb7 1 seleccionada", "0 photos \xc2\xb7 1 selected"},
      {40, 5, "40 fotos \xc2\xb7 5 seleccionadas", "40 photos \xc2\xb7 5 selected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.visible) + " visible, " + std::to_string(c.selected) + " selected");
    EXPECT_EQ(count_text(ES, c.visible, c.selected), c.es);
    EXPECT_EQ(count_text(EN, c.visible, c.selected), c.en);
  }
}

// A job's toast takes the singular for one photo where the table has one, and the key as it is otherwise.
TEST(LibraryLogic, JobResultTextSingular) {
  constexpr uint8_t ES = i18n::SPANISH;
  EXPECT_EQ(job_result_text(ES, "lib.folder.added", {1}), "1 foto en la biblioteca");
  EXPECT_EQ(job_result_text(EN, "lib.folder.added", {1}), "1 photo in the library");
  EXPECT_EQ(job_result_text(ES, "lib.folder.added", {12}), "12 fotos en la biblioteca");
  EXPECT_EQ(job_result_text(EN, "lib.folder.added", {0}), "0 photos in the library");
  EXPECT_EQ(job_result_text(EN, "op.failed", {}), std::string(i18n::tr(EN, "op.failed")));
}

TEST(LibraryLogic, ThumbnailRequestsOfACell) {
  library::PhotoRecord r;
  r.id = 4;
  r.thumb_at = 20;
  struct Case {
    const char* what;
    uint64_t thumb_at;
    bool offline;
    CellThumbState st;
    bool workers;
    ThumbAsk ask;
  };
  const Case cases[] = {
      {"stored, no texture", 20, false, {}, true, ThumbAsk::Load},
      {"workers not started", 20, false, {}, false, ThumbAsk::Nothing},
      {"texture of that version", 20, false, {20, false, false, false}, true, ThumbAsk::Nothing},
      {"older texture", 20, false, {10, false, false, false}, true, ThumbAsk::Load},
      {"load failed at this version", 20, false, {std::nullopt, true, false, false}, true, ThumbAsk::Nothing},
      {"offline with a stored one", 20, true, {}, true, ThumbAsk::Load},
      {"none stored", 0, false, {}, true, ThumbAsk::Make},
      {"none stored, offline", 0, true, {}, true, ThumbAsk::Nothing},
      {"making failed", 0, false, {std::nullopt, false, true, false}, true, ThumbAsk::Nothing},
      {"made, listing not caught up", 0, false, {std::nullopt, false, false, true}, true, ThumbAsk::Nothing},
  };
  for (const Case& c : cases) {
    r.thumb_at = c.thumb_at;
    r.offline = c.offline;
    EXPECT_EQ(thumbnail_request(r, c.st, c.workers), c.ask) << c.what;
  }

  library::ThumbLoadRequests load;
  ask_load(load, 4, 20);
  ask_load(load, 4, 20);
  EXPECT_EQ(load.pending.size(), 1u);
  load.in_flight.insert({5, 1});
  ask_load(load, 5, 1);
  EXPECT_EQ(load.pending.count({5, 1}), 0u);
  // Renewed every frame, a request stays; two frames after its cell stopped asking, it goes.
  for (int frame = 0; frame < 5; ++frame) {
    age_requests(load);
    ask_load(load, 4, 20);
  }
  EXPECT_EQ(load.pending.count({4, 20}), 1u);
  age_requests(load);
  age_requests(load);
  EXPECT_EQ(load.pending.count({4, 20}), 1u);
  age_requests(load);
  EXPECT_EQ(load.pending.count({4, 20}), 0u);

  library::ThumbMakeRequests make;
  ask_make(make, 7, "/a.jpg");
  ask_make(make, 7, "/b.jpg");
  ASSERT_EQ(make.pending.size(), 1u);
  EXPECT_EQ(make.pending[7].first, fs::path("/b.jpg"));
  for (int i = 0; i < 3; ++i) age_requests(make);
  EXPECT_TRUE(make.pending.empty());
}

TEST(LibraryLogic, ExportDialogChoices) {
  struct Case {
    LibraryExportFormat format;
    uint8_t quality;
    bool limit;
    ExportChoice want;
  };
  const Case cases[] = {
      {LibraryExportFormat::Jpeg, 77, true, {1, 77, 2048}},
      {LibraryExportFormat::Jpeg, 90, false, {1, 90, 0}},
      {LibraryExportFormat::Tiff16, 60, false, {2, 1, 0}},  // whatever the quality slider showed
      {LibraryExportFormat::Png, 60, true, {0, 0, 2048}},
  };
  for (const Case& c : cases) {
    const ExportChoice got = export_choice(c.format, c.quality, c.limit, 2048);
    EXPECT_EQ(got.format_kind, c.want.format_kind);
    EXPECT_EQ(got.format_value, c.want.format_value);
    EXPECT_EQ(got.long_side, c.want.long_side);
  }
}
