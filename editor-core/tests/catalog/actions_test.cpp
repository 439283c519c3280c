// The library actions' own rules: label toggling, forget in the view, the add-folders filter and status name,
// and where copied development settings come from.
#include "catalog/actions.h"
#include "catalog/operations.h"
#include "catalog_support.h"
#include "develop/develop_defaults.h"

using namespace cat_test;

namespace {

// The added value falls as the id rises (id 1 gets 9, id 3 gets 7), so records have distinct,
// predictable times. Ids must stay at 10 or below, since the difference is cast to an unsigned
// type.
library::PhotoRecord rec(int64_t id, const std::string& label) {
  library::PhotoRecord r;
  r.id = id;
  r.path = "/p/" + std::to_string(id) + ".jpg";
  r.added = static_cast<uint64_t>(10 - id);
  r.label = label;
  return r;
}

}  // namespace

TEST(LibraryActions, LabelsToggleOnlyWhenEveryTargetHasThem) {
  library::LibraryView v;
  v.set_records({rec(1, "yellow"), rec(2, "yellow"), rec(3, "blue")});
  v.click(1, library::SelectMode::Replace);
  v.click(2, library::SelectMode::Toggle);
  auto off = library::apply_marks(v, false, 0, std::string("yellow"));
  ASSERT_TRUE(off.has_value());
  // An empty string means "remove the label" and differs from an absent value, which would leave
  // the label alone.
  EXPECT_EQ(off->label, std::string(""));
  EXPECT_FALSE(off->rating.has_value());
  EXPECT_EQ(v.record(1)->label, "");
  // The same call now sets the label, because the previous one cleared it on both targets.
  auto on = library::apply_marks(v, false, 0, std::string("yellow"));
  EXPECT_EQ(on->label, std::string("yellow"));
  EXPECT_EQ(v.record(2)->label, "yellow");

  v.select_ids();  // all three, one already blue
  auto blue = library::apply_marks(v, true, 4, std::string("blue"));
  // One of three targets being blue is not enough to toggle off; the label is set on all of them.
  EXPECT_EQ(blue->label, std::string("blue"));
  EXPECT_EQ(blue->rating, uint8_t{4});
  for (int64_t id : {1, 2, 3}) EXPECT_EQ(v.record(id)->label, "blue");
  EXPECT_TRUE(v.dirty);

  library::LibraryView empty;
  EXPECT_FALSE(library::apply_marks(empty, true, 3, std::nullopt).has_value());
}

TEST(LibraryActions, ForgetLeavesTheViewAtOnce) {
  library::LibraryView v;
  v.set_records({rec(1, ""), rec(2, "")});
  v.click(2, library::SelectMode::Replace);
  v.clear_selection();  // the current photo stands in for the selection
  auto chore = library::forget_targets(v);
  ASSERT_TRUE(chore.has_value());
  ASSERT_EQ(chore->targets.size(), 1u);
  EXPECT_EQ(chore->targets[0].id, 2);
  EXPECT_EQ(v.records.size(), 1u);
  EXPECT_EQ(v.selection_count(), 0u);
}

TEST(LibraryActions, AddFoldersFilterAndStatusName) {
  EXPECT_EQ(library::add_folders_filter({"/a/b"}).folder, std::filesystem::path("/a/b"));
  EXPECT_FALSE(library::add_folders_filter({"/a", "/b"}).folder.has_value());
  EXPECT_EQ(library::adding_folder_name({"/photos/2024"}), "2024");
  // A path ending in a slash has an empty filename(), so the name must come from the part before
  // it; for the root there is no such part and the name stays empty.
  EXPECT_EQ(library::adding_folder_name({"/photos/2024/"}), "2024");
  EXPECT_EQ(library::adding_folder_name({"/"}), "");
}

TEST(LibraryActions, CopiedDevelopmentComesFromSidecarCatalogOrRawDefaults) {
  TestCatalog t;
  write_file(t.dir / "a.cr2", "raw a");
  write_file(t.dir / "b.cr2", "raw b");
  write_file(t.dir / "c.cr2", "raw c");
  write_file(t.dir / "d.jpg", "jpeg d");
  auto record = [&](const char* name) {
    library::PhotoRecord r;
    r.path = t.dir / name;
    // The fingerprint is read from the file on disk, so the photo files must be written before
    // record is called.
    r.fingerprint = fingerprint_of(r.path);
    return r;
  };
  PhotoSidecar s;
  s.fingerprint = fingerprint_of(t.dir / "a.cr2");
  s.develop.exposure = 1.5f;
  ASSERT_TRUE(save_sidecar(t.dir / "a.cr2", s).ok());
  // The sidecar object is reused for b.cr2 but goes into the catalog only, with b's own
  // fingerprint. No sidecar is saved for b, so -0.5 can be found in the catalog alone.
  s.fingerprint = fingerprint_of(t.dir / "b.cr2");
  s.develop.exposure = -0.5f;
  t.cat.with([&](catalog::Connection* c) {
    ASSERT_TRUE(catalog::register_opened(*c, t.dir / "b.cr2", s.fingerprint, 5).ok());
    ASSERT_TRUE(catalog::save_develop(*c, s, t.dir / "b.cr2", 6).ok());
  });
  EXPECT_EQ(library::develop_to_copy(t.cat, record("a.cr2"))->exposure, 1.5f);
  EXPECT_EQ(library::develop_to_copy(t.cat, record("b.cr2"))->exposure, -0.5f);
  // Neither c.cr2 nor d.jpg has saved settings: the raw photo falls back to the defaults, while
  // the JPEG yields no value, so there is nothing to copy.
  EXPECT_EQ(library::develop_to_copy(t.cat, record("c.cr2")), develop_default());
  EXPECT_FALSE(library::develop_to_copy(t.cat, record("d.jpg")).has_value());
}
